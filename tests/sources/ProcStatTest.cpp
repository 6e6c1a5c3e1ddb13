#include "TestSupport.h"
#include "proc_stat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using corvane::linux_sources::CoreTicks;
using corvane::linux_sources::parseProcStat;
using corvane::linux_sources::readProcStat;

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
