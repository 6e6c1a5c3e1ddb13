#pragma once

#include "RateClock.h"
#include "RootedFs.h"
#include "kept_files.h"
#include "proc_diskstats.h"

#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// Per-disk counters and read/write rates of the physical disks in /proc/diskstats.
class DiskCounters final {
public:
    // The clock gives the time of each reading; none: the monotonic clock.
    DiskCounters(const corvane::RootedFs &procfs, const corvane::RootedFs &sysfs, RateClock clock = {});
    DiskCounters(const DiskCounters &) = delete;
    DiskCounters &operator=(const DiskCounters &) = delete;

    // One dictionary per physical disk with a non-zero counter, the last disk of
    // /proc/diskstats first; every number is a qint64. Devices stacked on others (dm, md)
    // and virtual ones (loop, zram ...) are left out, so no byte is counted twice.
    // "IODiskReadBytesPerSec" and "IODiskWrittenBytesPerSec" appear once the disk has a
    // count from the previous reading, paired by device name, and are the growth divided
    // by the time that passed between the two readings. Writes the summed rates into
    // snapshot as "diskReadBytesPerSec" and "diskWriteBytesPerSec". A call less than
    // RateTiming::MinInterval after the last reading reads nothing and answers as that
    // one did. Nothing, with snapshot and the stored counts untouched, when
    // /proc/diskstats cannot be read.
    std::optional<QVariantList> diskStatistics(QVariantMap &snapshot);

private:
    struct ByteCounts {
        std::uint64_t read = 0;
        std::uint64_t written = 0;
    };

    corvane::KeptFiles m_procfs; // /proc/diskstats stays open between calls
    corvane::RootedFs m_sysfs;
    std::string m_buffer;
    std::string m_attributeBuffer;
    std::map<std::string, ByteCounts> m_previous;
    // What /sys/block said of each disk listed last time. It is asked again only for a
    // name that was not listed then, or whose counts went back (another device took the
    // name), so a steady set of disks costs one read of /proc/diskstats per call.
    std::map<std::string, corvane::linux_sources::BlockDevice> m_devices;
    RateClock m_clock;
    // Time, answer and sums of the last reading that could be made.
    std::optional<std::chrono::steady_clock::time_point> m_readAt;
    QVariantList m_lastResult;
    qint64 m_lastReadSum = 0;
    qint64 m_lastWriteSum = 0;
};
