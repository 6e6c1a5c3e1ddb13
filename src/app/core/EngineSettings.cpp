#include "EngineSettings.h"

#include "TopMonitor.h"
#include "UserDefaults.h"

#include <cstdio>

namespace EngineSettings {

namespace {

constexpr int DefaultListMax = 10;
constexpr int DefaultRefreshSec = 3;
constexpr int DefaultNetworkMax = 5;

// A stored number outside [min, max] is a bad setting: it falls back to the default.
qint64 boundedInteger(const UserDefaults &defaults, const QString &key, qint64 min, qint64 max, qint64 fallback)
{
    const qint64 value = defaults.integerForKey(key);
    if (value >= min && value <= max)
        return value;
    std::fprintf(stderr, "corvane: setting %s=%lld is out of range (%lld to %lld); using %lld\n", qPrintable(key),
                 static_cast<long long>(value), static_cast<long long>(min), static_cast<long long>(max),
                 static_cast<long long>(fallback));
    return fallback;
}

} // namespace

void registerDefaults(UserDefaults &defaults)
{
    defaults.registerDefaults({
        {QStringLiteral("listMax"), DefaultListMax},
        {QStringLiteral("refreshSec"), DefaultRefreshSec},
        {QStringLiteral("networkMax"), DefaultNetworkMax},
        {QStringLiteral("showIcon"), false},
    });
}

void apply(UserDefaults &defaults, TopMonitor &monitor)
{
    // A running sampler is restarted by each setting that changes its arguments; before it
    // runs they are only stored. So they all come first, and switching process usage on,
    // which starts the sampler, comes last: one launch, with the stored settings.
    // Stored as true/false or as a number taken as a boolean.
    monitor.setCheckMemory(defaults.boolForKey(QStringLiteral("checkMemory")));
    monitor.setSortByMemory(defaults.boolForKey(QStringLiteral("sortByMemory")));
    monitor.setListMax(static_cast<int>(boundedInteger(defaults, QStringLiteral("listMax"), 0, 1000, DefaultListMax)));
    monitor.setRefreshSec(static_cast<int>(boundedInteger(defaults, QStringLiteral("refreshSec"), 1, 60, DefaultRefreshSec)));
    monitor.setFahrenheit(defaults.boolForKey(QStringLiteral("fahrenheit")));
    for (const char *flag : {"monitorCPU", "monitorNetwork", "monitorBattery", "monitorTemperature", "monitorFanMove",
                             "monitorProcessUsage"})
        monitor.setProperty(flag, true);
}

long long networkMax(const UserDefaults &defaults)
{
    return boundedInteger(defaults, QStringLiteral("networkMax"), 0, 1000, DefaultNetworkMax);
}

} // namespace EngineSettings
