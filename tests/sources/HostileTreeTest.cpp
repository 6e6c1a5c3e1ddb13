// The application's readers on trees where one kernel file is a FIFO or a link to
// /dev/zero: each must come back (a blocked open would freeze the main thread), without
// exhausting memory, and lose only what that file would have told.

#include "BatteryStatus.h"
#include "CoreUsageSampler.h"
#include "DiskCounters.h"
#include "HostileFiles.h"
#include "NetworkCounters.h"
#include "TestSupport.h"
#include "sys_class_hwmon.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <string>

namespace {

using corvane::test::Hostile;

// Both roots go to every check, whichever of the two trees holds the spoiled file, because
// DiskCounters reads from proc and sys together.
struct Trees {
    corvane::RootedFs proc;
    corvane::RootedFs sys;
};

struct Case {
    const char *tree; // "proc" (proc-hw) or "sys" (sys-hw and sys-hwmon together)
    // Path below the tree's root, and it must match a fixture file exactly: makeHostile creates
    // the entry even when nothing was there, so a misspelled name would leave the real file
    // readable.
    const char *file;
    // What the readers give with that file spoiled; empty when that is what it should be.
    std::function<std::string(const Trees &)> check;
};

// Turns a condition into the form runGuarded takes: an empty string for success, otherwise the
// text that is reported as the failure.
std::string expect(bool holds, const char *what)
{
    return holds ? std::string() : std::string(what);
}

const Case kCases[] = {
    {"proc", "stat",
     [](const Trees &t) {
         // The first result is dropped and the second one checked, so an empty list cannot be put
         // down to there having been no earlier sample.
         CoreUsageSampler cores(t.proc);
         cores.CPUUsageInfo();
         return expect(cores.CPUUsageInfo().isEmpty(), "per-core load from an unreadable stat");
     }},
    {"proc", "diskstats",
     [](const Trees &t) {
         DiskCounters disks(t.proc, t.sys);
         QVariantMap snapshot;
         // The order matters: diskStatistics runs first, then the snapshot is looked at, so a
         // failed call that had already stored something is caught as well.
         return expect(!disks.diskStatistics(snapshot) && snapshot.isEmpty(), "disks from an unreadable diskstats");
     }},
    {"sys", "block/sda/queue/rotational",
     [](const Trees &t) {
         DiskCounters disks(t.proc, t.sys);
         QVariantMap snapshot;
         const auto list = disks.diskStatistics(snapshot);
         // The size is tested before at(0) and at(1) are reached. The other disk must still have
         // its type, which shows that the loss stays with sda.
         return expect(list && list->size() == 2 && !list->at(1).toMap().contains("IODiskType")
                           && list->at(0).toMap().contains("IODiskType"),
                       "both disks, sda without its type");
     }},
    {"sys", "class/net/eth0/statistics/rx_bytes",
     [](const Trees &t) {
         NetworkCounters network(t.sys);
         return expect(network.netStatistics().size() == 7, "all seven rates");
     }},
    {"sys", "class/net/eth0/flags",
     [](const Trees &t) {
         NetworkCounters network(t.sys);
         network.netStatistics();
         return expect(network.inStats().bytes > 0, "eth0 counted through its operstate");
     }},
    {"sys", "class/power_supply/BAT0/voltage_now",
     [](const Trees &t) {
         const QVariantMap battery = batteryStatus(t.sys);
         return expect(battery.value("BatteryEnabled").toBool() && !battery.contains("BatteryVoltage")
                           && battery.contains("BatteryAmperage"),
                       "the battery without its voltage");
     }},
    {"sys", "class/hwmon/hwmon0/temp1_input",
     [](const Trees &t) {
         for (const corvane::HwmonChip &chip : corvane::readSysClassHwmon(t.sys)) {
             // Chips are searched by name, not position. If the list of readings were too short,
             // at() would throw, and runGuarded would report that as "threw ...".
             if (chip.name == "coretemp")
                 return expect(!chip.temperatures.at(0).input && chip.temperatures.at(1).input,
                               "coretemp without its first reading");
         }
         return std::string("no coretemp chip");
     }},
    {"sys", "class/hwmon/hwmon0/name",
     [](const Trees &t) {
         // The count equals that of the unspoiled fixture, so a chip dropped for its unreadable
         // name would show as 8.
         return expect(corvane::readSysClassHwmon(t.sys).size() == 9, "every chip, one without a name");
     }},
};

TEST(HostileTrees, ReadersComeBackAndLoseOnlyThatFile)
{
    for (const Case &c : kCases) {
        for (const Hostile kind : {Hostile::Fifo, Hostile::DevZero}) {
            SCOPED_TRACE(std::string(c.file) + " as " + corvane::test::nameOf(kind));
            QTemporaryDir proc;
            QTemporaryDir sys;
            ASSERT_TRUE(proc.isValid() && sys.isValid());
            ASSERT_TRUE(corvane::test::copyFixtureTree(QStringLiteral("proc-hw"), proc.path()));
            ASSERT_TRUE(corvane::test::copyFixtureTree(QStringLiteral("sys-hw"), sys.path()));
            ASSERT_TRUE(corvane::test::copyFixtureTree(QStringLiteral("sys-hwmon"), sys.path()));
            // QLatin1String makes this a comparison of text; comparing the two char pointers would
            // not be.
            const QTemporaryDir &tree = QLatin1String(c.tree) == QLatin1String("proc") ? proc : sys;
            ASSERT_TRUE(corvane::test::makeHostile(tree.filePath(QString::fromUtf8(c.file)), kind));

            // The check runs in a forked child that leaves through _exit, so the temporary folders
            // are removed once, by this process, after runGuarded has waited for the child.
            const Trees trees{corvane::RootedFs(proc.path().toStdString()), corvane::RootedFs(sys.path().toStdString())};
            EXPECT_EQ(corvane::test::runGuarded([&] { return c.check(trees); }), "");
        }
    }
}

} // namespace
