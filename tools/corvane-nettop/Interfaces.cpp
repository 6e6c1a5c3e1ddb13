#include "Interfaces.h"

#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace corvane::nettop {

namespace {

bool isZero(const std::uint8_t *bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// ::ffff:a.b.c.d, the form an IPv6 socket gives an IPv4 peer.
bool isMappedV4(const std::uint8_t *b)
{
    static const std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(b, prefix, sizeof prefix) == 0;
}

} // namespace

void Interfaces::load()
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return;
    for (const ifaddrs *a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || !a->ifa_name)
            continue;
        Address entry;
        if (a->ifa_addr->sa_family == AF_INET) {
            entry.family = AF_INET;
            const auto *in = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
            std::memcpy(entry.bytes, &in->sin_addr, 4);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            entry.family = AF_INET6;
            const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(a->ifa_addr);
            std::memcpy(entry.bytes, &in6->sin6_addr, 16);
            entry.scope = in6->sin6_scope_id;
        } else {
            continue;
        }
        entry.name = a->ifa_name;
        if (a->ifa_flags & IFF_LOOPBACK)
            m_loopback = entry.name;
        m_addresses.push_back(std::move(entry));
    }
    ::freeifaddrs(list);
}

std::string Interfaces::nameFor(const TcpSocket &s) const
{
    std::uint8_t family = s.family;
    const std::uint8_t *bytes = s.local;
    if (family == AF_INET6 && isMappedV4(bytes)) {
        family = AF_INET;
        bytes += 12;
    }
    const std::size_t size = family == AF_INET ? 4 : 16;
    if (isZero(bytes, size))
        return "*";
    if (family == AF_INET && bytes[0] == 127)
        return m_loopback;
    static const std::uint8_t v6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (family == AF_INET6 && std::memcmp(bytes, v6Loopback, 16) == 0)
        return m_loopback;
    // A link-local address can sit on several interfaces; the socket's own binding
    // tells which.
    if (s.ifindex != 0) {
        char name[IF_NAMESIZE] = {};
        if (::if_indextoname(s.ifindex, name))
            return name;
    }
    for (const Address &a : m_addresses)
        if (a.family == family && std::memcmp(a.bytes, bytes, size) == 0)
            return a.name;
    return {};
}

} // namespace corvane::nettop
