#include "proc_uptime.h"

#include "text_fields.h"

namespace corvane::linux_sources {

std::optional<double> parseProcUptime(std::string_view text)
{
    // "3521.07 13812.44": the second figure is the idle time summed over the cores.
    const std::string_view seconds = text_fields::nextField(text);
    if (!text_fields::isDecimal(seconds))
        return std::nullopt;
    return text_fields::wholeNumber<double>(seconds);
}

} // namespace corvane::linux_sources
