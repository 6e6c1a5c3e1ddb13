#include "proc_pid_schedstat.h"

#include "text_fields.h"

namespace corvane::linux_sources {

std::optional<ProcPidSchedstat> parseProcPidSchedstat(std::string_view text)
{
    std::string_view line = text_fields::nextLine(text);
    std::uint64_t values[3] = {};
    const auto count = text_fields::numberFields(line, values);
    // A fourth figure would be a format this reader does not know.
    if (count != 3 || !text_fields::nextField(line).empty())
        return std::nullopt;
    return ProcPidSchedstat{values[0], values[1], values[2]};
}

} // namespace corvane::linux_sources
