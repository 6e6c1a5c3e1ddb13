#pragma once

#include <QLatin1StringView>

// Keys of the disk and battery dictionaries that only their sources and the menu read,
// spelled exactly as the readers look them up.
namespace SourceKeys {

// Disk entry
inline constexpr QLatin1StringView IODiskReadBytes{"IODiskReadBytes"};
inline constexpr QLatin1StringView IODiskWrittenBytes{"IODiskWrittenBytes"};
inline constexpr QLatin1StringView IODiskReadBytesPerSec{"IODiskReadBytesPerSec"};
inline constexpr QLatin1StringView IODiskWrittenBytesPerSec{"IODiskWrittenBytesPerSec"};
inline constexpr QLatin1StringView IODiskReadError{"IODiskReadError"};
inline constexpr QLatin1StringView IODiskWrittenError{"IODiskWrittenError"};
inline constexpr QLatin1StringView IODiskReadLatent{"IODiskReadLatent"};
inline constexpr QLatin1StringView IODiskWrittenLatent{"IODiskWrittenLatent"};
inline constexpr QLatin1StringView IODiskReadNumber{"IODiskReadNumber"};
inline constexpr QLatin1StringView IODiskWrittenNumber{"IODiskWrittenNumber"};
inline constexpr QLatin1StringView IODiskReadRetries{"IODiskReadRetries"};
inline constexpr QLatin1StringView IODiskWrittenRetries{"IODiskWrittenRetries"};
inline constexpr QLatin1StringView IODiskReadTime{"IODiskReadTime"};
inline constexpr QLatin1StringView IODiskWrittenTime{"IODiskWrittenTime"};
inline constexpr QLatin1StringView IODiskType{"IODiskType"};

// Values of "IODiskType"
inline constexpr QLatin1StringView DiskTypeRotational{"Rotational"};
inline constexpr QLatin1StringView DiskTypeSolidState{"Solid State"};

// Battery dictionary ("BatteryRemainPercent" is in SnapshotKeys)
inline constexpr QLatin1StringView BatteryEnabled{"BatteryEnabled"};
inline constexpr QLatin1StringView IsConnected{"IsConnected"};
inline constexpr QLatin1StringView FullyCharged{"FullyCharged"};
inline constexpr QLatin1StringView BatteryCycleCount{"BatteryCycleCount"};
inline constexpr QLatin1StringView BatteryVoltage{"BatteryVoltage"};
inline constexpr QLatin1StringView BatteryAmperage{"BatteryAmperage"};

} // namespace SourceKeys
