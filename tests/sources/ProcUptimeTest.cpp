/*
 * Checks that parseProcUptime returns the first figure of the uptime text and refuses signs,
 * exponents, nan and empty input.
 */
#include "proc_uptime.h"

#include <gtest/gtest.h>

#include <optional>

using corvane::linux_sources::parseProcUptime;

TEST(ProcUptime, SecondsSinceBoot)
{
    const struct {
        const char *text;
        std::optional<double> seconds;
    } cases[] = {
        {"10000.00 150000.00\n", 10000.0},
        {"3521.07", 3521.07},
        {"  42 7\n", 42.0},
        {"0.00 0.00\n", 0.0},
        {"-1.00 0.00\n", std::nullopt},
        {"1e9 0.00\n", std::nullopt},
        {"nan 0.00\n", std::nullopt},
        {"12.3.4 0.00\n", std::nullopt},
        {"\n", std::nullopt},
        {"", std::nullopt},
    };
    // The doubles are compared exactly, so "3521.07" has to parse to the same value as the
    // literal.
    for (const auto &c : cases)
        EXPECT_EQ(parseProcUptime(c.text), c.seconds) << '"' << c.text << '"';
}
