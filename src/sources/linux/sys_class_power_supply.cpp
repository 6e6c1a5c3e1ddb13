#include "sys_class_power_supply.h"

#include "text_fields.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>

namespace corvane::linux_sources {

namespace {

using text_fields::trimmed;

} // namespace

std::optional<std::int64_t> parseSysfsSigned(std::string_view text)
{
    return text_fields::wholeNumber<std::int64_t>(trimmed(text));
}

std::optional<std::string> parseSysfsText(std::string_view text)
{
    text = trimmed(text);
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

std::optional<std::vector<PowerSupply>> readSysClassPowerSupply(const RootedFs &sysfs, std::string &buffer)
{
    const std::string base = sysfs.path("class/power_supply");
    DIR *dir = ::opendir(base.c_str());
    if (!dir)
        return std::nullopt;
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (entry->d_type != DT_LNK && entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
            continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());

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
        auto number = [&](std::string_view attribute) {
            return read(attribute) ? parseSysfsSigned(buffer) : std::nullopt;
        };
        auto flag = [&](std::string_view attribute) -> std::optional<bool> {
            auto value = number(attribute);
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
        s.capacity = number("capacity");
        s.chargeNow = number("charge_now");
        s.chargeFull = number("charge_full");
        s.energyNow = number("energy_now");
        s.energyFull = number("energy_full");
        s.cycleCount = number("cycle_count");
        s.voltageNow = number("voltage_now");
        s.currentNow = number("current_now");
        s.powerNow = number("power_now");
        supplies.push_back(std::move(s));
    }
    return supplies;
}

} // namespace corvane::linux_sources
