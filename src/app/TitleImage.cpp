#include "TitleImage.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <vector>

namespace TitleImage {

namespace {

constexpr int Padding = 1;
// Below this nothing is readable at all; the last resort still draws no smaller.
constexpr int MinimumPixelSize = 7;
constexpr int ReferencePixelSize = 100;
const QString ReadingSeparator = QStringLiteral(" | ");
constexpr double MinimumTrayContrast = 2.0;

double channel(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QFont sized(const QFont &font, int pixelSize)
{
    QFont f = font;
    f.setPixelSize(std::max(1, pixelSize));
    return f;
}

// Whole pixels, rounded up: a line measured to fit is never elided when drawn.
int widest(const QStringList &lines, const QFont &font)
{
    const QFontMetricsF metrics(font);
    qreal w = 0;
    for (const QString &line : lines)
        w = std::max(w, metrics.horizontalAdvance(line));
    return static_cast<int>(std::ceil(w));
}

// The largest size whose line (ascent and descent) fits the height.
int fullPixelSize(int lineHeight, const QFont &font)
{
    const qreal reference = QFontMetricsF(sized(font, ReferencePixelSize)).height();
    if (reference <= 0 || lineHeight <= 0)
        return MinimumPixelSize;
    int size = std::max(1, static_cast<int>(lineHeight * ReferencePixelSize / reference));
    // Hinting rounds metrics: settle on the exact size in a step or two.
    while (size > 1 && QFontMetrics(sized(font, size)).height() > lineHeight)
        --size;
    while (QFontMetrics(sized(font, size + 1)).height() <= lineHeight)
        ++size;
    return size;
}

// The size at most `size` at which every line fits the width. Measured once and scaled,
// rather than shrunk step by step: this runs at every change of the title.
int fittedPixelSize(const QStringList &lines, int width, int size, const QFont &font)
{
    const int needed = widest(lines, sized(font, size));
    if (needed <= width || needed <= 0)
        return size;
    int fitted = std::max(1, size * width / needed);
    while (fitted > 1 && widest(lines, sized(font, fitted)) > width)
        --fitted;
    return fitted;
}

QString withoutDecimals(const QString &text)
{
    static const QRegularExpression decimals(QStringLiteral("(\\d)[.,]\\d+"));
    QString shorter = text;
    shorter.replace(decimals, QStringLiteral("\\1"));
    return shorter;
}


// Draws the lines, each centred in its share of the area's height.
void drawLines(QPainter &painter, const Layout &layout, const QRect &textArea, const Style &style, const QFont &font)
{
    if (layout.lines.isEmpty())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont drawn = sized(font, layout.pixelSize);
    const QFontMetrics metrics(drawn);
    const int lineHeight = textArea.height() / static_cast<int>(layout.lines.size());
    // Digits are centred in their line; a descender may reach below them, never out of it.
    const int digits = metrics.tightBoundingRect(QStringLiteral("0")).height();
    const qreal outlineWidth = std::clamp(layout.pixelSize / 9.0, 1.0, 2.5);
    for (qsizetype i = 0; i < layout.lines.size(); ++i) {
        const int top = textArea.y() + static_cast<int>(i) * lineHeight;
        const QString &whole = layout.lines[i];
        const QString line = widest({whole}, drawn) <= textArea.width()
            ? whole
            : metrics.elidedText(whole, Qt::ElideRight, textArea.width());
        const int x = textArea.x() + std::max(0, (textArea.width() - metrics.horizontalAdvance(line)) / 2);
        const int baseline = std::min(top + (lineHeight + digits) / 2, top + lineHeight - metrics.descent());
        if (style.outline.isValid()) {
            QPainterPath path;
            path.addText(QPointF(x, baseline), drawn, line);
            painter.strokePath(path, QPen(style.outline, outlineWidth * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.fillPath(path, style.text);
        } else {
            painter.setFont(drawn);
            painter.setPen(style.text);
            painter.drawText(QPoint(x, baseline), line);
        }
    }
}

} // namespace

double luminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Style styleFor(const QColor &chosen, const QColor &trayForeground, const QImage &background)
{
    if (chosen.isValid())
        return {chosen, QColor()};
    const QColor light(0xf2, 0xf2, 0xf2);
    const QColor dark(0x10, 0x10, 0x10);
    if (background.isNull())
        return trayForeground.isValid() ? Style{trayForeground, QColor()} : Style{light, QColor(0, 0, 0, 200)};

    // A few hundred pixels tell a panel's background; a large grab is not read whole.
    const QImage image = background.convertToFormat(QImage::Format_RGB32);
    const int stepX = std::max(1, image.width() / 32);
    const int stepY = std::max(1, image.height() / 16);
    std::vector<double> levels;
    for (int y = 0; y < image.height(); y += stepY)
        for (int x = 0; x < image.width(); x += stepX)
            levels.push_back(luminance(QColor(image.pixel(x, y))));
    if (levels.empty())
        return {light, QColor(0, 0, 0, 200)};
    std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2), levels.end());
    const double median = levels[levels.size() / 2];
    auto ratio = [](double l1, double l2) { return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05); };
    // A tray may publish the colours of a theme other than the one it draws (a panel
    // started before its theme was set): a foreground that hardly differs from the
    // background is not taken.
    if (trayForeground.isValid() && ratio(luminance(trayForeground), median) >= MinimumTrayContrast)
        return {trayForeground, QColor()};
    const bool useLight = ratio(luminance(light), median) >= ratio(luminance(dark), median);
    const QColor text = useLight ? light : dark;
    // On a picture or a gradient parts may be as light (or dark) as the text: an outline in
    // the other colour keeps the digits apart from them.
    const double textLevel = luminance(text);
    const auto poor = std::count_if(levels.cbegin(), levels.cend(),
                                    [&](double level) { return ratio(level, textLevel) < 2.0; });
    if (poor * 10 > static_cast<std::ptrdiff_t>(levels.size())) {
        QColor outline = useLight ? QColor(0, 0, 0, 200) : QColor(255, 255, 255, 200);
        return {text, outline};
    }
    return {text, QColor()};
}

QColor colorFromSetting(const QString &text)
{
    const QString name = text.trimmed();
    if (name.isEmpty() || !QColor::isValidColorName(name))
        return {};
    const QColor color = QColor::fromString(name);
    // Text nobody can see is no choice.
    return color.alpha() > 0 ? color : QColor();
}

int digitHeight(const QFont &font, int pixelSize)
{
    return QFontMetrics(sized(font, pixelSize)).tightBoundingRect(QStringLiteral("0")).height();
}

Layout layoutFor(const QString &title, QSize area, const QFont &font)
{
    if (title.isEmpty() || area.isEmpty())
        return {};
    const QStringList readings = title.split(ReadingSeparator);
    QList<QStringList> candidates{{title}};
    if (readings.size() > 1) {
        candidates.append(readings);
        candidates.append(QStringList{readings.first()});
    }
    const QString first = readings.first();
    const QString whole = withoutDecimals(first);
    if (whole != first)
        candidates.append(QStringList{whole});
    if (whole.endsWith(u'%') && whole.size() > 1)
        candidates.append(QStringList{whole.chopped(1).trimmed()});

    Layout last;
    for (const QStringList &lines : std::as_const(candidates)) {
        const int lineHeight = area.height() / static_cast<int>(lines.size());
        const int full = fullPixelSize(lineHeight, font);
        // Stacked lines that are too small even before fitting the width are no option.
        if (lines.size() > 1 && digitHeight(font, full) < LegibleDigitHeight)
            continue;
        const int size = fittedPixelSize(lines, area.width(), full, font);
        last = Layout{lines, std::max(MinimumPixelSize, size)};
        if (digitHeight(font, size) >= LegibleDigitHeight)
            return last;
    }
    return last;
}

int widthFor(const QString &title, int height, bool withImage, const QFont &font)
{
    if (height <= 0)
        return 0;
    const int imageWidth = withImage ? height : 0;
    if (title.isEmpty())
        return std::max(height, imageWidth);
    const int text = widest({title}, sized(font, fullPixelSize(height, font)));
    return std::max(height, imageWidth + text + 2 * Padding);
}

QPixmap render(const QString &title, const QIcon &image, QSize size, const Style &style, const QFont &font)
{
    const int height = size.height();
    if (height <= 0)
        return {};
    if (title.isEmpty()) {
        if (image.isNull())
            return {};
        return image.pixmap(QSize(height, height));
    }

    const int imageWidth = image.isNull() ? 0 : height;
    const int width = std::max(size.width(), imageWidth + height / 2);
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    if (!image.isNull())
        image.paint(&painter, QRect(0, 0, height, height));
    const QRect textArea(imageWidth + Padding, 0, std::max(1, width - imageWidth - 2 * Padding), height);
    drawLines(painter, layoutFor(title, textArea.size(), font), textArea, style, font);
    return pixmap;
}

QPixmap render(const Layout &layout, QSize size, const Style &style, const QFont &font)
{
    if (size.isEmpty() || layout.lines.isEmpty())
        return {};
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QRect textArea(Padding, 0, std::max(1, size.width() - 2 * Padding), size.height());
    // Scaled from another size, the lines may come out a pixel too wide: fitted, not elided.
    const int lineHeight = size.height() / static_cast<int>(layout.lines.size());
    const int pixelSize = fittedPixelSize(layout.lines, textArea.width(),
                                          std::min(layout.pixelSize, fullPixelSize(lineHeight, font)), font);
    drawLines(painter, Layout{layout.lines, std::max(1, pixelSize)}, textArea, style, font);
    return pixmap;
}

} // namespace TitleImage
