#include "DiskCounters.h"
#include "ManualClock.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <filesystem>

using namespace std::chrono_literals;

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

    // A reader on the copies whose readings are as far apart as the test says.
    DiskCounters counters() const { return DiskCounters(procfs(), sysfs(), m_clock.clock()); }
    std::optional<QVariantList> reading(DiskCounters &counters, QVariantMap &snapshot,
                                        std::chrono::milliseconds after = 1s)
    {
        m_clock.advance(after);
        return counters.diskStatistics(snapshot);
    }

    QTemporaryDir m_proc;
    QTemporaryDir m_sys;
    ManualClock m_clock;
};

qint64 number(const QVariant &entry, const char *key)
{
    const QVariant value = entry.toMap().value(key);
    EXPECT_EQ(value.typeId(), QMetaType::LongLong) << key;
    return value.toLongLong();
}

} // namespace

TEST_F(DiskCountersTest, FirstCallListsActivePhysicalDisksLastFirst)
{
    DiskCounters counters = this->counters();
    QVariantMap snapshot;
    auto disks = reading(counters, snapshot, 3s);
    ASSERT_TRUE(disks);
    // loop0 has only zeros, sda1 and the nvme partitions are partitions, dm-0 (a LUKS
    // volume on nvme0n1p2) and md0 are built on the disks.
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

TEST_F(DiskCountersTest, RatesOverTheMeasuredIntervalAndTheirSums)
{
    DiskCounters counters = this->counters();
    QVariantMap snapshot;
    writeDiskstats("   8       0 sda 10 0 1953 5 10 0 2000 5 0 10 10\n"
                   " 259       0 nvme0n1 10 0 4000 5 10 0 8000 5 0 10 10\n");
    reading(counters, snapshot);

    // sda read 1758 sectors (900096 bytes), nvme0n1 wrote 3 sectors (1536 bytes), in the
    // 3 s since; loop0 came to life but is no disk of its own.
    writeDiskstats("   8       0 sda 20 0 3711 5 10 0 2000 5 0 10 10\n"
                   " 259       0 nvme0n1 10 0 4000 5 13 0 8003 5 0 10 10\n"
                   "   7       0 loop0 1 0 8 1 0 0 0 0 0 1 1\n");
    auto disks = reading(counters, snapshot, 3s);
    ASSERT_TRUE(disks);
    ASSERT_EQ(disks->size(), 2);
    EXPECT_EQ(number((*disks)[0], "IODiskWrittenBytesPerSec"), 512);  // nvme0n1
    EXPECT_EQ(number((*disks)[0], "IODiskReadBytesPerSec"), 0);
    EXPECT_EQ(number((*disks)[1], "IODiskReadBytesPerSec"), 300032); // sda
    EXPECT_EQ(snapshot.value("diskReadBytesPerSec").toLongLong(), 300032);
    EXPECT_EQ(snapshot.value("diskWriteBytesPerSec").toLongLong(), 512);

    // The same growth after a 9 s gap (a late refresh, a restarted sampler) is a third.
    writeDiskstats("   8       0 sda 20 0 5469 5 10 0 2000 5 0 10 10\n"
                   " 259       0 nvme0n1 10 0 4000 5 13 0 8006 5 0 10 10\n");
    disks = reading(counters, snapshot, 9s);
    ASSERT_TRUE(disks);
    EXPECT_EQ(snapshot.value("diskReadBytesPerSec").toLongLong(), 100010);
    EXPECT_EQ(snapshot.value("diskWriteBytesPerSec").toLongLong(), 170);

    // A reading within the shortest interval reads nothing and repeats the last answer;
    // the next one measures from the earlier reading.
    writeDiskstats("   8       0 sda 20 0 5471 5 10 0 2000 5 0 10 10\n"
                   " 259       0 nvme0n1 10 0 4000 5 13 0 8006 5 0 10 10\n");
    QVariantMap soon;
    const auto again = reading(counters, soon, 20ms);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *disks);
    EXPECT_EQ(soon.value("diskReadBytesPerSec").toLongLong(), 100010);
    reading(counters, snapshot, 980ms);
    EXPECT_EQ(snapshot.value("diskReadBytesPerSec").toLongLong(), 1024);
}

// A read through an encrypted volume (or a RAID) is counted by the volume and by the disk
// beneath it; only the disk may count it.
TEST_F(DiskCountersTest, StackedDevicesAreNotCountedBesideTheirDisks)
{
    DiskCounters counters = this->counters();
    QVariantMap snapshot;
    reading(counters, snapshot);
    // 2048 sectors read through dm-0 from nvme0n1p2, and 16 written through md0 to sda1.
    writeDiskstats("   8       0 sda 48211 12044 5120338 30412 22518 18823 3904528 51230 0 40120 94321\n"
                   "   8       1 sda1 47902 12044 5098210 30300 22518 18823 3904528 51230 0 40020 81530\n"
                   " 259       0 nvme0n1 190323 4012 12845438 41210 302211 110233 20483112 233120 0 190233 283412\n"
                   " 259       2 nvme0n1p2 189202 4012 12822582 40990 302209 110233 20483096 233119 0 190021 274109\n"
                   " 254       0 dm-0 188912 0 12816358 52210 411442 0 20483096 361220 0 190840 413430\n"
                   "   9       0 md0 47100 0 5090000 29800 22001 0 3900016 50000 0 39000 79800\n");
    const auto disks = reading(counters, snapshot);
    ASSERT_TRUE(disks);
    ASSERT_EQ(disks->size(), 2);
    EXPECT_EQ(snapshot.value("diskReadBytesPerSec").toLongLong(), 2048 * 512);
    EXPECT_EQ(snapshot.value("diskWriteBytesPerSec").toLongLong(), 16 * 512);
}

TEST_F(DiskCountersTest, EachDiskPairsWithItsOwnPreviousCountByName)
{
    DiskCounters counters = this->counters();
    QVariantMap snapshot;
    writeDiskstats("   8       0 sda 10 0 100000 5 10 0 100000 5 0 10 10\n"
                   " 259       0 nvme0n1 10 0 2000 5 10 0 2000 5 0 10 10\n");
    reading(counters, snapshot);

    // sda is unplugged: nvme0n1 must not be paired with sda's count.
    writeDiskstats(" 259       0 nvme0n1 10 0 2001 5 10 0 2002 5 0 10 10\n");
    auto disks = reading(counters, snapshot);
    ASSERT_TRUE(disks);
    ASSERT_EQ(disks->size(), 1);
    EXPECT_EQ(number((*disks)[0], "IODiskReadBytesPerSec"), 512);
    EXPECT_EQ(number((*disks)[0], "IODiskWrittenBytesPerSec"), 1024);

    // Back again, and first in the file: it starts over without a rate, nvme0n1 keeps its own.
    writeDiskstats("   8       0 sda 1 0 8 1 0 0 0 0 0 1 1\n"
                   " 259       0 nvme0n1 10 0 2003 5 10 0 2002 5 0 10 10\n");
    disks = reading(counters, snapshot);
    ASSERT_TRUE(disks);
    ASSERT_EQ(disks->size(), 2);
    EXPECT_EQ(number((*disks)[0], "IODiskReadBytesPerSec"), 1024);
    EXPECT_FALSE((*disks)[1].toMap().contains("IODiskReadBytesPerSec"));
    EXPECT_EQ(snapshot.value("diskReadBytesPerSec").toLongLong(), 1024);
}

TEST_F(DiskCountersTest, CountThatGoesBackwardsGivesZero)
{
    DiskCounters counters = this->counters();
    QVariantMap snapshot;
    reading(counters, snapshot, 3s);
    // A new device under the old name starts from small counts.
    writeDiskstats("   8       0 sda 10 0 16 5 10 0 16 5 0 10 10\n");
    auto disks = reading(counters, snapshot, 3s);
    ASSERT_TRUE(disks);
    ASSERT_EQ(disks->size(), 1);
    EXPECT_EQ(number((*disks)[0], "IODiskReadBytesPerSec"), 0);
    EXPECT_EQ(number((*disks)[0], "IODiskWrittenBytesPerSec"), 0);
    EXPECT_EQ(snapshot.value("diskReadBytesPerSec").toLongLong(), 0);
}

TEST_F(DiskCountersTest, UnreadableDiskstatsChangesNothing)
{
    DiskCounters counters = this->counters();
    QVariantMap snapshot;
    writeDiskstats("   8       0 sda 10 0 1000 5 10 0 1000 5 0 10 10\n");
    reading(counters, snapshot);

    ASSERT_TRUE(QFile::remove(m_proc.filePath("diskstats")));
    QVariantMap untouched;
    EXPECT_FALSE(reading(counters, untouched));
    EXPECT_TRUE(untouched.isEmpty());

    // The count from before the failure is still the one to compare with, over the two
    // seconds since it was read.
    writeDiskstats("   8       0 sda 10 0 1002 5 10 0 1000 5 0 10 10");
    auto disks = reading(counters, snapshot);
    ASSERT_TRUE(disks);
    EXPECT_EQ(number((*disks)[0], "IODiskReadBytesPerSec"), 512);
}

TEST_F(DiskCountersTest, RotationalFlagMissingLeavesTypeOut)
{
    ASSERT_TRUE(QFile::remove(m_sys.filePath("block/sda/queue/rotational")));
    DiskCounters counters = this->counters();
    QVariantMap snapshot;
    auto disks = reading(counters, snapshot);
    ASSERT_TRUE(disks);
    ASSERT_EQ(disks->size(), 2);
    EXPECT_FALSE((*disks)[1].toMap().contains("IODiskType"));
    EXPECT_TRUE((*disks)[0].toMap().contains("IODiskType"));
}

// What /sys/block tells of a disk is asked once while the disk stays, and again when
// another device takes its name (its counts start over).
TEST_F(DiskCountersTest, ADeviceUnderAnEarlierDisksNameIsLookedUpAgain)
{
    DiskCounters counters = this->counters();
    QVariantMap snapshot;
    writeDiskstats("   8       0 sda 10 0 1000 5 10 0 1000 5 0 10 10\n");
    auto disks = reading(counters, snapshot);
    ASSERT_TRUE(disks && disks->size() == 1);
    EXPECT_EQ((*disks)[0].toMap().value("IODiskType").toString(), "Rotational");

    // A solid-state disk plugged in as sda while nobody looked.
    ASSERT_TRUE(corvane::test::writeFile(m_sys.filePath("block/sda/queue/rotational"), "0\n"));
    writeDiskstats("   8       0 sda 2 0 8 1 0 0 0 0 0 1 1\n");
    disks = reading(counters, snapshot);
    ASSERT_TRUE(disks && disks->size() == 1);
    EXPECT_EQ((*disks)[0].toMap().value("IODiskType").toString(), "Solid State");
    EXPECT_EQ(number((*disks)[0], "IODiskReadBytesPerSec"), 0);

    // Gone and back: looked up again too.
    ASSERT_TRUE(corvane::test::writeFile(m_sys.filePath("block/sda/queue/rotational"), "1\n"));
    writeDiskstats("");
    reading(counters, snapshot);
    writeDiskstats("   8       0 sda 4 0 16 1 0 0 0 0 0 1 1\n");
    disks = reading(counters, snapshot);
    ASSERT_TRUE(disks && disks->size() == 1);
    EXPECT_EQ((*disks)[0].toMap().value("IODiskType").toString(), "Rotational");
}
