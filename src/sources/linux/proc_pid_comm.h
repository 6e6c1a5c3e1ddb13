#pragma once

#include "RootedFs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::linux_sources {

// The text of /proc/PID/comm without its line end: the name, as raw bytes (it may hold
// blanks, parentheses and anything but NUL).
std::string_view parseProcPidComm(std::string_view text);

// Reads <procfs>/PID/comm into buffer; the name points into it. Nothing when it cannot be
// read (the process ended, or the tree has no such file).
std::optional<std::string_view> readProcPidComm(const RootedFs &procfs, std::int64_t pid, std::string &buffer);

// The process's name from comm, or from its stat line where comm cannot be read; points into
// buffer. Nothing when neither can be read: the process is gone or hidden.
std::optional<std::string_view> readProcessName(const RootedFs &procfs, std::int64_t pid, std::string &buffer);

} // namespace corvane::linux_sources
