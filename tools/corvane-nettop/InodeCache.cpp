/*
 * Turns an InodeCache into lines of text and back, and ties both directions together in
 * kInodeCacheFile. The text is a header, the dump mode, the process lines and then one line per
 * socket. Reading refuses the whole text at the first line that breaks a rule, and it insists on
 * the ascending order that findProcess needs for its binary search.
 */
#include "InodeCache.h"

#include "PrivateFile.h"

#include <algorithm>

namespace corvane::nettop {

using namespace record_text;

namespace {

constexpr std::string_view kMagic = "corvane-nettop-inodes 2";

} // namespace

// Writes the lists in the order they have and does not sort them: processes must already ascend by
// pid and entries by inode, without duplicates, or parseInodeCache refuses the result.
std::string formatInodeCache(const InodeCache &cache)
{
    std::string out;
    out.reserve(96 + cache.procRoot.size() + cache.processes.size() * 40 + cache.entries.size() * 40);
    appendHeader(out, kMagic, cache.procRoot);
    out += "dump ";
    out += dumpModeName(cache.mode);
    out += '\n';
    for (const CachedProcess &p : cache.processes) {
        out += "process ";
        appendNumber(out, p.pid);
        out += ' ';
        appendNumber(out, p.startTime);
        out += ' ';
        appendNumber(out, p.fds);
        out += '\n';
    }
    for (const CacheEntry &e : cache.entries) {
        appendNumber(out, e.inode);
        out += ' ';
        // In base 16, which parseInodeCache must use as well.
        appendNumber(out, e.cookie, 16);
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
    // Filled apart from out, which is changed only once the whole text has passed.
    InodeCache cache;
    std::string_view line;
    std::string_view value;
    if (!takeHeader(text, kMagic, cache.procRoot))
        return false;
    if (!nextLine(text, line) || !keyed(line, "dump", value) || !dumpModeFromName(value, cache.mode))
        return false;
    const bool entries = eachLine(text, [&cache](std::string_view fields) {
        std::string_view rest;
        if (keyed(fields, "process", rest)) {
            // Processes come before the sockets.
            if (!cache.entries.empty())
                return false;
            CachedProcess p;
            // Anything left after the third field also refuses the line.
            if (!parseNumber(nextField(rest), p.pid) || !parseNumber(nextField(rest), p.startTime)
                || !parseNumber(nextField(rest), p.fds) || !rest.empty() || p.pid <= 0)
                return false;
            // Strictly ascending, so a repeated pid is refused too.
            if (!cache.processes.empty() && cache.processes.back().pid >= p.pid)
                return false;
            cache.processes.push_back(p);
            return true;
        }
        CacheEntry e;
        if (!parseNumber(nextField(fields), e.inode) || !parseNumber(nextField(fields), e.cookie, 16)
            || !parseNumber(nextField(fields), e.pid) || !parseNumber(nextField(fields), e.fd) || !fields.empty())
            return false;
        // A pid of 0 marks an entry without an owner, which then cannot have a descriptor: "0 0"
        // passes as pid and fd, "0 5" does not.
        if (e.inode == 0 || e.pid < 0 || e.fd < 0 || (e.pid == 0 && e.fd != 0))
            return false;
        if (!cache.entries.empty() && cache.entries.back().inode >= e.inode)
            return false;
        // Every owner has its process line.
        if (e.pid > 0 && !findProcess(cache, e.pid))
            return false;
        cache.entries.push_back(e);
        return true;
    });
    if (!entries)
        return false;
    out = std::move(cache);
    return true;
}

const CachedProcess *findProcess(const InodeCache &cache, std::int32_t pid)
{
    const auto it = std::lower_bound(cache.processes.begin(), cache.processes.end(), pid,
                                     [](const CachedProcess &p, std::int32_t v) { return p.pid < v; });
    // lower_bound gives the first pid not below the wanted one, so equality still has to be
    // tested: among 10 and 30, a search for 20 lands on 30 and returns null. The pointer refers
    // into cache.processes and lasts only while that vector is unchanged.
    return it != cache.processes.end() && it->pid == pid ? &*it : nullptr;
}

// A const at namespace scope is local to its file by default; extern makes it visible to others.
extern const StateFile<InodeCache> kInodeCacheFile{"nettop-inodes", 1 << 20, formatInodeCache, parseInodeCache};

} // namespace corvane::nettop
