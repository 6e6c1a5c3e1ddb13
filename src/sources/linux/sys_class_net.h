#pragma once

#include "RootedFs.h"
#include "kept_files.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::linux_sources {

inline constexpr std::uint32_t kIffUp = 0x1;        // IFF_UP
inline constexpr std::uint32_t kIffLoopback = 0x8;  // IFF_LOOPBACK
inline constexpr std::uint32_t kArphrdLoopback = 772; // ARPHRD_LOOPBACK

// One entry of /sys/class/net. Every attribute is optional: a file the driver does not
// provide (or that vanished with the interface) stays empty rather than reading as 0.
// Only what decides whether the interface counts is read: operstate and type stand in
// for the flags and are read only when the flags cannot be; the address is read only of
// an interface that is up and not loopback; the counters only of a counted interface.
struct NetInterface {
    std::string name;
    std::optional<std::uint32_t> flags;   // "flags": IFF_* bits, hex
    std::optional<std::string> operstate; // "operstate": up, down, unknown, dormant ...
    std::optional<std::uint32_t> type;    // "type": ARPHRD_* number
    bool hasLinkAddress = false;          // "address" holds a hardware address
    // statistics/*: the kernel's 64-bit counters since the interface was created
    std::optional<std::uint64_t> rxPackets;
    std::optional<std::uint64_t> rxErrors;
    std::optional<std::uint64_t> rxBytes;
    std::optional<std::uint64_t> txPackets;
    std::optional<std::uint64_t> txErrors;
    std::optional<std::uint64_t> txBytes;
    std::optional<std::uint64_t> collisions;
};

// One decimal counter as sysfs prints it ("1234\n"); nothing for anything else.
std::optional<std::uint64_t> parseSysfsUnsigned(std::string_view text);
// The "flags" attribute ("0x1003\n").
std::optional<std::uint32_t> parseInterfaceFlags(std::string_view text);
// The "operstate" attribute without its newline; nothing when empty.
std::optional<std::string> parseOperstate(std::string_view text);
// True when the "address" attribute holds an address (interfaces without one, such as
// tun or wireguard, print an empty line).
bool parseHasLinkAddress(std::string_view text);

// The interfaces that carry the machine's traffic: up, not loopback, with a link-level
// address. Up is the administrative IFF_UP bit; operstate "up" stands in only when the
// flags cannot be read. With ignoreAddress, whether it would count if it had an address.
bool isCountedInterface(const NetInterface &interface, bool ignoreAddress = false);

// Reader of /sys/class/net. It keeps its file buffer, interface records and attribute files
// between calls, so a steady set of interfaces reads without allocating or opening files.
class SysClassNet final {
public:
    explicit SysClassNet(const RootedFs &sysfs);
    ~SysClassNet();
    SysClassNet(const SysClassNet &) = delete;
    SysClassNet &operator=(const SysClassNet &) = delete;

    // Lists and reads every interface. Nothing when class/net cannot be listed. The span
    // stays valid until the next call.
    std::optional<std::span<const NetInterface>> read();

private:
    bool readAttribute(const std::string &dir, std::string_view attribute);

    RootedFs m_sysfs;
    KeptFiles m_files; // the attribute files, read at every refresh
    std::string m_buffer;
    std::string m_path;
    std::string m_dir;
    std::vector<NetInterface> m_interfaces;
};

} // namespace corvane::linux_sources
