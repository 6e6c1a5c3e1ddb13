/*
 * Checks that parseProcMeminfo finds its four figures by label, whatever their order, and gives no
 * result unless all four are readable. The fixture covers every field; the table then changes one
 * thing at a time and looks at the total alone.
 */
#include "RootedFs.h"
#include "TestSupport.h"
#include "proc_meminfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace corvane::linux_sources;

TEST(ProcMeminfo, TheFourFiguresOfTheMemoryLine)
{
    std::string text;
    ASSERT_TRUE(corvane::readSmallFile(corvane::test::fixturePath("proc-top/root/meminfo").toStdString(), text));
    const auto info = parseProcMeminfo(text);
    ASSERT_TRUE(info);
    // The four fixture figures all differ, so two fields swapped in the parser would fail here.
    EXPECT_EQ(info->totalKiB, 8192000u);
    EXPECT_EQ(info->freeKiB, 4096000u);
    EXPECT_EQ(info->activeKiB, 2048000u);
    EXPECT_EQ(info->inactiveKiB, 512000u);

    // The limits sit one apart: 18446744073709551615 is the largest 64-bit value and is accepted,
    // while one more must void the whole result, neither wrapping to 0 nor being clamped.
    const struct {
        const char *what;
        const char *text;
        std::optional<std::uint64_t> total; // nothing: no result at all
    } cases[] = {
        {"in any order, without a last line end",
         "Inactive: 4 kB\nActive: 3 kB\nMemFree: 2 kB\nMemTotal: 1 kB", 1u},
        {"largest figure", "MemTotal: 18446744073709551615 kB\nMemFree: 2 kB\nActive: 3 kB\nInactive: 4 kB\n",
         UINT64_MAX},
        {"figure beyond 64 bits", "MemTotal: 18446744073709551616 kB\nMemFree: 2 kB\nActive: 3 kB\nInactive: 4 kB\n",
         std::nullopt},
        {"one missing", "MemTotal: 1 kB\nMemFree: 2 kB\nActive: 3 kB\n", std::nullopt},
        {"Active(anon) is not Active", "MemTotal: 1 kB\nMemFree: 2 kB\nActive(anon): 3 kB\nInactive: 4 kB\n",
         std::nullopt},
        {"a figure that is no number", "MemTotal: lots\nMemFree: 2 kB\nActive: 3 kB\nInactive: 4 kB\n", std::nullopt},
        {"a later good line mends a bad one",
         "MemTotal: lots\nMemTotal: 9 kB\nMemFree: 2 kB\nActive: 3 kB\nInactive: 4 kB\n", 9u},
        {"lines without a colon are passed over",
         "garbage\nMemTotal 5 kB\nMemTotal: 1 kB\nMemFree: 2 kB\nActive: 3 kB\nInactive: 4 kB\n", 1u},
        {"empty", "", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto parsed = parseProcMeminfo(c.text);
        // Reduces the result to an optional total, so a refused text and a wrong figure go through
        // the same comparison. The other three figures matter here only by being present.
        EXPECT_EQ(parsed ? std::optional<std::uint64_t>(parsed->totalKiB) : std::nullopt, c.total);
    }
}
