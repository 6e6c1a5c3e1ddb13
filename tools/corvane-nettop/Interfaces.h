#pragma once

#include "SockDiag.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::nettop {

// The machine's interface addresses, to tell which interface holds a socket's local
// address. The list is read when first needed; a run that goes on asks the kernel to tell
// it of changes (watchChanges) and reads it again only after one, instead of at every
// listing.
class Interfaces final {
public:
    Interfaces() = default;
    ~Interfaces();
    Interfaces(const Interfaces &) = delete;
    Interfaces &operator=(const Interfaces &) = delete;

    // Reads the address list (getifaddrs) now.
    void load();
    // From now on the list is kept until the kernel reports a change of an interface or an
    // address. Without this, or when the kernel's reports cannot be had, refresh() always
    // drops the list.
    void watchChanges();
    // Before each listing: drops the list, and the names of interface numbers, when they may
    // have changed since they were read.
    void refresh();

    // The interface holding the socket's local address: "*" for an unspecified address
    // (bound to every interface), the loopback interface for any 127/8 or ::1 address,
    // empty when no interface holds it. Valid until the next call on this object.
    std::string_view nameFor(const TcpSocket &s);
    // The name of interface number ifindex; empty for none.
    std::string_view indexName(std::uint32_t ifindex);

    // Times the list was read, for tests.
    unsigned loads() const { return m_loads; }

private:
    struct Address {
        std::uint8_t family = 0; // AF_INET or AF_INET6
        std::uint8_t bytes[16] = {};
        std::string name;
    };
    void ensureLoaded();

    std::vector<Address> m_addresses;
    std::vector<std::pair<std::uint32_t, std::string>> m_indexNames; // empty name: none
    std::string m_loopback = "lo";
    bool m_loaded = false;
    int m_watch = -1; // route netlink socket on the link and address groups
    unsigned m_loads = 0;
};

} // namespace corvane::nettop
