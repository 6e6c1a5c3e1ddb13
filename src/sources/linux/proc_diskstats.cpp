/*
 * Turns the text of diskstats into records and looks up in sysfs which devices are physical disks
 * and whether they rotate. The text comes through KeptFiles into the caller's buffer, and the
 * records copy their names, so they outlive it. A name from a record can go to readSysBlock, which
 * makes it a single path component before looking under block. Malformed lines and unreadable
 * attributes give empty results instead of errors.
 */
#include "proc_diskstats.h"

#include "text_fields.h"

#include <sys/stat.h>

namespace corvane::linux_sources {

namespace {

using text_fields::nextField;

std::optional<DiskStats> parseLine(std::string_view line)
{
    DiskStats d;
    // The calls must stay in this order: each takes the next field off the front of line.
    auto major = text_fields::wholeNumber<unsigned>(nextField(line));
    auto minor = text_fields::wholeNumber<unsigned>(nextField(line));
    std::string_view name = nextField(line);
    if (!major || !minor || name.empty())
        return std::nullopt;
    d.major = *major;
    d.minor = *minor;

    // (4) reads completed (5) reads merged (6) sectors read (7) ms reading
    // (8) writes completed (9) writes merged (10) sectors written (11) ms writing
    // (12) I/Os in progress (13) ms doing I/O (14) weighted ms doing I/O
    // (15) discards completed (16) discards merged (17) sectors discarded (18) ms discarding
    // (19) flushes completed (20) ms flushing
    std::uint64_t v[17] = {};
    // Three fields are already taken, so v[i] holds field i + 4 of the list above: v[0] is field
    // 4, v[16] field 20.
    const auto fields = text_fields::numberFields(line, v);
    if (!fields || *fields < 11)
        return std::nullopt;
    const std::size_t count = *fields;

    d.name.assign(name);
    d.readsCompleted = v[0];
    d.readsMerged = v[1];
    d.sectorsRead = v[2];
    d.msReading = v[3];
    d.writesCompleted = v[4];
    d.writesMerged = v[5];
    d.sectorsWritten = v[6];
    d.msWriting = v[7];
    d.iosInProgress = v[8];
    d.msDoingIo = v[9];
    d.weightedMsDoingIo = v[10];
    // Eleven classic counters plus four for discards make 15, and two for flushes 17. A line with
    // 15 fills the discards and leaves the flushes unset, which differs from a count of zero.
    if (count >= 15) {
        d.discardsCompleted = v[11];
        d.discardsMerged = v[12];
        d.sectorsDiscarded = v[13];
        d.msDiscarding = v[14];
    }
    if (count >= 17) {
        d.flushesCompleted = v[15];
        d.msFlushing = v[16];
    }
    return d;
}

// Follows links: a "device" link must lead somewhere.
bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

std::vector<DiskStats> parseProcDiskstats(std::string_view text)
{
    std::vector<DiskStats> disks;
    while (!text.empty()) {
        if (auto disk = parseLine(text_fields::nextLine(text)))
            disks.push_back(std::move(*disk));
    }
    return disks;
}

std::optional<std::vector<DiskStats>> readProcDiskstats(KeptFiles &procfs, std::string &buffer)
{
    if (!procfs.read("diskstats", buffer, file_limits::kSystem))
        return std::nullopt;
    return parseProcDiskstats(buffer);
}

std::string sysBlockName(std::string_view diskstatsName)
{
    // These would name the block folder itself or its parent.
    if (diskstatsName.empty() || diskstatsName == "." || diskstatsName == "..")
        return {};
    std::string name(diskstatsName);
    for (char &c : name) {
        // With no slash left the name cannot climb: "../x" becomes "..!x". A NUL is refused
        // because it would end the path early in stat.
        if (c == '/')
            c = '!';
        else if (c == '\0')
            return {};
    }
    return name;
}

std::optional<bool> parseRotational(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    if (text == "1")
        return true;
    if (text == "0")
        return false;
    return std::nullopt;
}

BlockDevice readSysBlock(const RootedFs &sysfs, std::string_view diskstatsName, std::string &buffer)
{
    BlockDevice device;
    const std::string name = sysBlockName(diskstatsName);
    if (name.empty())
        return device;
    const std::string dir = sysfs.path("block/" + name);
    device.physicalDisk = exists(dir + "/device") && !exists(dir + "/partition");
    // Other devices are not asked, so their rotational stays unset.
    if (!device.physicalDisk)
        return device;
    // A failed read leaves rotational unset but keeps physicalDisk true.
    if (readSmallFile(dir + "/queue/rotational", buffer))
        device.rotational = parseRotational(buffer);
    return device;
}

} // namespace corvane::linux_sources
