// The hardware readings of the status menu: temperatures, fans, memory, disks, battery, and
// the raw sampler output.

#include "StatusMenuBuilder.h"

#include "Format.h"
#include "KeyValueCodingUtility.h"
#include "LocalizedString.h"
#include "MenuUtility.h"
#include "NumberUtility.h"
#include "SnapshotKeys.h"
#include "SourceKeys.h"
#include "StringUtility.h"
#include "TopMonitor.h"


using LocalizedString::localized;
namespace KVC = KeyValueCodingUtility;

namespace {

constexpr MenuAction changeTitleAction = MenuAction::ChangeTitleToDisplayType;
constexpr int batteryTitleType = 4;
constexpr int temperatureTitleType = 10;
constexpr int fanTitleType = 11;

// Sensor names have a translation table of their own; every lookup of one here has to pass this
// name.
QString temperatureTable()
{
    return QString::fromLatin1(LocalizedString::temperatureTable);
}

// Chooses the sign only. The readings are printed beside it unconverted, so they have to arrive in
// the unit that fahrenheit() reports.
QString unitSign(const TopMonitor &monitor)
{
    return monitor.fahrenheit() ? QStringLiteral(u"\u2109") : QStringLiteral(u"\u2103");
}

// "4000M" as printed by the sampler, read as a number of megabytes.
float megabytes(const QVariant &amount)
{
    return KVC::floatValue(StringUtility::removeString(amount.toString(), QStringLiteral("M")));
}

} // namespace

std::optional<MenuNode> StatusMenuBuilder::makeTemperatureMenuForDict(const QVariant &reading)
{
    // A reading that is absent or not a map turns into an empty map here and yields no entry.
    const QVariantMap temperatures = reading.toMap();
    if (temperatures.isEmpty())
        return std::nullopt;
    const QString unit = unitSign(m_monitor);
    const QString cpuDie = QStringLiteral("CPU Die");
    // The CPU die stands for all sensors in the title when it was read; otherwise the title is
    // just the translated word, without a figure.
    const QString title = temperatures.contains(cpuDie)
        ? Format::format(QStringLiteral("%@: %.1f%@"), localized(cpuDie, temperatureTable()),
                         KVC::floatValue(temperatures.value(cpuDie)), unit)
        : localized(QStringLiteral("Temperature"), temperatureTable());
    MenuNode item = MenuNode::item(title, changeTitleAction, temperatureTitleType);
    MenuNode &submenu = item.submenu(title);
    if (leaveSubmenuOut(item))
        return item;
    // The monitor's key list sets the order and choice of rows, not the map: a sensor missing from
    // the list gets no row even if it has a reading.
    for (const QVariant &sensor : m_monitor.temperatureKeys()) {
        const QString key = KVC::valueForKey(sensor, QStringLiteral("Key")).toString();
        if (std::optional<MenuNode> row = newTemperatureMenuItemForKey(key, temperatures))
            submenu.add(std::move(*row));
    }
    return item;
}

std::optional<MenuNode> StatusMenuBuilder::newTemperatureMenuItemForKey(const QString &sensor, const QVariantMap &reading)
{
    // Listed sensors that this machine did not report end here, and the caller skips their row.
    if (sensor.isEmpty() || !reading.contains(sensor))
        return std::nullopt;
    const QString unit = unitSign(m_monitor);
    MenuNode item = MenuNode::item(Format::format(QStringLiteral("%@:%.1f%@"), localized(sensor, temperatureTable()),
                                                  KVC::floatValue(reading.value(sensor)), unit),
                                   changeTitleAction, temperatureTitleType);
    // Each missing level of the lookup gives an empty value, so a sensor without history ends up
    // with an invalid one and its row gets no submenu.
    const QVariant stats = m_monitor.topDict().value(SnapshotKeys::CPUTemparaturesMinutesStats).toMap().value(sensor);
    // The submenu title has the form GraphWindowKey::fromKey splits at "__": "Temperature__CPU
    // Die" gives the data type "Temperature" and the title "CPU Die".
    if (stats.isValid())
        addOneMinuteStatics(stats, unit, &item.submenu(QStringLiteral("Temperature__") + sensor), 1.0f);
    return item;
}

std::optional<MenuNode> StatusMenuBuilder::makeFanMoveMenuForDict(const QVariant &reading)
{
    const float average = KVC::floatValueForKey(reading, QString(SnapshotKeys::AverageSpeed));
    // An average of exactly 0 gives no fan entry at all, even if single fans are listed.
    if (average == 0.0f)
        return std::nullopt;
    MenuNode item = MenuNode::item(Format::format(localized(QStringLiteral("Fan: %.0fRPM")), average),
                                   changeTitleAction, fanTitleType);
    const QVariantList fans = KVC::valueForKey(reading, QString(SnapshotKeys::DataArray)).toList();
    if (fans.size() == 1) {
        // A single fan is its own average: its submenu stands in for the average's.
        MenuNode fan = makeFanMoveMenuForFanDict(fans.first().toMap(), 0);
        // Takes over the fan's submenu title together with its rows, so the submenu is filed under
        // that fan and not under "FanMove__FanAverage". The fan's own heading is dropped, as the
        // average already shows the speed.
        item.submenu(fan.submenuTitle).children = std::move(fan.children);
        return item;
    }

    MenuNode &submenu = item.submenu(QStringLiteral("FanMove__FanAverage"));
    if (leaveSubmenuOut(item))
        return item;
    submenu.addSeparator();
    // The average's record is the last one, after one per fan.
    const QVariantList records = m_monitor.topDict().value(SnapshotKeys::FanMoveMinutesStats).toList();
    // With two fans the records are fan 0, fan 1, average. The check matters because last() must
    // not be called on an empty list.
    if (!records.isEmpty())
        addOneMinuteStatics(records.last(), localized(QStringLiteral("RPM")), &submenu, 1.0f);
    submenu.addSeparator();
    for (qsizetype i = 0; i < fans.size(); ++i)
        submenu.add(makeFanMoveMenuForFanDict(fans.at(i).toMap(), static_cast<int>(i)));
    return item;
}

// The number counts from 0 and is also the index into the history records; only the visible title
// adds 1, so number 0 shows as "Fan #1" but has the submenu "FanMove__Fan0".
MenuNode StatusMenuBuilder::makeFanMoveMenuForFanDict(const QVariantMap &fan, int number)
{
    MenuNode item = MenuNode::item(Format::format(localized(QStringLiteral("Fan #%d: %.0fRPM")), number + 1,
                                                  KVC::floatValue(fan.value(SnapshotKeys::ActualSpeed))),
                                   changeTitleAction, fanTitleType);
    MenuNode &submenu = item.submenu(Format::format(QStringLiteral("FanMove__Fan%d"), number));
    for (const QVariant &entry : m_monitor.fanKeys()) {
        const QString key = KVC::valueForKey(entry, QStringLiteral("Key")).toString();
        if (key.isEmpty() || !fan.contains(key))
            continue;
        // The translation of the key with "_MenuTitle" appended is itself the format string and
        // has to take one floating-point value.
        submenu.addItem(Format::format(localized(key + QStringLiteral("_MenuTitle")), KVC::floatValue(fan.value(key))),
                        changeTitleAction, fanTitleType);
    }
    submenu.addSeparator();
    const QVariantList records = m_monitor.topDict().value(SnapshotKeys::FanMoveMinutesStats).toList();
    // The history can hold fewer records than there are fans; such a fan keeps its rows but shows
    // no statistics.
    if (number >= 0 && number < records.size())
        addOneMinuteStatics(records.at(number), localized(QStringLiteral("RPM")), &submenu, 1.0f);
    return item;
}

std::optional<MenuNode> StatusMenuBuilder::makeMemoryStatsMenu()
{
    const QVariantMap memory = m_monitor.topDict().value(SnapshotKeys::MemoryStats).toMap();
    // Only a map of three to five figures is taken as a memory reading; a missing one has size 0
    // and gives no entry.
    if (memory.size() < 3 || memory.size() > 5)
        return std::nullopt;
    MenuNode item = MenuNode::item(localized(QStringLiteral("System Memory")), MenuAction::Dummy);
    MenuNode &submenu = item.submenu(QStringLiteral("Memory"));
    if (leaveSubmenuOut(item))
        return item;
    // Free plus used is the whole that all four shares refer to. With 1000M free and 3000M used,
    // 800M wired is 800 * 100 / 4000 = 20%.
    const float total = megabytes(memory.value(QStringLiteral("free"))) + megabytes(memory.value(QStringLiteral("used")));
    for (const char *figure : {"free", "wired", "active", "inactive"}) {
        const QString key = QString::fromLatin1(figure);
        // No free and no used figure: there is nothing to take a share of.
        const float percent = total > 0.0f ? megabytes(memory.value(key)) * 100.0f / total : 0.0f;
        // The translated figure name is the format. It receives the sampler's text, such as
        // "800M", first and the share second, so translations must keep that order and those
        // types.
        submenu.addDummy(Format::format(localized(key), memory.value(key), percent));
    }
    return item;
}

QList<MenuNode> StatusMenuBuilder::makeDisksStatsMenu()
{
    QList<MenuNode> items;
    int number = 1;
    // Disks are numbered from 1 in snapshot order; without disk statistics the list stays empty.
    for (const QVariant &disk : m_monitor.topDict().value(SnapshotKeys::DiskStatistics).toList())
        items.append(makeOneDiskStatsMenu(disk.toMap(), number++));
    return items;
}

MenuNode StatusMenuBuilder::makeOneDiskStatsMenu(const QVariantMap &disk, int index)
{
    const QString title = Format::format(localized(QStringLiteral("Disk #%d")), index);
    MenuNode item = MenuNode::item(title, MenuAction::Dummy);
    MenuNode &submenu = item.submenu(title);
    if (leaveSubmenuOut(item))
        return item;
    // A heading: no action, so it shows greyed out.
    submenu.addItem(localized(QStringLiteral("Disk Read / Write")), MenuAction::None).enabled = false;

    // The label number completes a translation key, so 2 selects "Disk Menu Label2"; changing one
    // means changing the translation tables too. The bytes flag picks a file-size text instead of
    // the plain counter.
    const struct {
        int label;
        QLatin1StringView read;
        QLatin1StringView written;
        bool bytes;
    } rows[] = {
        {0, SourceKeys::IODiskReadBytesPerSec, SourceKeys::IODiskWrittenBytesPerSec, true},
        {2, SourceKeys::IODiskReadBytes, SourceKeys::IODiskWrittenBytes, true},
        {4, SourceKeys::IODiskReadNumber, SourceKeys::IODiskWrittenNumber, false},
        {6, SourceKeys::IODiskReadError, SourceKeys::IODiskWrittenError, false},
        {8, SourceKeys::IODiskReadRetries, SourceKeys::IODiskWrittenRetries, false},
        {10, SourceKeys::IODiskReadTime, SourceKeys::IODiskWrittenTime, false},
        {12, SourceKeys::IODiskReadLatent, SourceKeys::IODiskWrittenLatent, false},
    };
    // A rate the first sample has not measured yet shows "-", like the throughput entries;
    // a counter this system does not keep (errors, retries, latency) shows "N/A".
    auto shown = [&disk](QLatin1StringView key, bool bytes) -> QVariant {
        // Counters pass through as they are, while the substitutes are strings, so the row formats
        // have to accept both numbers and text.
        const QVariant value = disk.value(QString(key));
        if (!bytes)
            return value.isValid() ? value : QVariant(QStringLiteral("N/A"));
        if (const std::optional<QString> text = NumberUtility::fileSizeString(value))
            return *text;
        return QStringLiteral("-");
    };
    for (const auto &row : rows) {
        const QString format = localized(QStringLiteral("Disk Menu Label%1").arg(row.label));
        submenu.addDummy(Format::format(format, shown(row.read, row.bytes), shown(row.written, row.bytes)));
    }
    return item;
}

MenuNode StatusMenuBuilder::makeBatteryStatusMenu()
{
    const QVariantMap battery = m_monitor.topDict().value(SnapshotKeys::BatteryStats).toMap();
    QString title;
    // Fully charged takes precedence over connected and shows no percentage. In the other two
    // cases the translated text is the format that receives the remaining percentage.
    if (KVC::boolValue(battery.value(SourceKeys::FullyCharged))) {
        title = localized(QStringLiteral("Battery is charged"));
    } else {
        const QString key = KVC::boolValue(battery.value(SourceKeys::IsConnected)) ? QStringLiteral("Charging: ")
                                                                                   : QStringLiteral("Battery: ");
        title = Format::localizedFormat(localized(key), KVC::floatValue(battery.value(SnapshotKeys::BatteryRemainPercent)));
    }
    MenuNode item = MenuNode::item(title, changeTitleAction, batteryTitleType);

    const struct {
        QLatin1StringView key;
        const char *format;
    } rows[] = {
        {SourceKeys::BatteryVoltage, " Voltage:%dmV"},
        {SourceKeys::BatteryAmperage, "Amperage:%dmA"},
        {SourceKeys::BatteryCycleCount, "Cycle Count:%d"},
    };
    for (const auto &row : rows) {
        const QString key(row.key);
        // Tests for presence, not for a non-zero value: an amperage of 0 still gets its row.
        if (!battery.contains(key))
            continue;
        // The submenu is made with the first row that exists, so a battery reporting none of these
        // figures stays a plain entry without an empty submenu.
        if (!item.hasSubmenu)
            item.submenu(title);
        item.addDummy(Format::format(localized(QString::fromLatin1(row.format)), KVC::intValue(battery.value(key))));
    }
    return item;
}

MenuNode StatusMenuBuilder::makeDetailMenu()
{
    MenuNode item = MenuNode::item(localized(QStringLiteral("Detailed Information")));
    MenuNode &submenu = item.submenu(QStringLiteral("Detail"));
    if (leaveSubmenuOut(item))
        return item;
    // The sampler's whole output goes into a single text node instead of one row per line; without
    // a result the text is empty.
    MenuNode view;
    view.kind = MenuNode::Kind::Text;
    view.text = QStringLiteral("Detail");
    view.viewText = m_monitor.topDict().value(SnapshotKeys::topResult).toString();
    submenu.add(std::move(view));
    return item;
}
