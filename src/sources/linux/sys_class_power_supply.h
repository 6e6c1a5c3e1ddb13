#pragma once

#include "RootedFs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::linux_sources {

// One entry of /sys/class/power_supply. Drivers provide different subsets of the
// attributes, and some fail to read one while the hardware is busy: anything missing
// stays empty, never 0. So does a number no battery can report (a percentage outside
// 0..100, a negative charge or cycle count, a driver's ±2^63 for "unknown").
struct PowerSupply {
    std::string name;
    std::optional<std::string> type;       // "type": Mains, Battery, USB, UPS, Wireless
    std::optional<std::string> scope;      // "scope": System, or Device for a mouse's battery
    std::optional<bool> online;            // "online" (Mains, USB)
    std::optional<bool> present;           // "present" (Battery)
    std::optional<std::string> status;     // "status": Charging, Discharging, Not charging, Full, Unknown
    std::optional<std::int64_t> capacity;  // "capacity": percent
    std::optional<std::int64_t> chargeNow;  // "charge_now": µAh
    std::optional<std::int64_t> chargeFull; // "charge_full": µAh
    std::optional<std::int64_t> energyNow;  // "energy_now": µWh
    std::optional<std::int64_t> energyFull; // "energy_full": µWh
    std::optional<std::int64_t> cycleCount; // "cycle_count"
    std::optional<std::int64_t> voltageNow; // "voltage_now": µV
    std::optional<std::int64_t> currentNow; // "current_now": µA; the sign varies by driver
    std::optional<std::int64_t> powerNow;   // "power_now": µW, beside energy_* instead of current_now
};

// One decimal attribute, possibly negative ("-1250000\n").
std::optional<std::int64_t> parseSysfsSigned(std::string_view text);
// A text attribute without its newline; nothing when empty.
std::optional<std::string> parseSysfsText(std::string_view text);

// Every supply under <sysfs>/class/power_supply, sorted by name so that "the first
// battery" is the same on every call. Nothing when the folder cannot be listed.
std::optional<std::vector<PowerSupply>> readSysClassPowerSupply(const RootedFs &sysfs, std::string &buffer);

} // namespace corvane::linux_sources
