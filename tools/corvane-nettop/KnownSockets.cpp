/*
 * Turns the sockets of a full listing into lines of text and back. Writer and parser walk the same
 * fields in the same order, so a change to one needs the same change to the other and a new number
 * in the magic line. Only what identifies a socket is kept; its state, byte counts and round-trip
 * time are not. kKnownSocketsFile joins both functions to a file name and a size limit.
 */
#include "KnownSockets.h"

#include "PrivateFile.h"

#include <charconv>
#include <netinet/in.h>
#include <sys/socket.h>

namespace corvane::nettop {

using namespace record_text;

namespace {

constexpr std::string_view kMagic = "corvane-nettop-sockets 1";

void appendAddress(std::string &out, const std::uint8_t (&address)[16])
{
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::uint8_t byte : address) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xf];
    }
}

bool parseAddress(std::string_view text, std::uint8_t (&address)[16])
{
    if (text.size() != 32)
        return false;
    for (std::size_t i = 0; i < 16; ++i) {
        std::uint8_t byte = 0;
        // Stopping short counts as an error: for 7g from_chars takes the 7 and leaves ptr at the
        // g.
        auto [ptr, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, byte, 16);
        if (ec != std::errc() || ptr != text.data() + 2 * i + 2)
            return false;
        address[i] = byte;
    }
    return true;
}

} // namespace

std::string formatKnownSockets(const KnownSockets &known)
{
    std::string out;
    out.reserve(128 + known.procRoot.size() + known.sockets.size() * 112);
    appendHeader(out, kMagic, known.procRoot);
    out += "listed ";
    appendNumber(out, known.listed);
    out += "\ncounters ";
    appendNumber(out, known.counters.activeOpens);
    out += ' ';
    appendNumber(out, known.counters.passiveOpens);
    out += ' ';
    appendNumber(out, known.counters.currentlyEstablished);
    out += '\n';
    for (const TcpSocket &s : known.sockets) {
        appendNumber(out, unsigned(s.family));
        out += ' ';
        appendAddress(out, s.local);
        out += ' ';
        appendNumber(out, s.localPort);
        out += ' ';
        appendAddress(out, s.remote);
        out += ' ';
        appendNumber(out, s.remotePort);
        out += ' ';
        appendNumber(out, s.ifindex);
        out += ' ';
        appendNumber(out, s.cookie, 16);
        out += ' ';
        appendNumber(out, s.inode);
        out += '\n';
    }
    return out;
}

bool parseKnownSockets(std::string_view text, KnownSockets &out)
{
    KnownSockets known;
    std::string_view line;
    std::string_view value;
    if (!takeHeader(text, kMagic, known.procRoot))
        return false;
    if (!nextLine(text, line) || !keyed(line, "listed", value) || !parseNumber(value, known.listed))
        return false;
    if (!nextLine(text, line) || !keyed(line, "counters", value)
        || !parseNumber(nextField(value), known.counters.activeOpens)
        || !parseNumber(nextField(value), known.counters.passiveOpens)
        || !parseNumber(nextField(value), known.counters.currentlyEstablished) || !value.empty())
        return false;
    const bool sockets = eachLine(text, [&known](std::string_view fields) {
        TcpSocket s;
        // Read wider than the field it goes to, so that 258 is refused here instead of wrapping to
        // 2, which is AF_INET.
        unsigned family = 0;
        if (!parseNumber(nextField(fields), family) || (family != AF_INET && family != AF_INET6))
            return false;
        s.family = static_cast<std::uint8_t>(family);
        // The calls run left to right, each taking the next field off the line. An inode of 0
        // fails the line and with it the whole file, so a list to be saved must hold none.
        if (!parseAddress(nextField(fields), s.local) || !parseNumber(nextField(fields), s.localPort)
            || !parseAddress(nextField(fields), s.remote) || !parseNumber(nextField(fields), s.remotePort)
            || !parseNumber(nextField(fields), s.ifindex) || !parseNumber(nextField(fields), s.cookie, 16)
            || !parseNumber(nextField(fields), s.inode) || !fields.empty() || s.inode == 0)
            return false;
        known.sockets.push_back(s);
        return true;
    });
    if (!sockets)
        return false;
    // Up to here out is untouched, which StateFile::load promises its callers.
    out = std::move(known);
    return true;
}

// The limit is 4194304 bytes, room for about 37,000 lines of 112 bytes; load refuses a larger
// file.
extern const StateFile<KnownSockets> kKnownSocketsFile{"nettop-sockets", 4 << 20, formatKnownSockets,
                                                       parseKnownSockets};

} // namespace corvane::nettop
