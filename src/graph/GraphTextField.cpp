#include "GraphTextField.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {

// The smallest rectangle of image holding every pixel drawn on its cleared (all zero)
// background; empty when nothing was drawn. Formats that are not 32-bit with alpha count
// as covered whole.
QRect inkedPixels(const QImage &image)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_ARGB32)
        return image.rect();
    const int width = image.width();
    int top = -1;
    int bottom = -1;
    int left = width;
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int first = 0;
        while (first < width && line[first] == 0)
            ++first;
        if (first == width)
            continue;
        int last = width - 1;
        while (line[last] == 0)
            --last;
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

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

QRect GraphTextField::inkedRect() const
{
    if (m_inked.isEmpty())
        return {};
    const qreal ratio = m_drawn.devicePixelRatio();
    return QRectF(QPointF(m_inked.topLeft()) / ratio, QSizeF(m_inked.size()) / ratio).toAlignedRect();
}

void GraphTextField::paintEvent(QPaintEvent *event)
{
    // Rich text, pixmaps and word wrap are a plain label's.
    if (textFormat() != Qt::PlainText || wordWrap() || text().isEmpty()) {
        m_inked = QRect();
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
        {
            QPainter painter(&m_drawn);
            // As QLabel draws plain text.
            const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
            style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                                  isEnabled(), text(), foregroundRole());
        }
        m_inked = inkedPixels(m_drawn.toImage());
        ++m_renders;
    }
    if (m_inked.isEmpty())
        return;
    QPainter painter(this);
    painter.drawPixmap(QPointF(m_inked.topLeft()) / look.ratio, m_drawn, QRectF(m_inked));
}
