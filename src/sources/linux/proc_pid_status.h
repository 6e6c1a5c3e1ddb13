#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::linux_sources {

// The fields of /proc/PID/status that the samplers use.
struct ProcPidStatus {
    std::optional<std::uint32_t> effectiveUid;    // second number of "Uid:"
    std::optional<std::uint64_t> contextSwitches; // voluntary + nonvoluntary
};

// Parses the text of a status file; a field that is missing or malformed stays empty.
ProcPidStatus parseProcPidStatus(std::string_view text);

} // namespace corvane::linux_sources
