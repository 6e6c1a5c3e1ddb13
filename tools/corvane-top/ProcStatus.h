#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::top {

// The fields of /proc/PID/status that the printed rows use.
struct ProcStatus {
    std::optional<std::uint32_t> effectiveUid;     // second number of "Uid:"
    std::optional<std::uint64_t> contextSwitches; // voluntary + nonvoluntary
};

// Parses the text of a status file; a field that is missing or malformed stays empty.
ProcStatus parseProcStatus(std::string_view text);

} // namespace corvane::top
