/*
 * Tells which interface holds a socket's local address, from a copy of the kernel's address list
 * kept between lookups. A lookup that needs the list reads it through ensureLoaded when the loaded
 * flag is down. refresh only lowers that flag, after draining the change reports on the netlink
 * socket, so a listing without such a lookup costs no read. Names found by interface number live
 * as long as the list, since load empties both. Returned names point into these containers, so a
 * later lookup may move or drop them.
 */
#include "Interfaces.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

Interfaces::~Interfaces()
{
    if (m_watch >= 0)
        ::close(m_watch);
}

void Interfaces::load()
{
    // Set before the read, so that a failed getifaddrs leaves an empty list standing until the
    // flag is lowered again, instead of being retried for every socket.
    m_loaded = true;
    ++m_loads;
    m_addresses.clear();
    m_indexNames.clear();
    m_loopback = "lo";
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

void Interfaces::watchChanges()
{
    if (m_watch >= 0)
        return;
    m_watch = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_watch < 0)
        return;
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(m_watch, reinterpret_cast<sockaddr *>(&groups), sizeof groups) != 0) {
        ::close(m_watch);
        // With -1 here refresh drops the list at every listing, as if no watch had been asked for.
        m_watch = -1;
        return;
    }
    // What was read before the reports began may be out of date already.
    m_loaded = false;
}

void Interfaces::refresh()
{
    if (m_watch < 0) {
        m_loaded = false;
        return;
    }
    // Each report is a datagram; what it says does not matter, only that one came. A
    // queue that overflowed (ENOBUFS) lost some: the list is read again all the same.
    alignas(nlmsghdr) char report[256];
    for (;;) {
        // MSG_TRUNC makes a report longer than the buffer count with its full length; the rest of
        // it is discarded, so 256 bytes do for a report of any size.
        const ssize_t n = ::recv(m_watch, report, sizeof report, MSG_DONTWAIT | MSG_TRUNC);
        if (n >= 0) {
            m_loaded = false;
            continue;
        }
        if (errno == EINTR)
            continue;
        // EAGAIN means the queue is empty: if no report came before it, the list stays as it is.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            m_loaded = false;
        return;
    }
}

void Interfaces::ensureLoaded()
{
    if (!m_loaded)
        load();
}

std::string_view Interfaces::indexName(std::uint32_t ifindex)
{
    if (ifindex == 0)
        return {};
    ensureLoaded(); // the names below are dropped with the list
    for (const auto &[index, name] : m_indexNames)
        if (index == ifindex)
            return name;
    char name[IF_NAMESIZE] = {};
    // A number without a name is stored as an empty string, so it is asked for once per load.
    // Growing the vector can move the names, which ends earlier views.
    m_indexNames.emplace_back(ifindex, ::if_indextoname(ifindex, name) ? name : "");
    return m_indexNames.back().second;
}

std::string_view Interfaces::nameFor(const TcpSocket &s)
{
    std::uint8_t family = s.family;
    const std::uint8_t *bytes = s.local;
    if (family == AF_INET6 && isMappedV4(bytes)) {
        family = AF_INET;
        bytes += 12;
    }
    const std::size_t size = family == AF_INET ? 4 : 16;
    // Tested before ensureLoaded, so a listener on every address needs no list.
    if (isZero(bytes, size))
        return "*";
    ensureLoaded();
    if (family == AF_INET && bytes[0] == 127)
        return m_loopback;
    static const std::uint8_t v6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (family == AF_INET6 && std::memcmp(bytes, v6Loopback, 16) == 0)
        return m_loopback;
    // A link-local address can sit on several interfaces; the socket's own binding
    // tells which.
    if (s.ifindex != 0) {
        const std::string_view name = indexName(s.ifindex);
        if (!name.empty())
            return name;
    }
    for (const Address &a : m_addresses)
        if (a.family == family && std::memcmp(a.bytes, bytes, size) == 0)
            return a.name;
    return {};
}

} // namespace corvane::nettop
