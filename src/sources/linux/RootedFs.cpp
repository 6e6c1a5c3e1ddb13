#include "RootedFs.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

RootedFs::RootedFs(std::string root)
    : m_root(std::move(root))
{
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

bool readSmallFile(const std::string &path, std::string &out)
{
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        ok = n == 0;
        break;
    }
    ::close(fd);
    return ok;
}

} // namespace corvane
