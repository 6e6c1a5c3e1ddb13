#include "sys_class_net.h"

#include "text_fields.h"

namespace corvane::linux_sources {

using text_fields::trimmed;
using text_fields::trimmedNumber;

std::optional<std::uint64_t> parseSysfsUnsigned(std::string_view text)
{
    return trimmedNumber<std::uint64_t>(text);
}

std::optional<std::uint32_t> parseInterfaceFlags(std::string_view text)
{
    text = trimmed(text);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    return trimmedNumber<std::uint32_t>(text, 16);
}

std::optional<std::string> parseOperstate(std::string_view text)
{
    return text_fields::nonEmptyText(text);
}

bool parseHasLinkAddress(std::string_view text)
{
    return !trimmed(text).empty();
}

bool isCountedInterface(const NetInterface &interface, bool ignoreAddress)
{
    bool up = interface.flags ? (*interface.flags & kIffUp) != 0 : interface.operstate == "up";
    bool loopback = (interface.flags && (*interface.flags & kIffLoopback))
        || interface.type == kArphrdLoopback;
    return up && !loopback && (ignoreAddress || interface.hasLinkAddress);
}

SysClassNet::SysClassNet(const RootedFs &sysfs)
    : m_sysfs(sysfs)
    , m_files(sysfs, KeptFiles::Reads::WholeAtOnce)
{
}

SysClassNet::~SysClassNet() = default;

bool SysClassNet::readAttribute(const std::string &dir, std::string_view attribute)
{
    m_path.assign(dir);
    m_path += '/';
    m_path += attribute;
    return m_files.read(m_path, m_buffer, file_limits::kAttribute);
}

std::optional<std::span<const NetInterface>> SysClassNet::read()
{
    size_t count = 0;
    // Interfaces are symlinks into devices/ (directories in older kernels); plain files such
    // as bonding_masters are not interfaces.
    const bool listed = forEachFolderEntry(m_sysfs.path("class/net"), [&](std::string_view name, unsigned char type) {
        if (!mayBeFolderOrLink(type))
            return;

        m_dir.assign("class/net/");
        m_dir += name;

        if (count == m_interfaces.size())
            m_interfaces.emplace_back();
        NetInterface &it = m_interfaces[count];
        it.name.assign(name);
        // Each file costs a path walk and an open at every refresh: the files that stand in
        // for the flags are read only without them, the address only of an interface that
        // is up and not loopback, and the counters only of the interfaces that count.
        it.flags = readAttribute(m_dir, "flags") ? parseInterfaceFlags(m_buffer) : std::nullopt;
        it.operstate.reset();
        it.type.reset();
        if (!it.flags) {
            it.operstate = readAttribute(m_dir, "operstate") ? parseOperstate(m_buffer) : std::nullopt;
            if (!it.operstate)
                return; // not an interface, or it went away while we listed
            it.type = readAttribute(m_dir, "type") ? trimmedNumber<std::uint32_t>(m_buffer) : std::nullopt;
        }
        it.hasLinkAddress = false;
        if (isCountedInterface(it, true))
            it.hasLinkAddress = readAttribute(m_dir, "address") && parseHasLinkAddress(m_buffer);

        const bool counted = isCountedInterface(it);
        auto counter = [this, counted](std::string_view file) -> std::optional<std::uint64_t> {
            if (!counted)
                return std::nullopt;
            return readAttribute(m_dir, file) ? parseSysfsUnsigned(m_buffer) : std::nullopt;
        };
        it.rxPackets = counter("statistics/rx_packets");
        it.rxErrors = counter("statistics/rx_errors");
        it.rxBytes = counter("statistics/rx_bytes");
        it.txPackets = counter("statistics/tx_packets");
        it.txErrors = counter("statistics/tx_errors");
        it.txBytes = counter("statistics/tx_bytes");
        it.collisions = counter("statistics/collisions");
        ++count;
    });
    if (!listed)
        return std::nullopt;
    m_files.endRound(); // the files of interfaces that went away are closed
    return std::span<const NetInterface>(m_interfaces.data(), count);
}

} // namespace corvane::linux_sources
