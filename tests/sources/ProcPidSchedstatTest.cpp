/*
 * Feeds parseProcPidSchedstat a table of texts: three unsigned whole numbers, with or without a
 * closing newline, give a value, and every other shape listed gives nullopt.
 */
#include "proc_pid_schedstat.h"

#include <gtest/gtest.h>

#include <optional>

using corvane::linux_sources::parseProcPidSchedstat;
using corvane::linux_sources::ProcPidSchedstat;

TEST(ProcPidSchedstat, ThreeWholeNumbersOrNothing)
{
    const struct {
        const char *text;
        // 18446744073709551615 still fits into 64 bits; one more rejects the whole line instead of
        // stopping at the largest value.
        std::optional<ProcPidSchedstat> figures;
    } cases[] = {
        {"152398460 25759394 59\n", ProcPidSchedstat{152398460, 25759394, 59}},
        {"0 0 0", ProcPidSchedstat{}},
        {"18446744073709551615 1 2\n", ProcPidSchedstat{UINT64_MAX, 1, 2}},
        {"18446744073709551616 1 2\n", std::nullopt},
        {"1 2\n", std::nullopt},
        {"1 2 3 4\n", std::nullopt},
        {"1 -2 3\n", std::nullopt},
        {"1 2 3x\n", std::nullopt},
        {"\n1 2 3\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseProcPidSchedstat(c.text), c.figures) << '"' << c.text << '"';
}
