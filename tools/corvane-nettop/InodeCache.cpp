#include "InodeCache.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::nettop {

namespace {

constexpr std::string_view kMagic = "corvane-nettop-inodes 1";
constexpr off_t kMaxFileSize = 1 << 20;

template <typename T>
bool parseInt(std::string_view text, T &out)
{
    if (text.empty() || (text.front() == '-' && text.size() == 1))
        return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// Splits off the next line; false at the end of the text.
bool nextLine(std::string_view &text, std::string_view &line)
{
    if (text.empty())
        return false;
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos)
        return false; // the file always ends with a newline; a cut-off one is damaged
    line = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    return true;
}

bool keyed(std::string_view line, std::string_view key, std::string_view &value)
{
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ')
        return false;
    value = line.substr(key.size() + 1);
    return true;
}

void appendNumber(std::string &out, std::int64_t value)
{
    char buf[24];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out.append(buf, ptr);
}

bool writeAll(int fd, const std::string &text)
{
    const char *p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// The folder must be a real folder of ours that nobody else can write to, or another
// user could swap the file under us.
bool usableFolder(const std::string &dir)
{
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

} // namespace

std::string formatInodeCache(const InodeCache &cache)
{
    std::string out;
    out.reserve(96 + cache.procRoot.size() + cache.entries.size() * 24);
    out += kMagic;
    out += "\nroot ";
    out += cache.procRoot;
    out += "\ndump ";
    out += dumpModeName(cache.mode);
    out += "\nsearched ";
    appendNumber(out, cache.searched);
    out += '\n';
    for (const CacheEntry &e : cache.entries) {
        appendNumber(out, e.inode);
        out += ' ';
        appendNumber(out, e.pid);
        out += ' ';
        appendNumber(out, e.fd);
        out += '\n';
    }
    return out;
}

bool parseInodeCache(std::string_view text, InodeCache &out)
{
    InodeCache cache;
    std::string_view line;
    std::string_view value;
    if (!nextLine(text, line) || line != kMagic)
        return false;
    if (!nextLine(text, line) || !keyed(line, "root", value))
        return false;
    cache.procRoot = std::string(value);
    if (!nextLine(text, line) || !keyed(line, "dump", value) || !dumpModeFromName(value, cache.mode))
        return false;
    if (!nextLine(text, line) || !keyed(line, "searched", value) || !parseInt(value, cache.searched))
        return false;
    while (nextLine(text, line)) {
        const std::size_t a = line.find(' ');
        const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
        if (b == std::string_view::npos)
            return false;
        CacheEntry e;
        if (!parseInt(line.substr(0, a), e.inode) || !parseInt(line.substr(a + 1, b - a - 1), e.pid)
            || !parseInt(line.substr(b + 1), e.fd))
            return false;
        if (e.inode == 0 || e.pid < 0 || e.fd < 0 || (e.pid == 0 && e.fd != 0))
            return false;
        if (!cache.entries.empty() && cache.entries.back().inode >= e.inode)
            return false;
        cache.entries.push_back(e);
    }
    if (!text.empty())
        return false;
    out = std::move(cache);
    return true;
}

std::string inodeCachePath()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return {};
    std::string path = runtime;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.back() != '/')
        path += '/';
    path += "corvane/nettop-inodes";
    return path;
}

bool loadInodeCache(const std::string &path, InodeCache &out)
{
    if (path.empty() || !usableFolder(path.substr(0, path.rfind('/'))))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    std::string text;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && st.st_size <= kMaxFileSize;
    if (ok) {
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        ok = got == text.size();
    }
    ::close(fd);
    return ok && parseInodeCache(text, out);
}

bool saveInodeCache(const std::string &path, const InodeCache &cache)
{
    if (path.empty() || cache.procRoot.find('\n') != std::string::npos)
        return false;
    const std::string dir = path.substr(0, path.rfind('/'));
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
    const bool written = writeAll(fd, formatInodeCache(cache));
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace corvane::nettop
