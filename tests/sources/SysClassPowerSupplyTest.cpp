/*
 * Tests the reading of power supplies, first the parsers for one attribute's text, then whole
 * fixture trees. The trees cover a battery that reports charge and current, one that reports
 * energy and power, and a root without the folder. Supplies are picked by index, so these tests
 * also rest on the result being sorted by name.
 */
#include "TestSupport.h"
#include "sys_class_power_supply.h"

#include <gtest/gtest.h>

using namespace corvane::linux_sources;

TEST(SysClassPowerSupply, AttributeText)
{
    EXPECT_EQ(parseSysfsSigned("12456000\n"), 12456000);
    EXPECT_EQ(parseSysfsSigned("-1520000\n"), -1520000);
    EXPECT_EQ(parseSysfsSigned("87"), 87);
    // Blank text and text that is no number give nothing rather than 0, so a missing reading
    // cannot pass for a real zero.
    EXPECT_EQ(parseSysfsSigned("\n"), std::nullopt);
    EXPECT_EQ(parseSysfsSigned("N/A\n"), std::nullopt);
    EXPECT_EQ(parseSysfsText("Not charging\n"), "Not charging");
    EXPECT_EQ(parseSysfsText("\n"), std::nullopt);
}

TEST(SysClassPowerSupply, ReadsSuppliesInNameOrder)
{
    std::string buffer;
    auto supplies = readSysClassPowerSupply(corvane::RootedFs(corvane::test::fixturePath("sys-hw").toStdString()), buffer);
    ASSERT_TRUE(supplies);
    ASSERT_EQ(supplies->size(), 3u);
    // Both references point into supplies, so it has to outlive them.
    const PowerSupply &ac = (*supplies)[0];
    const PowerSupply &bat = (*supplies)[1];
    EXPECT_EQ(ac.name, "AC");
    EXPECT_EQ(ac.type, "Mains");
    EXPECT_EQ(ac.online, true);
    EXPECT_FALSE(ac.present);
    EXPECT_FALSE(ac.chargeNow);

    EXPECT_EQ(bat.name, "BAT0");
    EXPECT_EQ(bat.type, "Battery");
    EXPECT_EQ(bat.scope, "System");
    EXPECT_EQ(bat.present, true);
    EXPECT_EQ(bat.status, "Charging");
    // Values stay in the kernel's micro-units: chargeNow 4211000 is 4.211 Ah and voltageNow
    // 12456000 is 12.456 V.
    EXPECT_EQ(bat.chargeNow, 4211000);
    EXPECT_EQ(bat.chargeFull, 5120000);
    EXPECT_EQ(bat.capacity, 82);
    EXPECT_EQ(bat.cycleCount, 87);
    EXPECT_EQ(bat.voltageNow, 12456000);
    EXPECT_EQ(bat.currentNow, 1520000);
    EXPECT_FALSE(bat.energyNow);
    EXPECT_FALSE(bat.powerNow);

    EXPECT_EQ((*supplies)[2].name, "hidpp_battery_0");
    EXPECT_EQ((*supplies)[2].scope, "Device");
}

TEST(SysClassPowerSupply, EnergyReportingBattery)
{
    std::string buffer;
    auto supplies = readSysClassPowerSupply(corvane::RootedFs(corvane::test::fixturePath("sys-hw-energy").toStdString()), buffer);
    ASSERT_TRUE(supplies);
    ASSERT_EQ(supplies->size(), 3u);
    const PowerSupply &bat = (*supplies)[2];
    EXPECT_EQ(bat.name, "max170xx_battery");
    EXPECT_EQ(bat.energyNow, 30240000);
    EXPECT_EQ(bat.energyFull, 50400000);
    EXPECT_EQ(bat.powerNow, 8400000);
    // The charge fields stay unset; nothing is worked out from the energy figures to fill them.
    EXPECT_FALSE(bat.chargeNow);
    EXPECT_FALSE(bat.currentNow);
    EXPECT_FALSE(bat.cycleCount);
    EXPECT_FALSE(bat.present);
}

TEST(SysClassPowerSupply, MissingFolderIsNothing)
{
    std::string buffer;
    EXPECT_FALSE(readSysClassPowerSupply(corvane::RootedFs(corvane::test::fixturePath("proc-hw").toStdString()), buffer));
}
