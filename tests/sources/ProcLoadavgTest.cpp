/*
 * Runs load average lines through parseProcLoadavg and expects either all three figures or
 * nothing. The figures stay text, so no digit is rounded or lost, and they must point into the
 * input instead of being copies.
 */
#include "proc_loadavg.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace corvane::linux_sources;

// The figures are printed as the kernel wrote them, so they come back as text in place.
TEST(ProcLoadavg, ThreeFiguresAsPrinted)
{
    const struct {
        const char *text;
        // Either all three are set or none is; the loop looks at the first alone to know whether a
        // result is expected.
        std::optional<std::string> one, five, fifteen;
    } cases[] = {
        {"0.12 0.08 0.01 2/312 4242\n", "0.12", "0.08", "0.01"},
        {"12.50 3.00 0.00", "12.50", "3.00", "0.00"},         // no line end, no task counts
        {"  1.5\t2 3.25\n", "1.5", "2", "3.25"},              // blanks before, a tab between
        {"99999999999999999999.99 0.1 0.1\n", "99999999999999999999.99", "0.1", "0.1"},
        {"0.12 0.08\n", std::nullopt, std::nullopt, std::nullopt},
        {"0.12 -0.08 0.01\n", std::nullopt, std::nullopt, std::nullopt},
        {"0.12 0.0.8 0.01\n", std::nullopt, std::nullopt, std::nullopt},
        {"0.12 . 0.01\n", std::nullopt, std::nullopt, std::nullopt},
        {"0.12 0.08 1e3\n", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The parsed figures point into this string, so it has to live until the last check on
        // them.
        const std::string text = c.text;
        const auto load = parseProcLoadavg(text);
        ASSERT_EQ(load.has_value(), c.one.has_value());
        if (!load)
            continue;
        EXPECT_EQ(load->one, *c.one);
        EXPECT_EQ(load->five, *c.five);
        EXPECT_EQ(load->fifteen, *c.fifteen);
        // Equal text would also pass for a copy, so the last figure's start and end are checked
        // against the bounds of the input.
        EXPECT_GE(load->fifteen.data(), text.data());
        EXPECT_LE(load->fifteen.data() + load->fifteen.size(), text.data() + text.size());
    }
}
