#pragma once

#include <cstddef>
#include <dirent.h>
#include <string>
#include <string_view>
#include <vector>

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

// The most a kernel file read here may hold. A longer one is not what it claims to be (a
// huge plain file in a tree given as the root, say): its read fails instead of growing
// without end or handing on a cut last record that might parse as a whole one.
namespace file_limits {
inline constexpr std::size_t kAttribute = 4096;      // a sysfs attribute is at most a page
inline constexpr std::size_t kProcess = 1 << 20;     // PID/stat, status, comm
inline constexpr std::size_t kSystem = 4 << 20;      // /proc/stat, diskstats, meminfo ... of big machines
} // namespace file_limits

// Opens a kernel file for reading without waiting and only if it is a regular file (procfs
// and sysfs files are), so a FIFO or a device in the tree neither blocks nor streams
// forever. -1, with errno set (EINVAL for the wrong kind of file), when it cannot.
int openKernelFile(const std::string &path);

// Reads fd from offset 0 to its end into out. False, with out empty, when a read fails or
// the file holds more than limit bytes. With shortReadEnds a read that returns less than
// asked is the last (a sysfs attribute, a procfs file produced in one piece).
bool readKernelFileAt(int fd, std::string &out, std::size_t limit, bool shortReadEnds);
// Like readKernelFileAt, but a file longer than maxBytes is no failure: out gets its first
// maxBytes, for a reader that needs no more than the first line.
bool readKernelFileStartAt(int fd, std::string &out, std::size_t maxBytes, bool shortReadEnds);

// Reads a whole small kernel file into out, opened as openKernelFile does. False when it
// cannot be opened or read or holds more than limit bytes; a file that vanishes mid-read
// (a process that ended) is such a failure.
bool readSmallFile(const std::string &path, std::string &out,
                   std::size_t limit = file_limits::kAttribute);

// Calls visit(name, type) for each entry of the folder at path but "." and "..", in the
// order the file system lists them; type is the entry's DT_* (DT_UNKNOWN where the file
// system does not tell). False, with errno set, when the folder cannot be opened.
template <typename Visit>
bool forEachFolderEntry(const std::string &path, Visit &&visit)
{
    DIR *dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            visit(name, entry->d_type);
    }
    ::closedir(dir);
    return true;
}

// Whether a listed entry may be a folder or a link to one, as the entries of a sysfs class
// are: a plain file beside them (class/net/bonding_masters) is none.
inline bool mayBeFolderOrLink(unsigned char type)
{
    return type == DT_LNK || type == DT_DIR || type == DT_UNKNOWN;
}

enum class FolderEntries { All, FoldersAndLinks };
// The names in the folder at path but "." and "..", sorted (listing order is the file
// system's whim); with FoldersAndLinks only those mayBeFolderOrLink lets through. False,
// with errno set and names empty, when the folder cannot be opened.
bool listFolder(const std::string &path, std::vector<std::string> &names,
                FolderEntries kinds = FolderEntries::All);

} // namespace corvane
