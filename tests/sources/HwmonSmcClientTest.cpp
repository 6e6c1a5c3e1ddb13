/*
 * Checks how HwmonSmcClient answers four-character SMC keys from hwmon chips, following the rules
 * in a HwmonKeyMap. Chips come from the sys-hwmon fixture or are built by hand, the client is made
 * from chips and map, and the values are read back through the SMC functions with the client
 * itself as the connection. That way both the choice of sensor and the encoding of its value are
 * covered.
 */
#include "HwmonSmcClient.h"
#include "smc.h"

#include "HwmonTestTree.h"

#include <gtest/gtest.h>

using namespace corvane;
using hwmontest::TempTree;

namespace {

// Builds a rule with the rarely needed device pattern last, though the struct holds it third. An
// empty label or device and an input of 0 set no condition; nth counts the remaining matches from
// 0.
HwmonTemperatureRule rule(std::vector<std::string> keys, std::string chip, std::string label = {}, int input = 0,
                          int nth = 0, std::string device = {})
{
    return {std::move(keys), std::move(chip), std::move(device), std::move(label), input, nth};
}

// The connection parameter is not const, hence the cast. An unknown key reads as 0.0, the same as
// a true zero, so absence has to be checked through valueForKey.
double read(const HwmonSmcClient &client, const char *key)
{
    return SMCGetTemperature(key, const_cast<HwmonSmcClient *>(&client));
}

TEST(HwmonSmcClient, TemperatureRulesPickTheirInput)
{
    const auto chips = readSysClassHwmon(RootedFs(hwmontest::fixture("sys-hwmon")));
    HwmonKeyMap keys;
    keys.temperatures = {
        rule({"TC0D", "TC0F"}, "coretemp", "Package id 0"),
        rule({"TC0D"}, "k10temp", "Tctl"), // too late: the first rule with a value answers
        rule({"TK0D"}, "k10temp", "", 1),  // by input number
        rule({"TC0C"}, "coretemp", "Core *", 0, 0),
        rule({"TC2C"}, "coretemp", "Core *", 0, 2), // the third core, whatever its number
        rule({"TC3C"}, "coretemp", "Core *", 0, 3), // there is no fourth
        rule({"TAUX"}, "nct6*", "AUXTIN0"),         // cannot be read ...
        rule({"TAUX"}, "nct6*", "SYSTIN"),          // ... so the next rule answers
        rule({"TH1N"}, "nvme", "Composite", 0, 1),  // the second drive in device order
        rule({"TH2N"}, "nvme", "Composite", 0, 0, "*/0000:3e:00.0/*"),
        rule({"TW0P"}, "iwlwifi*"),                  // the first input, no label
        rule({"TV0D"}, "acpitz"),
        rule({"TNO1"}, "", "Package id 0"), // no chip pattern matches nothing
    };
    const HwmonSmcClient client(chips, keys);
    // The fractions are multiples of 1/64 (27.796875 is 1779/64), which a double holds exactly.
    // TC2C gives 47.0 because the third "Core *" label is on temp6.
    const struct {
        const char *key;
        double degrees;
    } cases[] = {
        {"TC0D", 52.0}, {"TC0F", 52.0}, {"TK0D", 61.25}, {"TC0C", 48.0}, {"TC2C", 47.0}, {"TC3C", 0.0},
        {"TAUX", 34.0}, {"TH1N", 41.84375}, {"TH2N", 41.84375}, {"TW0P", 41.0}, {"TV0D", 27.796875},
        {"TNO1", 0.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(read(client, c.key), c.degrees) << c.key;
    EXPECT_EQ(client.valueForKey(SMCPackKey("TC3C")), nullptr);
    EXPECT_EQ(client.valueForKey(SMCPackKey("TNO1")), nullptr);
}

// The "*" rule matches the board's two fans as well, but they already have numbers 0 and 1. The
// GPU's fan therefore becomes F2, and the count is 3, not 5.
TEST(HwmonSmcClient, FansAreNumberedByRuleOrderOnce)
{
    const auto chips = readSysClassHwmon(RootedFs(hwmontest::fixture("sys-hwmon")));
    HwmonKeyMap keys;
    keys.fans = {{"nct6*", "", ""}, {"*", "", ""}}; // board fans first, the GPU's after
    keys.fanValues = {{"F%dAc", HwmonFanAttribute::Input}, {"F%dMn", HwmonFanAttribute::Min},
                      {"F%dMx", HwmonFanAttribute::Max}};
    const HwmonSmcClient client(chips, keys);
    EXPECT_EQ(client.fanCount(), 3);

    SMCConnection conn = const_cast<HwmonSmcClient *>(&client);
    SMCValue val;
    ASSERT_EQ(SMCReadKey("FNum", &val, conn), kSmcSuccess);
    EXPECT_EQ(val.dataSize, 1u);
    EXPECT_STREQ(val.dataType, "ui8 ");
    EXPECT_EQ(_strtoul(val.bytes, static_cast<int>(val.dataSize), 10), 3u);

    const struct {
        const char *key;
        std::uint32_t size;
        float rpm;
    } cases[] = {
        {"F0Ac", 2, 1200.0f}, {"F0Mn", 2, 300.0f}, {"F0Mx", 0, 0.0f}, // no fan1_max: unknown key
        {"F1Ac", 2, 1300.0f}, {"F2Ac", 2, 850.0f}, {"F2Mx", 2, 3200.0f},
        {"F3Ac", 0, 0.0f},    {"F0Tg", 0, 0.0f}, // not in the map
    };
    for (const auto &c : cases) {
        // Reading an unknown key succeeds too; a dataSize of 0 is what marks it.
        ASSERT_EQ(SMCReadKey(c.key, &val, conn), kSmcSuccess) << c.key;
        EXPECT_EQ(val.dataSize, c.size) << c.key;
        if (c.size) {
            EXPECT_STREQ(val.dataType, "fpe2") << c.key;
        }
        // fpe2 keeps two fraction bits, so 1200 rpm is stored as 4800; the last argument is that
        // number of bits.
        EXPECT_FLOAT_EQ(_strtof(val.bytes, static_cast<int>(val.dataSize), 2), c.rpm) << c.key;
    }
}

// The fan number has room for one digit: F9Ac fits, F10Ac would have five characters. Of twelve
// fans ten are counted, and F9Ac is the tenth, with 1000 + 10 rpm.
TEST(HwmonSmcClient, OnlyFansThatFourCharacterKeysReachAreCounted)
{
    HwmonChip chip;
    chip.name = "nct6799";
    for (int i = 1; i <= 12; ++i)
        chip.fans.push_back({i, "", 1000 + i, std::nullopt, std::nullopt, std::nullopt});
    HwmonKeyMap keys;
    keys.fans = {{"nct6*", "", ""}};
    keys.fanValues = {{"F%dAc", HwmonFanAttribute::Input}};
    HwmonSmcClient client({chip}, keys);
    EXPECT_EQ(client.fanCount(), 10);
    EXPECT_FLOAT_EQ(_strtof(reinterpret_cast<const char *>(client.valueForKey(SMCPackKey("F9Ac"))->bytes.data()), 2, 2),
                    1010.0f);

    // No fans at all: the count still answers, with 0.
    HwmonSmcClient none({}, keys);
    SMCValue val;
    ASSERT_EQ(SMCReadKey("FNum", &val, &none), kSmcSuccess);
    EXPECT_EQ(val.dataSize, 1u);
    EXPECT_EQ(_strtoul(val.bytes, 1, 10), 0u);
}

} // namespace
