#include "kept_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr long kProcSuperMagic = 0x9fa0;
constexpr long kSysfsMagic = 0x62656572;

// Reads fd from its start to its end, or to maxBytes, into out; with shortReadEnds a read
// that returns less than asked is the last.
bool readFromStart(int fd, std::string &out, std::size_t maxBytes, bool shortReadEnds)
{
    out.clear();
    char buf[4096];
    off_t offset = 0;
    while (out.size() < maxBytes) {
        const std::size_t want = std::min(sizeof buf, maxBytes - out.size());
        const ssize_t n = ::pread(fd, buf, want, offset);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            offset += n;
            if (shortReadEnds && static_cast<std::size_t>(n) < want)
                return true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n == 0;
    }
    return true;
}

} // namespace

KeptFiles::KeptFiles(RootedFs root, Reads reads, std::size_t limit)
    : m_root(std::move(root))
    , m_wholeAtOnce(reads == Reads::WholeAtOnce)
    , m_limit(limit)
{
    struct statfs info {};
    m_keep = ::statfs(m_root.root().c_str(), &info) == 0
        && (info.f_type == kProcSuperMagic || info.f_type == kSysfsMagic);
}

KeptFiles::~KeptFiles()
{
    for (const auto &[path, entry] : m_files)
        ::close(entry.fd);
}

bool KeptFiles::read(std::string_view relative, std::string &out, std::size_t maxBytes)
{
    if (!m_keep) {
        const bool ok = readSmallFile(m_root.path(relative), out);
        if (out.size() > maxBytes)
            out.resize(maxBytes);
        return ok;
    }
    auto it = m_files.find(relative);
    if (it != m_files.end()) {
        if (readFromStart(it->second.fd, out, maxBytes, m_wholeAtOnce)) {
            it->second.round = m_round;
            return true;
        }
        ::close(it->second.fd);
        m_files.erase(it);
    }
    const int fd = ::open(m_root.path(relative).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.clear();
        return false;
    }
    const bool ok = readFromStart(fd, out, maxBytes, m_wholeAtOnce);
    if (ok && m_files.size() < m_limit)
        m_files.emplace(std::string(relative), Entry{fd, m_round});
    else
        ::close(fd);
    return ok;
}

void KeptFiles::endRound()
{
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (it->second.round != m_round) {
            ::close(it->second.fd);
            it = m_files.erase(it);
        } else {
            ++it;
        }
    }
    ++m_round;
}

} // namespace corvane
