/*
 * Reads files under one root repeatedly, keeping descriptors open between rounds when that root is
 * procfs or sysfs. A read tries the kept descriptor first, then opens the path and may keep the
 * new one. Reads stamp the entry with the current round, and endRound closes entries with an older
 * stamp before starting the next. The map owns its descriptors, so whoever erases an entry closes
 * it first.
 */
#include "kept_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr long kProcSuperMagic = 0x9fa0;
constexpr long kSysfsMagic = 0x62656572;

bool readOpenFile(int fd, std::string &out, std::size_t limit, bool cut, bool shortReadEnds)
{
    return cut ? readKernelFileStartAt(fd, out, limit, shortReadEnds) : readKernelFileAt(fd, out, limit, shortReadEnds);
}

} // namespace

KeptFiles::KeptFiles(RootedFs root, Reads reads, std::size_t limit)
    : m_root(std::move(root))
    , m_wholeAtOnce(reads == Reads::WholeAtOnce)
    , m_limit(limit)
{
    struct statfs info {};
    // Decided once from the root's file system type; if statfs fails nothing is kept and the map
    // stays empty.
    m_keep = ::statfs(m_root.root().c_str(), &info) == 0
        && (info.f_type == kProcSuperMagic || info.f_type == kSysfsMagic);
}

KeptFiles::~KeptFiles()
{
    for (const auto &[path, entry] : m_files)
        ::close(entry.fd);
}

bool KeptFiles::read(std::string_view relative, std::string &out, std::size_t limit)
{
    return readFile(relative, out, limit, false);
}

bool KeptFiles::readStart(std::string_view relative, std::string &out, std::size_t maxBytes)
{
    return readFile(relative, out, maxBytes, true);
}

bool KeptFiles::readKept(std::string_view relative, std::string &out, std::size_t limit)
{
    const auto it = m_files.find(relative);
    if (it == m_files.end())
        return false;
    if (!readOpenFile(it->second.fd, out, limit, false, m_wholeAtOnce)) {
        ::close(it->second.fd);
        m_files.erase(it);
        return false;
    }
    it->second.round = m_round;
    return true;
}

bool KeptFiles::keepOpen(std::string_view relative)
{
    const auto it = m_files.find(relative);
    if (it == m_files.end())
        return false;
    it->second.round = m_round;
    return true;
}

bool KeptFiles::readFile(std::string_view relative, std::string &out, std::size_t limit, bool cut)
{
    if (m_keep) {
        auto it = m_files.find(relative);
        if (it != m_files.end()) {
            if (readOpenFile(it->second.fd, out, limit, cut, m_wholeAtOnce)) {
                it->second.round = m_round;
                return true;
            }
            ::close(it->second.fd);
            // Falls through to the open below, which looks the path up afresh and may find a new
            // file under the old name.
            m_files.erase(it);
        }
    }
    const int fd = openKernelFile(m_root.path(relative));
    if (fd < 0) {
        out.clear();
        return false;
    }
    // A plain tree (a fixture) is read to its end whatever its files claim to be.
    const bool ok = readOpenFile(fd, out, limit, cut, m_keep && m_wholeAtOnce);
    // The path is not in the map here, being absent or just erased, so emplace takes the
    // descriptor over. At the limit the text is still returned.
    if (ok && m_keep && m_files.size() < m_limit)
        m_files.emplace(std::string(relative), Entry{fd, m_round});
    else
        ::close(fd);
    return ok;
}

void KeptFiles::endRound()
{
    for (auto it = m_files.begin(); it != m_files.end();) {
        // A file last read in round 5 survives the endRound of 5 and is closed by that of 6.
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
