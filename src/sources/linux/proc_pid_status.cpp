/*
 * Walks the status text line by line, keeps the values of three keys, and fills each result field
 * independently, so a bad line costs only its own field.
 */
#include "proc_pid_status.h"

#include "text_fields.h"

namespace corvane::linux_sources {

using text_fields::takeUnsigned;

ProcPidStatus parseProcPidStatus(std::string_view text)
{
    ProcPidStatus result;
    std::optional<std::uint64_t> voluntary;
    std::optional<std::uint64_t> nonvoluntary;
    while (!text.empty()) {
        const auto field = text_fields::keyAndValue(text_fields::nextLine(text));
        if (!field)
            continue;
        auto [key, value] = *field;
        if (key == "Uid") {
            // Real, effective, saved, file system.
            if (!takeUnsigned(value))
                continue;
            // For "1000\t0\t0\t0" the real uid is consumed above, the tab goes here, and 0 is
            // taken as effective.
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            // A number beyond 32 bits leaves the field empty instead of being truncated to another
            // user's id.
            if (auto effective = takeUnsigned(value); effective && *effective <= UINT32_MAX)
                result.effectiveUid = static_cast<std::uint32_t>(*effective);
        } else if (key == "voluntary_ctxt_switches") {
            voluntary = takeUnsigned(value);
        } else if (key == "nonvoluntary_ctxt_switches") {
            nonvoluntary = takeUnsigned(value);
        }
    }
    // One count alone would pass for a smaller total, so both are required.
    if (voluntary && nonvoluntary)
        result.contextSwitches = text_fields::saturatingAdd(*voluntary, *nonvoluntary);
    return result;
}

} // namespace corvane::linux_sources
