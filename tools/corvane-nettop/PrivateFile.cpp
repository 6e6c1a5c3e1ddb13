/*
 * Reads, replaces and removes small state files below the user's runtime folder. An empty path, as
 * runtimeFilePath gives without such a folder, makes the other functions do nothing. Each of them
 * has usableFolder check the folder before it touches the file. A write goes to a temporary name
 * first and is renamed into place, so a reader finds the old text or the new, not half of one.
 */
#include "PrivateFile.h"

#include <Output.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::nettop {

namespace {

// The folder must be a real folder of ours that nobody else can write to, or another
// user could swap the file under us.
bool usableFolder(const std::string &dir)
{
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return false;
    // lstat does not follow a link, so a link to a folder fails S_ISDIR. 022 are the write bits of
    // group and others: 0755 passes, 0770 does not.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

std::string folderOf(const std::string &path)
{
    return path.substr(0, path.rfind('/'));
}

} // namespace

std::string runtimeFilePath(const char *name)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return {};
    std::string path = runtime;
    // Leaves one slash between the parts: /run/ and /run both give /run/corvane/NAME, and / gives
    // /corvane/NAME.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.back() != '/')
        path += '/';
    path += "corvane/";
    path += name;
    return path;
}

bool readPrivateFile(const std::string &path, std::size_t maxSize, std::string &text)
{
    if (path.empty() || !usableFolder(folderOf(path)))
        return false;
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; the check of the open
    // descriptor then rejects it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && static_cast<std::size_t>(st.st_size) <= maxSize;
    if (ok) {
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            // A file that shrank since fstat ends early, and got then falls short of the size.
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        ok = got == text.size();
    }
    ::close(fd);
    return ok;
}

void removePrivateFile(const std::string &path)
{
    if (!path.empty() && usableFolder(folderOf(path)))
        ::unlink(path.c_str());
}

bool writePrivateFile(const std::string &path, const std::string &text)
{
    if (path.empty())
        return false;
    const std::string dir = folderOf(path);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    if (!usableFolder(dir))
        return false;

    std::string tmp = path + ".tmp.";
    tmp += std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) { // left behind by an earlier run that had our PID
        ::unlink(tmp.c_str());
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        return false;
    const bool written = corvane::tools::writeAll(fd, text);
    // Closed even when the write failed, and checked because close can report a write error late.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace corvane::nettop
