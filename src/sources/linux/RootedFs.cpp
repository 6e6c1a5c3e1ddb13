/*
 * Builds paths under a movable /proc or /sys root and reads the files there with a bound on their
 * size. The readers share one loop, readToEnd, which takes the read call as a parameter: pread for
 * descriptors that are read again, read for a file just opened. A caller's root wins over the
 * environment variable, which wins over the usual mount point.
 */
#include "RootedFs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

RootedFs::RootedFs(std::string root)
    : m_root(std::move(root))
{
    // Stops at one character so that the root "/" survives; "/proc//" becomes "/proc".
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
}

std::string RootedFs::path(std::string_view relative) const
{
    while (!relative.empty() && relative.front() == '/')
        relative.remove_prefix(1);
    std::string p;
    p.reserve(m_root.size() + 1 + relative.size());
    p += m_root;
    // The root "/" already ends in the separator, so "stat" gives "/stat"; an empty root also gets
    // one and yields an absolute path.
    if (p.empty() || p.back() != '/')
        p += '/';
    p += relative;
    return p;
}

static RootedFs rootFrom(std::string_view overrideRoot, const char *envName, const char *fallback)
{
    if (!overrideRoot.empty())
        return RootedFs(std::string(overrideRoot));
    const char *env = std::getenv(envName);
    // A variable that is set but empty counts as unset.
    if (env && *env)
        return RootedFs(env);
    return RootedFs(fallback);
}

RootedFs procFs(std::string_view overrideRoot)
{
    return rootFrom(overrideRoot, "CORVANE_PROCFS", "/proc");
}

RootedFs sysFs(std::string_view overrideRoot)
{
    return rootFrom(overrideRoot, "CORVANE_SYSFS", "/sys");
}

int openKernelFile(const std::string &path)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat can
    // reject it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    const bool statted = ::fstat(fd, &info) == 0;
    if (statted && S_ISREG(info.st_mode))
        return fd;
    // Saved before close, which may overwrite errno; a successful fstat sets none, hence EINVAL.
    const int error = statted ? EINVAL : errno;
    ::close(fd);
    errno = error;
    return -1;
}

namespace {

// The loop of every reader: readAt(buffer, size, offset) is read() or pread(). Past limit
// bytes, the read fails, or with cut ends there and holds the file's start.
template <typename ReadAt>
bool readToEnd(ReadAt readAt, std::string &out, std::size_t limit, bool shortReadEnds, bool cut)
{
    out.clear();
    limit = std::min(limit, std::numeric_limits<std::size_t>::max() - 1); // limit + 1 must not wrap
    // One byte beyond the limit tells an over-long file from one that just fills it.
    const std::size_t wanted = cut ? limit : limit + 1;
    char buf[4096];
    off_t offset = 0;
    while (out.size() < wanted) {
        // With limit 4096 and no cut, wanted is 4097: the first read asks for 4096 bytes, the
        // second for 1. A file of 4096 bytes returns 0 there and succeeds; one more byte fills
        // wanted and fails.
        const std::size_t want = std::min(sizeof buf, wanted - out.size());
        const ssize_t n = readAt(buf, want, offset);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            offset += n;
            if (shortReadEnds && static_cast<std::size_t>(n) < want)
                return true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return true;
        // Drops what earlier reads gathered, so a failure leaves no partial text.
        out.clear();
        return false;
    }
    if (cut)
        return true;
    out.clear();
    return false;
}

} // namespace

bool readKernelFileAt(int fd, std::string &out, std::size_t limit, bool shortReadEnds)
{
    return readToEnd([fd](char *buf, std::size_t size, off_t offset) { return ::pread(fd, buf, size, offset); },
                     out, limit, shortReadEnds, false);
}

bool readKernelFileStartAt(int fd, std::string &out, std::size_t maxBytes, bool shortReadEnds)
{
    return readToEnd([fd](char *buf, std::size_t size, off_t offset) { return ::pread(fd, buf, size, offset); },
                     out, maxBytes, shortReadEnds, true);
}

bool readSmallFile(const std::string &path, std::string &out, std::size_t limit)
{
    const int fd = openKernelFile(path);
    if (fd < 0) {
        out.clear();
        return false;
    }
    // The descriptor is new, so its own position starts at 0 and the offset can be ignored.
    const bool ok = readToEnd([fd](char *buf, std::size_t size, off_t) { return ::read(fd, buf, size); },
                              out, limit, false, false);
    ::close(fd);
    return ok;
}

bool listFolder(const std::string &path, std::vector<std::string> &names, FolderEntries kinds)
{
    names.clear();
    const bool listed = forEachFolderEntry(path, [&](std::string_view name, unsigned char type) {
        if (kinds == FolderEntries::All || mayBeFolderOrLink(type))
            names.emplace_back(name);
    });
    std::sort(names.begin(), names.end());
    return listed;
}

} // namespace corvane
