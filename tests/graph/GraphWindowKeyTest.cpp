// What a graph window key says about its window (title, unit, scale, the name its setting is
// filed under, the view), the text of the last reading, and which side of the threshold hides.

#include "GuiApplication.h"
#include "GraphWindowKey.h"
#include "LocalizedString.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>
#include <limits>

namespace {

TEST(GraphWindowKey, DerivesTitleTypeUnitScaleAndNames)
{
    struct Case {
        QString key;
        QString title;
        std::optional<QString> dataType;
        QString unit;
        float scale;
        QString settingsName;
        QString displayTitle;
        bool networkView;
        bool networkData;
    };
    const QString percent = QStringLiteral("%");
    const QList<Case> cases = {
        {"CPUUsage__CPU3", "CPU3", QStringLiteral("CPUUsage"), percent, 100.0f, "CPU3", "CPU3", false, false},
        {"CPUTotalUsage", "CPUTotalUsage", std::nullopt, percent, 100.0f, "CPUTotalUsage", "CPUTotalUsage", false, false},
        // Every process of one name shares the setting.
        {"CPUUsage__412//Finder", "412//Finder", QStringLiteral("CPUUsage"), percent, 100.0f, "Finder", "Finder", false,
         false},
        {"CPUUsage__77//kworker/0:1", "77//kworker/0:1", QStringLiteral("CPUUsage"), percent, 100.0f, "kworker/0:1",
         "kworker/0:1", false, false},
        // Only the first separator splits; the display title also drops a second "__".
        {"CPUUsage__9//a__b", "9//a__b", QStringLiteral("CPUUsage"), percent, 100.0f, "a__b", "b", false, false},
        // Nothing after "//": the whole title, not an empty name every such key would share.
        {"CPUUsage__412//", "412//", QStringLiteral("CPUUsage"), percent, 100.0f, "412//", "412//", false, false},
        {"Network__NetworkInMinuteStats", "NetworkInMinuteStats", QStringLiteral("Network"), "KB", 1.0f,
         "NetworkInMinuteStats", "NetworkInMinuteStats", true, true},
        {"Network__NetworkOutMinuteStats", "NetworkOutMinuteStats", QStringLiteral("Network"), "KB", 1.0f,
         "NetworkOutMinuteStats", "NetworkOutMinuteStats", true, true},
        // The view follows the title, the unit the type.
        {"Network__eth0", "eth0", QStringLiteral("Network"), "KB", 1.0f, "eth0", "eth0", false, true},
        {"Temperature__CPU Die", "CPU Die", QStringLiteral("Temperature"), QStringLiteral("℃"), 1.0f, "CPU Die",
         "CPU Die", false, false},
        {"FanMove__Fan0", "Fan0", QStringLiteral("FanMove"), "RPM", 1.0f, "Fan0", "Fan0", false, false},
        {"FanMove__FanAverage", "FanAverage", QStringLiteral("FanMove"), "RPM", 1.0f, "FanAverage", "FanAverage", false,
         false},
        // A separator at the very start gives no type; one at the end no subject.
        {"__CPU1", "CPU1", std::nullopt, percent, 100.0f, "CPU1", "CPU1", false, false},
        {"Temperature__", "Temperature__", QStringLiteral("Temperature"), QStringLiteral("℃"), 1.0f, "Temperature__",
         "Temperature__", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        const GraphWindowKey k = GraphWindowKey::fromKey(c.key);
        EXPECT_EQ(k.windowKey, c.key);
        EXPECT_EQ(k.title, c.title);
        EXPECT_EQ(k.dataType, c.dataType);
        EXPECT_EQ(k.dataUnit, c.unit);
        EXPECT_EQ(k.dataScale, c.scale);
        EXPECT_EQ(k.settingsName, c.settingsName);
        EXPECT_EQ(k.displayTitle, c.displayTitle);
        EXPECT_EQ(k.networkView, c.networkView);
        EXPECT_EQ(k.networkData(), c.networkData);
    }
}

class GraphWindowKeyTranslated : public testing::Test {
protected:
    void SetUp() override
    {
        corvane::test::ensureGuiApplication();
        ASSERT_TRUE(LocalizedString::installTranslations(QLocale(QLocale::German, QLocale::Germany)));
    }
    void TearDown() override { LocalizedString::installTranslations(QLocale::c()); }
};

TEST_F(GraphWindowKeyTranslated, DisplayTitleGoesThroughTheTables)
{
    struct Case {
        const char *key;
        QString displayTitle;
        QString settingsName;
    };
    const QList<Case> cases = {
        {"CPUTotalUsage", QStringLiteral("CPU-Gesamtauslastung"), QStringLiteral("CPUTotalUsage")},
        {"Network__NetworkInMinuteStats", QStringLiteral("Netzwerk eingehend"), QStringLiteral("NetworkInMinuteStats")},
        {"FanMove__FanAverage", QStringLiteral("Lüfter-Durchschnitt"), QStringLiteral("FanAverage")},
        {"Temperature__CPU Die", QStringLiteral("CPU-Chip"), QStringLiteral("CPU Die")},
        // A text without a translation shows as it is.
        {"CPUUsage__412//Finder", QStringLiteral("Finder"), QStringLiteral("Finder")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const GraphWindowKey k = GraphWindowKey::fromKey(QString::fromUtf8(c.key));
        EXPECT_EQ(k.displayTitle, c.displayTitle);
        // The setting is filed under the untranslated name, whatever the language.
        EXPECT_EQ(k.settingsName, c.settingsName);
    }
}

TEST(GraphWindowKey, LastValueTextOfAHistory)
{
    struct Case {
        const char *key;
        std::optional<QVariantList> history;
        QString text;
    };
    const QList<Case> cases = {
        {"CPUUsage__CPU3", QVariantList{0.1, 0.456}, QStringLiteral("45.6%")},
        {"CPUUsage__CPU3", QVariantList{QVariant::fromValue(0.456f)}, QStringLiteral("45.6%")},
        {"CPUTotalUsage", QVariantList{1.0}, QStringLiteral("100.0%")},
        {"Temperature__CPU Die", QVariantList{52.26}, QStringLiteral("52.3℃")},
        {"FanMove__Fan0", QVariantList{1234.6}, QStringLiteral("1235RPM")},
        {"Network__NetworkInMinuteStats", QVariantList{100, 2048}, QStringLiteral("2.0KB")},
        {"Network__NetworkOutMinuteStats", QVariantList{512}, QStringLiteral("512B")},
        // Nothing to show: a formatted zero, and for network nothing at all.
        {"CPUUsage__CPU3", std::nullopt, QStringLiteral("0.0%")},
        {"CPUUsage__CPU3", QVariantList{}, QStringLiteral("0.0%")},
        {"Temperature__CPU Die", std::nullopt, QStringLiteral("0.0℃")},
        {"FanMove__Fan0", std::nullopt, QStringLiteral("0RPM")},
        {"Network__NetworkInMinuteStats", std::nullopt, QString()},
        {"Network__NetworkInMinuteStats", QVariantList{}, QString()},
        // A last sample without the figure shows as no reading, never as "nan".
        {"CPUUsage__CPU3", QVariantList{0.5, QVariant()}, QStringLiteral("0.0%")},
        {"Temperature__CPU Die", QVariantList{std::numeric_limits<double>::quiet_NaN()}, QStringLiteral("0.0℃")},
        {"Network__NetworkInMinuteStats", QVariantList{100, QVariant()}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const GraphWindowKey k = GraphWindowKey::fromKey(QString::fromUtf8(c.key));
        EXPECT_EQ(k.lastValueText(c.history), c.text);
    }
}

TEST(GraphWindowKey, HidingSideOfTheThreshold)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        float threshold;
        qint32 type;
        bool network;
        bool hides;
    };
    const QList<Case> cases = {
        // Non-zero type hides below, 0 above; equal never hides.
        {49.0f, 50.0f, 1, false, true},
        {50.0f, 50.0f, 1, false, false},
        {51.0f, 50.0f, 1, false, false},
        {70.5f, 70.0f, 0, false, true},
        {70.0f, 70.0f, 0, false, false},
        {69.0f, 70.0f, 0, false, false},
        {10.0f, 50.0f, -3, false, true},
        // Network thresholds are kilobytes.
        {102399.0f, 100.0f, 1, true, true},
        {102400.0f, 100.0f, 1, true, false},
        {101.0f, 100.0f, 0, true, false},
        {102401.0f, 100.0f, 0, true, true},
        {nan, 50.0f, 1, false, false},
        {nan, 50.0f, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " vs " << c.threshold << " type " << c.type << " network "
                                        << c.network);
        EXPECT_EQ(onHidingSide(c.value, c.threshold, c.type, c.network), c.hides);
    }
}

TEST(GraphWindowKey, ThresholdOfAScaledReading)
{
    // The reading is scaled in single precision before the test: 0.5 makes exactly 50.
    struct Case {
        const char *key;
        QVariant last;
        float threshold;
        qint32 type;
        bool hides;
    };
    const QList<Case> cases = {
        {"CPUUsage__CPU1", 0.5, 50.0f, 1, false},
        {"CPUUsage__CPU1", 0.49, 50.0f, 1, true},
        {"CPUUsage__CPU1", QVariant::fromValue(0.5f), 50.0f, 1, false},
        {"Temperature__CPU Die", 70.5, 70.0f, 0, true},
        {"Network__NetworkInMinuteStats", 102399, 100.0f, 1, true},
        {"Network__NetworkInMinuteStats", 102400, 100.0f, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const GraphWindowKey k = GraphWindowKey::fromKey(QString::fromUtf8(c.key));
        const float value = k.lastValue(QVariantList{0.0, c.last});
        EXPECT_EQ(onHidingSide(value, c.threshold, c.type, k.networkData()), c.hides);
    }
    // No history reads as 0: below any positive threshold.
    const GraphWindowKey cpu = GraphWindowKey::fromKey(QStringLiteral("CPUUsage__CPU1"));
    EXPECT_EQ(cpu.lastValue(std::nullopt), 0.0f);
    EXPECT_TRUE(onHidingSide(cpu.lastValue(std::nullopt), 5.0f, 1, false));
}

} // namespace
