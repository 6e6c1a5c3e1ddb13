#pragma once

#include <optional>
#include <string_view>

namespace corvane::linux_sources {

// The first figure of /proc/uptime: seconds since boot. Nothing unless the text starts with
// a decimal figure.
std::optional<double> parseProcUptime(std::string_view text);

} // namespace corvane::linux_sources
