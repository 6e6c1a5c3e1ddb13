// The status menu as a whole: the order of its sections and the entries that belong to no
// section of their own (throughput, "Other Network Activities", "Hide Graph", "Quit").

#include "Controller.h"

#include "Format.h"
#include "KeyValueCodingUtility.h"
#include "LocalizedString.h"
#include "MenuUtility.h"
#include "NettopMonitor.h"
#include "NumberUtility.h"
#include "SnapshotKeys.h"
#include "SourceKeys.h"
#include "TopMonitor.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

using LocalizedString::localized;
namespace KVC = KeyValueCodingUtility;

namespace {

// A throughput figure; before its first sample there is none, shown as a dash rather
// than as a zero rate that was never measured.
QString rateText(const QVariant &bytesPerSecond)
{
    return NumberUtility::fileSizeString(bytesPerSecond).value_or(QStringLiteral("-"));
}

// A blank line of the process table leaves a row with neither PID nor name: nothing to show.
bool isEmptyProcessRow(const QVariantMap &row)
{
    return row.value(SnapshotKeys::PID).toString().isEmpty()
        && row.value(SnapshotKeys::ProcessName).toString().isEmpty();
}

} // namespace

bool Controller::networkRowOrder(const QVariant &a, const QVariant &b)
{
    // Missing byte keys add as 0, so every row has a place and the order stays strict weak.
    double x = NumberUtility::add(KVC::valueForKey(a, QStringLiteral("bytes_in_delta")),
                                  KVC::valueForKey(a, QStringLiteral("bytes_out_delta")));
    double y = NumberUtility::add(KVC::valueForKey(b, QStringLiteral("bytes_in_delta")),
                                  KVC::valueForKey(b, QStringLiteral("bytes_out_delta")));
    if (x == y) {
        x = NumberUtility::add(KVC::valueForKey(a, QStringLiteral("bytes_in")),
                               KVC::valueForKey(a, QStringLiteral("bytes_out")));
        y = NumberUtility::add(KVC::valueForKey(b, QStringLiteral("bytes_in")),
                               KVC::valueForKey(b, QStringLiteral("bytes_out")));
    }
    return x > y;
}

void Controller::menuNeedsUpdate(QMenu *menu)
{
    if (!menu)
        return;
    MenuUtility::clearMenu(menu);
    const QVariantMap &snapshot = m_monitor->topDict();

    for (const QVariant &row : snapshot.value(SnapshotKeys::ProcessList).toList()) {
        const QVariantMap process = row.toMap();
        if (!isEmptyProcessRow(process))
            MenuUtility::appendItem(menu, processMenuItemForDictionary(process));
    }
    menu->addSeparator();

    if (m_netMonitor->runNettop()) {
        const QVariantMap traffic = m_netMonitor->topDict();
        QVariantList rows(traffic.cbegin(), traffic.cend());
        std::stable_sort(rows.begin(), rows.end(), &Controller::networkRowOrder);
        const qsizetype shown = static_cast<qsizetype>(std::clamp<qlonglong>(m_networkMax, 0, rows.size()));
        for (qsizetype i = 0; i < shown; ++i)
            MenuUtility::appendItem(menu, makeNetworkMenuForDict(rows.at(i).toMap()));
        if (shown < rows.size()) {
            const QString title = localized(QStringLiteral("Other Network Activities"));
            QAction *others = MenuUtility::newItem(title, QStringLiteral("dummy"));
            QMenu *submenu = MenuUtility::attachSubmenu(others, title);
            for (qsizetype i = shown; i < rows.size(); ++i)
                MenuUtility::appendItem(submenu, makeNetworkMenuForDict(rows.at(i).toMap()));
            MenuUtility::appendItem(menu, others);
        }
        menu->addSeparator();
    }

    MenuUtility::appendItem(menu, CPUMenuItem());
    if (snapshot.contains(SnapshotKeys::EnergyUsageDict))
        MenuUtility::appendItem(menu, powerUsageMenuItem(snapshot.value(SnapshotKeys::EnergyUsageDict).toMap()));
    if (m_monitor->property("monitorTemperature").toBool())
        MenuUtility::appendItem(menu, makeTemperatureMenuForDict(snapshot.value(SnapshotKeys::CPUTemparatures)));
    if (m_monitor->property("monitorFanMove").toBool())
        MenuUtility::appendItem(menu, makeFanMoveMenuForDict(snapshot.value(SnapshotKeys::FanMove)));
    MenuUtility::appendItem(menu, makeMemoryStatsMenu());
    for (QAction *disk : makeDisksStatsMenu())
        MenuUtility::appendItem(menu, disk);

    const QVariantMap net = snapshot.value(SnapshotKeys::NetStatistics).toMap();
    const struct {
        const char *title;
        QVariant value;
        int tag;
        QLatin1StringView statsKey;
    } throughput[] = {
        {"Network In: %@/sec", net.value(SnapshotKeys::InBytes), 2, SnapshotKeys::NetworkInMinuteStats},
        {"Network Out: %@/sec", net.value(SnapshotKeys::OutBytes), 3, SnapshotKeys::NetworkOutMinuteStats},
        {" Disk Read: %@/sec", snapshot.value(SnapshotKeys::diskReadBytesPerSec), 5, {}},
        {"Disk Write: %@/sec", snapshot.value(SnapshotKeys::diskWriteBytesPerSec), 6, {}},
    };
    for (const auto &entry : throughput) {
        QAction *item = MenuUtility::newItem(Format::format(localized(QString::fromLatin1(entry.title)), rateText(entry.value)),
                                             QStringLiteral("changeTitleToDisplayType"), entry.tag);
        QMenu *stats = entry.statsKey.isEmpty()
            ? nullptr
            : menuForStaticsForNetwork(snapshot.value(entry.statsKey), QString(entry.statsKey));
        if (stats) {
            QObject::connect(item, &QObject::destroyed, stats, &QObject::deleteLater);
            item->setMenu(stats);
        }
        MenuUtility::appendItem(menu, item);
    }

    if (KVC::boolValueForKey(snapshot.value(SnapshotKeys::BatteryStats), SourceKeys::BatteryEnabled))
        MenuUtility::appendItem(menu, makeBatteryStatusMenu());
    MenuUtility::appendItem(menu, makeDetailMenu());
    menu->addSeparator();

    QAction *hideGraph = MenuUtility::addItemWithTitle(menu, localized(QStringLiteral("Hide Graph")),
                                                       QStringLiteral("switchGraphWindow"), 101);
    hideGraph->setCheckable(true);
    hideGraph->setChecked(m_hideGraphWindow);
    MenuUtility::appendItem(menu, makePreferenceOptionsMenu());
    menu->addSeparator();
    MenuUtility::addItemWithTitle(menu, localized(QStringLiteral("Quit")), QStringLiteral("terminate"));
}
