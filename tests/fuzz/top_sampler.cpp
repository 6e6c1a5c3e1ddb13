// corvane-top's own parsers: a PID/stat line, a PID/status file, /proc/stat, meminfo,
// loadavg and uptime, each given the whole input; its command line, one argument per input
// line; and the name cleaning of its output.
//
// Checked beyond "no crash": figures that point into the input stay inside it; a cleaned
// name is never empty, is UTF-8, holds no control character or line separator, and holds
// no blank at its ends (none at all in the user column); accepted options are in range.

#include "FuzzSupport.h"

#include "Formatter.h"
#include "Options.h"
#include "ProcStat.h"
#include "ProcStatus.h"
#include "SystemStats.h"

using namespace corvane::fuzz;
namespace top = corvane::top;

namespace {

bool inside(std::string_view part, std::string_view whole)
{
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// Strict UTF-8 with no C0 or C1 control, DEL, or U+2028/U+2029; written apart from the
// formatter's own decoder so the two check each other.
bool isCleanText(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F)
                return false;
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, cp = lead & 0x1F, min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, cp = lead & 0x0F, min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, cp = lead & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0x80 && cp <= 0x9F)
            || cp == 0x2028 || cp == 0x2029)
            return false;
        i += length;
    }
    return true;
}

void checkCleanName(std::string_view raw, bool glueNumbers)
{
    std::string out = "x"; // appended to whatever the line holds already
    top::appendSafeName(out, raw, glueNumbers);
    const std::string_view name = std::string_view(out).substr(1);
    FUZZ_CHECK(!name.empty(), "a name printed as nothing");
    FUZZ_CHECK(isCleanText(name), "name printed with a control or undecodable byte: '%s'", out.c_str() + 1);
    FUZZ_CHECK(name.front() != ' ' && name.back() != ' ', "name printed with a blank at an end: '%s'", out.c_str() + 1);
    if (!glueNumbers)
        FUZZ_CHECK(name.find(' ') == std::string_view::npos, "user name printed with a blank: '%s'", out.c_str() + 1);
}

void checkOptions(std::string_view text)
{
    const LineCommandLine line("corvane-top", text, 24);
    const top::ParsedOptions parsed = top::parseOptions(line.argc(), line.argv());
    if (!parsed.error.empty() || parsed.help)
        return;
    const top::Options &o = parsed.options;
    FUZZ_CHECK(o.intervalSeconds >= 1 && o.intervalSeconds <= 86400, "interval %u accepted", o.intervalSeconds);
    FUZZ_CHECK(!o.columns.empty(), "a column list without columns accepted");
    FUZZ_CHECK(o.rows >= -1, "row count %lld accepted", static_cast<long long>(o.rows));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    if (const auto stat = top::parseProcStat(text)) {
        FUZZ_CHECK(stat->pid >= 0 && stat->pid <= INT32_MAX, "PID %lld", static_cast<long long>(stat->pid));
        FUZZ_CHECK(inside(stat->comm, text), "comm points outside the line");
        checkCleanName(stat->comm, true);
    }
    std::string_view number = text;
    if (top::takeUnsigned(number))
        FUZZ_CHECK(number.size() < text.size(), "a number was taken without moving past it");

    top::parseProcStatus(text);
    top::parseCpuTicks(text);
    top::parseMemInfo(text);
    if (const auto load = top::parseLoadAvg(text))
        FUZZ_CHECK(inside(load->one, text) && inside(load->five, text) && inside(load->fifteen, text),
                   "load figures point outside the file");
    if (const auto uptime = top::parseUptime(text))
        FUZZ_CHECK(*uptime >= 0, "uptime %f", *uptime);

    checkCleanName(text, true);
    checkCleanName(text, false);
    checkOptions(text);
    return 0;
}
