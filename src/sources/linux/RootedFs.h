#pragma once

#include <string>
#include <string_view>

namespace corvane {

// A kernel pseudo file system mounted at a root that tests and --procfs/--sysfs can move.
// Nothing outside this folder spells "/proc" or "/sys".
class RootedFs final {
public:
    explicit RootedFs(std::string root);

    const std::string &root() const { return m_root; }
    // root + "/" + relative, with exactly one separator between them.
    std::string path(std::string_view relative) const;

private:
    std::string m_root;
};

// /proc under CORVANE_PROCFS, or the given root when it is not empty.
RootedFs procFs(std::string_view overrideRoot = {});
// /sys under CORVANE_SYSFS, or the given root when it is not empty.
RootedFs sysFs(std::string_view overrideRoot = {});

// Reads a whole (small) file into out with plain POSIX calls. False when it cannot be
// opened or read; a file that vanishes mid-read (a process that ended) is such a failure.
bool readSmallFile(const std::string &path, std::string &out);

} // namespace corvane
