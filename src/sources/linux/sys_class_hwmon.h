#pragma once

#include "RootedFs.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// What the sensors can report: readings outside are dropped, as if unreadable.
inline constexpr long long kMinMilliCelsius = -60'000;
inline constexpr long long kMaxMilliCelsius = 250'000;
inline constexpr long long kMaxFanRpm = 100'000;

// One temperature input of a chip: tempN_input with its tempN_label.
struct HwmonTemperature {
    int index = 0;                  // N of tempN_*
    std::string label;              // empty when the driver gives none
    // Millidegrees Celsius; none when missing, unreadable or outside what a sensor reports.
    std::optional<long long> input;
};

// One fan of a chip: fanN_input and its limits, in revolutions per minute (0 to
// kMaxFanRpm; none otherwise).
struct HwmonFan {
    int index = 0; // N of fanN_*
    std::string label;
    std::optional<long long> input;
    std::optional<long long> min;
    std::optional<long long> max;
    std::optional<long long> target;
};

// A hardware-monitoring chip. Its identity is its name and device path: the hwmonN number
// of the class entry changes with the order in which drivers load.
struct HwmonChip {
    std::string name;       // the `name` file
    std::string devicePath; // real path of its device, relative to the sys root when inside it
    std::string classEntry; // hwmonN, for messages only
    std::vector<HwmonTemperature> temperatures; // by index
    std::vector<HwmonFan> fans;                 // by index
};

// An attribute file name split up: "temp3_input" gives {"temp", 3, "input"}.
struct HwmonAttributeName {
    std::string_view type;
    int index = 0;
    std::string_view item;
};

// Content of a value file ("52000\n"): an integer, blanks around it allowed; none when the
// text is empty or not a whole number.
std::optional<long long> parseHwmonValue(std::string_view text);
// Content of a text file (`name`, tempN_label) without surrounding blanks and line ends.
std::string parseHwmonText(std::string_view text);
std::optional<HwmonAttributeName> parseHwmonAttributeName(std::string_view fileName);

// The entries of class/hwmon, sorted. Returns 0, or the errno that kept the folder from
// being read; a missing folder is a kernel without chips, not an error.
int listSysClassHwmon(const RootedFs &sys, std::vector<std::string> &entries);
// One chip by its class entry; none when the entry cannot be opened.
std::optional<HwmonChip> readHwmonChip(const RootedFs &sys, const std::string &classEntry);
// Every readable chip, in identity order (name, then device path).
std::vector<HwmonChip> readSysClassHwmon(const RootedFs &sys);
std::vector<HwmonChip> readHwmonChips(const RootedFs &sys, const std::vector<std::string> &entries);

} // namespace corvane
