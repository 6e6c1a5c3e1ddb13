#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

// The title drawn as an image, for hosts that show a picture and no text: the XEmbed tray
// and the StatusNotifierItem's icon on panels that draw no label. Pure pieces (colour
// choice, layout, drawing) so each can be checked without a host.
namespace TitleImage {

// The colour the text is drawn in and, where nothing is known of what lies beneath it, an
// outline that keeps it readable on any background (invalid: none).
struct Style {
    QColor text;
    QColor outline;
    bool operator==(const Style &other) const { return text == other.text && outline == other.outline; }
};

// Relative luminance of an sRGB colour, 0 (black) to 1 (white).
double luminance(const QColor &color);
// Contrast ratio of two colours, 1 (same) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);

// The style for a host: a colour the user chose wins; else the foreground the tray asks for
// (unless it hardly differs from the background seen under the item); else black or white,
// whichever contrasts more with that background (with an outline when it is too mixed for
// one colour to read on all of it); else light text with a dark outline. Invalid colours and
// a null image count as unknown.
Style styleFor(const QColor &chosen, const QColor &trayForeground, const QImage &background);

// A colour setting as written by hand: a colour name ("white", "orange") or #rgb / #rrggbb;
// invalid when it is neither.
QColor colorFromSetting(const QString &text);

// What is drawn in an area: the lines and the font's pixel size.
struct Layout {
    QStringList lines;
    int pixelSize = 0;
    bool operator==(const Layout &other) const { return lines == other.lines && pixelSize == other.pixelSize; }
};

// Digits smaller than this are not read at a glance.
inline constexpr int LegibleDigitHeight = 9;

// The lines of title for an area of this size: the whole title on one line as tall as the
// area allows; else its readings (" | " between them) stacked, when each line stays legible;
// else the first reading alone, then without its decimals, then without a trailing "%",
// until one is legible. The tooltip keeps the whole title.
Layout layoutFor(const QString &title, QSize area, const QFont &font);
// The height of a digit at the layout's size.
int digitHeight(const QFont &font, int pixelSize);
// The width an item of this height needs for the whole title on one line at full height,
// beside the image when there is one.
int widthFor(const QString &title, int height, bool withImage, const QFont &font);

// Draws the image (a square at the left) and the title into a transparent pixmap of this
// size. A null pixmap for an empty title without an image; the image alone without a title.
QPixmap render(const QString &title, const QIcon &image, QSize size, const Style &style, const QFont &font);
// Draws a layout made for another size, its text scaled with it (an icon drawn at every size
// a panel may pick and scale).
QPixmap render(const Layout &layout, QSize size, const Style &style, const QFont &font);

} // namespace TitleImage
