// The title drawn as an image: which colour reads on a tray, how a title is laid out in a
// slot of a given size, and what the drawn pixels show. The backgrounds are the ones the
// real trays show (tint2's stock theme, lxpanel's default gradient, trayer's GTK grey,
// xfce4-panel's light theme).

#include "GuiTestSupport.h"
#include "TitleImage.h"
#include "WindowManager.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace {

QImage flat(const QColor &color, QSize size = QSize(40, 22))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QImage gradient(const QColor &top, const QColor &bottom, QSize size = QSize(40, 26))
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    painter.fillRect(image.rect(), fill);
    return image;
}

// Left half black, right half white: no single colour reads on all of it.
QImage halves(QSize size = QSize(40, 22))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.fillRect(QRect(size.width() / 2, 0, size.width() / 2, size.height()), Qt::white);
    return image;
}

QFont font()
{
    return QGuiApplication::font();
}

// The rows of an image that hold any drawn pixel: first and last, or -1 for none.
std::pair<int, int> inkedRows(const QImage &image)
{
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first, last};
}

class TitleImageTest : public ::testing::Test {
protected:
    void SetUp() override { corvane::test::ensureGuiApplication(); }
};

} // namespace

TEST_F(TitleImageTest, TextContrastsWithWhatTheTrayShows)
{
    const QColor orange(0xff, 0x88, 0x00);
    struct Case {
        const char *name;
        QColor chosen;
        QColor trayForeground;
        QImage background;
        QColor expectedText; // invalid: any that contrasts
        bool outline;
    };
    const Case cases[] = {
        {"the user's colour wins", orange, Qt::white, flat(Qt::black), orange, false},
        {"the tray's foreground", QColor(), QColor(0x2e, 0x34, 0x36), flat(QColor(0xf6, 0xf5, 0xf4)),
         QColor(0x2e, 0x34, 0x36), false},
        {"the tray's foreground, background unknown", QColor(), Qt::yellow, QImage(), Qt::yellow, false},
        // A panel that publishes its theme's light text but draws a light background.
        {"a foreground that does not read is not taken", QColor(), QColor(0xee, 0xee, 0xec),
         flat(QColor(0xf6, 0xf5, 0xf4)), QColor(), false},
        {"tint2's stock black", QColor(), QColor(), flat(Qt::black), QColor(), false},
        {"lxpanel's dark gradient", QColor(), QColor(), gradient(QColor(0x55, 0x55, 0x55), QColor(0x10, 0x10, 0x10)),
         QColor(), false},
        {"trayer's GTK grey", QColor(), QColor(), flat(QColor(0xdc, 0xda, 0xd5)), QColor(), false},
        {"half black, half white", QColor(), QColor(), halves(), QColor(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TitleImage::Style style = TitleImage::styleFor(c.chosen, c.trayForeground, c.background);
        ASSERT_TRUE(style.text.isValid());
        if (c.expectedText.isValid()) {
            EXPECT_EQ(style.text, c.expectedText);
        }
        EXPECT_EQ(style.outline.isValid(), c.outline);
        if (!c.expectedText.isValid() && !c.outline) {
            // Measured against the background's middle pixel: text a person reads easily.
            const QColor behind = c.background.pixelColor(c.background.width() / 2, c.background.height() / 2);
            EXPECT_GE(TitleImage::contrastRatio(style.text, behind), 4.5) << style.text.name().toStdString();
        }
    }

    // Nothing known of the tray: light text whose outline contrasts with it.
    const TitleImage::Style unknown = TitleImage::styleFor(QColor(), QColor(), QImage());
    ASSERT_TRUE(unknown.outline.isValid());
    EXPECT_GE(TitleImage::contrastRatio(unknown.text, QColor(unknown.outline.rgb())), 7.0);
    EXPECT_GT(TitleImage::luminance(unknown.text), 0.8);
}

TEST_F(TitleImageTest, ColourSettingTakesNamesAndHexAndRefusesTheRest)
{
    const struct {
        const char *text;
        QColor expected; // invalid: refused
    } cases[] = {
        {"white", Qt::white},
        {" orange ", QColor(0xff, 0xa5, 0x00)},
        {"#ff8800", QColor(0xff, 0x88, 0x00)},
        {"#f80", QColor(0xff, 0x88, 0x00)},
        {"", QColor()},
        {"#12345", QColor()},
        {"blurple", QColor()},
        {"transparent", QColor()}, // text nobody could see
    };
    for (const auto &c : cases)
        EXPECT_EQ(TitleImage::colorFromSetting(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST_F(TitleImageTest, LayoutFillsTheSlotAndFallsBackToWhatIsLegible)
{
    const QString two = QStringLiteral("12.3% | In 2.0KB");
    const struct {
        const char *name;
        QString title;
        QSize slot;
        QStringList lines;
        bool fillsHeight; // one line as tall as the slot allows: digits well over half of it
    } cases[] = {
        // Slots the real trays give: trayer --height 22 honours the width it is asked for,
        // tint2 and lxpanel keep square ones.
        {"trayer at 22 px, as wide as asked", QStringLiteral("75.0%"), QSize(60, 20), {QStringLiteral("75.0%")}, true},
        {"tint2's square", QStringLiteral("75.0%"), QSize(22, 22), {QStringLiteral("75")}, false},
        {"lxpanel's square", QStringLiteral("15.8%"), QSize(24, 24), {QStringLiteral("15")}, false},
        {"two readings, wide enough", two, QSize(200, 22), {two}, true},
        {"two readings stack where each line stays legible", two, QSize(64, 32),
         {QStringLiteral("12.3%"), QStringLiteral("In 2.0KB")}, false},
        {"two stacked in 22 px would be too small: the first alone", two, QSize(100, 22), {QStringLiteral("12.3%")},
         true},
        {"a narrow slot: the first reading, shortened", two, QSize(22, 24), {QStringLiteral("12")}, false},
        {"no digits to shorten: narrowed to fit", QStringLiteral("Full"), QSize(22, 22), {QStringLiteral("Full")},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TitleImage::Layout layout = TitleImage::layoutFor(c.title, c.slot, font());
        EXPECT_EQ(layout.lines, c.lines);
        const int lineHeight = c.slot.height() / std::max<int>(1, static_cast<int>(layout.lines.size()));
        const int digits = TitleImage::digitHeight(font(), layout.pixelSize);
        EXPECT_GE(digits, TitleImage::LegibleDigitHeight) << "pixel size " << layout.pixelSize;
        if (c.fillsHeight) {
            EXPECT_GE(digits * 100 / lineHeight, 55) << digits << " px digits in " << lineHeight;
        }
    }
}

TEST_F(TitleImageTest, RequestedWidthHoldsTheWholeTitleAtFullHeight)
{
    for (const QString &title : {QStringLiteral("75.0%"), QStringLiteral("100.0%"), QStringLiteral("12.3% | In 2.0KB"),
                                 QStringLiteral("CPU:45℃")}) {
        for (int height : {16, 20, 22, 26, 32}) {
            SCOPED_TRACE(title.toStdString() + " at " + std::to_string(height));
            const int width = TitleImage::widthFor(title, height, false, font());
            const TitleImage::Layout atWidth = TitleImage::layoutFor(title, QSize(width - 2, height), font());
            const TitleImage::Layout unbounded = TitleImage::layoutFor(title, QSize(10000, height), font());
            EXPECT_EQ(atWidth, unbounded);
            EXPECT_EQ(atWidth.lines, QStringList{title});
            // Beside an image the slot is one square wider.
            EXPECT_EQ(TitleImage::widthFor(title, height, true, font()), width + height);
        }
    }
}

TEST_F(TitleImageTest, DrawnTextFillsTheHeightAndAnOutlineReadsOnLightAndDark)
{
    const QImage plain =
        TitleImage::render(QStringLiteral("88.8%"), QIcon(), QSize(64, 22), {Qt::white, QColor()}, font()).toImage();
    ASSERT_EQ(plain.size(), QSize(64, 22));
    const auto [first, last] = inkedRows(plain);
    ASSERT_GE(first, 0) << "nothing drawn";
    EXPECT_GE(last - first + 1, 12) << "digits " << first << " to " << last << " of 22 rows";

    // The outlined text holds light and dark pixels: on black the light ones read, on white
    // the dark ones.
    const QImage outlined = TitleImage::render(QStringLiteral("88.8%"), QIcon(), QSize(64, 22),
                                               TitleImage::styleFor(QColor(), QColor(), QImage()), font())
                                .toImage();
    int light = 0;
    int dark = 0;
    for (int y = 0; y < outlined.height(); ++y)
        for (int x = 0; x < outlined.width(); ++x) {
            const QColor pixel = outlined.pixelColor(x, y);
            if (pixel.alpha() < 200)
                continue;
            const double level = TitleImage::luminance(QColor(pixel.rgb()));
            light += level > 0.7 ? 1 : 0;
            dark += level < 0.05 ? 1 : 0;
        }
    EXPECT_GT(light, 20);
    EXPECT_GT(dark, 20);

    EXPECT_TRUE(TitleImage::render(QString(), QIcon(), QSize(30, 22), {Qt::white, QColor()}, font()).isNull());
}

TEST(SystemTrayProperties, ForegroundAndScreenAreReadFromWhatTheServerHolds)
{
    auto words = [](std::initializer_list<quint32> values) {
        QByteArray bytes;
        for (quint32 value : values)
            bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
        return bytes;
    };
    // What xfce4-panel's tray publishes for its light theme: dark text.
    const QColor adwaita = WindowManager::parseTrayForeground(
        words({0x2e2e, 0x3434, 0x3636, 0xcccc, 0, 0, 0xf5f5, 0x7979, 0, 0x4e4e, 0x9a9a, 0x0606}));
    EXPECT_EQ(adwaita, QColor(0x2e, 0x34, 0x36));
    EXPECT_EQ(WindowManager::parseTrayForeground(words({0xffff, 0xffff, 0xffff})), QColor(Qt::white));
    EXPECT_FALSE(WindowManager::parseTrayForeground(words({0xffff, 0xffff})).isValid()) << "too short";
    EXPECT_FALSE(WindowManager::parseTrayForeground(words({0x10000, 0, 0})).isValid()) << "not 16-bit";
    EXPECT_FALSE(WindowManager::parseTrayForeground(QByteArray()).isValid());

    const struct {
        const char *display;
        int screen;
    } displays[] = {{":1", 0}, {":0.1", 1}, {"host:10.2", 2}, {"", 0}, {":0.x", 0}, {"host.example:0", 0}};
    for (const auto &d : displays)
        EXPECT_EQ(WindowManager::screenNumber(QString::fromLatin1(d.display)), d.screen) << d.display;
}
