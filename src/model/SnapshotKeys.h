#pragma once

#include <QLatin1StringView>

// Keys of the statistics snapshot and its nested records, spelled exactly as every reader
// (title, menu, scripts, graph windows) looks them up, misspellings included.
namespace SnapshotKeys {

// Hardware sections
inline constexpr QLatin1StringView BatteryStats{"BatteryStats"};
inline constexpr QLatin1StringView CPUTemparatures{"CPUTemparatures"};
inline constexpr QLatin1StringView CPUTemparaturesMinutesStats{"CPUTemparaturesMinutesStats"};
inline constexpr QLatin1StringView FanMove{"FanMove"};
inline constexpr QLatin1StringView FanMoveMinutesStats{"FanMoveMinutesStats"};
inline constexpr QLatin1StringView CPUUsage{"CPUUsage"};
inline constexpr QLatin1StringView CPUUsageCoreAverage{"CPUUsageCoreAverage"};
inline constexpr QLatin1StringView CPUUsageMinuteStats{"CPUUsageMinuteStats"};
inline constexpr QLatin1StringView NetStatistics{"NetStatistics"};
inline constexpr QLatin1StringView NetworkInMinuteStats{"NetworkInMinuteStats"};
inline constexpr QLatin1StringView NetworkOutMinuteStats{"NetworkOutMinuteStats"};
inline constexpr QLatin1StringView DiskStatistics{"DiskStatistics"};
inline constexpr QLatin1StringView diskReadBytesPerSec{"diskReadBytesPerSec"};
inline constexpr QLatin1StringView diskWriteBytesPerSec{"diskWriteBytesPerSec"};

// Parsed from the sampler's text
inline constexpr QLatin1StringView topResult{"topResult"};
inline constexpr QLatin1StringView MemoryStats{"MemoryStats"};
inline constexpr QLatin1StringView CPUUserUsage{"CPUUserUsage"};
inline constexpr QLatin1StringView CPUSysUsage{"CPUSysUsage"};
inline constexpr QLatin1StringView CPUIdle{"CPUIdle"};
inline constexpr QLatin1StringView CPUTotalUsage{"CPUTotalUsage"};
inline constexpr QLatin1StringView ProcessList{"ProcessList"};
// True in a snapshot made while the process sampler delivers nothing (it has not written
// yet, hangs or is being restarted): the hardware sections are current, the process list
// is empty and the keys read from the sampler's text are absent. Absent otherwise.
inline constexpr QLatin1StringView ProcessListStale{"ProcessListStale"};
inline constexpr QLatin1StringView EnergyUsageDict{"EnergyUsageDict"};
inline constexpr QLatin1StringView EnergyConsumption{"EnergyConsumption"};
inline constexpr QLatin1StringView EnergyConsumptionMinuteStats{"EnergyConsumptionMinuteStats"};

// Process row
inline constexpr QLatin1StringView PID{"PID"};
inline constexpr QLatin1StringView ProcessName{"ProcessName"};
inline constexpr QLatin1StringView CPUTime{"CPUTime"};
inline constexpr QLatin1StringView Thread{"Thread"};
inline constexpr QLatin1StringView User{"User"};
inline constexpr QLatin1StringView MachMessageSent{"MachMessageSent"};
inline constexpr QLatin1StringView MachMessageRecieve{"MachMessageRecieve"};
inline constexpr QLatin1StringView UNIXSystemCall{"UNIXSystemCall"};
inline constexpr QLatin1StringView MachSystemCall{"MachSystemCall"};
inline constexpr QLatin1StringView EnergyUsage{"EnergyUsage"};
inline constexpr QLatin1StringView PageIns{"PageIns"};
inline constexpr QLatin1StringView RealMemorySize{"RealMemorySize"};

// Core entry
inline constexpr QLatin1StringView user{"user"};
inline constexpr QLatin1StringView nice{"nice"};
inline constexpr QLatin1StringView idle{"idle"};
inline constexpr QLatin1StringView kernel{"kernel"};
inline constexpr QLatin1StringView totalUsage{"totalUsage"};

// Network dictionary
inline constexpr QLatin1StringView InPackets{"InPackets"};
inline constexpr QLatin1StringView InErrors{"InErrors"};
inline constexpr QLatin1StringView InBytes{"InBytes"};
inline constexpr QLatin1StringView OutPackets{"OutPackets"};
inline constexpr QLatin1StringView OutErrors{"OutErrors"};
inline constexpr QLatin1StringView OutBytes{"OutBytes"};
inline constexpr QLatin1StringView OutCollisions{"OutCollisions"};

// Fan dictionary
inline constexpr QLatin1StringView DataArray{"DataArray"};
inline constexpr QLatin1StringView AverageSpeed{"AverageSpeed"};
inline constexpr QLatin1StringView ActualSpeed{"ActualSpeed"};

// Battery dictionary
inline constexpr QLatin1StringView BatteryRemainPercent{"BatteryRemainPercent"};

// One-minute statistics record
inline constexpr QLatin1StringView CurrentValue{"CurrentValue"};
inline constexpr QLatin1StringView LastValue{"LastValue"};
inline constexpr QLatin1StringView MaxValue{"MaxValue"};
inline constexpr QLatin1StringView MinValue{"MinValue"};
inline constexpr QLatin1StringView AverageValue{"AverageValue"};
inline constexpr QLatin1StringView PreAverage{"PreAverage"};

// Application usage record
inline constexpr QLatin1StringView usageCache{"usageCache"};
inline constexpr QLatin1StringView usageInfo{"usageInfo"};

} // namespace SnapshotKeys
