#pragma once

#include "RootedFs.h"
#include "kept_files.h"
#include "proc_diskstats.h"

#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// Per-disk counters and read/write rates of the whole disks in /proc/diskstats.
class DiskCounters final {
public:
    DiskCounters(const corvane::RootedFs &procfs, const corvane::RootedFs &sysfs);
    DiskCounters(const DiskCounters &) = delete;
    DiskCounters &operator=(const DiskCounters &) = delete;

    // One dictionary per whole disk with a non-zero counter, the last disk of
    // /proc/diskstats first; every number is a qint64. "IODiskReadBytesPerSec" and
    // "IODiskWrittenBytesPerSec" appear once the disk has a count from the previous call,
    // paired by device name. Writes the summed rates into snapshot as
    // "diskReadBytesPerSec" and "diskWriteBytesPerSec". Nothing, with snapshot and the
    // stored counts untouched, when /proc/diskstats cannot be read.
    std::optional<QVariantList> diskStatistics(QVariantMap &snapshot, int refreshSec);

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
};
