#include "CoreUsageSampler.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include <filesystem>

namespace {

// A writable copy of proc-hw whose stat the test rewrites between calls.
class CoreUsageSamplerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(corvane::test::copyFixtureTree(QStringLiteral("proc-hw"), m_dir.path()));
    }

    void writeStat(const char *text)
    {
        ASSERT_TRUE(corvane::test::writeFile(m_dir.filePath("stat"), text));
    }

    corvane::RootedFs root() const { return corvane::RootedFs(m_dir.path().toStdString()); }

    QTemporaryDir m_dir;
};

struct Shares {
    double user, nice, idle, kernel, total;
};

void expectShares(const QVariant &entry, const Shares &expected)
{
    const QVariantMap map = entry.toMap();
    ASSERT_EQ(map.size(), 5);
    for (const char *key : {"user", "nice", "idle", "kernel", "totalUsage"})
        EXPECT_EQ(map.value(key).typeId(), QMetaType::Double) << key;
    EXPECT_DOUBLE_EQ(map.value("user").toDouble(), expected.user);
    EXPECT_DOUBLE_EQ(map.value("nice").toDouble(), expected.nice);
    EXPECT_DOUBLE_EQ(map.value("idle").toDouble(), expected.idle);
    EXPECT_DOUBLE_EQ(map.value("kernel").toDouble(), expected.kernel);
    EXPECT_DOUBLE_EQ(map.value("totalUsage").toDouble(), expected.total);
}

} // namespace

TEST_F(CoreUsageSamplerTest, SharesOfTheTicksSinceThePreviousCall)
{
    CoreUsageSampler sampler(root());
    EXPECT_TRUE(sampler.CPUUsageInfo().isEmpty()); // nothing to compare with yet

    // Since the fixture: cpu0 +30 user, +6 system +2 irq +2 softirq, +55 idle +5 iowait;
    // cpu1 not at all; cpu2 +40 user while idle + iowait went back by 20 (iowait does);
    // cpu3 +25 user, +25 nice, +50 idle.
    writeStat("cpu  0 0 0 0 0 0 0 0 0 0\n"
              "cpu0 21060 330 6126 1029895 1025 2 1202 0 0 0\n"
              "cpu1 20950 410 6300 1030310 760 0 251 0 0 0\n"
              "cpu2 21340 280 6480 1029905 782 0 200 0 0 0\n"
              "cpu3 21285 325 6510 1030050 720 0 200 0 0 0\n");
    const QVariantList cores = sampler.CPUUsageInfo();
    ASSERT_EQ(cores.size(), 4);
    expectShares(cores[0], {0.3, 0.0, 0.6, 0.1, 0.4});
    // No tick at all: idle, not 0/0.
    expectShares(cores[1], {0.0, 0.0, 1.0, 0.0, 0.0});
    // The backwards idle counts as no idle time instead of wrapping to 2^64.
    expectShares(cores[2], {1.0, 0.0, 0.0, 0.0, 1.0});
    expectShares(cores[3], {0.25, 0.25, 0.5, 0.0, 0.5});
}

TEST_F(CoreUsageSamplerTest, FailedReadKeepsTheStoredSample)
{
    CoreUsageSampler sampler(root());
    sampler.CPUUsageInfo();

    ASSERT_TRUE(QFile::remove(m_dir.filePath("stat")));
    EXPECT_TRUE(sampler.CPUUsageInfo().isEmpty());
    writeStat("cpu0 garbage\n");
    EXPECT_TRUE(sampler.CPUUsageInfo().isEmpty());

    // Measured against the fixture's counters, across the failed calls.
    writeStat("cpu0 21130 330 6120 1029840 1020 0 1200 0 0 0\n"
              "cpu1 20950 410 6300 1030410 760 0 251 0 0 0\n"
              "cpu2 21300 280 6480 1029905 802 0 200 0 0 0\n"
              "cpu3 21260 300 6510 1030000 720 0 200 0 0 0\n");
    const QVariantList cores = sampler.CPUUsageInfo();
    ASSERT_EQ(cores.size(), 4);
    expectShares(cores[0], {1.0, 0.0, 0.0, 0.0, 1.0});
    expectShares(cores[1], {0.0, 0.0, 1.0, 0.0, 0.0});
}

TEST_F(CoreUsageSamplerTest, CoresPairByNumberWhenOneGoesOffline)
{
    CoreUsageSampler sampler(root());
    sampler.CPUUsageInfo();

    // cpu1 went offline; cpu2 and cpu3 still compare with their own counters.
    writeStat("cpu0 21040 330 6120 1029850 1020 0 1200 0 0 0\n"
              "cpu2 21300 280 6480 1029915 802 0 200 0 0 0\n"
              "cpu3 21270 300 6510 1030000 720 0 200 0 0 0\n");
    QVariantList cores = sampler.CPUUsageInfo();
    ASSERT_EQ(cores.size(), 3);
    expectShares(cores[0], {0.5, 0.0, 0.5, 0.0, 0.5});
    expectShares(cores[1], {0.0, 0.0, 1.0, 0.0, 0.0});
    expectShares(cores[2], {1.0, 0.0, 0.0, 0.0, 1.0});

    // Back online: measured from its last sample before it left.
    writeStat("cpu0 21040 330 6120 1029850 1020 0 1200 0 0 0\n"
              "cpu1 20950 410 6310 1030310 760 0 251 0 0 0\n"
              "cpu2 21300 280 6480 1029915 802 0 200 0 0 0\n"
              "cpu3 21270 300 6510 1030000 720 0 200 0 0 0\n");
    cores = sampler.CPUUsageInfo();
    ASSERT_EQ(cores.size(), 4);
    expectShares(cores[1], {0.0, 0.0, 0.0, 1.0, 1.0});
}

TEST_F(CoreUsageSamplerTest, ANewCoreWaitsForItsSecondSample)
{
    writeStat("cpu0 100 0 0 100 0 0 0 0 0 0\n");
    CoreUsageSampler sampler(root());
    sampler.CPUUsageInfo();
    writeStat("cpu0 110 0 0 110 0 0 0 0 0 0\ncpu1 5 0 0 5 0 0 0 0 0 0\n");
    const QVariantList cores = sampler.CPUUsageInfo();
    ASSERT_EQ(cores.size(), 1);
    expectShares(cores[0], {0.5, 0.0, 0.5, 0.0, 0.5});
}
