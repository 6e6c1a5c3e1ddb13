/*
 * Checks what parseProcPidStatus takes from a status text: the effective uid and the sum of the
 * two context switch counts. Both results are optional and independent of each other, so a line
 * that is missing or unreadable empties its own result and leaves the other alone. The table
 * covers made-up texts, and a stored fixture covers a whole file.
 */
#include "RootedFs.h"
#include "TestSupport.h"
#include "proc_pid_status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using namespace corvane::linux_sources;

TEST(ProcPidStatus, EffectiveUidAndContextSwitches)
{
    const struct {
        const char *what;
        const char *text;
        // The second figure of the Uid line, so "Uid: 5 6 7 8" gives 6. A line with the real uid
        // alone gives nothing.
        std::optional<std::uint32_t> uid;
        // Both counts have to be readable: 120 and 7 give 127, while 120 alone gives nothing. A
        // sum beyond 64 bits stops at UINT64_MAX.
        std::optional<std::uint64_t> switches;
    } cases[] = {
        {"ordinary", "Name:\tbash\nUid:\t1000\t1000\t1000\t1000\nvoluntary_ctxt_switches:\t120\n"
                     "nonvoluntary_ctxt_switches:\t7\n", 1000u, 127u},
        {"effective differs from real", "Uid:\t1000\t0\t0\t0\n", 0u, std::nullopt},
        {"no line end at the end", "Uid:\t5\t6\t7\t8", 6u, std::nullopt},
        {"blanks instead of tabs", "Uid:  5  6  7  8\n", 6u, std::nullopt},
        {"largest uid", "Uid:\t0\t4294967295\t0\t0\n", 4294967295u, std::nullopt},
        {"uid beyond 32 bits", "Uid:\t0\t4294967296\t0\t0\n", std::nullopt, std::nullopt},
        {"only the real uid", "Uid:\t1000\n", std::nullopt, std::nullopt},
        {"uid that is no number", "Uid:\troot\t0\n", std::nullopt, std::nullopt},
        {"one of the two counts", "voluntary_ctxt_switches:\t120\n", std::nullopt, std::nullopt},
        {"a count that is no number", "voluntary_ctxt_switches:\tmany\nnonvoluntary_ctxt_switches:\t7\n",
         std::nullopt, std::nullopt},
        {"counts whose sum would wrap", "voluntary_ctxt_switches:\t18446744073709551615\n"
                                        "nonvoluntary_ctxt_switches:\t2\n", std::nullopt, UINT64_MAX},
        {"lines without a colon are passed over", "garbage\nUid 1 2\n\nUid:\t1\t2\t3\t4\n", 2u, std::nullopt},
        {"a key only starts the line", "XUid:\t1\t2\nUidX:\t3\t4\n", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const ProcPidStatus status = parseProcPidStatus(c.text);
        EXPECT_EQ(status.effectiveUid, c.uid);
        EXPECT_EQ(status.contextSwitches, c.switches);
    }
}

TEST(ProcPidStatus, FixtureProcess)
{
    std::string text;
    // Fatal on failure, as the checks below would otherwise run on an empty text.
    ASSERT_TRUE(corvane::readSmallFile(corvane::test::fixturePath("proc-top/root/42/status").toStdString(), text));
    const ProcPidStatus status = parseProcPidStatus(text);
    EXPECT_EQ(status.effectiveUid, 0u); // real uid 54322
    EXPECT_EQ(status.contextSwitches, 250000u);
}
