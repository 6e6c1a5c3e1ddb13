#include "GraphTextField.h"

#include <QPainter>
#include <QStyle>

GraphTextField::GraphTextField(QWidget *parent)
    : QLabel(parent)
{
}

GraphTextField::Look GraphTextField::lookNow() const
{
    return {text(),
            size(),
            font().key(),
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()).rgba(),
            static_cast<int>(alignment()),
            margin(),
            isEnabled(),
            devicePixelRatio()};
}

void GraphTextField::paintEvent(QPaintEvent *event)
{
    // Rich text, pixmaps and word wrap are a plain label's.
    if (textFormat() != Qt::PlainText || wordWrap() || text().isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    const Look look = lookNow();
    if (m_drawn.isNull() || !(look == m_look)) {
        m_look = look;
        m_drawn = QPixmap(size() * look.ratio);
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
