#pragma once

#include "RootedFs.h"
#include "kept_files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::linux_sources {

// One line of /proc/diskstats. Sectors are always 512 bytes here, whatever the device's
// own sector size; times are milliseconds.
struct DiskStats {
    unsigned major = 0;
    unsigned minor = 0;
    std::string name;
    std::uint64_t readsCompleted = 0;
    std::uint64_t readsMerged = 0;
    std::uint64_t sectorsRead = 0;
    std::uint64_t msReading = 0;
    std::uint64_t writesCompleted = 0;
    std::uint64_t writesMerged = 0;
    std::uint64_t sectorsWritten = 0;
    std::uint64_t msWriting = 0;
    std::uint64_t iosInProgress = 0;
    std::uint64_t msDoingIo = 0;
    std::uint64_t weightedMsDoingIo = 0;
    // Since 4.18 and 5.5; older kernels print fewer fields.
    std::optional<std::uint64_t> discardsCompleted;
    std::optional<std::uint64_t> discardsMerged;
    std::optional<std::uint64_t> sectorsDiscarded;
    std::optional<std::uint64_t> msDiscarding;
    std::optional<std::uint64_t> flushesCompleted;
    std::optional<std::uint64_t> msFlushing;
};

// Every well-formed line, in the kernel's order. A line with fewer than the eleven classic
// counters, or with a field that is not a number, is skipped.
std::vector<DiskStats> parseProcDiskstats(std::string_view text);

// Reads <procfs>/diskstats into buffer and parses it. Nothing when it cannot be read.
std::optional<std::vector<DiskStats>> readProcDiskstats(KeptFiles &procfs, std::string &buffer);

// What /sys/block tells about one device named as in /proc/diskstats.
struct BlockDevice {
    // A disk of its own: /sys/block/NAME has a "device" link to the hardware and no
    // "partition" file. Devices built on other disks (dm-* for LVM and LUKS, md* RAID)
    // and virtual ones (loop, zram, ram, nbd) have no such link; counting them beside the
    // disks beneath would count the same bytes twice.
    bool physicalDisk = false;
    std::optional<bool> rotational;   // queue/rotational
};

// The name as /sys/block spells it ("cciss/c0d0" is "cciss!c0d0"); empty for a name that
// could step outside the folder.
std::string sysBlockName(std::string_view diskstatsName);
// The queue/rotational attribute ("1\n" or "0\n").
std::optional<bool> parseRotational(std::string_view text);
// Looks the device up under <sysfs>/block.
BlockDevice readSysBlock(const RootedFs &sysfs, std::string_view diskstatsName, std::string &buffer);

} // namespace corvane::linux_sources
