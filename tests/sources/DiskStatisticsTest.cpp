#include "DiskStatistics.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <filesystem>

namespace {

// Writable copies of proc-hw and sys-hw; the test rewrites diskstats between calls.
class DiskCountersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_proc.isValid());
        ASSERT_TRUE(m_sys.isValid());
        ASSERT_TRUE(corvane::test::copyFixtureTree(QStringLiteral("proc-hw"), m_proc.path()));
        ASSERT_TRUE(corvane::test::copyFixtureTree(QStringLiteral("sys-hw"), m_sys.path()));
    }

    void writeDiskstats(const char *text)
    {
        ASSERT_TRUE(corvane::test::writeFile(m_proc.filePath("diskstats"), text));
    }

    corvane::RootedFs procfs() const { return corvane::RootedFs(m_proc.path().toStdString()); }
    corvane::RootedFs sysfs() const { return corvane::RootedFs(m_sys.path().toStdString()); }

    QTemporaryDir m_proc;
    QTemporaryDir m_sys;
};

qint64 number(const QVariant &entry, const char *key)
{
    const QVariant value = entry.toMap().value(key);
    EXPECT_EQ(value.typeId(), QMetaType::LongLong) << key;
    return value.toLongLong();
}

} // namespace

TEST_F(DiskCountersTest, FirstCallListsActiveWholeDisksLastFirst)
{
    DiskCounters counters(procfs(), sysfs());
    QVariantMap snapshot;
    auto disks = counters.diskStatistics(snapshot, 3);
    ASSERT_TRUE(disks);
    // loop0 has only zeros, sda1 and the nvme partitions are partitions.
    ASSERT_EQ(disks->size(), 2);
    const QVariant &nvme = (*disks)[0];
    const QVariant &sda = (*disks)[1];

    // 8 0 sda 48211 12044 5120338 30412 22517 18823 3904512 51230 ...
    EXPECT_EQ(number(sda, "IODiskReadBytes"), 5120338LL * 512);
    EXPECT_EQ(number(sda, "IODiskWrittenBytes"), 3904512LL * 512);
    EXPECT_EQ(number(sda, "IODiskReadNumber"), 48211);
    EXPECT_EQ(number(sda, "IODiskWrittenNumber"), 22517);
    EXPECT_EQ(number(sda, "IODiskReadTime"), 30412);
    EXPECT_EQ(number(sda, "IODiskWrittenTime"), 51230);
    EXPECT_EQ(sda.toMap().value("IODiskType").toString(), "Rotational");
    EXPECT_EQ(nvme.toMap().value("IODiskType").toString(), "Solid State");
    EXPECT_EQ(number(nvme, "IODiskReadBytes"), 12843390LL * 512);

    // No rate before a second reading; no key for what Linux does not count.
    for (const QVariant &disk : *disks) {
        const QVariantMap map = disk.toMap();
        for (const char *key : {"IODiskReadBytesPerSec", "IODiskWrittenBytesPerSec", "IODiskReadError",
                                "IODiskWrittenError", "IODiskReadLatent", "IODiskWrittenLatent",
                                "IODiskReadRetries", "IODiskWrittenRetries"})
            EXPECT_FALSE(map.contains(key)) << key;
        EXPECT_EQ(map.size(), 7);
    }
    EXPECT_EQ(snapshot.value("diskReadBytesPerSec").typeId(), QMetaType::LongLong);
    EXPECT_EQ(snapshot.value("diskReadBytesPerSec").toLongLong(), 0);
    EXPECT_EQ(snapshot.value("diskWriteBytesPerSec").toLongLong(), 0);
}

TEST_F(DiskCountersTest, RatesOverTheNominalIntervalAndTheirSums)
{
    DiskCounters counters(procfs(), sysfs());
    QVariantMap snapshot;
    writeDiskstats("   8       0 sda 10 0 1953 5 10 0 2000 5 0 10 10\n"
                   " 259       0 nvme0n1 10 0 4000 5 10 0 8000 5 0 10 10\n");
    counters.diskStatistics(snapshot, 3);

    // sda read 1758 sectors (900096 bytes), nvme0n1 wrote 3 sectors (1536 bytes); loop0
    // came to life and has no earlier count of its own.
    writeDiskstats("   8       0 sda 20 0 3711 5 10 0 2000 5 0 10 10\n"
                   " 259       0 nvme0n1 10 0 4000 5 13 0 8003 5 0 10 10\n"
                   "   7       0 loop0 1 0 8 1 0 0 0 0 0 1 1\n");
    auto disks = counters.diskStatistics(snapshot, 3);
    ASSERT_TRUE(disks);
    ASSERT_EQ(disks->size(), 3);
    EXPECT_FALSE((*disks)[0].toMap().contains("IODiskReadBytesPerSec")); // loop0
    EXPECT_EQ(number((*disks)[1], "IODiskWrittenBytesPerSec"), 512);  // nvme0n1
    EXPECT_EQ(number((*disks)[1], "IODiskReadBytesPerSec"), 0);
    EXPECT_EQ(number((*disks)[2], "IODiskReadBytesPerSec"), 300032); // sda
    EXPECT_EQ(snapshot.value("diskReadBytesPerSec").toLongLong(), 300032);
    EXPECT_EQ(snapshot.value("diskWriteBytesPerSec").toLongLong(), 512);
}

TEST_F(DiskCountersTest, EachDiskPairsWithItsOwnPreviousCountByName)
{
    DiskCounters counters(procfs(), sysfs());
    QVariantMap snapshot;
    writeDiskstats("   8       0 sda 10 0 100000 5 10 0 100000 5 0 10 10\n"
                   " 259       0 nvme0n1 10 0 2000 5 10 0 2000 5 0 10 10\n");
    counters.diskStatistics(snapshot, 1);

    // sda is unplugged: nvme0n1 must not be paired with sda's count.
    writeDiskstats(" 259       0 nvme0n1 10 0 2001 5 10 0 2002 5 0 10 10\n");
    auto disks = counters.diskStatistics(snapshot, 1);
    ASSERT_TRUE(disks);
    ASSERT_EQ(disks->size(), 1);
    EXPECT_EQ(number((*disks)[0], "IODiskReadBytesPerSec"), 512);
    EXPECT_EQ(number((*disks)[0], "IODiskWrittenBytesPerSec"), 1024);

    // Back again, and first in the file: it starts over without a rate, nvme0n1 keeps its own.
    writeDiskstats("   8       0 sda 1 0 8 1 0 0 0 0 0 1 1\n"
                   " 259       0 nvme0n1 10 0 2003 5 10 0 2002 5 0 10 10\n");
    disks = counters.diskStatistics(snapshot, 1);
    ASSERT_TRUE(disks);
    ASSERT_EQ(disks->size(), 2);
    EXPECT_EQ(number((*disks)[0], "IODiskReadBytesPerSec"), 1024);
    EXPECT_FALSE((*disks)[1].toMap().contains("IODiskReadBytesPerSec"));
    EXPECT_EQ(snapshot.value("diskReadBytesPerSec").toLongLong(), 1024);
}

TEST_F(DiskCountersTest, CountThatGoesBackwardsGivesZero)
{
    DiskCounters counters(procfs(), sysfs());
    QVariantMap snapshot;
    counters.diskStatistics(snapshot, 3);
    // A new device under the old name starts from small counts.
    writeDiskstats("   8       0 sda 10 0 16 5 10 0 16 5 0 10 10\n");
    auto disks = counters.diskStatistics(snapshot, 3);
    ASSERT_TRUE(disks);
    ASSERT_EQ(disks->size(), 1);
    EXPECT_EQ(number((*disks)[0], "IODiskReadBytesPerSec"), 0);
    EXPECT_EQ(number((*disks)[0], "IODiskWrittenBytesPerSec"), 0);
    EXPECT_EQ(snapshot.value("diskReadBytesPerSec").toLongLong(), 0);
}

TEST_F(DiskCountersTest, UnreadableDiskstatsChangesNothing)
{
    DiskCounters counters(procfs(), sysfs());
    QVariantMap snapshot;
    writeDiskstats("   8       0 sda 10 0 1000 5 10 0 1000 5 0 10 10\n");
    counters.diskStatistics(snapshot, 1);

    ASSERT_TRUE(QFile::remove(m_proc.filePath("diskstats")));
    QVariantMap untouched;
    EXPECT_FALSE(counters.diskStatistics(untouched, 1));
    EXPECT_TRUE(untouched.isEmpty());

    // The count from before the failure is still the one to compare with.
    writeDiskstats("   8       0 sda 10 0 1002 5 10 0 1000 5 0 10 10");
    auto disks = counters.diskStatistics(snapshot, 1);
    ASSERT_TRUE(disks);
    EXPECT_EQ(number((*disks)[0], "IODiskReadBytesPerSec"), 1024);
}

TEST_F(DiskCountersTest, RotationalFlagMissingLeavesTypeOut)
{
    ASSERT_TRUE(QFile::remove(m_sys.filePath("block/sda/queue/rotational")));
    DiskCounters counters(procfs(), sysfs());
    QVariantMap snapshot;
    auto disks = counters.diskStatistics(snapshot, 1);
    ASSERT_TRUE(disks);
    ASSERT_EQ(disks->size(), 2);
    EXPECT_FALSE((*disks)[1].toMap().contains("IODiskType"));
    EXPECT_TRUE((*disks)[0].toMap().contains("IODiskType"));
}

// What /sys/block tells of a disk is asked once while the disk stays, and again when
// another device takes its name (its counts start over).
TEST_F(DiskCountersTest, ADeviceUnderAnEarlierDisksNameIsLookedUpAgain)
{
    DiskCounters counters(procfs(), sysfs());
    QVariantMap snapshot;
    writeDiskstats("   8       0 sda 10 0 1000 5 10 0 1000 5 0 10 10\n");
    auto disks = counters.diskStatistics(snapshot, 1);
    ASSERT_TRUE(disks && disks->size() == 1);
    EXPECT_EQ((*disks)[0].toMap().value("IODiskType").toString(), "Rotational");

    // A solid-state disk plugged in as sda while nobody looked.
    ASSERT_TRUE(corvane::test::writeFile(m_sys.filePath("block/sda/queue/rotational"), "0\n"));
    writeDiskstats("   8       0 sda 2 0 8 1 0 0 0 0 0 1 1\n");
    disks = counters.diskStatistics(snapshot, 1);
    ASSERT_TRUE(disks && disks->size() == 1);
    EXPECT_EQ((*disks)[0].toMap().value("IODiskType").toString(), "Solid State");
    EXPECT_EQ(number((*disks)[0], "IODiskReadBytesPerSec"), 0);

    // Gone and back: looked up again too.
    ASSERT_TRUE(corvane::test::writeFile(m_sys.filePath("block/sda/queue/rotational"), "1\n"));
    writeDiskstats("");
    counters.diskStatistics(snapshot, 1);
    writeDiskstats("   8       0 sda 4 0 16 1 0 0 0 0 0 1 1\n");
    disks = counters.diskStatistics(snapshot, 1);
    ASSERT_TRUE(disks && disks->size() == 1);
    EXPECT_EQ((*disks)[0].toMap().value("IODiskType").toString(), "Rotational");
}
