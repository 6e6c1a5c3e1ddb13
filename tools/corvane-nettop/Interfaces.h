#pragma once

#include "SockDiag.h"

#include <string>
#include <vector>

namespace corvane::nettop {

// The machine's interface addresses, to tell which interface holds a socket's local
// address.
class Interfaces final {
public:
    // Reads the address list (getifaddrs) once.
    void load();
    // The interface holding the socket's local address: "*" for an unspecified address
    // (bound to every interface), the loopback interface for any 127/8 or ::1 address,
    // empty when no interface holds it.
    std::string nameFor(const TcpSocket &s) const;

private:
    struct Address {
        std::uint8_t family = 0; // AF_INET or AF_INET6
        std::uint8_t bytes[16] = {};
        std::uint32_t scope = 0; // IPv6 link-local scope, else 0
        std::string name;
    };
    std::vector<Address> m_addresses;
    std::string m_loopback = "lo";
};

} // namespace corvane::nettop
