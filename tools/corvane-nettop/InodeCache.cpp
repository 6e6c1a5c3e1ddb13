#include "InodeCache.h"

#include "PrivateFile.h"

#include <algorithm>

namespace corvane::nettop {

using namespace record_text;

namespace {

constexpr std::string_view kMagic = "corvane-nettop-inodes 1";

} // namespace

std::string formatInodeCache(const InodeCache &cache)
{
    std::string out;
    out.reserve(96 + cache.procRoot.size() + cache.entries.size() * 24);
    appendHeader(out, kMagic, cache.procRoot);
    out += "dump ";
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
    if (!takeHeader(text, kMagic, cache.procRoot))
        return false;
    if (!nextLine(text, line) || !keyed(line, "dump", value) || !dumpModeFromName(value, cache.mode))
        return false;
    if (!nextLine(text, line) || !keyed(line, "searched", value) || !parseNumber(value, cache.searched))
        return false;
    const bool entries = eachLine(text, [&cache](std::string_view entry) {
        const std::size_t a = entry.find(' ');
        const std::size_t b = a == std::string_view::npos ? a : entry.find(' ', a + 1);
        if (b == std::string_view::npos)
            return false;
        CacheEntry e;
        if (!parseNumber(entry.substr(0, a), e.inode) || !parseNumber(entry.substr(a + 1, b - a - 1), e.pid)
            || !parseNumber(entry.substr(b + 1), e.fd))
            return false;
        if (e.inode == 0 || e.pid < 0 || e.fd < 0 || (e.pid == 0 && e.fd != 0))
            return false;
        if (!cache.entries.empty() && cache.entries.back().inode >= e.inode)
            return false;
        cache.entries.push_back(e);
        return true;
    });
    if (!entries)
        return false;
    out = std::move(cache);
    return true;
}

extern const StateFile<InodeCache> kInodeCacheFile{"nettop-inodes", 1 << 20, formatInodeCache, parseInodeCache};

} // namespace corvane::nettop
