#include "GraphTextField.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

GraphTextField::GraphTextField(QWidget *parent)
    : QLabel(parent)
{
}

bool GraphTextField::oneLineHints() const
{
    return sizePolicy().horizontalPolicy() == QSizePolicy::Ignored && textFormat() == Qt::PlainText && !wordWrap();
}

QSize GraphTextField::lineSize() const
{
    // A line of the font, whatever the text: a new value does not change what the layout is
    // told, and the text is not measured for a width the layout throws away.
    const QMargins frame = contentsMargins();
    return {0, fontMetrics().height() + 2 * margin() + frame.top() + frame.bottom()};
}

QSize GraphTextField::sizeHint() const
{
    return oneLineHints() ? lineSize() : QLabel::sizeHint();
}

QSize GraphTextField::minimumSizeHint() const
{
    return oneLineHints() ? lineSize() : QLabel::minimumSizeHint();
}

GraphTextField::Look GraphTextField::lookNow() const
{
    return {text(), size(), static_cast<int>(alignment()), margin(), devicePixelRatio()};
}

void GraphTextField::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
        m_stale = true;
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

void GraphTextField::paintEvent(QPaintEvent *event)
{
    // Rich text, pixmaps and word wrap are a plain label's.
    if (textFormat() != Qt::PlainText || wordWrap() || text().isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    const Look look = lookNow();
    if (m_stale || m_drawn.isNull() || !(look == m_look)) {
        m_look = look;
        m_stale = false;
        const QSize pixels = size() * look.ratio;
        if (m_drawn.size() != pixels)
            m_drawn = QPixmap(pixels);
        m_drawn.setDevicePixelRatio(look.ratio);
        m_drawn.fill(Qt::transparent);
        QPainter painter(&m_drawn);
        // As QLabel draws plain text.
        const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                              isEnabled(), text(), foregroundRole());
        ++m_renders;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_drawn);
}
