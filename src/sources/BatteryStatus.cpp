#include "BatteryStatus.h"

#include "SnapshotKeys.h"
#include "SourceKeys.h"
#include "sys_class_power_supply.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using corvane::linux_sources::PowerSupply;

enum BatteryFlags : int {
    ExternalPower = 1,
    Charging = 2,
    Installed = 4,
};

// A peripheral's battery (a mouse, a headset) reports scope Device; only the machine's own
// batteries count.
bool isSystemBattery(const PowerSupply &supply)
{
    return supply.type == "Battery" && supply.scope != "Device";
}

// Charge or energy now over full, in single precision; a pair must come from the same
// unit. Nothing when the full capacity is 0, which leaves the share undefined. A charge
// counted past the full charge the battery last learned is a full battery: 100.
std::optional<float> remainPercent(const PowerSupply &battery)
{
    auto share = [](std::int64_t now, std::int64_t full) -> std::optional<float> {
        if (full <= 0)
            return std::nullopt;
        return std::min(static_cast<float>(now) / static_cast<float>(full) * 100.0f, 100.0f);
    };
    if (battery.chargeNow && battery.chargeFull)
        return share(*battery.chargeNow, *battery.chargeFull);
    if (battery.energyNow && battery.energyFull)
        return share(*battery.energyNow, *battery.energyFull);
    if (battery.capacity)
        return static_cast<float>(*battery.capacity);
    return std::nullopt;
}

// Current in mA. Drivers disagree on the sign of current_now, so the sign follows the
// status. Batteries that report energy give power_now instead: I = P / U.
std::optional<qint64> amperage(const PowerSupply &battery)
{
    std::optional<qint64> milliamps;
    if (battery.currentNow) {
        const qint64 ma = *battery.currentNow / 1000; // divide first: no overflow at the extremes
        milliamps = ma < 0 ? -ma : ma;
    } else if (battery.powerNow && battery.voltageNow && *battery.voltageNow > 0) {
        const double amps = std::abs(static_cast<double>(*battery.powerNow))
            / static_cast<double>(*battery.voltageNow);
        milliamps = static_cast<qint64>(amps * 1000.0);
    }
    if (milliamps && battery.status == "Discharging")
        *milliamps = -*milliamps;
    return milliamps;
}

} // namespace

QVariantMap batteryStatus(const corvane::RootedFs &sysfs)
{
    QVariantMap result;
    std::string buffer;
    auto supplies = corvane::linux_sources::readSysClassPowerSupply(sysfs, buffer);
    if (!supplies)
        return result;

    const PowerSupply *battery = nullptr;
    bool mainsOnline = false;
    for (const PowerSupply &supply : *supplies) {
        if (!battery && isSystemBattery(supply))
            battery = &supply;
        if (supply.type == "Mains" && supply.online.value_or(false))
            mainsOnline = true;
    }
    if (!battery)
        return result;

    int flags = 0;
    if (mainsOnline)
        flags |= ExternalPower;
    if (battery->status == "Charging")
        flags |= Charging;
    // A driver without a "present" file has its battery in place.
    if (battery->present.value_or(true))
        flags |= Installed;

    result.insert(SourceKeys::BatteryEnabled, (flags & Installed) != 0);
    result.insert(SourceKeys::IsConnected, (flags & ExternalPower) != 0);
    result.insert(SourceKeys::FullyCharged, (flags & (ExternalPower | Charging)) == ExternalPower);
    if (auto percent = remainPercent(*battery))
        result.insert(SnapshotKeys::BatteryRemainPercent, *percent);
    if (battery->cycleCount)
        result.insert(SourceKeys::BatteryCycleCount, static_cast<qint64>(*battery->cycleCount));
    if (battery->voltageNow)
        result.insert(SourceKeys::BatteryVoltage, static_cast<qint64>(*battery->voltageNow / 1000));
    if (auto current = amperage(*battery))
        result.insert(SourceKeys::BatteryAmperage, *current);
    return result;
}
