#include "TestSupport.h"
#include "proc_stat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using corvane::linux_sources::CoreTicks;
using corvane::linux_sources::parseProcStat;
using corvane::linux_sources::parseProcStatTotal;
using corvane::linux_sources::readProcStat;
using corvane::linux_sources::readProcStatTotal;

namespace {

std::string fixtureText(const char *relative)
{
    std::string text;
    EXPECT_TRUE(corvane::readSmallFile(corvane::test::fixturePath(relative).toStdString(), text));
    return text;
}

} // namespace

TEST(ProcStat, FoldsIrqIntoSystemAndIowaitIntoIdle)
{
    const auto cores = parseProcStat(fixtureText("proc-hw/stat"));
    ASSERT_EQ(cores.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cores[static_cast<size_t>(i)].cpu, i);
    // cpu0 21030 330 6120 1029840 1020 0 1200 ...
    EXPECT_EQ(cores[0].user, 21030u);
    EXPECT_EQ(cores[0].nice, 330u);
    EXPECT_EQ(cores[0].system, 6120u + 0u + 1200u);
    EXPECT_EQ(cores[0].idle, 1029840u + 1020u);
}

TEST(ProcStat, HostileLinesAreSkippedWithoutShiftingCores)
{
    const auto cores = parseProcStat(fixtureText("proc-hw-hostile/stat"));
    // cpu1 is offline (no line), cpu3 has a non-number, cpu4 too few fields, "cpufreq" and
    // a bare "cpu" are not core lines; cpu6 ends the file without a newline.
    ASSERT_EQ(cores.size(), 4u);
    EXPECT_EQ(cores[0].cpu, 0);
    EXPECT_EQ(cores[1].cpu, 2);
    EXPECT_EQ(cores[2].cpu, 5);
    EXPECT_EQ(cores[3].cpu, 6);

    // A kernel that prints only user, nice, system and idle.
    EXPECT_EQ(cores[1].user, 100u);
    EXPECT_EQ(cores[1].system, 50u);
    EXPECT_EQ(cores[1].idle, 800u);

    // Sums that would wrap stop at the largest value.
    EXPECT_EQ(cores[2].system, UINT64_MAX);
    EXPECT_EQ(cores[3].idle, 800u);
}

TEST(ProcStat, ReaderNeedsAFileWithCores)
{
    std::string buffer;
    corvane::KeptFiles missing(corvane::RootedFs(corvane::test::fixturePath("no-such-root").toStdString()));
    EXPECT_FALSE(readProcStat(missing, buffer));
    EXPECT_TRUE(parseProcStat("").empty());
    EXPECT_TRUE(parseProcStat("cpu  1 2 3 4\nintr 5\n").empty());

    corvane::KeptFiles fixture(corvane::RootedFs(corvane::test::fixturePath("proc-hw").toStdString()));
    auto cores = readProcStat(fixture, buffer);
    ASSERT_TRUE(cores);
    EXPECT_EQ(cores->size(), 4u);
}

// The aggregate line, which the kernel prints first: read from the start of the file, so
// nothing but a first line of its own shape counts.
TEST(ProcStat, AggregateLineComesFirst)
{
    const struct {
        const char *what;
        const char *text;
        std::optional<CoreTicks> ticks; // cpu, user, nice, system, idle
    } cases[] = {
        {"current kernel", "cpu  100000 5000 20000 800000 40000 1000 4000 300 0 0\ncpu0 1 2 3 4\n",
         CoreTicks{-1, 100000, 5000, 25000, 840000}},
        {"only user, nice, system and idle", "cpu 1 2 3 4", CoreTicks{-1, 1, 2, 3, 4}},
        {"sums that would wrap stop at the largest value",
         "cpu 1 2 18446744073709551615 18446744073709551615 1 1 1\n", CoreTicks{-1, 1, 2, UINT64_MAX, UINT64_MAX}},
        {"too few figures", "cpu 1 2 3\n", std::nullopt},
        {"a figure that is no number", "cpu 1 2 x 4 5 6 7\n", std::nullopt},
        {"a figure beyond 64 bits", "cpu 18446744073709551616 2 3 4 5 6 7\n", std::nullopt},
        {"a core line first", "cpu0 1 2 3 4 5 6 7\ncpu 1 2 3 4 5 6 7\n", std::nullopt},
        {"another line first", "intr 5\ncpu 1 2 3 4 5 6 7\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto ticks = parseProcStatTotal(c.text);
        ASSERT_EQ(ticks.has_value(), c.ticks.has_value());
        if (!ticks)
            continue;
        EXPECT_EQ(ticks->cpu, -1);
        EXPECT_EQ(ticks->user, c.ticks->user);
        EXPECT_EQ(ticks->nice, c.ticks->nice);
        EXPECT_EQ(ticks->system, c.ticks->system);
        EXPECT_EQ(ticks->idle, c.ticks->idle);
    }

    std::string buffer;
    corvane::KeptFiles fixture(corvane::RootedFs(corvane::test::fixturePath("proc-hw").toStdString()));
    const auto total = readProcStatTotal(fixture, buffer);
    ASSERT_TRUE(total); // cpu  84540 1320 25410 4120055 3302 0 1851 ...
    EXPECT_EQ(total->user, 84540u);
    EXPECT_EQ(total->system, 25410u + 1851u);
    EXPECT_LE(buffer.size(), 512u); // the first line is all that is read
}
