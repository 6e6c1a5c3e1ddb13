/*
 * Looks up properties by enum value or name and decodes title types; all(), describe() and named()
 * share one constant table.
 */
#include "ScriptingProperties.h"

#include <array>

namespace ScriptingProperties {

namespace {

using P = Property;

// Rows must keep the enum's order, as describe() uses the value as an index: ListMax is 1, so it
// is the second row.
constexpr std::array<Description, 11> Properties = {{
    {P::TitleTypeToDisplay, "TitleTypeToDisplay", "i", true},
    {P::ListMax, "ListMax", "i", true},
    {P::RefreshSec, "RefreshSec", "i", true},
    {P::InformationDictionary, "InformationDictionary", "a{sv}", false},
    {P::CPUTotalUsage, "CPUTotalUsage", "d", false},
    {P::NetworkIn, "NetworkIn", "d", false},
    {P::NetworkOut, "NetworkOut", "d", false},
    {P::Processes, "Processes", "aa{sv}", false},
    {P::BatteryRemain, "BatteryRemain", "d", false},
    {P::Temperatures, "Temperatures", "a{sv}", false},
    {P::FanMoves, "FanMoves", "ad", false},
}};

constexpr int TitleTypeCount = 11;

} // namespace

std::span<const Description> all()
{
    return Properties;
}

const Description &describe(Property property)
{
    return Properties[static_cast<size_t>(property)];
}

std::optional<Property> named(QStringView name, Qt::CaseSensitivity cs)
{
    for (const Description &d : Properties) {
        if (name.compare(QLatin1StringView(d.name), cs) == 0)
            return d.property;
    }
    return std::nullopt;
}

std::optional<qint32> fourCharacterCode(QStringView text)
{
    if (text.size() != 4)
        return std::nullopt;
    quint32 code = 0;
    for (const QChar c : text) {
        // Printable ASCII only: each character is one byte of the code.
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return std::nullopt;
        // "kT10" grows as 0x6b, 0x6b54, 0x6b5431, 0x6b543130. No byte exceeds 0x7e, so the signed
        // result is never negative.
        code = (code << 8) | c.unicode();
    }
    return static_cast<qint32>(code);
}

std::optional<int> titleTypeForCode(qint64 value)
{
    // Plain numbers and codes cannot collide: the smallest code, four spaces, is 0x20202020.
    if (value >= 1 && value <= TitleTypeCount)
        return static_cast<int>(value);
    for (int type = 1; type <= TitleTypeCount; ++type) {
        // One-digit types take the extra "y" to fill four characters: 9 is "kTy9", 10 is "kT10".
        const QString code = type < 10 ? QStringLiteral("kTy%1").arg(type) : QStringLiteral("kT%1").arg(type);
        if (fourCharacterCode(code) == value)
            return type;
    }
    return std::nullopt;
}

} // namespace ScriptingProperties
