#include "sys_class_power_supply.h"

#include "text_fields.h"

namespace corvane::linux_sources {

namespace {

// What a battery can report, in the attributes' units (µA, µV, µAh, µWh, µW). Drivers give
// -2^63 or 2^63-1 for "unknown" and garbage when confused; outside these bounds a value is
// left out rather than published.
struct Plausible {
    std::int64_t min;
    std::int64_t max;
};
constexpr Plausible kPercent{0, 100};
constexpr Plausible kCycles{0, 1'000'000};
constexpr Plausible kStored{0, 10'000'000'000};          // charge or energy: 10 kAh, 10 kWh
constexpr Plausible kVoltage{0, 1'000'000'000};          // 1 kV
constexpr Plausible kCurrent{-1'000'000'000, 1'000'000'000}; // 1 kA either way
constexpr Plausible kPower{-10'000'000'000, 10'000'000'000}; // 10 kW either way

} // namespace

std::optional<std::int64_t> parseSysfsSigned(std::string_view text)
{
    return text_fields::trimmedNumber<std::int64_t>(text);
}

std::optional<std::string> parseSysfsText(std::string_view text)
{
    return text_fields::nonEmptyText(text);
}

std::optional<std::vector<PowerSupply>> readSysClassPowerSupply(const RootedFs &sysfs, std::string &buffer)
{
    const std::string base = sysfs.path("class/power_supply");
    std::vector<std::string> names;
    if (!listFolder(base, names, FolderEntries::FoldersAndLinks))
        return std::nullopt;

    std::vector<PowerSupply> supplies;
    supplies.reserve(names.size());
    std::string path;
    for (std::string &name : names) {
        PowerSupply s;
        s.name = std::move(name);
        auto read = [&](std::string_view attribute) {
            path.assign(base);
            path += '/';
            path += s.name;
            path += '/';
            path += attribute;
            return readSmallFile(path, buffer);
        };
        auto text = [&](std::string_view attribute) {
            return read(attribute) ? parseSysfsText(buffer) : std::nullopt;
        };
        auto number = [&](std::string_view attribute, Plausible range) -> std::optional<std::int64_t> {
            const auto value = read(attribute) ? parseSysfsSigned(buffer) : std::nullopt;
            if (!value || *value < range.min || *value > range.max)
                return std::nullopt;
            return value;
        };
        auto flag = [&](std::string_view attribute) -> std::optional<bool> {
            auto value = read(attribute) ? parseSysfsSigned(buffer) : std::nullopt;
            if (!value)
                return std::nullopt;
            return *value != 0;
        };

        s.type = text("type");
        if (!s.type)
            continue; // every supply has a type; without one this is not a supply
        s.scope = text("scope");
        s.online = flag("online");
        s.present = flag("present");
        s.status = text("status");
        s.capacity = number("capacity", kPercent);
        s.chargeNow = number("charge_now", kStored);
        s.chargeFull = number("charge_full", kStored);
        s.energyNow = number("energy_now", kStored);
        s.energyFull = number("energy_full", kStored);
        s.cycleCount = number("cycle_count", kCycles);
        s.voltageNow = number("voltage_now", kVoltage);
        s.currentNow = number("current_now", kCurrent);
        s.powerNow = number("power_now", kPower);
        supplies.push_back(std::move(s));
    }
    return supplies;
}

} // namespace corvane::linux_sources
