#pragma once

#include <cstdint>
#include <string>

namespace corvane::nettop {

struct Options {
    std::uint64_t samples = 1; // -L; 0 runs until stopped
    std::uint64_t intervalSec = 1; // -s: seconds between listings
    std::string procfs;        // --procfs; empty: CORVANE_PROCFS or /proc
};

struct ParsedOptions {
    Options options;
    bool help = false;
    std::string error; // not empty: a bad command line
};

ParsedOptions parseOptions(int argc, const char *const *argv);

extern const char *const kUsage;

} // namespace corvane::nettop
