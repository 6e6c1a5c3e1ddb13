#pragma once

#include "RootedFs.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace corvane {

// Files of a kernel pseudo file system that are read again at every refresh. On procfs and
// sysfs each file stays open and is read again from its start, which makes the kernel
// produce it anew and spares a path walk, an open and a close (on sysfs a read then costs a
// tenth). Anywhere else, such as a fixture tree of plain files that a test may replace,
// every read opens the file.
class KeptFiles final {
public:
    // How the kernel hands out the files: a sysfs attribute or a procfs file shown in one
    // piece comes whole in any read with room for it, so a shorter read needs no second
    // one to find the end; a file of records (diskstats) may stop short of its end.
    enum class Reads { Records, WholeAtOnce };

    explicit KeptFiles(RootedFs root, Reads reads = Reads::Records, std::size_t limit = 256);
    ~KeptFiles();
    KeptFiles(const KeptFiles &) = delete;
    KeptFiles &operator=(const KeptFiles &) = delete;

    const RootedFs &fs() const { return m_root; }

    // The whole file at root/relative, like readSmallFile: false when it cannot be opened
    // or read, is no regular file, or holds more than limit bytes. A kept file that fails
    // (its device or process is gone: another may have its name now) is opened again once.
    bool read(std::string_view relative, std::string &out, std::size_t limit);
    // Only the first bytes of the file (at most maxBytes), for a reader that needs no more
    // than its first line; false as read is.
    bool readStart(std::string_view relative, std::string &out, std::size_t maxBytes);
    // Like read, but only from a file kept open since an earlier read: false, opening
    // nothing, when it is not kept or its read fails (then it is closed). A kept file of a
    // process reads from that process only, so what it says is about the same process.
    bool readKept(std::string_view relative, std::string &out, std::size_t limit);
    // Counts a kept file as read in this round, so endRound leaves it open; false when it
    // is not kept.
    bool keepOpen(std::string_view relative);
    // Closes the files that were not read since the last call: the readers call it after
    // each round, so the files of vanished devices do not stay open.
    void endRound();

    bool keepsFiles() const { return m_keep; }
    // At most this many files are kept; beyond, reads open the file each time.
    void setLimit(std::size_t limit) { m_limit = limit; }

private:
    // Reads into out at most limit bytes; beyond them, cut says whether that is the
    // prefix wanted or a failure.
    bool readFile(std::string_view relative, std::string &out, std::size_t limit, bool cut);

    struct Entry {
        int fd = -1;
        std::uint32_t round = 0;
    };

    RootedFs m_root;
    bool m_keep = false;
    bool m_wholeAtOnce = false;
    std::size_t m_limit;
    std::uint32_t m_round = 1;
    std::map<std::string, Entry, std::less<>> m_files;
};

} // namespace corvane
