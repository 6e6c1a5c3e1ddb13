#include "proc_loadavg.h"

#include "text_fields.h"

namespace corvane::linux_sources {

std::optional<ProcLoadavg> parseProcLoadavg(std::string_view text)
{
    // "0.12 0.08 0.01 2/345 6789": the running and total tasks and the last PID follow.
    ProcLoadavg load;
    load.one = text_fields::nextField(text);
    load.five = text_fields::nextField(text);
    load.fifteen = text_fields::nextField(text);
    using text_fields::isDecimal;
    if (!isDecimal(load.one) || !isDecimal(load.five) || !isDecimal(load.fifteen))
        return std::nullopt;
    return load;
}

} // namespace corvane::linux_sources
