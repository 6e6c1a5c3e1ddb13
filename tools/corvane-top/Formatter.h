#pragma once

#include "Options.h"
#include "Sampler.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::top {

// Appends one whole sample, "Processes:" line first, in the logging form of top.
void formatSample(const Sample &sample, const Options &options, std::string &out);

// A process or user name made safe for one column of one line: control characters and
// bytes that are not UTF-8 become "?", so a line never breaks and the output always
// decodes; an empty or blank name becomes "?". With glueNumbers, a later word that a
// reader could take for the %CPU or TIME figure (such as "3.9" or "1:30") is joined to the
// word before it by a no-break space instead of a space, and so is a word that would make
// such a figure with what is glued to it ("4" in "gcc 4 1.5").
void appendSafeName(std::string &out, std::string_view raw, bool glueNumbers);

// 892K, 12M, 1446M, 32G: whole numbers with a binary unit.
void appendSize(std::string &out, std::uint64_t bytes);
// MM:SS.hh below one hour, H:MM:SS from there on.
void appendCpuTime(std::string &out, std::uint64_t ticks, std::uint64_t ticksPerSecond);

} // namespace corvane::top
