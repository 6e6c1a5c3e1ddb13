#pragma once

#include "RootedFs.h"

#include <QVariantMap>

// The first system battery under <sysfs>/class/power_supply: "BatteryEnabled",
// "IsConnected", "FullyCharged" (bool), "BatteryRemainPercent" (float), and
// "BatteryCycleCount", "BatteryVoltage" (mV), "BatteryAmperage" (mA, negative while
// discharging) as qint64 when the battery reports them. Empty when there is no battery.
QVariantMap batteryStatus(const corvane::RootedFs &sysfs);
