/*
 * Splits a command line into options and hands them one by one to the caller's take function,
 * which judges the values. A word is tried as a flag, then as an option whose value is the next
 * word, then as an option with its value joined on. The scan ends early at a help request or at
 * the first error, so options already taken stay taken.
 */
#include "CommandLine.h"

#include <algorithm>
#include <charconv>

namespace corvane::tools {

namespace {

bool listed(std::span<const std::string_view> names, std::string_view arg)
{
    return std::find(names.begin(), names.end(), arg) != names.end();
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    // A text shorter than the prefix compares unequal, as substr stops at its end.
    return text.substr(0, prefix.size()) == prefix;
}

// The option a word names with its value joined to it: "-l5", "--procfs=DIR". A word that
// begins with a longer option's name ("-statsx") is that option misspelt, not "-s tatsx".
bool joinedOption(std::string_view arg, const OptionSyntax &syntax, std::string_view &name, std::string_view &value)
{
    for (std::string_view option : syntax.valued) {
        // The size is tested first so that the index of '=' lies within the word. "--procfs="
        // passes with an empty value, which is left for take to judge.
        if (startsWith(option, "--") && arg.size() > option.size() && startsWith(arg, option)
            && arg[option.size()] == '=') {
            name = option;
            value = arg.substr(option.size() + 1);
            return true;
        }
    }
    for (std::string_view option : syntax.joinable) {
        if (arg.size() <= option.size() || !startsWith(arg, option))
            continue;
        const auto longer = [&](std::string_view other) { return other.size() > option.size() && startsWith(arg, other); };
        // Gives up on the word altogether instead of trying further joinable options, so the scan
        // reports it as unknown.
        if (std::any_of(syntax.valued.begin(), syntax.valued.end(), longer)
            || std::any_of(syntax.flags.begin(), syntax.flags.end(), longer))
            return false;
        name = option;
        value = arg.substr(option.size());
        return true;
    }
    return false;
}

} // namespace

CommandLineScan scanCommandLine(int argc, const char *const *argv, const OptionSyntax &syntax,
                                const std::function<std::string(std::string_view name, std::string_view value)> &take)
{
    CommandLineScan scan;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            scan.help = true;
            return scan;
        }
        std::string_view name;
        std::string_view value;
        if (listed(syntax.flags, arg)) {
            name = arg;
        } else if (listed(syntax.valued, arg)) {
            name = arg;
            if (i + 1 >= argc) {
                scan.error = "option '" + std::string(name) + "' needs a value";
                return scan;
            }
            // The next word is the value whatever it looks like: in "-l -h" the "-h" goes to take
            // and does not ask for help.
            value = argv[++i];
        } else if (!joinedOption(arg, syntax, name, value)) {
            scan.error = "unknown option '" + std::string(arg) + "'";
            return scan;
        }
        scan.error = take(name, value);
        if (!scan.error.empty())
            return scan;
    }
    return scan;
}

bool parseWholeNumber(std::string_view text, std::uint64_t min, std::uint64_t max, std::uint64_t &out)
{
    // front() needs a text that is not empty.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12x" fails because parsing stops before its end, and a number too large for 64 bits fails
    // through ec. In both cases out keeps its old value.
    if (ec != std::errc() || ptr != text.data() + text.size() || value < min || value > max)
        return false;
    out = value;
    return true;
}

} // namespace corvane::tools
