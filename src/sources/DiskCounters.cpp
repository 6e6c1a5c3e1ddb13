#include "DiskCounters.h"

#include "SnapshotKeys.h"
#include "SourceKeys.h"
#include "proc_diskstats.h"

#include <limits>

namespace {

// diskstats counts 512-byte sectors whatever the device's own sector size.
constexpr std::uint64_t kSectorBytes = 512;

qint64 toSigned(std::uint64_t value)
{
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
    return static_cast<qint64>(value > max ? max : value);
}

std::uint64_t sectorsToBytes(std::uint64_t sectors)
{
    return sectors > std::numeric_limits<std::uint64_t>::max() / kSectorBytes
        ? std::numeric_limits<std::uint64_t>::max()
        : sectors * kSectorBytes;
}

// Bytes per second over the time between two readings. A count that went backwards (the
// device was replaced under the same name, or its driver reset) gives 0, not a negative rate.
qint64 ratePerSec(std::uint64_t now, std::uint64_t before, std::chrono::steady_clock::duration elapsed)
{
    return now > before ? toSigned(RateTiming::perSecond(now - before, elapsed)) : 0;
}

} // namespace

DiskCounters::DiskCounters(const corvane::RootedFs &procfs, const corvane::RootedFs &sysfs, RateClock clock)
    : m_procfs(procfs)
    , m_sysfs(sysfs)
    , m_clock(std::move(clock))
{
}

std::optional<QVariantList> DiskCounters::diskStatistics(QVariantMap &snapshot)
{
    using namespace corvane::linux_sources;
    const auto readAt = RateTiming::now(m_clock);
    if (m_readAt && readAt - *m_readAt < RateTiming::MinInterval) {
        snapshot.insert(SnapshotKeys::diskReadBytesPerSec, m_lastReadSum);
        snapshot.insert(SnapshotKeys::diskWriteBytesPerSec, m_lastWriteSum);
        return m_lastResult;
    }
    auto disks = readProcDiskstats(m_procfs, m_buffer);
    if (!disks)
        return std::nullopt;

    // Counts of the previous reading exist only when it was made, so this is its age.
    const auto elapsed = m_readAt ? readAt - *m_readAt : std::chrono::steady_clock::duration::zero();
    QVariantList result;
    std::map<std::string, ByteCounts> counts;
    std::map<std::string, BlockDevice> devices;
    qint64 readSum = 0;
    qint64 writeSum = 0;

    for (const DiskStats &disk : *disks) {
        const ByteCounts now{sectorsToBytes(disk.sectorsRead), sectorsToBytes(disk.sectorsWritten)};
        const bool active = now.read || now.written || disk.readsCompleted || disk.writesCompleted
            || disk.msReading || disk.msWriting;
        const auto before = m_previous.find(disk.name);
        const bool sameDevice = before != m_previous.end() && now.read >= before->second.read
            && now.written >= before->second.written;
        if (!active) {
            // Left out of the list and adding nothing to the sums: whether it is a disk
            // of its own does not matter yet (unused loop and zram devices are many).
            counts.try_emplace(disk.name, now);
            continue;
        }
        const auto known = sameDevice ? m_devices.find(disk.name) : m_devices.end();
        const BlockDevice device = known != m_devices.end()
            ? known->second
            : readSysBlock(m_sysfs, disk.name, m_attributeBuffer);
        devices.try_emplace(disk.name, device);
        // Partitions' counts are kept too, to tell next time that the device is the same.
        // A name listed twice keeps its first line: the second would pair with itself.
        const bool first = counts.try_emplace(disk.name, now).second;
        if (!device.physicalDisk || !first)
            continue;

        QVariantMap entry;
        entry.insert(SourceKeys::IODiskReadBytes, toSigned(now.read));
        entry.insert(SourceKeys::IODiskWrittenBytes, toSigned(now.written));
        if (before != m_previous.end()) {
            const qint64 readRate = ratePerSec(now.read, before->second.read, elapsed);
            const qint64 writeRate = ratePerSec(now.written, before->second.written, elapsed);
            entry.insert(SourceKeys::IODiskReadBytesPerSec, readRate);
            entry.insert(SourceKeys::IODiskWrittenBytesPerSec, writeRate);
            readSum = readSum > std::numeric_limits<qint64>::max() - readRate
                ? std::numeric_limits<qint64>::max() : readSum + readRate;
            writeSum = writeSum > std::numeric_limits<qint64>::max() - writeRate
                ? std::numeric_limits<qint64>::max() : writeSum + writeRate;
        }
        // Linux keeps no error, retry or latency counters per disk: those keys stay out.
        entry.insert(SourceKeys::IODiskReadNumber, toSigned(disk.readsCompleted));
        entry.insert(SourceKeys::IODiskWrittenNumber, toSigned(disk.writesCompleted));
        entry.insert(SourceKeys::IODiskReadTime, toSigned(disk.msReading));
        entry.insert(SourceKeys::IODiskWrittenTime, toSigned(disk.msWriting));
        if (device.rotational)
            entry.insert(SourceKeys::IODiskType,
                         QString(*device.rotational ? SourceKeys::DiskTypeRotational
                                                    : SourceKeys::DiskTypeSolidState));

        result.prepend(entry);
    }

    m_previous = std::move(counts);
    m_devices = std::move(devices);
    snapshot.insert(SnapshotKeys::diskReadBytesPerSec, readSum);
    snapshot.insert(SnapshotKeys::diskWriteBytesPerSec, writeSum);
    m_readAt = readAt;
    m_lastResult = result;
    m_lastReadSum = readSum;
    m_lastWriteSum = writeSum;
    return result;
}
