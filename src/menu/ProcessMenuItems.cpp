// One process entry with its submenu of details and actions, and the one-minute statistics
// rows that every reading's submenu shares. The process actions read the process back from
// the texts laid down here (entry title, submenu title, PID row), so those forms are fixed.

#include "StatusMenuBuilder.h"

#include "Format.h"
#include "KeyValueCodingUtility.h"
#include "LocalizedString.h"
#include "MenuUtility.h"
#include "SnapshotKeys.h"
#include "TopMonitor.h"

#include "ProcessPathLookup.h"

#include <QIcon>

using LocalizedString::localized;
namespace KVC = KeyValueCodingUtility;

namespace {

struct DetailRow {
    QLatin1StringView key;
    enum Separator { Never, Always, WhenMessages } separatorAfter;
};

// Rows of the process submenu, in order; a key the row lacks gives neither row nor separator.
constexpr DetailRow detailRows[] = {
    {SnapshotKeys::PID, DetailRow::Never},
    {SnapshotKeys::User, DetailRow::Always},
    {SnapshotKeys::CPUTime, DetailRow::Never},
    {SnapshotKeys::Thread, DetailRow::WhenMessages},
    {SnapshotKeys::RealMemorySize, DetailRow::Never},
    {QLatin1StringView("TotalMemorySize"), DetailRow::Never},
    {SnapshotKeys::PageIns, DetailRow::Always},
    {SnapshotKeys::MachMessageSent, DetailRow::Never},
    {SnapshotKeys::MachMessageRecieve, DetailRow::Never},
    {SnapshotKeys::UNIXSystemCall, DetailRow::Never},
    {SnapshotKeys::MachSystemCall, DetailRow::Always},
    {SnapshotKeys::EnergyUsage, DetailRow::Never},
};

// System accounts: root, daemon and the underscore-prefixed service users.
bool isSystemUser(const QString &user)
{
    return user == QLatin1String("root") || user == QLatin1String("daemon") || user.startsWith(u'_');
}

} // namespace

MenuNode StatusMenuBuilder::processMenuItemForDictionary(const QVariantMap &row)
{
    const QString pid = row.value(SnapshotKeys::PID).toString();
    const QString name = row.value(SnapshotKeys::ProcessName).toString();
    const QString processKey = pid + QStringLiteral("//") + name;

    // Not a number (a damaged row): 0, no process; the actions read the texts anyway.
    bool numeric = false;
    const qint64 parsed = pid.toLongLong(&numeric);
    const qint64 pidNumber = numeric && parsed > 0 ? parsed : 0;
    auto processEntry = [pidNumber](MenuAction action) { return MenuEntry{action, 0, {}, pidNumber}; };

    const float percent = KVC::floatValueForKey(row, QString(SnapshotKeys::CPUUsage)) * 100.0f;
    MenuNode item = MenuNode::item(Format::localizedFormat(QStringLiteral("%.1f%% : %@"), percent, name),
                                   processEntry(MenuAction::ChooseProcess));
    item.ranked = true;
    if (m_settings.showIcon)
        item.icon = MenuUtility::iconFromValue(m_monitor.iconForPID(pid));

    MenuNode &submenu = item.submenu(QStringLiteral("CPUUsage__") + processKey);
    if (leaveSubmenuOut(item))
        return item;
    for (const DetailRow &detail : detailRows) {
        const QString key(detail.key);
        if (!row.contains(key))
            continue;
        const QString title = detail.key == SnapshotKeys::EnergyUsage
            ? Format::format(QStringLiteral("%@: %.1f%%"), localized(key), KVC::floatValue(row.value(key)))
            : Format::format(QStringLiteral("%@: %@"), localized(key), row.value(key));
        submenu.addDummy(title);
        if (detail.separatorAfter == DetailRow::Always
            || (detail.separatorAfter == DetailRow::WhenMessages && row.contains(SnapshotKeys::MachMessageSent)))
            submenu.addSeparator();
    }

    // Every process row's submenu holds the same entries, the ones that do not apply hidden:
    // a panel that follows the menu then hears of another process in a row as new properties.
    if (m_monitor.monitorProcessUsage()) {
        submenu.addSeparator();
        const std::optional<QVariantMap> usage = m_monitor.usageInfoDictForKey(processKey);
        const QVariant record = usage ? usage->value(SnapshotKeys::usageInfo) : QVariant();
        const qsizetype before = submenu.children.size();
        addOneMinuteStatics(record, QStringLiteral("%"), &submenu, 100.0f);
        // A process new to the list has no minute behind it yet: the rows and the separator
        // before them are hidden.
        if (submenu.children.size() == before) {
            addOneMinuteStatics(QVariantMap(), QStringLiteral("%"), &submenu, 100.0f);
            for (qsizetype i = before - 1; i < submenu.children.size(); ++i)
                submenu.children[i].visible = false;
        }
    }
    // A build of the top level alone, or one no one looks at, sets off no lookup of the
    // program (for a process whose link cannot be read that is a run of ps, far dearer than
    // the build): the build before the submenu shows does.
    const QVariant path = m_topLevelOnly || !m_looksUpPrograms
        ? m_monitor.processPathLookup().processPathDict().value(pid).value(QStringLiteral("path"))
        : m_monitor.pathForPID(pid);
    const bool pathKnown = !path.toString().isEmpty();
    submenu.addSeparatorNode().visible = pathKnown;
    submenu.addItem(localized(QStringLiteral("Show in Finder")), processEntry(MenuAction::ShowProcessInFinder)).visible =
        pathKnown;
    submenu.addSeparator();
    submenu.addItem(localized(QStringLiteral("Quit")), processEntry(MenuAction::QuitProcess));
    const bool systemUser = isSystemUser(row.value(SnapshotKeys::User).toString());
    submenu.addItem(localized(QStringLiteral("Force Quit as root")), processEntry(MenuAction::KillProcessAsRoot)).visible =
        systemUser;
    submenu.addItem(localized(QStringLiteral("Force Quit")), processEntry(MenuAction::KillProcess)).visible = !systemUser;
    return item;
}

void StatusMenuBuilder::addOneMinuteStatics(const QVariant &record, const QString &unit, MenuNode *menu, float scale)
{
    if (!menu || !record.isValid() || record.isNull())
        return;
    // Every row opens the graph the submenu is titled with.
    const MenuEntry showGraph{MenuAction::ShowGraphView, 0, menu->submenuTitle, 0};
    const QLatin1StringView keys[] = {SnapshotKeys::AverageValue, SnapshotKeys::MaxValue, SnapshotKeys::MinValue};
    for (QLatin1StringView key : keys) {
        const float value = KVC::floatValueForKey(record, QString(key)) * scale;
        menu->addItem(Format::format(QStringLiteral("%@: %.1f%@"), localized(QString(key)), value, unit), showGraph);
    }
    menu->addItem(localized(QStringLiteral("Show Graph")), showGraph);
}
