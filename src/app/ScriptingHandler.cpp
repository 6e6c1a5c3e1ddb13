/*
 * Serves the scripting interface inside the running application, passing reads, writes and
 * commands to the Controller and its TopMonitor. Readings are fetched anew on each call and pass
 * through number() or busValue(), which turn the engine's loosely typed variants into types D-Bus
 * can carry. Writes and graph commands return an error text, empty on success. The three settings
 * are also kept as a copy in m_settings, against which noteSettings() compares after a change
 * signal so that settingsChanged names only what differs.
 */
#include "ScriptingHandler.h"

#include "Controller.h"
#include "TopMonitor.h"

#include <QMetaObject>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>

#include <cmath>
#include <limits>

namespace {

// Marks a missing reading in results typed as double, since D-Bus has no null value.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using ScriptingProperties::Property;

// Settings maps and error texts all take their names from the same table, so they cannot drift
// apart.
QString propertyName(Property property)
{
    return QString::fromLatin1(ScriptingProperties::describe(property).name);
}

// Entries without a bus form are left out instead of being sent as a placeholder: {a: 1, b: null}
// becomes {a: 1}. Calls busValue(), which calls back here for nested maps.
QVariantMap busMap(const QVariantMap &map)
{
    QVariantMap out;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        QVariant value = ScriptingHandler::busValue(it.value());
        if (value.isValid())
            out.insert(it.key(), std::move(value));
    }
    return out;
}

} // namespace

ScriptingHandler::ScriptingHandler(Controller &controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
{
    // The baseline is filled before the signals are connected. With an empty one, the first signal
    // would report all three settings as changed.
    m_settings = {
        {propertyName(Property::TitleTypeToDisplay), titleTypeToDisplay()},
        {propertyName(Property::ListMax), m_controller.monitor()->listMax()},
        {propertyName(Property::RefreshSec), m_controller.monitor()->refreshSec()},
    };
    connect(m_controller.monitor(), &TopMonitor::settingsChanged, this, &ScriptingHandler::noteSettings);
    connect(&m_controller, &Controller::titleTypesChanged, this, &ScriptingHandler::noteSettings);
    connect(m_controller.monitor(), &TopMonitor::topDictChanged, this, &ScriptingHandler::snapshotPublished);
}

QVariant ScriptingHandler::value(Property property) const
{
    switch (property) {
    case Property::TitleTypeToDisplay: return titleTypeToDisplay();
    case Property::ListMax: return m_controller.monitor()->listMax();
    case Property::RefreshSec: return m_controller.monitor()->refreshSec();
    case Property::InformationDictionary: return informationDictionary();
    case Property::CPUTotalUsage: return CPUTotalUsage();
    case Property::NetworkIn: return networkIn();
    case Property::NetworkOut: return networkOut();
    // QVariant has no constructor for a list of maps or of doubles, hence fromValue() here and for
    // the fan speeds.
    case Property::Processes: return QVariant::fromValue(processes());
    case Property::BatteryRemain: return batteryRemain();
    case Property::Temperatures: return temperatures();
    case Property::FanMoves: return QVariant::fromValue(fanMoves());
    }
    return {};
}

QString ScriptingHandler::write(Property property, qint64 value)
{
    switch (property) {
    case Property::TitleTypeToDisplay: return setTitleTypeToDisplay(value);
    case Property::ListMax: return setListMax(value);
    case Property::RefreshSec: return setRefreshSec(value);
    // The readings end up here, and the returned text is the error.
    default: return QStringLiteral("%1 is read-only").arg(propertyName(property));
    }
}

// --- the settings --------------------------------------------------------------------------

int ScriptingHandler::titleTypeToDisplay() const
{
    // The title can show several types at once, but this property holds one: {3, 5} reads as 3,
    // and an empty selection as 1.
    const QList<int> types = m_controller.titleTypesToDisplay();
    return types.isEmpty() ? 1 : types.first();
}

QString ScriptingHandler::setTitleTypeToDisplay(qint64 code)
{
    // Translated before anything is touched, so a refused code leaves both the selection and the
    // saved preferences as they were.
    const std::optional<int> type = ScriptingProperties::titleTypeForCode(code);
    if (!type)
        return QStringLiteral("TitleTypeToDisplay takes a title type from 1 to 11 or one of the codes 'kTy1' to 'kTy9', "
                              "'kT10' and 'kT11', not %1")
            .arg(code);
    m_controller.selectTitleType(*type);
    // Must follow the selection, or the previous one would be saved.
    m_controller.savePreferenceChange();
    return {};
}

QString ScriptingHandler::setListMax(qint64 count)
{
    using namespace ScriptingProperties;
    return setEngineSetting(Property::ListMax, "listMax", count, MinListMax, MaxListMax);
}

QString ScriptingHandler::setRefreshSec(qint64 seconds)
{
    using namespace ScriptingProperties;
    // The engine only: the network monitor takes the saved interval at the next start.
    return setEngineSetting(Property::RefreshSec, "refreshSec", seconds, MinRefreshSec, MaxRefreshSec);
}

// Shared by the two numeric settings. The key is the name of the Qt property on the TopMonitor,
// while the Property value only serves the error text.
QString ScriptingHandler::setEngineSetting(Property property, const char *key, qint64 value, int min, int max)
{
    // The test runs on the full 64-bit value, before the cast to int below. After the cast,
    // 4294967301 could pass as 5.
    if (value < min || value > max)
        return QStringLiteral("%1 must lie between %2 and %3, not %4").arg(propertyName(property)).arg(min).arg(max).arg(value);
    // Set by key, as the menu sets it: the setter restarts the sampler with the new value.
    m_controller.monitor()->setProperty(key, static_cast<int>(value));
    m_controller.savePreferenceChange();
    return {};
}

// Slot for both the engine's and the controller's change signal. It reads all three settings
// whichever signal came, so a signal that changed none of them emits nothing, and a new list
// length alone gives a map with that one entry.
void ScriptingHandler::noteSettings()
{
    const QVariantMap now = {
        {propertyName(Property::TitleTypeToDisplay), titleTypeToDisplay()},
        {propertyName(Property::ListMax), m_controller.monitor()->listMax()},
        {propertyName(Property::RefreshSec), m_controller.monitor()->refreshSec()},
    };
    QVariantMap changed;
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        if (m_settings.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    // Stored before the signal goes out. A receiver that changes a setting in turn then compares
    // against the new state, and the same change is not announced twice.
    m_settings = now;
    if (!changed.isEmpty())
        Q_EMIT settingsChanged(changed);
}

// --- the readings --------------------------------------------------------------------------

QVariantMap ScriptingHandler::informationDictionary() const
{
    return busMap(m_controller.monitor()->topDict());
}

double ScriptingHandler::CPUTotalUsage() const
{
    return number(m_controller.monitor()->CPUTotalUsage());
}

double ScriptingHandler::networkIn() const
{
    return number(m_controller.monitor()->networkIn());
}

double ScriptingHandler::networkOut() const
{
    return number(m_controller.monitor()->networkOut());
}

QList<QVariantMap> ScriptingHandler::processes() const
{
    QList<QVariantMap> rows;
    for (const QVariant &row : m_controller.monitor()->processes().toList()) {
        // Rows that are not maps are skipped, so the result can be shorter than the engine's list.
        if (row.typeId() == QMetaType::QVariantMap)
            rows.append(busMap(row.toMap()));
    }
    return rows;
}

double ScriptingHandler::batteryRemain() const
{
    return number(m_controller.monitor()->batteryRemain());
}

QVariantMap ScriptingHandler::temperatures() const
{
    return busMap(m_controller.monitor()->CPUTemparatures().toMap());
}

QList<double> ScriptingHandler::fanMoves() const
{
    QList<double> speeds;
    // Unlike the process rows, an unreadable speed stays in the list as NaN, so each fan keeps its
    // index.
    for (const QVariant &speed : m_controller.monitor()->fanMoves().toList())
        speeds.append(number(speed));
    return speeds;
}

// --- the methods ---------------------------------------------------------------------------

QString ScriptingHandler::showGraphWindow(const QString &key)
{
    // Only the empty key is refused here. Any other goes to the controller, and an empty return
    // text says no more than that.
    if (key.isEmpty())
        return QStringLiteral("ShowGraphWindow needs the key of a reading");
    m_controller.showGraphViewForKey(key);
    return {};
}

QString ScriptingHandler::closeGraphWindow(const QString &key)
{
    // Checked against the open windows, so that a mistyped key gives the caller an error and not a
    // silent success.
    if (!m_controller.graphWindowKeys().contains(key))
        return QStringLiteral("no graph window of '%1' is open").arg(key);
    m_controller.closeGraphViewForKey(key);
    return {};
}

void ScriptingHandler::showManual()
{
    m_controller.showManual(nullptr);
}

void ScriptingHandler::quit()
{
    Controller *controller = &m_controller;
    // Queued, so that this call can return and be answered before the application shuts down. The
    // lambda captures the controller and not this object, and Qt drops the call if the controller
    // is destroyed first.
    QMetaObject::invokeMethod(controller, [controller] { controller->terminate(nullptr); }, Qt::QueuedConnection);
}

// --- values ----------------------------------------------------------------------------------

double ScriptingHandler::number(const QVariant &value)
{
    // Nulls and containers are never a reading. Text still gets its chance below: "42.5" gives
    // 42.5, "n/a" gives NaN.
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
        return NaN;
    default: break;
    }
    bool ok = false;
    const double n = value.toDouble(&ok);
    return ok ? n : NaN;
}

// Converts one value to something D-Bus can marshal, descending into containers. An invalid result
// means there is no such form, and the caller decides what that becomes: busMap() drops the key, a
// list puts in NaN.
QVariant ScriptingHandler::busValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return {};
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QStringList:
        return value;
    // D-Bus has no single-precision type, so a float is widened to double.
    case QMetaType::Float:
        return static_cast<double>(value.toFloat());
    // D-Bus has no signed 8-bit type; its byte is unsigned and would misread negative values.
    case QMetaType::Char:
    case QMetaType::SChar:
        return value.toInt();
    // The width of long differs between platforms, so it is sent as a 64-bit number throughout.
    case QMetaType::Long:
        return value.toLongLong();
    case QMetaType::ULong:
        return value.toULongLong();
    case QMetaType::QVariantMap:
        return busMap(value.toMap());
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
            map.insert(it.key(), it.value());
        return busMap(map);
    }
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant &entry : value.toList()) {
            QVariant converted = busValue(entry);
            // A list must keep its positions, so [1, null, 3] becomes [1, NaN, 3] where a map
            // would lose the entry.
            out.append(converted.isValid() ? std::move(converted) : QVariant(NaN));
        }
        return out;
    }
    default:
        break;
    }
    // Other containers (a QList<double>, ...) go through as lists and maps of variants.
    if (value.canConvert<QVariantMap>())
        return busMap(value.toMap());
    // toList() yields a real QVariantList, so the recursion lands in the list case above and
    // cannot come back to this line with the same value.
    if (value.canConvert<QVariantList>())
        return busValue(QVariant(value.toList()));
    // Last resort for types with a text form, such as a date. An empty text counts as no value.
    if (value.canConvert<QString>()) {
        const QString text = value.toString();
        if (!text.isEmpty())
            return text;
    }
    return {};
}
