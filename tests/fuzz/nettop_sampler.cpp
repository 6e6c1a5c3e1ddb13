// corvane-nettop's own parsers: the kernel's socket-diagnostics answers, the two files a
// run leaves for the next one (inode owners, known sockets), the dump mode names and the
// command line; and the lines it prints from what it parsed.
//
// Input: text given to each file parser and, line by line, to the option parser (and the
// process names of the printed lines); then, after a NUL byte, bytes as the kernel would
// answer a dump request (netlink messages).
// Checked beyond "no crash": a parsed socket is IPv4 or IPv6 and has an inode; an answer
// that ends in an error carries a negative errno, one that does not carries none; every
// printed line has the eight fields the network monitor splits it into; a file that parses
// prints back to a file that parses to the same content.

#include "FuzzSupport.h"

#include "DiagAnswer.h"
#include "InodeCache.h"
#include "Interfaces.h"
#include "KnownSockets.h"
#include "Options.h"
#include "Report.h"

#include <algorithm>
#include <sys/socket.h>

using namespace corvane::fuzz;
namespace nettop = corvane::nettop;

namespace {

nettop::Interfaces &interfaces()
{
    static nettop::Interfaces machine;
    return machine;
}

// The sockets of one received datagram, read as the dump and lookup readers read it. The
// bytes start wherever the input puts them: the reader needs no alignment.
std::vector<nettop::TcpSocket> parseDatagram(std::string_view bytes)
{
    const nettop::DiagAnswer answer = nettop::parseAnswer(bytes.data(), bytes.size());
    if (answer.status == nettop::DiagAnswer::Status::Error)
        FUZZ_CHECK(answer.error < 0, "an error answer with errno %d", answer.error);
    else
        FUZZ_CHECK(answer.error == 0, "a %s answer with errno %d",
                   answer.status == nettop::DiagAnswer::Status::Done ? "done" : "partial", answer.error);
    std::vector<nettop::TcpSocket> sockets;
    for (const nettop::DiagRecord &record : answer.records)
        if (record.socket)
            sockets.push_back(*record.socket);
    return sockets;
}

void checkReport(const std::vector<nettop::TcpSocket> &sockets, std::string_view names)
{
    std::vector<nettop::ProcessSockets> processes;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        if (processes.empty() || i % 3 == 0) {
            nettop::ProcessSockets p;
            p.pid = static_cast<std::int32_t>(sockets[i].inode & 0x3fffff);
            const std::size_t cut = std::min(names.size(), std::size_t(16));
            p.name = std::string(names.substr(0, cut));
            names.remove_prefix(cut);
            processes.push_back(std::move(p));
        }
        processes.back().sockets.push_back(&sockets[i]);
    }
    std::string out;
    nettop::appendSample(out, "12:00:00.000000", processes, interfaces());
    std::string_view text = out;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        FUZZ_CHECK(nl != std::string_view::npos, "the sample does not end with a line end");
        const std::string_view line = text.substr(0, nl);
        FUZZ_CHECK(std::count(line.begin(), line.end(), ',') == 7, "a printed line without eight fields: %.*s",
                   static_cast<int>(line.size()), line.data());
        text.remove_prefix(nl + 1);
    }
}

void checkFiles(std::string_view text)
{
    nettop::InodeCache cache;
    if (nettop::parseInodeCache(text, cache)) {
        const std::string printed = nettop::formatInodeCache(cache);
        nettop::InodeCache again;
        FUZZ_CHECK(nettop::parseInodeCache(printed, again) && again == cache,
                   "an inode cache does not read back as it was written:\n%s", printed.c_str());
    }
    nettop::KnownSockets known;
    if (nettop::parseKnownSockets(text, known)) {
        const std::string printed = nettop::formatKnownSockets(known);
        nettop::KnownSockets again;
        FUZZ_CHECK(nettop::parseKnownSockets(printed, again) && nettop::formatKnownSockets(again) == printed,
                   "a socket list does not read back as it was written:\n%s", printed.c_str());
    }
    nettop::DumpMode mode = nettop::DumpMode::Unspec;
    if (nettop::dumpModeFromName(text, mode))
        FUZZ_CHECK(text == nettop::dumpModeName(mode), "mode '%.*s' read as '%s'", static_cast<int>(text.size()),
                   text.data(), nettop::dumpModeName(mode));
}

void checkOptions(std::string_view text)
{
    const LineCommandLine line("corvane-nettop", text, 16);
    nettop::parseOptions(line.argc(), line.argv());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto [text, answer] = splitAtNul(data, size);
    const std::vector<nettop::TcpSocket> sockets = parseDatagram(answer);
    for (const nettop::TcpSocket &s : sockets)
        FUZZ_CHECK((s.family == AF_INET || s.family == AF_INET6) && s.inode != 0, "socket of family %u, inode %u",
                   unsigned(s.family), s.inode);
    checkReport(sockets, text);
    checkFiles(text);
    checkOptions(text);
    return 0;
}
