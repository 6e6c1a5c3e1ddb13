/*
 * Tests the network interface reader in three layers: parsers that turn one attribute's text into
 * a value or nothing, the rule for which interfaces count, and a read of a whole fixture tree. The
 * parsers and the rule work on literals and hand-filled records, so they need no files. The tree
 * test then runs the reader and puts its records through the same counting rule.
 */
#include "TestSupport.h"
#include "sys_class_net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace corvane::linux_sources;

TEST(SysClassNet, AttributeText)
{
    EXPECT_EQ(parseSysfsUnsigned("1500000000\n"), 1500000000u);
    EXPECT_EQ(parseSysfsUnsigned("18446744073709551615"), UINT64_MAX); // no newline
    EXPECT_EQ(parseSysfsUnsigned(""), std::nullopt);
    EXPECT_EQ(parseSysfsUnsigned("\n"), std::nullopt);
    EXPECT_EQ(parseSysfsUnsigned("-1\n"), std::nullopt);
    // One more than UINT64_MAX: a number that does not fit gives nothing, it does not wrap to 0 or
    // stop at the maximum.
    EXPECT_EQ(parseSysfsUnsigned("18446744073709551616\n"), std::nullopt);
    EXPECT_EQ(parseSysfsUnsigned("12 34\n"), std::nullopt);

    EXPECT_EQ(parseInterfaceFlags("0x1003\n"), 0x1003u);
    EXPECT_EQ(parseInterfaceFlags("0x9"), 0x9u);
    // The prefix alone has no digits, so it must not come out as flags 0, which would read as an
    // interface that is down.
    EXPECT_EQ(parseInterfaceFlags("0x\n"), std::nullopt);
    EXPECT_EQ(parseInterfaceFlags("up\n"), std::nullopt);

    EXPECT_EQ(parseOperstate("dormant\n"), "dormant");
    EXPECT_EQ(parseOperstate("\n"), std::nullopt);
    EXPECT_TRUE(parseHasLinkAddress("3c:52:82:4e:1a:07\n"));
    EXPECT_FALSE(parseHasLinkAddress("\n"));
    EXPECT_FALSE(parseHasLinkAddress(""));
}

TEST(SysClassNet, CountsUpNonLoopbackInterfacesWithAnAddress)
{
    // 0x1003 and 0x1002 differ only in bit 0, IFF_UP, so with flags present that bit decides and
    // an operstate of "down" does not. 0x9 is the same bit plus IFF_LOOPBACK, 0x8. Without flags
    // the operstate has to be "up"; "unknown" is not enough.
    const struct {
        const char *what;
        std::optional<std::uint32_t> flags;
        std::optional<std::string> operstate;
        std::optional<std::uint32_t> type;
        bool address;
        bool counted;
    } cases[] = {
        {"ethernet up", 0x1003, "up", 1, true, true},
        {"admin up, no carrier", 0x1003, "down", 1, true, true},
        {"admin down", 0x1002, "down", 1, true, false},
        {"loopback by flag", 0x9, "unknown", 1, true, false},
        {"loopback by type", 0x1, "unknown", kArphrdLoopback, true, false},
        {"no link-level address", 0x1003, "up", 65534, false, false},
        {"no flags file, operstate up", std::nullopt, "up", 1, true, true},
        {"no flags file, operstate unknown", std::nullopt, "unknown", 1, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NetInterface interface;
        interface.flags = c.flags;
        interface.operstate = c.operstate;
        interface.type = c.type;
        interface.hasLinkAddress = c.address;
        EXPECT_EQ(isCountedInterface(interface), c.counted);
    }
}

TEST(SysClassNet, ReadsTheFixtureTree)
{
    SysClassNet reader(corvane::RootedFs(corvane::test::fixturePath("sys-hw").toStdString()));
    auto interfaces = reader.read();
    ASSERT_TRUE(interfaces);
    // Copied so it can be sorted: the checks below go by index, and a directory lists its entries
    // in no fixed order.
    std::vector<NetInterface> list(interfaces->begin(), interfaces->end());
    std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    // bonding_masters is a plain file, not an interface.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "br0");
    EXPECT_FALSE(list[0].hasLinkAddress);
    EXPECT_EQ(list[1].name, "eth0"); // a symlink into devices/, as the kernel makes it
    EXPECT_EQ(list[1].flags, 0x1003u);
    EXPECT_FALSE(list[1].operstate) << "read only without flags";
    EXPECT_FALSE(list[1].type) << "read only without flags";
    EXPECT_TRUE(list[1].hasLinkAddress);
    EXPECT_EQ(list[1].rxPackets, 1200000u);
    EXPECT_EQ(list[1].rxErrors, 3u);
    EXPECT_EQ(list[1].rxBytes, 1500000000u);
    EXPECT_EQ(list[1].txPackets, 800000u);
    EXPECT_EQ(list[1].txErrors, 1u);
    EXPECT_EQ(list[1].txBytes, 90000000u);
    EXPECT_EQ(list[1].collisions, 2u);
    EXPECT_EQ(list[2].name, "lo");
    EXPECT_EQ(list[2].flags.value_or(0) & kIffLoopback, kIffLoopback);
    EXPECT_FALSE(list[2].hasLinkAddress) << "a loopback's address is not read";
    EXPECT_EQ(list[3].name, "wlan0");

    const auto counted = std::count_if(list.begin(), list.end(), [](const NetInterface &i) { return isCountedInterface(i); });
    // br0 drops out for want of a link address and lo as a loopback.
    EXPECT_EQ(counted, 1);

    // A second read reuses the records and gives the same answer.
    auto again = reader.read();
    ASSERT_TRUE(again);
    // Four again, not eight: the second read must not add to the first one's records.
    EXPECT_EQ(again->size(), 4u);
}

TEST(SysClassNet, MissingFolderIsNothing)
{
    SysClassNet reader(corvane::RootedFs(corvane::test::fixturePath("proc-hw").toStdString()));
    EXPECT_FALSE(reader.read());
}
