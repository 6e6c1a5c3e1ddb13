/*
 * Scans the lines for four memory figures and gives a result when all of them were found.
 */
#include "proc_meminfo.h"

#include "text_fields.h"

namespace corvane::linux_sources {

std::optional<ProcMeminfo> parseProcMeminfo(std::string_view text)
{
    ProcMeminfo info;
    unsigned found = 0;
    while (!text.empty()) {
        const auto field = text_fields::keyAndValue(text_fields::nextLine(text));
        if (!field)
            continue;
        auto [key, value] = *field;
        std::uint64_t *target = nullptr;
        unsigned bit = 0;
        // Each key has its own bit, so a repeated line overwrites its figure without counting for
        // a missing one.
        if (key == "MemTotal") { target = &info.totalKiB; bit = 1; }
        else if (key == "MemFree") { target = &info.freeKiB; bit = 2; }
        else if (key == "Active") { target = &info.activeKiB; bit = 4; }
        else if (key == "Inactive") { target = &info.inactiveKiB; bit = 8; }
        else continue;
        // "16318412 kB": the number is followed by its unit.
        auto n = text_fields::takeUnsigned(value);
        if (!n)
            continue;
        *target = *n;
        found |= bit;
    }
    // 1 + 2 + 4 + 8 = 15; without Inactive, found would stop at 7.
    if (found != 15)
        return std::nullopt;
    return info;
}

} // namespace corvane::linux_sources
