/*
 * Checks the diskstats parser on fixture text and the sysfs block lookup on fixture and hand-made
 * trees. Text goes through fixtureText into parseProcDiskstats; trees go in as a RootedFs, and
 * readSysBlock takes one device name at a time with a buffer the caller keeps. The parser accepts
 * names such as ".." as they stand, and sysBlockName is where a name is made fit for a lookup or
 * refused. Absent counters, attributes and files are expected as empty optionals, so that zero
 * keeps its own meaning.
 */
#include "TestSupport.h"
#include "proc_diskstats.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

using namespace corvane::linux_sources;

namespace {

std::string fixtureText(const char *relative)
{
    std::string text;
    // EXPECT rather than ASSERT, because an ASSERT can only be used in a function returning void.
    // After a failed read the test goes on, and the callers' check on the number of disks stops it
    // before they index.
    EXPECT_TRUE(corvane::readSmallFile(corvane::test::fixturePath(relative).toStdString(), text));
    return text;
}

corvane::RootedFs fixtureRoot(const char *relative)
{
    return corvane::RootedFs(corvane::test::fixturePath(relative).toStdString());
}

} // namespace

TEST(ProcDiskstats, ParsesEveryFieldOfACurrentKernel)
{
    const auto disks = parseProcDiskstats(fixtureText("proc-hw/diskstats"));
    // Must stop the test on a mismatch: disks[3] below would otherwise reach past the end of a
    // shorter list.
    ASSERT_EQ(disks.size(), 8u);
    const DiskStats &nvme = disks[3];
    // 259 0 nvme0n1 190322 4012 12843390 41210 302211 110233 20483112 233120 0 190233 283412
    //               1022 0 8843210 120 40213 9921
    EXPECT_EQ(nvme.major, 259u);
    EXPECT_EQ(nvme.minor, 0u);
    EXPECT_EQ(nvme.name, "nvme0n1");
    EXPECT_EQ(nvme.readsCompleted, 190322u);
    EXPECT_EQ(nvme.readsMerged, 4012u);
    EXPECT_EQ(nvme.sectorsRead, 12843390u);
    EXPECT_EQ(nvme.msReading, 41210u);
    EXPECT_EQ(nvme.writesCompleted, 302211u);
    EXPECT_EQ(nvme.writesMerged, 110233u);
    EXPECT_EQ(nvme.sectorsWritten, 20483112u);
    EXPECT_EQ(nvme.msWriting, 233120u);
    EXPECT_EQ(nvme.iosInProgress, 0u);
    EXPECT_EQ(nvme.msDoingIo, 190233u);
    EXPECT_EQ(nvme.weightedMsDoingIo, 283412u);
    EXPECT_EQ(nvme.discardsCompleted, 1022u);
    // The line has four discard counters, 1022 0 8843210 120. The second has no check here, so
    // finding 8843210 rather than 0 shows that the parser steps over it.
    EXPECT_EQ(nvme.sectorsDiscarded, 8843210u);
    EXPECT_EQ(nvme.msDiscarding, 120u);
    EXPECT_EQ(nvme.flushesCompleted, 40213u);
    EXPECT_EQ(nvme.msFlushing, 9921u);
}

TEST(ProcDiskstats, OlderKernelsAndMalformedLines)
{
    const auto disks = parseProcDiskstats(fixtureText("proc-hw-hostile/diskstats"));
    // sdb has a word among its counters and sdd only four of them: both skipped.
    ASSERT_EQ(disks.size(), 4u);
    EXPECT_EQ(disks[0].name, "sda");
    EXPECT_EQ(disks[0].sectorsWritten, 4000u);
    EXPECT_FALSE(disks[0].discardsCompleted); // a kernel before 4.18 has no discard fields
    EXPECT_FALSE(disks[0].flushesCompleted);
    EXPECT_EQ(disks[1].name, "cciss/c0d0");
    // Discard and flush counters are optional separately: this line has the first group and ends
    // before the second.
    EXPECT_TRUE(disks[1].discardsCompleted);
    EXPECT_FALSE(disks[1].flushesCompleted);
    // The parser keeps this name as printed. It is harmless only because sysBlockName turns it
    // into an empty name before a path is built.
    EXPECT_EQ(disks[2].name, "..");
    EXPECT_EQ(disks[3].name, "nvme0n1"); // last line without a newline
    // An optional without a value never equals 0u, so this demands that the flush field was
    // present and read as zero.
    EXPECT_EQ(disks[3].flushesCompleted, 0u);
}

TEST(ProcDiskstats, SysBlockTellsPhysicalDisksFromTheRest)
{
    const struct {
        const char *name;
        bool physicalDisk;
        // Three answers: true for a spinning disk, false for solid state, nothing where sysfs
        // gives no answer.
        std::optional<bool> rotational;
    } cases[] = {
        {"sda", true, true},       // reached through a symlink into devices/
        {"nvme0n1", true, false},
        // No device link: virtual, or built on the disks above.
        {"loop0", false, std::nullopt},
        {"dm-0", false, std::nullopt},
        {"md0", false, std::nullopt},
        {"sda1", false, std::nullopt},    // partitions are not in block/
        {"nvme0n1p2", false, std::nullopt},
        {"sdz", false, std::nullopt},
        {"..", false, std::nullopt},       // would name the sysfs root itself
        {"sda/sda1", false, std::nullopt}, // looked up as "sda!sda1", never as a path
    };
    const auto sysfs = fixtureRoot("sys-hw");
    // Shared by all cases on purpose: a rotational value taken from text left by the previous
    // name, such as nvme0n1 before loop0, would show up as a wrong result.
    std::string buffer;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const BlockDevice device = readSysBlock(sysfs, c.name, buffer);
        EXPECT_EQ(device.physicalDisk, c.physicalDisk);
        EXPECT_EQ(device.rotational, c.rotational);
    }
}

// Both entries get a device link to the same target, so the link alone cannot tell them apart. The
// partition file has to turn sdb1 away.
TEST(ProcDiskstats, PartitionFileUnderBlockExcludesTheDevice)
{
    // A partition that does show up in block/ (a hand-made tree, an odd driver).
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("block/sdb/queue"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("block/sdb1"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("devices/sdb"));
    // The link text is resolved from block/sdb, so two steps up lead to the temporary root and
    // then to devices/sdb, which must exist or the link dangles.
    ASSERT_TRUE(QFile::link("../../devices/sdb", dir.filePath("block/sdb/device")));
    ASSERT_TRUE(QFile::link("../../devices/sdb", dir.filePath("block/sdb1/device")));
    QFile partition(dir.filePath("block/sdb1/partition"));
    ASSERT_TRUE(partition.open(QIODevice::WriteOnly));
    partition.write("1\n");
    // QFile buffers its writes; closing puts the text on disk before readSysBlock looks at the
    // tree.
    partition.close();

    const corvane::RootedFs sysfs(dir.path().toStdString());
    std::string buffer;
    const BlockDevice disk = readSysBlock(sysfs, "sdb", buffer);
    EXPECT_TRUE(disk.physicalDisk);
    EXPECT_FALSE(disk.rotational); // queue/rotational missing: unknown, not "solid state"
    EXPECT_FALSE(readSysBlock(sysfs, "sdb1", buffer).physicalDisk);
}

TEST(ProcDiskstats, NamesAndAttributes)
{
    // A sysfs folder name cannot hold a slash, so the kernel writes "!" in its place.
    EXPECT_EQ(sysBlockName("cciss/c0d0"), "cciss!c0d0");
    EXPECT_EQ(sysBlockName(".."), "");
    EXPECT_EQ(sysBlockName("."), "");
    EXPECT_EQ(sysBlockName(""), "");
    EXPECT_EQ(parseRotational("1\n"), true);
    EXPECT_EQ(parseRotational("0"), false);
    EXPECT_EQ(parseRotational(""), std::nullopt);
    // Only 0 and 1 are answers; another number is unknown, not "anything but zero is rotational".
    EXPECT_EQ(parseRotational("2\n"), std::nullopt);
}

TEST(ProcDiskstats, MissingFileIsNothingNotAnEmptyList)
{
    std::string buffer;
    // The sysfs fixture serves as a root that has no diskstats file.
    corvane::KeptFiles missing(fixtureRoot("sys-hw"));
    EXPECT_FALSE(readProcDiskstats(missing, buffer));
    corvane::KeptFiles fixture(fixtureRoot("proc-hw"));
    auto disks = readProcDiskstats(fixture, buffer);
    ASSERT_TRUE(disks);
    EXPECT_EQ(disks->size(), 8u);
}
