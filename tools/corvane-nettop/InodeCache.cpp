#include "InodeCache.h"

#include "PrivateFile.h"

#include <algorithm>

namespace corvane::nettop {

using namespace record_text;

namespace {

constexpr std::string_view kMagic = "corvane-nettop-inodes 1";
constexpr std::size_t kMaxFileSize = 1 << 20;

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
    if (!nextLine(text, line) || !keyed(line, "searched", value) || !parseNumber(value, cache.searched))
        return false;
    while (nextLine(text, line)) {
        const std::size_t a = line.find(' ');
        const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
        if (b == std::string_view::npos)
            return false;
        CacheEntry e;
        if (!parseNumber(line.substr(0, a), e.inode) || !parseNumber(line.substr(a + 1, b - a - 1), e.pid)
            || !parseNumber(line.substr(b + 1), e.fd))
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
    return runtimeFilePath("nettop-inodes");
}

bool loadInodeCache(const std::string &path, InodeCache &out)
{
    std::string text;
    return readPrivateFile(path, kMaxFileSize, text) && parseInodeCache(text, out);
}

bool saveInodeCache(const std::string &path, const InodeCache &cache)
{
    if (cache.procRoot.find('\n') != std::string::npos)
        return false;
    return writePrivateFile(path, formatInodeCache(cache));
}

} // namespace corvane::nettop
