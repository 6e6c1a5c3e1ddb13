/*
 * Runs the temperature and fan sampler on hwmon trees, either the shared fixture or a temporary
 * tree made from it whose chip files and entries a test changes between readings.
 * SMCGetTemperatures and SMCGetFanMove read the tree; processTemperatureStats and
 * processFanMoveStats take such readings and keep histories, so their tests can pass in made-up
 * maps and a root that does not exist. Failure counts and histories live in the sampler and carry
 * over from call to call, so the order of calls on one sampler is part of what is tested.
 */
#include "TemperatureFanSampler.h"

#include "HwmonTestTree.h"
#include "Resources.h"
#include "SnapshotKeys.h"
#include "smc.h"

#include <gtest/gtest.h>

#include <QMetaType>

using hwmontest::CapturedStream;
using hwmontest::TempTree;

namespace {

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// Builds a map in the form SMCGetTemperatures returns, with each reading held as a double, the
// type expectReading insists on.
QVariantMap celsius(std::initializer_list<std::pair<const char *, double>> readings)
{
    QVariantMap map;
    for (const auto &[name, value] : readings)
        map.insert(QString::fromUtf8(name), value);
    return map;
}

// Every sensor of the fixture, through the shipped lists and key map.
const QVariantMap fixtureReading = celsius({
    {"CPU Die", 52.0},          {"CPU Proximity", 39.5}, {"CPU Core 1", 48.0},  {"CPU Core 2", 50.0},
    {"CPU Core 3", 47.0},       {"CPU CCD 1", 55.5},     {"GPU Die", 45.0},     {"GPU Junction", 47.0},
    {"GPU Memory", 50.0},       {"Mainboard", 34.0},     {"NVMe", 38.84375},    {"NVMe 2", 41.84375},
    {"Battery", 30.5},          {"Wi-Fi", 41.0},
});

void expectReading(const QVariantMap &actual, const QVariantMap &expected)
{
    // A QMap gives its keys sorted, so this finds extra and missing sensors whatever order they
    // were inserted in.
    EXPECT_EQ(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant value = actual.value(it.key());
        EXPECT_EQ(value.typeId(), QMetaType::Double) << it.key().toStdString();
        EXPECT_DOUBLE_EQ(value.toDouble(), it.value().toDouble()) << it.key().toStdString();
    }
}

TEST(TemperatureFanSampler, ShippedListsNameEverySensorOfTheFixture)
{
    TemperatureFanSampler sampler(q(hwmontest::fixture("sys-hwmon")));
    expectReading(sampler.SMCGetTemperatures(), fixtureReading);
    // Listed sensors the machine lacks read 0 and count one failure each; the rest none.
    for (const QVariant &entry : sampler.temperatureKeys()) {
        const QString name = entry.toMap().value(QStringLiteral("Key")).toString();
        // The default of 0 covers sensors that have no entry in the dictionary.
        EXPECT_EQ(sampler.smcErrorCheckDict().value(name, 0), fixtureReading.contains(name) ? 0 : 1)
            << name.toStdString();
    }
}

TEST(TemperatureFanSampler, OnlyReadingsAboveZeroAndFahrenheit)
{
    TempTree tree(hwmontest::fixture("sys-hwmon"));
    TemperatureFanSampler sampler(q(tree.root()));
    const struct {
        const char *battery; // hwmon7's reading
        bool fahrenheit;
        bool published;
        // Millidegrees divided by 1000, then times 9/5 plus 32 for Fahrenheit: 50000 gives 50.0 °C
        // or 122.0 °F.
        double value;
        int failures;
    } cases[] = {
        {"50000\n", false, true, 50.0, 0},
        {"50000\n", true, true, 122.0, 0},
        {"500\n", false, true, 0.5, 1},  // published, and a failure as well
        {"-5000\n", true, false, 0, 2},  // below 0: never published, never converted
    };
    // One sampler goes through all the rows, so failures add up: the two good readings leave 0,
    // 500 makes it 1 and -5000 makes it 2. Reordering the rows changes the expected counts.
    for (const auto &c : cases) {
        tree.writeChipFile("hwmon7", "temp1_input", c.battery);
        sampler.setFahrenheit(c.fahrenheit);
        const QVariantMap t = sampler.SMCGetTemperatures();
        EXPECT_EQ(t.contains(QStringLiteral("Battery")), c.published) << c.battery;
        if (c.published) {
            EXPECT_DOUBLE_EQ(t.value(QStringLiteral("Battery")).toDouble(), c.value) << c.battery;
        }
        EXPECT_EQ(sampler.smcErrorCheckDict().value(QStringLiteral("Battery"), 0), c.failures) << c.battery;
        // The unit applies to the whole reading, not just the changed sensor: 52.0 * 9 / 5 + 32 =
        // 125.6.
        EXPECT_DOUBLE_EQ(t.value(QStringLiteral("CPU Die")).toDouble(), c.fahrenheit ? 125.6 : 52.0);
    }
}

// Before it was dropped, a reading of 9.2e15 m°C came out as the 128 °C that the encoding
// saturates at.
TEST(TemperatureFanSampler, ReadingsNoSensorCanGiveAreNotPublished)
{
    TempTree tree(hwmontest::fixture("sys-hwmon"));
    TemperatureFanSampler sampler(q(tree.root()));
    // The number still fits a 64-bit integer, so this case is about an impossible temperature and
    // not about integer overflow.
    tree.writeChipFile("hwmon7", "temp1_input", "9200000000000000\n");
    const QVariantMap t = sampler.SMCGetTemperatures();
    EXPECT_FALSE(t.contains(QStringLiteral("Battery")));
    EXPECT_EQ(sampler.smcErrorCheckDict().value(QStringLiteral("Battery"), 0), 1) << "counted as a failed reading";
    // One dropped reading leaves the other sensors of the same pass alone.
    EXPECT_DOUBLE_EQ(t.value(QStringLiteral("CPU Die")).toDouble(), 52.0);
}

TEST(TemperatureFanSampler, CpuDieFromWhicheverCpuChipThereIs)
{
    const struct {
        std::vector<std::string> removed;
        bool published;
        double value;
    } cases[] = {
        {{}, true, 52.0},                   // coretemp's package
        {{"hwmon0"}, true, 61.25},          // k10temp's Tctl
        {{"hwmon0", "hwmon1"}, false, 0.0}, // no CPU chip
    };
    for (const auto &c : cases) {
        // A new tree and sampler for each row, so that neither removed chips nor failure counts
        // reach the next one.
        TempTree tree(hwmontest::fixture("sys-hwmon"));
        for (const std::string &entry : c.removed)
            tree.removeEntry(entry);
        TemperatureFanSampler sampler(q(tree.root()));
        const QVariantMap t = sampler.SMCGetTemperatures();
        EXPECT_EQ(t.contains(QStringLiteral("CPU Die")), c.published) << c.removed.size();
        // An absent key converts to 0.0, which is why the unpublished row can carry 0.0 as its
        // value.
        EXPECT_DOUBLE_EQ(t.value(QStringLiteral("CPU Die")).toDouble(), c.value);
        EXPECT_EQ(sampler.smcErrorCheckDict().contains(QStringLiteral("CPU Die")), !c.published);
    }
}

TEST(TemperatureFanSampler, CpuDieFallsBackToItsOtherKeysAndClearsItsFailure)
{
    TempTree tree(hwmontest::fixture("sys-hwmon"));
    tree.writeChipFile("hwmon0", "temp1_input", "48000\n");
    // The die's own key answers nothing; only the third fallback key has a source.
    corvane::HwmonKeyMap keys;
    keys.temperatures.push_back({{"TCAH"}, "coretemp", "", "Package id 0", 0, 0});
    // The list asks for TC0D while the key map knows only TCAH, so a value can arrive only by way
    // of the fallback.
    const QVariantList sensors{QVariantMap{{QStringLiteral("Key"), QStringLiteral("CPU Die")},
                                           {QStringLiteral("SMCKey"), QStringLiteral("TC0D")}}};
    TemperatureFanSampler sampler(q(tree.root()), sensors, {}, keys);

    // The chip goes away before the first reading, so the sampler starts with a failure that the
    // later success has to clear.
    tree.removeEntry("hwmon0");
    EXPECT_TRUE(sampler.SMCGetTemperatures().isEmpty());
    EXPECT_EQ(sampler.smcErrorCheckDict().value(QStringLiteral("CPU Die")), 1);

    // A relative link target is resolved from the folder holding the link, here class/hwmon, so
    // two steps up lead to the tree's own devices folder. The 48000 written at the start is still
    // there to be read.
    std::filesystem::create_directory_symlink("../../devices/platform/coretemp.0/hwmon/hwmon0",
                                              tree.path() / "class/hwmon/hwmon0");
    // The same sampler finds the returned chip by itself, with no new root set and no new object
    // made.
    expectReading(sampler.SMCGetTemperatures(), celsius({{"CPU Die", 48.0}}));
    // The entry is gone altogether, not left behind with a count of 0.
    EXPECT_FALSE(sampler.smcErrorCheckDict().contains(QStringLiteral("CPU Die")));
}

TEST(TemperatureFanSampler, TwoFailuresInARowDropASensorForGood)
{
    TempTree tree(hwmontest::fixture("sys-hwmon"));
    TemperatureFanSampler sampler(q(tree.root()));
    // The steps share one sampler and build on each other. The single failure at the start must
    // not count towards the later pair, and the last step has a good value in the file, so only
    // the earlier drop can keep it out.
    const struct {
        const char *wifi;
        bool published;
        int failures;
    } steps[] = {
        {"gone", false, 1},
        {"41000", true, 0}, // a good reading in between resets the count
        {"gone", false, 1},
        {"gone", false, 2},
        {"41000", false, 2}, // not read any more
    };
    for (const auto &s : steps) {
        // "gone" is not a number, so the reading fails although the file itself is still there.
        tree.writeChipFile("hwmon5", "temp1_input", s.wifi);
        const QVariantMap t = sampler.SMCGetTemperatures();
        EXPECT_EQ(t.contains(QStringLiteral("Wi-Fi")), s.published) << s.wifi;
        EXPECT_EQ(sampler.smcErrorCheckDict().value(QStringLiteral("Wi-Fi"), 0), s.failures) << s.wifi;
    }
    // Dropping Wi-Fi must not stop the sampler from reading the rest.
    EXPECT_DOUBLE_EQ(sampler.SMCGetTemperatures().value(QStringLiteral("CPU Die")).toDouble(), 52.0);
}

TEST(TemperatureFanSampler, WithoutHwmonNothingIsReadAndTheOpenSaysWhy)
{
    CapturedStream stream;
    // The message stream is a setting shared by the whole process, so it has to be in place before
    // the sampler first tries to open.
    SMCSetMessageStream(stream.file());
    TemperatureFanSampler sampler(q(hwmontest::fixture("sys-nohwmon")));
    EXPECT_TRUE(sampler.SMCGetTemperatures().isEmpty());
    EXPECT_TRUE(sampler.SMCGetTemperatures().isEmpty());
    // No value at all, unlike a tree that has chips but no fans, which gives a reading with an
    // empty fan list.
    EXPECT_FALSE(sampler.SMCGetFanMove().has_value());
    // Reset before the stream goes out of scope, or messages from later tests would still be sent
    // to its file.
    SMCSetMessageStream(nullptr);
    // Every reading tries to open again, but the same message is not repeated.
    EXPECT_EQ(stream.text(), "Error: no SMC found\n");
    EXPECT_EQ(sampler.smcErrorCheckDict().size(), sampler.temperatureKeys().size());
    // Two temperature readings make two failures for each listed sensor; the fan reading in
    // between adds none.
    for (int failures : sampler.smcErrorCheckDict())
        EXPECT_EQ(failures, 2);
}

// Checks a fan reading against rows whose values stand in the order of names below: actual,
// minimum, maximum, target, safe.
void expectFans(const QVariantMap &fanMove, const std::vector<std::vector<float>> &fans, float average)
{
    const QStringList names = {QStringLiteral("ActualSpeed"), QStringLiteral("MinimumSpeed"),
                               QStringLiteral("MaximumSpeed"), QStringLiteral("TargetSpeed"),
                               QStringLiteral("SafeSpeed")};
    const QVariantList data = fanMove.value(SnapshotKeys::DataArray).toList();
    // A failed ASSERT leaves only this helper, not the test that called it. It is needed here
    // because the loop indexes data by the expected count.
    ASSERT_EQ(data.size(), static_cast<qsizetype>(fans.size()));
    for (size_t i = 0; i < fans.size(); ++i) {
        const QVariantMap fan = data.at(static_cast<qsizetype>(i)).toMap();
        // The count, together with the type check on each name, means the record holds these five
        // keys and no others.
        EXPECT_EQ(fan.keys().size(), names.size());
        for (qsizetype k = 0; k < names.size(); ++k) {
            const QVariant value = fan.value(names.at(k));
            EXPECT_EQ(value.typeId(), QMetaType::Float) << i << names.at(k).toStdString();
            EXPECT_FLOAT_EQ(value.toFloat(), fans[i][static_cast<size_t>(k)]) << i << names.at(k).toStdString();
        }
    }
    const QVariant avg = fanMove.value(SnapshotKeys::AverageSpeed);
    EXPECT_EQ(avg.typeId(), QMetaType::Float);
    EXPECT_FLOAT_EQ(avg.toFloat(), average);
}

TEST(TemperatureFanSampler, FansAndTheirAverage)
{
    const struct {
        std::vector<std::string> removed;
        std::vector<std::vector<float>> fans; // actual, minimum, maximum, target, safe
        // The mean of the actual speeds: 3350 / 3 with all fans, 2500 / 2 = 1250 without hwmon4,
        // and 0 when there are no fans to divide by.
        float average;
    } cases[] = {
        // Board fans first, then the GPU's; a value the chip lacks reads 0.
        {{}, {{1200, 300, 0, 0, 0}, {1300, 0, 0, 0, 0}, {850, 0, 3200, 850, 0}}, (1200.0f + 1300.0f + 850.0f) / 3.0f},
        {{"hwmon4"}, {{1200, 300, 0, 0, 0}, {1300, 0, 0, 0, 0}}, 1250.0f},
        {{"hwmon4", "hwmon6"}, {}, 0.0f}, // chips, but no fans
    };
    for (const auto &c : cases) {
        TempTree tree(hwmontest::fixture("sys-hwmon"));
        for (const std::string &entry : c.removed)
            tree.removeEntry(entry);
        TemperatureFanSampler sampler(q(tree.root()));
        const auto fanMove = sampler.SMCGetFanMove();
        ASSERT_TRUE(fanMove.has_value());
        expectFans(*fanMove, c.fans, c.average);
        const QVariantList stats = sampler.processFanMoveStats(*fanMove, 3);
        // One record for each fan plus one for the average, which comes last.
        EXPECT_EQ(stats.size(), static_cast<qsizetype>(c.fans.size() + 1));
        EXPECT_FLOAT_EQ(stats.last().toMap().value(SnapshotKeys::CurrentValue).toFloat(), c.average);
    }
}

TEST(TemperatureFanSampler, FanListWithoutActualSpeedAveragesZero)
{
    corvane::HwmonKeyMap keys;
    // The "*" takes fans from any chip, which is why all three of the fixture's fans turn up
    // below, including the one that has no minimum speed.
    keys.fans = {{"*", "", ""}};
    keys.fanValues = {{"F%dMn", corvane::HwmonFanAttribute::Min}};
    const QVariantList fanList{QVariantMap{{QStringLiteral("Key"), QStringLiteral("MinimumSpeed")},
                                           {QStringLiteral("SMCKey"), QStringLiteral("F%dMn")}}};
    TemperatureFanSampler sampler(q(hwmontest::fixture("sys-hwmon")), {}, fanList, keys);
    const auto fanMove = sampler.SMCGetFanMove();
    ASSERT_TRUE(fanMove.has_value());
    EXPECT_EQ(fanMove->value(SnapshotKeys::DataArray).toList().size(), 3);
    // The average is taken from ActualSpeed alone, so the 300 that the first fan gives as its
    // minimum must not slip into it.
    EXPECT_FLOAT_EQ(fanMove->value(SnapshotKeys::AverageSpeed).toFloat(), 0.0f);
}

TEST(TemperatureFanSampler, TemperatureHistoriesAppearWithTheirSensors)
{
    // The stats calls work only on the maps passed in, so a root that does not exist will do.
    TemperatureFanSampler sampler(QStringLiteral("/nonexistent"), {}, {}, {});
    EXPECT_EQ(sampler.temperatureCacheDict(), nullptr);
    EXPECT_TRUE(sampler.processTemperatureStats({}, 3).isEmpty());
    ASSERT_NE(sampler.temperatureCacheDict(), nullptr); // the dictionary comes with the first call
    EXPECT_TRUE(sampler.temperatureCacheDict()->isEmpty());

    for (int i = 0; i < 25; ++i) {
        QVariantMap t = celsius({{"CPU Die", 40.0 + i}});
        // NVMe joins at i = 20 and so appears in the last five readings, 20 to 24.
        if (i >= 20)
            t.insert(QStringLiteral("NVMe"), 30.0);
        const QVariantMap stats = sampler.processTemperatureStats(t, 3);
        // The result covers just the sensors of this reading; NVMe must not show up before its
        // first value.
        EXPECT_EQ(stats.keys(), t.keys());
        const QVariantMap die = stats.value(QStringLiteral("CPU Die")).toMap();
        EXPECT_EQ(die.value(SnapshotKeys::CurrentValue).typeId(), QMetaType::Double);
        EXPECT_DOUBLE_EQ(die.value(SnapshotKeys::CurrentValue).toDouble(), 40.0 + i);
        // The first reading has nothing before it to compare with, so the key is left out rather
        // than set to 0.
        EXPECT_EQ(die.contains(SnapshotKeys::LastValue), i > 0);
    }
    const QMap<QString, QVariantList> &histories = *sampler.temperatureCacheDict();
    EXPECT_EQ(histories.value(QStringLiteral("CPU Die")).size(), 20); // one minute at 3 seconds
    // 25 readings into 20 places push out the oldest five, 40 to 44, so the history now starts at
    // 45.
    EXPECT_DOUBLE_EQ(histories.value(QStringLiteral("CPU Die")).first().toDouble(), 45.0);
    EXPECT_EQ(histories.value(QStringLiteral("NVMe")).size(), 5);
}

// Builds a fan reading by hand with only the actual speeds and their average, as much as
// processFanMoveStats needs. With no speeds the average is set to 0, since 0 / 0 would give NaN.
QVariantMap fanReading(std::initializer_list<float> speeds)
{
    QVariantList fans;
    float sum = 0;
    for (float s : speeds) {
        // QVariant(s) keeps the float type, which the type check on the resulting stats depends
        // on.
        fans.append(QVariantMap{{QStringLiteral("ActualSpeed"), QVariant(s)}});
        sum += s;
    }
    return {{SnapshotKeys::DataArray, fans},
            {SnapshotKeys::AverageSpeed, QVariant(speeds.size() ? sum / static_cast<float>(speeds.size()) : 0.0f)}};
}

TEST(TemperatureFanSampler, FanHistoriesKeepTheAverageLast)
{
    TemperatureFanSampler sampler(QStringLiteral("/nonexistent"), {}, {}, {});
    EXPECT_EQ(sampler.fanMoveCacheArray(), nullptr);

    QVariantList stats = sampler.processFanMoveStats(fanReading({1200.0f, 1300.0f}), 2);
    ASSERT_NE(sampler.fanMoveCacheArray(), nullptr);
    // Two fans and the average: the histories use the same order as the stats, so the average sits
    // at index 2.
    ASSERT_EQ(sampler.fanMoveCacheArray()->size(), 3);
    ASSERT_EQ(stats.size(), 3);
    EXPECT_EQ(stats.at(0).toMap().value(SnapshotKeys::CurrentValue).typeId(), QMetaType::Float);
    EXPECT_FLOAT_EQ(stats.at(1).toMap().value(SnapshotKeys::CurrentValue).toFloat(), 1300.0f);
    EXPECT_FLOAT_EQ(stats.at(2).toMap().value(SnapshotKeys::CurrentValue).toFloat(), 1250.0f);

    // A fan that goes away takes its history along; the fans before it and the average keep theirs.
    stats = sampler.processFanMoveStats(fanReading({1100.0f}), 2);
    ASSERT_EQ(stats.size(), 2);
    const QList<QVariantList> &cache = *sampler.fanMoveCacheArray();
    ASSERT_EQ(cache.size(), 2);
    EXPECT_EQ(cache.at(0), (QVariantList{QVariant(1200.0f), QVariant(1100.0f)}));
    // The average moved from index 2 to index 1 and brought its 1250 along. Had histories simply
    // stayed with their index, this one would start with the second fan's 1300.
    EXPECT_EQ(cache.at(1), (QVariantList{QVariant(1250.0f), QVariant(1100.0f)}));

    // One that comes back starts from nothing.
    stats = sampler.processFanMoveStats(fanReading({1000.0f, 1400.0f}), 2);
    ASSERT_EQ(sampler.fanMoveCacheArray()->size(), 3);
    // Only the new 1400 is in it; the 1300 from before the fan went away is not picked up again.
    EXPECT_EQ(sampler.fanMoveCacheArray()->at(1).size(), 1);
    EXPECT_FALSE(stats.at(1).toMap().contains(SnapshotKeys::LastValue));
    // The average has been there in all three calls, so its history holds 1250, 1100 and 1200.
    EXPECT_EQ(sampler.fanMoveCacheArray()->at(2).size(), 3);

    // No fans: only the average's record.
    TemperatureFanSampler empty(QStringLiteral("/nonexistent"), {}, {}, {});
    EXPECT_EQ(empty.processFanMoveStats(fanReading({}), 2).size(), 1);
    EXPECT_EQ(empty.fanMoveCacheArray()->size(), 1);
}

TEST(TemperatureFanSampler, ReadingsDoNotDependOnTheClassNumbers)
{
    TemperatureFanSampler original(q(hwmontest::fixture("sys-hwmon")));
    const QVariantMap temperatures = original.SMCGetTemperatures();
    const auto fans = original.SMCGetFanMove();

    TempTree tree(hwmontest::fixture("sys-hwmon"));
    // The pairs shuffle the numbers 0 to 8 so that no chip keeps its own. A sampler that relied on
    // a hwmon number would read the wrong chip here.
    tree.renumber({{"hwmon0", "hwmon5"}, {"hwmon1", "hwmon8"}, {"hwmon2", "hwmon3"}, {"hwmon3", "hwmon2"},
                   {"hwmon4", "hwmon0"}, {"hwmon5", "hwmon6"}, {"hwmon6", "hwmon1"}, {"hwmon7", "hwmon4"},
                   {"hwmon8", "hwmon7"}});
    TemperatureFanSampler renumbered(q(tree.root()));
    expectReading(renumbered.SMCGetTemperatures(), temperatures);
    // Compares the whole maps, so the order of the fans has to survive the renumbering as well.
    EXPECT_EQ(renumbered.SMCGetFanMove(), fans);

    // Moving a sampler onto the renumbered tree gives the same readings too.
    original.setSysRoot(q(tree.root()));
    expectReading(original.SMCGetTemperatures(), temperatures);
}

TEST(TemperatureFanSampler, KeyMapEntriesWithoutWhatTheyNeedAreSkipped)
{
    const QVariant list = Resources::propertyListFromData(R"({
        "Temperatures": [
            {"SMCKey": "TC0D", "chip": "coretemp", "label": "Package id 0"},
            {"SMCKey": ["TC0F", "TOOLONG", "TCAH"], "chip": "k10temp", "input": 1, "nth": 0},
            {"SMCKey": "TC0D"},
            {"chip": "coretemp"},
            {"SMCKey": "TC1C", "chip": "coretemp", "nth": -1},
            {"SMCKey": "TC1C", "chip": "coretemp", "input": "two"}
        ],
        "Fans": [{"chip": "nct6*"}, {"label": "no chip"}],
        "FanValues": [
            {"SMCKey": "F%dAc", "attribute": "input"},
            {"SMCKey": "F%dXx", "attribute": "speed"},
            {"SMCKey": "F%s", "attribute": "min"},
            {"SMCKey": "F%d%d", "attribute": "min"}
        ]
    })");
    // Makes sure the JSON itself was read, so that a typo in it does not look like skipped
    // entries.
    ASSERT_TRUE(list.isValid());
    const corvane::HwmonKeyMap keys = TemperatureFanSampler::hwmonKeyMap(list);
    // Entries three to six drop out for, in turn, no chip, no key, a negative nth and an input
    // that is not a number.
    ASSERT_EQ(keys.temperatures.size(), 2u);
    // Only the key that is not four characters long is dropped; the entry stays with the other
    // two, in their order.
    EXPECT_EQ(keys.temperatures[1].smcKeys, (std::vector<std::string>{"TC0F", "TCAH"}));
    EXPECT_EQ(keys.temperatures[1].input, 1);
    ASSERT_EQ(keys.fans.size(), 1u);
    // "speed" is no known attribute, and a key format must hold exactly one %d, which rules out
    // both "F%s" and "F%d%d".
    ASSERT_EQ(keys.fanValues.size(), 1u);
    EXPECT_EQ(keys.fanValues[0].smcKeyFormat, "F%dAc");

    // The shipped map parses whole.
    const QVariantList shipped =
        Resources::propertyList(QStringLiteral("HwmonKeys")).toMap().value(QStringLiteral("Temperatures")).toList();
    // As many parsed entries as raw ones means none was skipped, so a mistake in the shipped list
    // shows up here instead of as a silently missing sensor.
    EXPECT_EQ(TemperatureFanSampler::hwmonKeyMap(Resources::propertyList(QStringLiteral("HwmonKeys"))).temperatures.size(),
              static_cast<size_t>(shipped.size()));
}

} // namespace
