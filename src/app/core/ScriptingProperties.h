#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>
#include <span>

// The scripting interface's names, shared by the tray application, which serves them on the
// session bus, and by the command-line client (corvane --get, --set, ...).
namespace ScriptingProperties {

inline constexpr char ServiceName[] = "org.corvane.Corvane";
inline constexpr char ObjectPath[] = "/org/corvane/Corvane";
inline constexpr char InterfaceName[] = "org.corvane.Corvane";

enum class Property {
    TitleTypeToDisplay,
    ListMax,
    RefreshSec,
    InformationDictionary,
    CPUTotalUsage,
    NetworkIn,
    NetworkOut,
    Processes,
    BatteryRemain,
    Temperatures,
    FanMoves,
};

struct Description {
    Property property;
    const char *name;      // the D-Bus name
    const char *signature; // its D-Bus type
    bool writable;
};

// Every property, in the order the interface lists them.
std::span<const Description> all();
const Description &describe(Property property);
// The property of that name; the command line also takes it in any case ("listMax").
std::optional<Property> named(QStringView name, Qt::CaseSensitivity cs = Qt::CaseSensitive);

// The writable properties' ranges: what the engine and the saved settings hold.
inline constexpr int MinListMax = 0;
inline constexpr int MaxListMax = 1000;
inline constexpr int MinRefreshSec = 1;
inline constexpr int MaxRefreshSec = 60;

// The title type a script's value names: 1 to 11 themselves, or the four-character codes
// "kTy1".."kTy9", "kT10", "kT11" read as 32-bit integers with the first character as the
// most significant byte. Nothing for any other value.
std::optional<int> titleTypeForCode(qint64 value);
// A four-character code as that integer ("kT10" -> 0x6b543130); nothing for other text.
std::optional<qint32> fourCharacterCode(QStringView text);

} // namespace ScriptingProperties
