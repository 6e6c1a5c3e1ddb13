#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace corvane::tools {

// The samplers' command-line syntax: -h and --help; flags ("-u"); options with a value,
// which is the next word ("-l 5"), or joined to the option where that is allowed ("-l5"),
// or after '=' for a long option ("--procfs=DIR").
struct OptionSyntax {
    std::span<const std::string_view> flags;
    std::span<const std::string_view> valued;
    // The valued short options a value may be joined to.
    std::span<const std::string_view> joinable;
};

struct CommandLineScan {
    bool help = false;
    std::string error; // not empty: the message for a bad command line
};

// Hands each option to take in order, with its value (empty for a flag); take returns the
// message for a bad value, or nothing. Stops at -h or --help, and at the first error.
CommandLineScan scanCommandLine(int argc, const char *const *argv, const OptionSyntax &syntax,
                                const std::function<std::string(std::string_view name, std::string_view value)> &take);

// A whole decimal number within [min, max]; anything else (sign, blank, fraction) fails.
bool parseWholeNumber(std::string_view text, std::uint64_t min, std::uint64_t max, std::uint64_t &out);

} // namespace corvane::tools
