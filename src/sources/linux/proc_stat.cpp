#include "proc_stat.h"

#include "text_fields.h"

#include <charconv>

namespace corvane::linux_sources {

namespace {

using text_fields::nextField;

std::optional<std::uint64_t> toUnsigned(std::string_view field)
{
    return text_fields::wholeNumber<std::uint64_t>(field);
}

// Sum that stops at the largest value instead of wrapping.
std::uint64_t addSaturating(std::uint64_t a, std::uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

std::optional<CoreTicks> parseCoreLine(std::string_view line)
{
    std::string_view label = nextField(line);
    if (label.size() < 4 || label.substr(0, 3) != "cpu")
        return std::nullopt;
    auto id = toUnsigned(label.substr(3));
    if (!id || *id > 1u << 20)
        return std::nullopt;

    // (1) user (2) nice (3) system (4) idle (5) iowait (6) irq (7) softirq (8) steal
    // (9) guest (10) guest_nice. Kernels before 2.6 stop after idle; steal is time the
    // hypervisor gave to others, and guest time is already part of user and nice.
    std::uint64_t v[7] = {};
    int count = 0;
    for (; count < 7; ++count) {
        std::string_view field = nextField(line);
        if (field.empty())
            break;
        auto value = toUnsigned(field);
        if (!value)
            return std::nullopt;
        v[count] = *value;
    }
    if (count < 4)
        return std::nullopt;

    CoreTicks ticks;
    ticks.cpu = static_cast<int>(*id);
    ticks.user = v[0];
    ticks.nice = v[1];
    ticks.system = addSaturating(addSaturating(v[2], v[5]), v[6]);
    ticks.idle = addSaturating(v[3], v[4]);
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

std::optional<std::vector<CoreTicks>> readProcStat(KeptFiles &procfs, std::string &buffer)
{
    if (!procfs.read("stat", buffer, file_limits::kSystem))
        return std::nullopt;
    std::vector<CoreTicks> cores = parseProcStat(buffer);
    if (cores.empty())
        return std::nullopt;
    return cores;
}

} // namespace corvane::linux_sources
