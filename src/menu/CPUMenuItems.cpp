// The CPU entry (average load, then one entry per core with its shares) and the energy
// entry (total figure, then the processes ranked by their figure).

#include "StatusMenuBuilder.h"

#include "Format.h"
#include "KeyValueCodingUtility.h"
#include "LocalizedString.h"
#include "MenuUtility.h"
#include "SnapshotKeys.h"
#include "StringUtility.h"
#include "TopMonitor.h"


#include <algorithm>

using LocalizedString::localized;
namespace KVC = KeyValueCodingUtility;

namespace {

constexpr MenuAction changeTitleAction = MenuAction::ChangeTitleToDisplayType;
// Both the CPU and the energy submenu open the average load's graph.
const QString totalUsageKey = QStringLiteral("CPUTotalUsage");

// The figure an energy process text starts with (0 when it has none).
float energyFigure(const QString &text)
{
    return KVC::floatValue(StringUtility::substringTo(text, QStringLiteral("%")).value_or(QString()));
}

} // namespace

MenuNode StatusMenuBuilder::CPUMenuItem()
{
    const QVariantMap &snapshot = m_monitor.topDict();
    const double average = KVC::doubleValue(m_monitor.CPUTotalUsage()) * 100.0;
    MenuNode item = MenuNode::item(
        Format::localizedFormat(localized(QStringLiteral("CPU Average: %.1f%%")), average), changeTitleAction);
    MenuNode &submenu = item.submenu(totalUsageKey);
    if (leaveSubmenuOut(item))
        return item;
    addOneMinuteStatics(snapshot.value(SnapshotKeys::CPUUsageMinuteStats), QStringLiteral("%"), &submenu, 100.0f);
    submenu.addSeparator();
    int number = 1;
    for (const QVariant &core : snapshot.value(SnapshotKeys::CPUUsage).toList())
        submenu.add(usageMenuForCore(core.toMap(), number++));
    return item;
}

MenuNode StatusMenuBuilder::usageMenuForCore(const QVariantMap &core, int coreNumber)
{
    const double total = KVC::doubleValueForKey(core, QString(SnapshotKeys::totalUsage)) * 100.0;
    MenuNode item = MenuNode::item(Format::localizedFormat(QStringLiteral("Core #%d: %.1f%%"), coreNumber, total),
                                   changeTitleAction, 1);
    MenuNode &submenu = item.submenu(Format::format(QStringLiteral("CPUUsage__CPU%d"), coreNumber));

    // The blanks line the labels up; they are shown as they stand.
    const struct {
        const char *label;
        QLatin1StringView key;
    } shares[] = {
        {"System", SnapshotKeys::kernel},
        {"    User", SnapshotKeys::user},
        {"    Nice", SnapshotKeys::nice},
        {"     Idle", SnapshotKeys::idle},
    };
    for (const auto &share : shares) {
        const double percent = KVC::doubleValueForKey(core, QString(share.key)) * 100.0;
        submenu.add(newCPUMenuItemWithTitle(cpuMenuTitleWithLabelAndValue(QString::fromLatin1(share.label), percent)));
    }
    submenu.addSeparator();
    addOneMinuteStatics(core.value(SnapshotKeys::CPUUsageMinuteStats), QStringLiteral("%"), &submenu, 100.0f);
    return item;
}

MenuNode StatusMenuBuilder::newCPUMenuItemWithTitle(const QString &title)
{
    return MenuNode::item(title, changeTitleAction, 1);
}

QString StatusMenuBuilder::cpuMenuTitleWithLabelAndValue(const QString &label, double percent)
{
    // Three blanks keep one-digit values under two-digit ones.
    const QString fmt = percent < 10.0 ? QStringLiteral("%@:   %.1f%%") : QStringLiteral("%@: %.1f%%");
    return Format::localizedFormat(fmt, label, percent);
}

bool StatusMenuBuilder::sortPowerUsageText(const QString &a, const QString &b)
{
    return energyFigure(a) > energyFigure(b);
}

MenuNode StatusMenuBuilder::powerUsageMenuItem(const QVariantMap &energy)
{
    const QVariantMap &snapshot = m_monitor.topDict();
    const float consumption = KVC::floatValueForKey(snapshot, QString(SnapshotKeys::EnergyConsumption));
    MenuNode item = MenuNode::item(
        Format::localizedFormat(localized(QStringLiteral("Energy Consumption: %.1f%%")), consumption), changeTitleAction);
    MenuNode &submenu = item.submenu(totalUsageKey);
    if (leaveSubmenuOut(item))
        return item;

    QStringList texts;
    texts.reserve(energy.size());
    for (auto it = energy.cbegin(); it != energy.cend(); ++it)
        // Always with a point: the ranking reads the figure back.
        texts.append(Format::format(QStringLiteral("%.1f%%:%@"), KVC::floatValue(it.value()), it.key()));
    std::stable_sort(texts.begin(), texts.end(), &StatusMenuBuilder::sortPowerUsageText);
    addOneMinuteStatics(snapshot.value(SnapshotKeys::EnergyConsumptionMinuteStats), QStringLiteral("%"), &submenu, 1.0f);
    submenu.addSeparator();
    for (const QString &text : std::as_const(texts))
        submenu.addDummy(text);
    // As many rows as the process list can have, the ones not needed hidden: a panel that
    // follows the menu hears of a longer or shorter list as new properties.
    for (qsizetype i = texts.size(); i < m_monitor.listMax(); ++i)
        submenu.addDummy(QString()).visible = false;
    return item;
}
