// The status menu as a whole: the order of its sections and the entries that belong to no
// section of their own (throughput, "Other Network Activities", "Hide Graph", "Quit").

#include "StatusMenuBuilder.h"

#include "Format.h"
#include "KeyValueCodingUtility.h"
#include "LocalizedString.h"
#include "MenuUtility.h"
#include "NumberUtility.h"
#include "SnapshotKeys.h"
#include "SourceKeys.h"
#include "TopMonitor.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QWidgetAction>

#include <algorithm>

using LocalizedString::localized;
namespace KVC = KeyValueCodingUtility;

namespace {

// A blank line of the process table leaves a row with neither PID nor name: nothing to show.
bool isEmptyProcessRow(const QVariantMap &row)
{
    return row.value(SnapshotKeys::PID).toString().isEmpty()
        && row.value(SnapshotKeys::ProcessName).toString().isEmpty();
}

} // namespace

bool StatusMenuBuilder::networkRowOrder(const QVariant &a, const QVariant &b)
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

StatusMenuBuilder::StatusMenuBuilder(TopMonitor &monitor, const QVariantMap *network, MenuSettings settings)
    : m_monitor(monitor)
    , m_network(network)
    , m_settings(std::move(settings))
{
}

const QVariantMap &StatusMenuBuilder::snapshot() const
{
    return m_monitor.topDict();
}

namespace {

using Role = StatusMenuBuilder::Role;

// Entries the fitting made, and rows it moved into a submenu: unfold puts them back.
constexpr char FoldProperty[] = "corvaneFold";
constexpr char FoldedProperty[] = "corvaneFolded";
// On a submenu that rows were folded into: unfold need not ask every entry of every submenu.
constexpr char HoldsFoldedProperty[] = "corvaneHoldsFolded";

// The heights of a menu's rows by kind, as Qt lays them out. A row's height does not depend
// on its text, and laying out the whole menu to ask it (QMenu::actionGeometry) shapes every
// text of it at each build, so a menu of three rows in the same font and style is asked once.
struct RowHeights {
    int separator = 0;
    int plain = 0;
    int withIcon = 0;
};

RowHeights rowHeightsOf(const QMenu *menu)
{
    static QHash<QString, RowHeights> known;
    const QString key = menu->font().key() + u'\x1f' + menu->style()->name();
    const auto found = known.constFind(key);
    if (found != known.constEnd())
        return *found;
    QMenu sample;
    sample.setFont(menu->font());
    sample.setStyle(menu->style());
    QAction *separator = sample.addSeparator();
    // A separator counts only between entries.
    sample.insertAction(separator, new QAction(QStringLiteral("Xg"), &sample));
    QAction *plain = sample.addAction(QStringLiteral("Xg"));
    QPixmap square(16, 16);
    square.fill(Qt::gray);
    QAction *withIcon = sample.addAction(QIcon(square), QStringLiteral("Xg"));
    const RowHeights heights{sample.actionGeometry(separator).height(), sample.actionGeometry(plain).height(),
                             sample.actionGeometry(withIcon).height()};
    if (known.size() > 16)
        known.clear();
    known.insert(key, heights);
    return heights;
}

// Hides the separators that would show at the start or end of a menu or next to another
// one, in the menu and all its submenus. Qt's own menus hide them, but hosts that draw the
// exported menu show every one. Hidden rather than dropped: the places stay where they were,
// and a panel that follows the menu hears of a separator coming or going as a property.
void hideStraySeparators(QList<MenuNode> &nodes)
{
    bool entrySeen = false;
    qsizetype pending = -1; // a separator kept only if an entry follows it
    QList<qsizetype> hide;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        if (!nodes.at(i).visible)
            continue; // kept for its place, shows nothing
        if (nodes.at(i).isSeparator()) {
            if (!entrySeen || pending >= 0)
                hide.append(i);
            else
                pending = i;
            continue;
        }
        entrySeen = true;
        pending = -1;
        hideStraySeparators(nodes[i].children);
    }
    if (pending >= 0)
        hide.append(pending);
    for (qsizetype at : std::as_const(hide))
        nodes[at].visible = false;
}

} // namespace

QList<MenuNode> StatusMenuBuilder::entries()
{
    QList<Role> roles;
    return entries(roles);
}

QList<MenuNode> StatusMenuBuilder::entries(QList<Role> &roles)
{
    const QVariantMap &snapshot = m_monitor.topDict();
    QList<MenuNode> menu;
    auto add = [&](MenuNode node, Role role = Role::Other) {
        menu.append(std::move(node));
        roles.append(role);
    };

    for (const QVariant &row : snapshot.value(SnapshotKeys::ProcessList).toList()) {
        const QVariantMap process = row.toMap();
        if (!isEmptyProcessRow(process))
            add(processMenuItemForDictionary(process), Role::ProcessRow);
    }
    add(MenuNode::separator());

    if (m_network) {
        const QVariantMap &traffic = *m_network;
        QVariantList rows(traffic.cbegin(), traffic.cend());
        std::stable_sort(rows.begin(), rows.end(), &StatusMenuBuilder::networkRowOrder);
        const qsizetype shown = static_cast<qsizetype>(std::clamp<qlonglong>(m_settings.networkMax, 0, rows.size()));
        for (qsizetype i = 0; i < shown; ++i)
            add(makeNetworkMenuForDict(rows.at(i).toMap()), Role::NetworkRow);
        if (shown < rows.size()) {
            MenuNode others = otherNetworkItem();
            if (!leaveSubmenuOut(others)) {
                for (qsizetype i = shown; i < rows.size(); ++i)
                    others.add(makeNetworkMenuForDict(rows.at(i).toMap()));
            }
            add(std::move(others), Role::OtherNetwork);
        }
        add(MenuNode::separator());
    }

    add(CPUMenuItem());
    if (snapshot.contains(SnapshotKeys::EnergyUsageDict))
        add(powerUsageMenuItem(snapshot.value(SnapshotKeys::EnergyUsageDict).toMap()));
    if (m_monitor.monitorTemperature()) {
        if (std::optional<MenuNode> temperature = makeTemperatureMenuForDict(snapshot.value(SnapshotKeys::CPUTemparatures)))
            add(std::move(*temperature));
    }
    if (m_monitor.monitorFanMove()) {
        if (std::optional<MenuNode> fans = makeFanMoveMenuForDict(snapshot.value(SnapshotKeys::FanMove)))
            add(std::move(*fans));
    }
    if (std::optional<MenuNode> memory = makeMemoryStatsMenu())
        add(std::move(*memory));
    for (MenuNode &disk : makeDisksStatsMenu())
        add(std::move(disk));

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
        MenuNode item = MenuNode::item(Format::format(localized(QString::fromLatin1(entry.title)), MenuUtility::rateText(entry.value)),
                                       MenuAction::ChangeTitleToDisplayType, entry.tag);
        if (!entry.statsKey.isEmpty()) {
            if (std::optional<MenuNode> stats = menuForStaticsForNetwork(snapshot.value(entry.statsKey), QString(entry.statsKey)))
                item.submenu(stats->submenuTitle).children = std::move(stats->children);
        }
        add(std::move(item));
    }

    if (MenuUtility::batteryPresent(snapshot))
        add(makeBatteryStatusMenu());
    add(makeDetailMenu());
    add(MenuNode::separator());

    MenuNode hideGraph = MenuNode::item(localized(QStringLiteral("Hide Graph")), MenuAction::SwitchGraphWindow, 101);
    hideGraph.checkable = true;
    hideGraph.checked = m_settings.hideGraphWindow;
    add(std::move(hideGraph));
    add(makePreferenceOptionsMenu());
    add(MenuNode::separator());
    add(MenuNode::item(localized(QStringLiteral("Quit")), MenuAction::Terminate));

    for (MenuNode &node : menu)
        leaveSubmenuOut(node);
    // Sections without entries leave their separators behind; hosts would draw them all.
    hideStraySeparators(menu);
    return menu;
}

bool StatusMenuBuilder::leaveSubmenuOut(MenuNode &item) const
{
    if (!item.hasSubmenu || m_keptSubmenus.isEmpty())
        return false;
    if (item.submenuLeftOut)
        return true;
    if (!m_keptSubmenus.contains(MenuNodes::placeKey(item)))
        return false;
    item.children.clear();
    item.submenuLeftOut = true;
    return true;
}

void StatusMenuBuilder::build(QMenu *menu, QObject *graveyard, bool topLevelOnly, QList<QAction *> *recycled)
{
    if (!menu)
        return;
    QList<QAction *> made;
    unfold(menu, made);
    m_keptSubmenus.clear();
    m_topLevelOnly = topLevelOnly;
    if (topLevelOnly) {
        for (const QAction *item : menu->actions()) {
            if (item->menu())
                m_keptSubmenus.insert(MenuNodes::placeKey(item));
        }
    }
    QList<Role> roles;
    const QList<MenuNode> nodes = entries(roles);
    MenuNodes::reconcile(menu, nodes, graveyard, recycled);

    // The menu now holds one entry per node, in order.
    const QList<QAction *> items = menu->actions();
    QList<QAction *> processRows;
    QList<QAction *> networkRows;
    QAction *otherNetwork = nullptr;
    for (qsizetype i = 0; i < roles.size() && i < items.size(); ++i) {
        switch (roles.at(i)) {
        case Role::ProcessRow: processRows.append(items.at(i)); break;
        case Role::NetworkRow: networkRows.append(items.at(i)); break;
        case Role::OtherNetwork: otherNetwork = items.at(i); break;
        case Role::Other: break;
        }
    }
    fitMenuToHeight(menu, processRows, networkRows, otherNetwork, made);
    for (QAction *unused : std::as_const(made))
        MenuUtility::deleteItem(unused);
}

void StatusMenuBuilder::unfold(QMenu *menu, QList<QAction *> &made)
{
    const QList<QAction *> items = menu->actions();
    for (QAction *item : items) {
        QMenu *submenu = item->menu();
        if (!submenu)
            continue;
        const bool madeByFit = MenuUtility::ownProperty(item, FoldProperty).toBool();
        if (!madeByFit && !MenuUtility::ownProperty(submenu, HoldsFoldedProperty).toBool())
            continue;
        submenu->setProperty(HoldsFoldedProperty, QVariant());
        for (QAction *row : submenu->actions()) {
            if (!madeByFit && !MenuUtility::ownProperty(row, FoldedProperty).toBool())
                continue;
            submenu->removeAction(row);
            row->setParent(menu);
            row->setProperty(FoldedProperty, QVariant());
            menu->insertAction(item, row);
        }
        if (madeByFit) {
            menu->removeAction(item);
            made.append(item);
        }
    }
}

MenuNode StatusMenuBuilder::otherNetworkItem()
{
    const QString title = localized(QStringLiteral("Other Network Activities"));
    MenuNode others = MenuNode::item(title, MenuAction::Dummy);
    others.submenu(title);
    return others;
}

int StatusMenuBuilder::availableMenuHeight()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 0;
    int height = 0;
    for (QScreen *screen : {QGuiApplication::primaryScreen(), QGuiApplication::screenAt(QCursor::pos())}) {
        if (!screen)
            continue;
        const int available = screen->availableGeometry().height();
        height = height > 0 ? std::min(height, available) : available;
    }
    return height;
}

void StatusMenuBuilder::fitMenuToHeight(QMenu *menu, const QList<QAction *> &processRows, const QList<QAction *> &networkRows,
                                 QAction *otherNetwork, QList<QAction *> &made)
{
    // An entry of the last fitting with that submenu title, or null.
    auto takeMade = [&made](const QString &title) -> QAction * {
        for (qsizetype i = 0; i < made.size(); ++i) {
            if (made.at(i)->menu() && MenuUtility::titleOf(made.at(i)->menu()) == title)
                return made.takeAt(i);
        }
        return nullptr;
    };
    const int available = m_settings.menuHeight;
    if (available <= 0 || menu->actions().isEmpty())
        return;
    const bool drawnByHost = m_settings.menuDrawnByHost;

    // Rows as Qt lays them out. A host that draws the exported menu itself uses its own,
    // taller rows: GNOME Shell's are 36 px for our 14 px line, with 12 px separators and
    // about 40 px of frame and margin. It opens a submenu inside the menu, in the room left
    // below the top level, so room for a few of its rows is kept free.
    const int line = menu->fontMetrics().height();
    const QStyle *style = menu->style();
    int frame = 2 * (style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu)
                     + style->pixelMetric(QStyle::PM_MenuVMargin, nullptr, menu));
    const int hostRow = line * 13 / 5;
    int reserve = 0;
    if (drawnByHost) {
        frame = std::max(frame, 3 * line);
        reserve = 5 * hostRow;
    }
    const RowHeights rowHeight = rowHeightsOf(menu);
    auto heightOf = [&](const QAction *item) {
        if (!item->isVisible())
            return 0;
        int qt = item->isSeparator() ? rowHeight.separator : item->icon().isNull() ? rowHeight.plain : rowHeight.withIcon;
        if (const auto *view = qobject_cast<const QWidgetAction *>(item); view && view->defaultWidget())
            qt = view->defaultWidget()->sizeHint().height();
        if (!drawnByHost)
            return qt;
        return std::max(qt, item->isSeparator() ? line : hostRow);
    };
    const int budget = available - frame - reserve;
    int total = 0;
    const QAction *plain = nullptr; // an entry without icon or view: what a new submenu entry takes
    for (const QAction *item : menu->actions()) {
        total += heightOf(item);
        if (!item->isSeparator() && item->icon().isNull() && !qobject_cast<const QWidgetAction *>(item))
            plain = item;
    }
    if (total <= budget || !plain)
        return;
    const int entry = heightOf(plain);

    // How many of the last rows must go for the rest to fit, given what their new entry takes;
    // all of them when even that is not enough.
    auto rowsToFold = [&](const QList<QAction *> &rows, int added) {
        int saved = 0;
        for (qsizetype k = 1; k <= rows.size(); ++k) {
            saved += heightOf(rows.at(rows.size() - k));
            if (total - saved + added <= budget)
                return k;
        }
        return rows.size();
    };
    // Moves rows (in order) to the front of submenu, out of the menu.
    auto moveInto = [menu](const QList<QAction *> &rows, QMenu *submenu) {
        submenu->setProperty(HoldsFoldedProperty, true);
        QAction *before = submenu->actions().value(0);
        for (QAction *row : rows) {
            menu->removeAction(row);
            row->setParent(submenu);
            row->setProperty(FoldedProperty, true);
            submenu->insertAction(before, row);
        }
    };

    auto foldProcesses = [&] {
        const qsizetype processes = rowsToFold(processRows, entry);
        if (processes < 2 && !(processes == 1 && heightOf(processRows.last()) > entry))
            return;
        const QList<QAction *> folded = processRows.mid(processRows.size() - processes);
        total += entry;
        for (const QAction *row : folded)
            total -= heightOf(row);
        const QList<QAction *> items = menu->actions();
        QAction *after = items.value(items.indexOf(folded.last()) + 1);
        const QString title = localized(QStringLiteral("More Processes"));
        QAction *more = takeMade(title);
        if (!more) {
            more = MenuUtility::newItem(title, MenuAction::Dummy);
            more->setProperty(FoldProperty, true);
            MenuUtility::attachSubmenu(more, title);
            more->setParent(menu);
        }
        moveInto(folded, more->menu());
        menu->insertAction(after, more);
    };
    auto foldNetwork = [&] {
        if (total <= budget || networkRows.isEmpty())
            return;
        const qsizetype traffic = rowsToFold(networkRows, otherNetwork ? 0 : entry);
        const QList<QAction *> folded = networkRows.mid(networkRows.size() - traffic);
        if (!otherNetwork) {
            const QList<QAction *> items = menu->actions();
            const MenuNode others = otherNetworkItem();
            otherNetwork = takeMade(others.submenuTitle);
            if (!otherNetwork) {
                otherNetwork = MenuNodes::realize(others);
                otherNetwork->setProperty(FoldProperty, true);
                otherNetwork->setParent(menu);
            }
            menu->insertAction(items.value(items.indexOf(folded.last()) + 1), otherNetwork);
            total += entry;
        }
        for (const QAction *row : folded)
            total -= heightOf(row);
        moveInto(folded, otherNetwork->menu());
    };

    // The busiest processes are what the menu is opened for: when folding all of them would
    // still not be enough, the network rows go first, so some process rows stay in view.
    int processHeight = 0;
    for (const QAction *row : processRows)
        processHeight += heightOf(row);
    if (total - processHeight + entry > budget) {
        foldNetwork();
        foldProcesses();
    } else {
        foldProcesses();
        foldNetwork();
    }
}
