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
    // As QLabel draws plain text.
    auto drawText = [this](QPainter &painter) {
        const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                              isEnabled(), text(), foregroundRole());
        ++m_renders;
    };
    const Look look = lookNow();
    // A new text (the last value at every snapshot) is drawn straight onto the window: keeping
    // it would cost a buffer's clearing and a blend more. One that is still the same at the next
    // paint (the title, with the graph redrawn under it) is kept for the paints after that.
    if (m_stale || !(look == m_look)) {
        m_look = look;
        m_stale = false;
        m_kept = false;
        QPainter painter(this);
        drawText(painter);
        return;
    }
    if (!m_kept) {
        const QSize pixels = size() * look.ratio;
        if (m_drawn.size() != pixels)
            m_drawn = QPixmap(pixels);
        m_drawn.setDevicePixelRatio(look.ratio);
        m_drawn.fill(Qt::transparent);
        QPainter painter(&m_drawn);
        drawText(painter);
        m_kept = true;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_drawn);
}
