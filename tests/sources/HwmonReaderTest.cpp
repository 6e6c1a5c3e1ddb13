/*
 * Checks the hwmon reader from the bottom up: first the functions that parse one value, text or
 * file name, then whole scans of a class/hwmon tree. The scans read the sys-hwmon fixture
 * directly, or a TempTree copy where a test has to renumber chips, break entries or overwrite
 * readings. The numbers, labels and chip counts expected here are those of the fixture, so a
 * change to it has to be followed in these tests. Raw temperatures are in thousandths of a degree,
 * and a missing or refused value is an empty optional, never 0.
 */
#include "sys_class_hwmon.h"

#include "HwmonTestTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

using namespace corvane;
using hwmontest::TempTree;

namespace {

// Blanks around the number, a plus sign and a missing line end are accepted, but the rest must be
// one whole number: "12abc" and "1 2" give nothing rather than 12 or 1. The last row has 23
// digits, more than a long long can hold, and must give no value instead of a clamped one.
TEST(HwmonParse, ValueFiles)
{
    const struct {
        const char *text;
        std::optional<long long> value;
    } cases[] = {
        {"52000\n", 52000},
        {"52000", 52000}, // no line end
        {"-5000\n", -5000},
        {" +12 \n", 12},
        {"0\n", 0},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"abc\n", std::nullopt},
        {"12abc\n", std::nullopt},
        {"1 2\n", std::nullopt},
        {"99999999999999999999999\n", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseHwmonValue(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(parseHwmonText("Package id 0\n"), "Package id 0");
    // Blanks and the carriage return go from both ends, while the space inside "Core 1" stays.
    EXPECT_EQ(parseHwmonText("  Core 1 \r\n"), "Core 1");
    EXPECT_EQ(parseHwmonText("\n"), "");
}

// A valid name is letters, then digits, then an underscore, then a non-empty item. Each invalid
// row breaks one part of that: "temp_input" has no number, "temp3_" no item, "3_input" no type.
TEST(HwmonParse, AttributeNames)
{
    const struct {
        const char *file;
        bool valid;
        const char *type;
        int index;
        // Everything after the first underscore, so temp1_crit_alarm gives "crit_alarm" with its
        // own underscore kept.
        const char *item;
    } cases[] = {
        {"temp3_input", true, "temp", 3, "input"},
        {"fan10_target", true, "fan", 10, "target"},
        {"in0_input", true, "in", 0, "input"},
        {"temp1_crit_alarm", true, "temp", 1, "crit_alarm"},
        {"name", false, "", 0, ""},
        {"temp_input", false, "", 0, ""},
        {"temp3", false, "", 0, ""},
        {"temp3_", false, "", 0, ""},
        {"temp3x_input", false, "", 0, ""},
        {"3_input", false, "", 0, ""},
    };
    for (const auto &c : cases) {
        const auto name = parseHwmonAttributeName(c.file);
        // Stops the test on a mismatch, because the lines below dereference name. For rows that
        // are rightly invalid the loop moves on, and their filler type, index and item are never
        // compared.
        ASSERT_EQ(name.has_value(), c.valid) << c.file;
        if (!name)
            continue;
        EXPECT_EQ(name->type, c.type) << c.file;
        EXPECT_EQ(name->index, c.index) << c.file;
        EXPECT_EQ(name->item, c.item) << c.file;
    }
}

// Finds the nth chip of that name, counted from 0, as names can repeat (the fixture has two nvme
// chips). The pointer leads into chips, so the vector must outlive it and stay unchanged; nullptr
// means there is no such chip.
const HwmonChip *findChip(const std::vector<HwmonChip> &chips, const std::string &name, size_t nth = 0)
{
    // nth goes down only when the name matches, since && stops before it otherwise. With nth = 1
    // and "nvme", the first drive lowers it to 0 and the second is returned.
    for (const HwmonChip &chip : chips)
        if (chip.name == name && nth-- == 0)
            return &chip;
    return nullptr;
}

// The order is by name, then by device path. Capitals sort before small letters, so BAT0 leads,
// and the two nvme chips are told apart by 1d.0 and 1d.4 in their paths.
TEST(HwmonReader, ChipsOfTheFixtureInIdentityOrder)
{
    const auto chips = readSysClassHwmon(RootedFs(hwmontest::fixture("sys-hwmon")));
    std::vector<std::string> order;
    for (const HwmonChip &chip : chips)
        order.push_back(chip.name + "@" + chip.devicePath);
    const std::vector<std::string> expected = {
        "BAT0@devices/LNXSYSTM:00/LNXSYBUS:00/PNP0C0A:00/power_supply/BAT0",
        // No device link: the folder that holds hwmonN, without the number.
        "acpitz@devices/virtual/thermal/thermal_zone0",
        "amdgpu@devices/pci0000:00/0000:00:03.1/0000:0a:00.0",
        "coretemp@devices/platform/coretemp.0",
        "iwlwifi_1@devices/pci0000:00/0000:00:14.3",
        "k10temp@devices/pci0000:00/0000:00:18.3",
        "nct6798@devices/platform/nct6775.656",
        "nvme@devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0",
        "nvme@devices/pci0000:00/0000:00:1d.4/0000:3e:00.0/nvme/nvme1",
    };
    EXPECT_EQ(order, expected);
}

TEST(HwmonReader, InputsLabelsAndOddFiles)
{
    const auto chips = readSysClassHwmon(RootedFs(hwmontest::fixture("sys-hwmon")));

    const HwmonChip *coretemp = findChip(chips, "coretemp");
    ASSERT_NE(coretemp, nullptr);
    EXPECT_EQ(coretemp->classEntry, "hwmon0");
    // An assertion that ends the test, as the loop below indexes the vector without a bounds
    // check.
    ASSERT_EQ(coretemp->temperatures.size(), 4u);
    // index is the number in the file name, not the position: numbers may have gaps, so temp6
    // ("Core 4") stands at position 3.
    const struct {
        int index;
        const char *label;
        long long input;
    } cores[] = {{1, "Package id 0", 52000}, {2, "Core 0", 48000}, {3, "Core 1", 50000}, {6, "Core 4", 47000}};
    for (size_t i = 0; i < std::size(cores); ++i) {
        EXPECT_EQ(coretemp->temperatures[i].index, cores[i].index);
        EXPECT_EQ(coretemp->temperatures[i].label, cores[i].label);
        EXPECT_EQ(coretemp->temperatures[i].input, cores[i].input);
    }

    // A name and an input without line ends, and no label.
    const HwmonChip *wifi = findChip(chips, "iwlwifi_1");
    ASSERT_NE(wifi, nullptr);
    ASSERT_EQ(wifi->temperatures.size(), 1u);
    EXPECT_EQ(wifi->temperatures[0].label, "");
    EXPECT_EQ(wifi->temperatures[0].input, 41000);
    const HwmonChip *k10 = findChip(chips, "k10temp");
    ASSERT_NE(k10, nullptr);
    ASSERT_EQ(k10->temperatures.size(), 2u);
    EXPECT_EQ(k10->temperatures[1].input, 55500);

    // An input that cannot be read stays without a value; a label alone is no sensor.
    const HwmonChip *nct = findChip(chips, "nct6798");
    ASSERT_NE(nct, nullptr);
    ASSERT_EQ(nct->temperatures.size(), 3u);
    EXPECT_EQ(nct->temperatures[2].label, "AUXTIN0");
    EXPECT_FALSE(nct->temperatures[2].input.has_value());
    ASSERT_EQ(nct->fans.size(), 2u);
    EXPECT_EQ(nct->fans[0].input, 1200);
    EXPECT_EQ(nct->fans[0].min, 300);
    // A limit the driver does not offer stays empty, so it cannot be confused with a limit of 0,
    // such as the GPU fan's min below.
    EXPECT_FALSE(nct->fans[0].max.has_value());
    EXPECT_EQ(nct->fans[1].input, 1300);

    const HwmonChip *gpu = findChip(chips, "amdgpu");
    ASSERT_NE(gpu, nullptr);
    ASSERT_EQ(gpu->fans.size(), 1u);
    EXPECT_EQ(gpu->fans[0].input, 850);
    EXPECT_EQ(gpu->fans[0].min, 0);
    EXPECT_EQ(gpu->fans[0].max, 3200);
    EXPECT_EQ(gpu->fans[0].target, 850);
}

TEST(HwmonReader, IdentityDoesNotDependOnTheClassNumber)
{
    const auto before = readSysClassHwmon(RootedFs(hwmontest::fixture("sys-hwmon")));
    TempTree tree(hwmontest::fixture("sys-hwmon"));
    // All nine entries change places and none keeps its number, so a reader that sorted by hwmonN
    // would return the chips in another order.
    tree.renumber({{"hwmon0", "hwmon8"}, {"hwmon1", "hwmon3"}, {"hwmon2", "hwmon7"}, {"hwmon3", "hwmon0"},
                   {"hwmon4", "hwmon1"}, {"hwmon5", "hwmon6"}, {"hwmon6", "hwmon2"}, {"hwmon7", "hwmon5"},
                   {"hwmon8", "hwmon4"}});
    const auto after = readSysClassHwmon(RootedFs(tree.root()));
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].devicePath, before[i].devicePath);
        ASSERT_EQ(after[i].temperatures.size(), before[i].temperatures.size());
        for (size_t t = 0; t < before[i].temperatures.size(); ++t)
            EXPECT_EQ(after[i].temperatures[t].input, before[i].temperatures[t].input);
        // Proves that the renumbering reached the reader; without it the test would also pass on
        // an unchanged tree.
        EXPECT_NE(after[i].classEntry, before[i].classEntry) << before[i].name;
    }
}

TEST(HwmonReader, MissingOrBrokenClassFolder)
{
    // Starts with an entry so that the test can tell a cleared list from one that was never
    // touched.
    std::vector<std::string> entries{"stale"};
    // A system without the hwmon class is no error: the result is 0 with an empty list. A class
    // path that is not a folder, further down, gives its errno value.
    EXPECT_EQ(listSysClassHwmon(RootedFs(hwmontest::fixture("sys-nohwmon")), entries), 0);
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(readSysClassHwmon(RootedFs(hwmontest::fixture("sys-nohwmon"))).empty());

    TempTree tree;
    std::filesystem::create_directories(tree.path() / "class");
    tree.write("class/hwmon", "not a folder\n");
    EXPECT_EQ(listSysClassHwmon(RootedFs(tree.root()), entries), ENOTDIR);

    // A dangling entry is skipped, the readable chips stay.
    TempTree copy(hwmontest::fixture("sys-hwmon"));
    // The target is relative to class/hwmon, so it leads to devices/gone/hwmon9 below the copy's
    // root, which does not exist.
    std::filesystem::create_directory_symlink("../../devices/gone/hwmon9", copy.path() / "class/hwmon/hwmon9");
    EXPECT_EQ(readSysClassHwmon(RootedFs(copy.root())).size(), 9u);
}

} // namespace

namespace {

// A reading outside what a sensor can report is left out, as an unreadable one is: a
// driver's error code of 9.2e15 m°C must not become a temperature at all.
TEST(HwmonReader, ReadingsNoSensorCanGiveAreLeftOut)
{
    // Both ends of a range belong to it: -60000 to 250000 for temperatures, 0 to 100000 for fans.
    // The rows sit on each end and one step beyond, and the last one shows that a fan's min is
    // bounded too.
    const struct {
        const char *entry;
        const char *file;
        const char *value;
        std::optional<long long> expected;
    } cases[] = {
        {"hwmon0", "temp1_input", "-60000\n", -60000},
        {"hwmon0", "temp1_input", "250000\n", 250000},
        {"hwmon0", "temp1_input", "250001\n", std::nullopt},
        {"hwmon0", "temp1_input", "-60001\n", std::nullopt},
        {"hwmon0", "temp1_input", "9223372036854775807\n", std::nullopt},
        {"hwmon6", "fan1_input", "0\n", 0},
        {"hwmon6", "fan1_input", "100000\n", 100000},
        {"hwmon6", "fan1_input", "100001\n", std::nullopt},
        {"hwmon6", "fan1_input", "-1\n", std::nullopt},
        {"hwmon6", "fan1_min", "4294967295\n", std::nullopt},
    };
    // One copy serves all rows, and a written value stays until a later row replaces it: the
    // fan1_min row runs with fan1_input still at -1.
    TempTree tree(hwmontest::fixture("sys-hwmon"));
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.value);
        tree.writeChipFile(c.entry, c.file, c.value);
        const auto chips = readSysClassHwmon(RootedFs(tree.root()));
        // Knows just the two entries used in the table; a row for another hwmonN needs its chip
        // name added here.
        const HwmonChip *chip = findChip(chips, c.entry == std::string("hwmon0") ? "coretemp" : "nct6798");
        ASSERT_NE(chip, nullptr);
        // at(0) is temp1 or fan1. A refused reading must leave its sensor in the list without a
        // value.
        std::optional<long long> read;
        if (c.file == std::string("temp1_input"))
            read = chip->temperatures.at(0).input;
        else if (c.file == std::string("fan1_input"))
            read = chip->fans.at(0).input;
        else
            read = chip->fans.at(0).min;
        EXPECT_EQ(read, c.expected);
    }
}

} // namespace
