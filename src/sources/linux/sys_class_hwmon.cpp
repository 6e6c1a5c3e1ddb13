#include "sys_class_hwmon.h"

#include "text_fields.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <map>
#include <tuple>

namespace corvane {

namespace {

using text_fields::trimmed;

// A value within [min, max]; outside, it is a driver's error code or garbage (a reading
// of 9.2e15 m°C is no temperature) and is left out.
std::optional<long long> readValue(const std::string &path, long long min, long long max)
{
    std::string content;
    if (!readSmallFile(path, content))
        return std::nullopt;
    const auto value = parseHwmonValue(content);
    if (!value || *value < min || *value > max)
        return std::nullopt;
    return value;
}

std::string readText(const std::string &path)
{
    std::string content;
    if (!readSmallFile(path, content))
        return {};
    return parseHwmonText(content);
}

bool readable(const std::string &path)
{
    std::string content;
    return readSmallFile(path, content);
}

// File names in a folder (following a symlinked folder), sorted, or nothing when it cannot
// be read.
std::optional<std::vector<std::string>> folderEntries(const std::string &path, int *error = nullptr)
{
    std::vector<std::string> names;
    if (!listFolder(path, names)) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    std::erase_if(names, [](const std::string &name) { return name.front() == '.'; });
    return names;
}

// The real path of path, relative to the sys root when it lies inside it, so the identity
// does not depend on where the tree is mounted.
std::string realPathUnderRoot(const RootedFs &sys, const std::string &path)
{
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec)
        return {};
    const std::filesystem::path root = std::filesystem::canonical(sys.root(), ec);
    if (!ec) {
        const std::filesystem::path relative = real.lexically_relative(root);
        if (!relative.empty() && *relative.begin() != "..")
            return relative.generic_string();
    }
    return real.generic_string();
}

// Chips without a `device` link (virtual ones) are named by the folder that holds their
// hwmonN, which does not carry the unstable number.
std::string devicePathOf(const RootedFs &sys, const std::string &chipDir)
{
    const std::string device = realPathUnderRoot(sys, chipDir + "/device");
    if (!device.empty())
        return device;
    std::string own = realPathUnderRoot(sys, chipDir);
    const size_t slash = own.rfind('/');
    if (slash == std::string::npos)
        return {};
    own.resize(slash);
    if (own.size() >= 6 && own.compare(own.size() - 6, 6, "/hwmon") == 0)
        own.resize(own.size() - 6);
    return own;
}

} // namespace

std::optional<long long> parseHwmonValue(std::string_view text)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    return text_fields::wholeNumber<long long>(text);
}

std::string parseHwmonText(std::string_view text)
{
    return std::string(trimmed(text));
}

std::optional<HwmonAttributeName> parseHwmonAttributeName(std::string_view fileName)
{
    size_t digits = 0;
    while (digits < fileName.size() && (fileName[digits] < '0' || fileName[digits] > '9'))
        ++digits;
    if (digits == 0 || digits == fileName.size())
        return std::nullopt;
    const size_t underscore = fileName.find('_', digits);
    if (underscore == std::string_view::npos || underscore + 1 == fileName.size())
        return std::nullopt;
    HwmonAttributeName name;
    name.type = fileName.substr(0, digits);
    const auto [end, ec] = std::from_chars(fileName.data() + digits, fileName.data() + underscore, name.index);
    if (ec != std::errc() || end != fileName.data() + underscore || name.index < 0)
        return std::nullopt;
    name.item = fileName.substr(underscore + 1);
    return name;
}

int listSysClassHwmon(const RootedFs &sys, std::vector<std::string> &entries)
{
    entries.clear();
    int error = 0;
    auto names = folderEntries(sys.path("class/hwmon"), &error);
    if (!names)
        return error == ENOENT ? 0 : error;
    entries = std::move(*names);
    return 0;
}

std::optional<HwmonChip> readHwmonChip(const RootedFs &sys, const std::string &classEntry)
{
    const std::string chipDir = sys.path("class/hwmon/" + classEntry);
    // Old drivers keep their attributes beside the device instead of in hwmonN.
    std::string attributeDir = chipDir;
    if (!readable(chipDir + "/name") && readable(chipDir + "/device/name"))
        attributeDir = chipDir + "/device";
    const auto files = folderEntries(attributeDir);
    if (!files)
        return std::nullopt;

    HwmonChip chip;
    chip.classEntry = classEntry;
    chip.name = readText(attributeDir + "/name");
    chip.devicePath = devicePathOf(sys, chipDir);

    std::map<int, HwmonTemperature> temperatures;
    std::map<int, HwmonFan> fans;
    for (const std::string &file : *files) {
        const auto attribute = parseHwmonAttributeName(file);
        if (!attribute)
            continue;
        const std::string path = attributeDir + "/" + file;
        if (attribute->type == "temp") {
            HwmonTemperature &t = temperatures[attribute->index];
            t.index = attribute->index;
            if (attribute->item == "input")
                t.input = readValue(path, kMinMilliCelsius, kMaxMilliCelsius);
            else if (attribute->item == "label")
                t.label = readText(path);
        } else if (attribute->type == "fan") {
            HwmonFan &f = fans[attribute->index];
            f.index = attribute->index;
            if (attribute->item == "input")
                f.input = readValue(path, 0, kMaxFanRpm);
            else if (attribute->item == "min")
                f.min = readValue(path, 0, kMaxFanRpm);
            else if (attribute->item == "max")
                f.max = readValue(path, 0, kMaxFanRpm);
            else if (attribute->item == "target")
                f.target = readValue(path, 0, kMaxFanRpm);
            else if (attribute->item == "label")
                f.label = readText(path);
        }
    }
    // Only numbered inputs count: a lone label or limit without an input file is no sensor.
    // An input that exists but cannot be read stays, without a value.
    const auto hasFile = [&](const std::string &name) {
        return std::binary_search(files->begin(), files->end(), name);
    };
    for (auto &[index, t] : temperatures)
        if (hasFile("temp" + std::to_string(index) + "_input"))
            chip.temperatures.push_back(std::move(t));
    for (auto &[index, f] : fans)
        if (hasFile("fan" + std::to_string(index) + "_input"))
            chip.fans.push_back(std::move(f));
    return chip;
}

std::vector<HwmonChip> readHwmonChips(const RootedFs &sys, const std::vector<std::string> &entries)
{
    std::vector<HwmonChip> chips;
    for (const std::string &entry : entries)
        if (auto chip = readHwmonChip(sys, entry))
            chips.push_back(std::move(*chip));
    std::stable_sort(chips.begin(), chips.end(), [](const HwmonChip &a, const HwmonChip &b) {
        return std::tie(a.name, a.devicePath) < std::tie(b.name, b.devicePath);
    });
    return chips;
}

std::vector<HwmonChip> readSysClassHwmon(const RootedFs &sys)
{
    std::vector<std::string> entries;
    if (listSysClassHwmon(sys, entries) != 0)
        return {};
    return readHwmonChips(sys, entries);
}

} // namespace corvane
