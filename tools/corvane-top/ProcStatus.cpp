/*
 * Walks the text line by line, splits each line at its first colon and keeps the effective user id
 * and the sum of the two context-switch counts.
 */
#include "ProcStatus.h"

#include "ProcStat.h"

#include <text_fields.h>

namespace corvane::top {

namespace {

void skipBlanks(std::string_view &text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
}

} // namespace

ProcStatus parseProcStatus(std::string_view text)
{
    ProcStatus result;
    std::optional<std::uint64_t> voluntary;
    std::optional<std::uint64_t> nonvoluntary;
    while (!text.empty()) {
        const std::string_view line = text_fields::nextLine(text);

        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        skipBlanks(value);
        if (key == "Uid") {
            // Real, effective, saved, file system.
            if (!takeUnsigned(value))
                continue;
            // The call above moved value past the real uid, so the next number is the effective
            // one: "1000 1001 1000 1000" gives 1001. A number above UINT32_MAX leaves effectiveUid
            // empty.
            skipBlanks(value);
            if (auto effective = takeUnsigned(value); effective && *effective <= UINT32_MAX)
                result.effectiveUid = static_cast<std::uint32_t>(*effective);
        } else if (key == "voluntary_ctxt_switches") {
            voluntary = takeUnsigned(value);
        } else if (key == "nonvoluntary_ctxt_switches") {
            nonvoluntary = takeUnsigned(value);
        }
    }
    // One count alone leaves contextSwitches empty, so a partial figure is not taken for the
    // total.
    if (voluntary && nonvoluntary)
        result.contextSwitches = *voluntary + *nonvoluntary;
    return result;
}

} // namespace corvane::top
