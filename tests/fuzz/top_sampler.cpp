// corvane-top's own text handling: its command line, one argument per input line, and the
// name cleaning of its output, given the whole input as a raw comm (the kernel files it
// reads are the kernel-files target's).
//
// Checked beyond "no crash": a cleaned name is never empty, is UTF-8, holds no control
// character or line separator, and holds no blank at its ends (none at all in the user
// column); accepted options are in range.

#include "FuzzSupport.h"

#include "Formatter.h"
#include "Options.h"

using namespace corvane::fuzz;
namespace top = corvane::top;

namespace {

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

    checkCleanName(text, true);
    checkCleanName(text, false);
    checkOptions(text);
    return 0;
}
