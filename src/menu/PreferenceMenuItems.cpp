// The "Preference" submenu and the choice of title types that the reading entries of the
// status menu share.

#include "StatusMenuBuilder.h"

#include "Format.h"
#include "LocalizedString.h"
#include "MenuUtility.h"
#include "TitleTypes.h"
#include "TopMonitor.h"


using LocalizedString::localized;

namespace {

// Types are numbered from 1 and this is the last of them, so the loops below run up to and
// including it.
constexpr int TitleTypeCount = TitleTypes::Count;
constexpr int ToggleMode = TitleTypes::ToggleMode;
constexpr int IconMode = TitleTypes::IconMode;

// The mark is a copy of the setting taken while the menu is built. A later change of the setting
// shows only once the node is built again.
MenuNode switchItem(const char *titleKey, MenuAction action, bool on)
{
    MenuNode item = MenuNode::item(localized(QString::fromLatin1(titleKey)), action);
    item.checkable = true;
    item.checked = on;
    return item;
}

void choiceItem(MenuNode &menu, const QString &title, MenuAction action, int tag, bool marked)
{
    // The reference points into the submenu's list of children, so the marks are set at once: the
    // next entry appended may move the list's storage and leave the reference dangling.
    MenuNode &item = menu.addItem(title, action, tag);
    item.checkable = true;
    item.checked = marked;
}

// The type number is part of the lookup key: type 4 asks for "TitleOption_4", so each type offered
// needs a text under its own key.
QString titleOptionText(int type)
{
    return localized(Format::format(QStringLiteral("TitleOption_%d"), type));
}

} // namespace

MenuNode StatusMenuBuilder::makePreferenceOptionsMenu()
{
    const QString title = localized(QStringLiteral("Preference"));
    MenuNode item = MenuNode::item(title);
    MenuNode &menu = item.submenu(title);
    // Asked only after the submenu has its title, so a build that leaves the rows out still
    // returns an entry with a titled submenu. None of the rows' builders run then.
    if (leaveSubmenuOut(item))
        return item;
    menu.add(makeCheckMemoryMenu());
    menu.add(makeSortByMemoryMenu());
    menu.add(makeTitleOptionMenu());
    menu.add(makeRefreshTimeMenu());
    menu.add(makeProcessListMaxMenu());
    menu.add(makeNetworkListMaxMenu());
    menu.add(makeShowIconMenu());
    menu.add(makeFahrenheitMenu());
    menu.add(makeLaunchAtStartupMenu());
    menu.addItem(localized(QStringLiteral("Alerts…")), MenuAction::ShowAlertsWindow);
    menu.addSeparator();
    menu.add(makeItemWidthSliderMenu());
    menu.addSeparator();
    menu.addItem(localized(QStringLiteral("Show Manual")), MenuAction::ShowManual);
    return item;
}

MenuNode StatusMenuBuilder::makeCheckMemoryMenu()
{
    return switchItem("Check Memory", MenuAction::SwitchCheckMemory, m_monitor.checkMemory());
}

MenuNode StatusMenuBuilder::makeSortByMemoryMenu()
{
    return switchItem("Sort by Memory", MenuAction::SwitchSortByMemory, m_monitor.sortByMemory());
}

MenuNode StatusMenuBuilder::makeTitleOptionMenu()
{
    const QString title = localized(QStringLiteral("Top Title"));
    MenuNode item = MenuNode::item(title);
    MenuNode &menu = item.submenu(title);
    const bool battery = MenuUtility::batteryPresent(snapshot());
    const bool fans = m_monitor.monitorFanMove();
    const bool temperature = m_monitor.monitorTemperature();

    for (int type = 1; type <= TitleTypeCount; ++type) {
        // A type whose reading is unavailable gets no row, and the others keep their numbers:
        // without a battery the rows go from 3 to 5, and the row for 5 still carries tag 5.
        if ((type == 11 && !fans) || (type == 10 && !temperature) || (type == 4 && !battery))
            continue;
        choiceItem(menu, titleOptionText(type), MenuAction::ChangeTitleToDisplayType, type,
                   m_settings.titleTypes.contains(type));
    }

    // The second list appears only while the toggle mode stands first among the chosen types;
    // elsewhere in the list it does not count. The empty check has to come first, since first()
    // needs at least one element.
    if (!m_settings.titleTypes.isEmpty() && m_settings.titleTypes.first() == ToggleMode) {
        menu.addSeparator();
        for (int type = 1; type <= TitleTypeCount; ++type) {
            if (type == ToggleMode || type == IconMode || (type == 4 && !battery))
                continue;
            // Toggle options count from 0 while types count from 1, so type 5 reads option 4 and
            // carries tag 4, unlike the rows above, whose tag is the type itself. An option that
            // was never stored reads as off.
            choiceItem(menu, titleOptionText(type), MenuAction::ChangeToggleTitleOption, type - 1,
                       m_settings.toggleOptions.value(type - 1, false));
        }
    }
    return item;
}

MenuNode StatusMenuBuilder::makeRefreshTimeMenu()
{
    const QString title = localized(QStringLiteral("Refresh Time"));
    MenuNode item = MenuNode::item(title);
    MenuNode &menu = item.submenu(title);
    for (int seconds = 1; seconds <= 5; ++seconds) {
        // The blank belongs to the unit's key because the format "%d%@" puts none between: 1 gives
        // "1 Second", 3 gives "3 Seconds". A translation without it would run into the number.
        const QString unit = localized(seconds == 1 ? QStringLiteral(" Second") : QStringLiteral(" Seconds"));
        choiceItem(menu, Format::localizedFormat(QStringLiteral("%d%@"), seconds, unit), MenuAction::ChangeRefreshTime, seconds,
                   seconds == m_monitor.refreshSec());
    }
    return item;
}

MenuNode StatusMenuBuilder::makeProcessListMaxMenu()
{
    const QString title = localized(QStringLiteral("Max of List"));
    MenuNode item = MenuNode::item(title);
    MenuNode &menu = item.submenu(title);
    // The tag carries the chosen count. A current maximum outside 1 to 20 leaves every row
    // unmarked.
    for (int count = 1; count <= 20; ++count)
        choiceItem(menu, Format::format(QStringLiteral("%d"), count), MenuAction::ChangeProcessListMax, count,
                   count == m_monitor.listMax());
    return item;
}

MenuNode StatusMenuBuilder::makeNetworkListMaxMenu()
{
    const QString title = localized(QStringLiteral("Max of Network"));
    MenuNode item = MenuNode::item(title);
    MenuNode &menu = item.submenu(title);
    // Unlike the process list this one starts at 0, so a maximum of zero can be chosen and shows
    // as marked.
    for (int count = 0; count <= 20; ++count)
        choiceItem(menu, Format::format(QStringLiteral("%d"), count), MenuAction::ChangeNetworkListMax, count,
                   count == m_settings.networkMax);
    return item;
}

MenuNode StatusMenuBuilder::makeShowIconMenu()
{
    return switchItem("Show Icon", MenuAction::SwitchShowIcon, m_settings.showIcon);
}

MenuNode StatusMenuBuilder::makeFahrenheitMenu()
{
    return switchItem("In Fahrenheit", MenuAction::SwitchFahrenheit, m_monitor.fahrenheit());
}

MenuNode StatusMenuBuilder::makeLaunchAtStartupMenu()
{
    return switchItem("Auto Launch When Mac Starts up", MenuAction::SwitchAutoLaunch, m_settings.autoLaunch);
}

// Built by hand because it has no title, only a view. Each build passes on the same widget
// pointer, so the widget must outlive the nodes and menus that use it.
MenuNode StatusMenuBuilder::makeItemWidthSliderMenu()
{
    MenuNode item;
    item.kind = MenuNode::Kind::Width;
    item.entry.action = MenuAction::Dummy;
    item.widthView = m_settings.widthView;
    return item;
}

