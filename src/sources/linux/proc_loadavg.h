#pragma once

#include <optional>
#include <string_view>

namespace corvane::linux_sources {

// The three load averages of /proc/loadavg as the kernel prints them ("0.12"), pointing
// into the parsed text: they are printed as they are, so they need no conversion.
struct ProcLoadavg {
    std::string_view one, five, fifteen;
};

// Nothing unless the text starts with three decimal figures.
std::optional<ProcLoadavg> parseProcLoadavg(std::string_view text);

} // namespace corvane::linux_sources
