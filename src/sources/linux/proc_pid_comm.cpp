/*
 * Finds a process's name, from its comm file or else its stat line, as a view into the caller's
 * buffer that holds until the buffer is changed.
 */
#include "proc_pid_comm.h"

#include "proc_pid_stat.h"

namespace corvane::linux_sources {

namespace {

std::string pidPath(const RootedFs &procfs, std::int64_t pid, std::string_view file)
{
    std::string relative = std::to_string(pid);
    relative += '/';
    relative += file;
    return procfs.path(relative);
}

} // namespace

std::string_view parseProcPidComm(std::string_view text)
{
    // Takes off one line end at most, since the name may itself end in one: "a\n\n" gives "a\n".
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    return text;
}

std::optional<std::string_view> readProcPidComm(const RootedFs &procfs, std::int64_t pid, std::string &buffer)
{
    if (!readSmallFile(pidPath(procfs, pid, "comm"), buffer, file_limits::kProcess))
        return std::nullopt;
    return parseProcPidComm(buffer);
}

std::optional<std::string_view> readProcessName(const RootedFs &procfs, std::int64_t pid, std::string &buffer)
{
    if (auto name = readProcPidComm(procfs, pid, buffer))
        return name;
    // The buffer can be reused because the failed read left no view into it.
    if (!readSmallFile(pidPath(procfs, pid, "stat"), buffer, file_limits::kProcess))
        return std::nullopt;
    return parseProcPidStatComm(buffer);
}

} // namespace corvane::linux_sources
