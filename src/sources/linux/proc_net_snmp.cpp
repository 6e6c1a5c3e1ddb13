/*
 * Picks three TCP counters out of the snmp text by pairing a line of names with the line of values
 * after it. Both readers fill the caller's buffer and hand it to the same parser; they differ in
 * whether the file is opened anew or may stay open. The result holds plain numbers and does not
 * depend on the buffer.
 */
#include "proc_net_snmp.h"

#include "text_fields.h"

namespace corvane::linux_sources {

using namespace corvane::text_fields;

std::optional<TcpConnectionCounters> parseProcNetSnmp(std::string_view text)
{
    constexpr std::string_view kPrefix = "Tcp:";
    std::string_view names;
    std::string_view values;
    bool haveNames = false;
    while (!text.empty()) {
        const std::string_view line = nextLine(text);
        if (line.substr(0, kPrefix.size()) != kPrefix)
            continue;
        // The first "Tcp:" line gives the names, the second the values; later ones are not looked
        // at.
        if (!haveNames) {
            names = line.substr(kPrefix.size());
            haveNames = true;
        } else {
            values = line.substr(kPrefix.size());
            break;
        }
    }
    if (!haveNames || values.empty())
        return std::nullopt;

    std::optional<std::uint64_t> active, passive, established;
    for (;;) {
        // Both lists advance together, wanted name or not, to stay aligned: "ActiveOpens
        // PassiveOpens" over "7 9" gives 7 and 9. The shorter list ends the loop.
        const std::string_view name = nextField(names);
        const std::string_view value = nextField(values);
        if (name.empty() || value.empty())
            break;
        if (name == "ActiveOpens")
            active = wholeNumber<std::uint64_t>(value);
        else if (name == "PassiveOpens")
            passive = wholeNumber<std::uint64_t>(value);
        else if (name == "CurrEstab")
            established = wholeNumber<std::uint64_t>(value);
    }
    if (!active || !passive || !established)
        return std::nullopt;
    return TcpConnectionCounters{*active, *passive, *established};
}

std::optional<TcpConnectionCounters> readProcNetSnmp(const RootedFs &procfs, std::string &buffer)
{
    if (!readSmallFile(procfs.path("net/snmp"), buffer, file_limits::kSystem))
        return std::nullopt;
    return parseProcNetSnmp(buffer);
}

std::optional<TcpConnectionCounters> readProcNetSnmp(KeptFiles &files, std::string &buffer)
{
    if (!files.read("net/snmp", buffer, file_limits::kSystem))
        return std::nullopt;
    return parseProcNetSnmp(buffer);
}

} // namespace corvane::linux_sources
