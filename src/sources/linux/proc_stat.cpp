#include "proc_stat.h"

#include "text_fields.h"

namespace corvane::linux_sources {

namespace {

using text_fields::nextField;
using text_fields::saturatingAdd;

// The figures of a "cpu" or "cpuN" line after its label.
std::optional<CoreTicks> parseTicks(std::string_view fields)
{
    // (1) user (2) nice (3) system (4) idle (5) iowait (6) irq (7) softirq (8) steal
    // (9) guest (10) guest_nice. Kernels before 2.6 stop after idle; steal is time the
    // hypervisor gave to others (left out, so the shares add up to 100%), and guest time is
    // already part of user and nice.
    std::uint64_t v[7] = {};
    const auto count = text_fields::numberFields(fields, v);
    if (!count || *count < 4)
        return std::nullopt;

    CoreTicks ticks;
    ticks.user = v[0];
    ticks.nice = v[1];
    ticks.system = saturatingAdd(saturatingAdd(v[2], v[5]), v[6]);
    ticks.idle = saturatingAdd(v[3], v[4]);
    return ticks;
}

std::optional<CoreTicks> parseCoreLine(std::string_view line)
{
    std::string_view label = nextField(line);
    if (label.size() < 4 || label.substr(0, 3) != "cpu")
        return std::nullopt;
    auto id = text_fields::wholeNumber<std::uint64_t>(label.substr(3));
    if (!id || *id > 1u << 20)
        return std::nullopt;
    auto ticks = parseTicks(line);
    if (ticks)
        ticks->cpu = static_cast<int>(*id);
    return ticks;
}

} // namespace

std::vector<CoreTicks> parseProcStat(std::string_view text)
{
    std::vector<CoreTicks> cores;
    while (!text.empty()) {
        if (auto core = parseCoreLine(text_fields::nextLine(text)))
            cores.push_back(*core);
    }
    return cores;
}

std::optional<CoreTicks> parseProcStatTotal(std::string_view text)
{
    std::string_view line = text_fields::nextLine(text);
    if (nextField(line) != "cpu")
        return std::nullopt;
    auto ticks = parseTicks(line);
    if (ticks)
        ticks->cpu = -1;
    return ticks;
}

std::optional<std::vector<CoreTicks>> readProcStat(KeptFiles &procfs, std::string &buffer)
{
    if (!procfs.read("stat", buffer, file_limits::kSystem))
        return std::nullopt;
    std::vector<CoreTicks> cores = parseProcStat(buffer);
    if (cores.empty())
        return std::nullopt;
    return cores;
}

std::optional<CoreTicks> readProcStatTotal(KeptFiles &procfs, std::string &buffer)
{
    // Its first line is all this needs, and the first 512 bytes hold it whatever the counts.
    if (!procfs.readStart("stat", buffer, 512))
        return std::nullopt;
    return parseProcStatTotal(buffer);
}

} // namespace corvane::linux_sources
