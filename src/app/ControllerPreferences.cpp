// The actions of the "Preference" submenu and of the title choices the reading entries of
// the status menu share.

#include "Controller.h"

#include "TitleTypes.h"

#include "Format.h"
#include "LocalizedString.h"
#include "MenuUtility.h"
#include "NettopMonitor.h"
#include "Resources.h"
#include "TopMonitor.h"
#include "UserDefaults.h"

#include "ConfirmDialog.h"
#include "LoginItems.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include <cstdio>

using LocalizedString::localized;

namespace {

// Choosing either of these two modes replaces the whole title list, with or without Ctrl; the
// other types can be combined.
constexpr int ToggleMode = TitleTypes::ToggleMode;
constexpr int IconMode = TitleTypes::IconMode;
constexpr int BusiestProcess = TitleTypes::BusiestProcess;

// Shared by menuSettings, which reads the check mark, and switchAutoLaunch, which flips it, so
// both must use the same key.
const QString kAutoLaunch = QStringLiteral("autoLaunch");

} // namespace

MenuSettings Controller::menuSettings() const
{
    MenuSettings settings;
    settings.titleTypes = m_titleTypesToDisplay;
    settings.toggleOptions = m_toggleTitleOptionArray;
    settings.showIcon = m_showIcon;
    settings.hideGraphWindow = m_hideGraphWindow;
    settings.autoLaunch = m_defaults.boolForKey(kAutoLaunch);
    settings.networkMax = m_networkMax;
    settings.widthView = m_widthSliderView;
    // Asked at each build: the screens, and what draws the menu, change.
    settings.menuHeight = m_menuHeight ? m_menuHeight() : StatusMenuBuilder::availableMenuHeight();
    // An unset source counts as false; the test comes first because calling an empty std::function
    // throws.
    settings.menuDrawnByHost = m_menuDrawnByHost && m_menuDrawnByHost();
    return settings;
}

// --- actions ---------------------------------------------------------------------------------

void Controller::changeTitleToDisplayType(QAction *sender)
{
    const int type = MenuUtility::tagOf(sender);
    QList<int> &types = m_titleTypesToDisplay;
    if (type == ToggleMode || type == IconMode || !(currentModifiers() & Qt::ControlModifier)) {
        selectTitleType(type);
        return;
    }
    // Ctrl adds the type to the title or takes it out.
    if (types.contains(type)) {
        // The title never loses its last type.
        if (types.size() >= 2) {
            // Works on a copy, so a list holding one type twice, such as {3, 3}, is left as it was
            // instead of becoming empty.
            QList<int> rest = types;
            rest.removeAll(type);
            if (!rest.isEmpty())
                types = rest;
        }
    } else {
        // A mode gives way to the added type: with {ToggleMode} in force, Ctrl and type 3 give
        // {3}.
        types.removeAll(ToggleMode);
        types.removeAll(IconMode);
        // The busiest process goes to the front of the list; other types follow in the order they
        // were added.
        if (type == BusiestProcess)
            types.prepend(type);
        else
            types.append(type);
    }
    // Reached also when the last type was kept, so listeners of titleTypesChanged must expect an
    // unchanged list.
    changeStatusItemToIcon(false);
    Q_EMIT titleTypesChanged();
}

void Controller::selectTitleType(int type)
{
    m_titleTypesToDisplay = {type};
    changeStatusItemToIcon(type == IconMode);
    Q_EMIT titleTypesChanged();
}

void Controller::changeToggleTitleOption(QAction *sender)
{
    // The tag is an index into the options; one outside the list flips nothing, but the status
    // item is still taken out of icon mode.
    const int index = MenuUtility::tagOf(sender);
    if (index >= 0 && index < m_toggleTitleOptionArray.size())
        m_toggleTitleOptionArray[index] = !m_toggleTitleOptionArray.at(index);
    changeStatusItemToIcon(false);
}

void Controller::changeRefreshTime(QAction *sender)
{
    // One choice sets both monitors, which must exist by the time a menu entry can run this.
    const int seconds = MenuUtility::tagOf(sender);
    m_monitor->setProperty("refreshSec", seconds);
    m_netMonitor->setProperty("refreshSec", static_cast<qlonglong>(seconds));
}

void Controller::changeProcessListMax(QAction *sender)
{
    m_monitor->setProperty("listMax", MenuUtility::tagOf(sender));
}

void Controller::changeNetworkListMax(QAction *sender)
{
    // Only crossing zero starts or stops the network monitor: 0 to 10 starts it, 10 to 0 stops it,
    // and 10 to 20 changes just the number. The old m_networkMax is needed for that test, so it is
    // overwritten last.
    const qlonglong count = MenuUtility::tagOf(sender);
    if (m_networkMax == 0 && count != 0)
        m_netMonitor->setProperty("runNettop", true);
    else if (m_networkMax != 0 && count == 0)
        m_netMonitor->setProperty("runNettop", false);
    m_networkMax = count;
}

void Controller::switchCheckMemory(QAction *)
{
    // The flag lives in the monitor, not here, so the new value is the opposite of what the
    // monitor reports now.
    m_monitor->setCheckMemory(!m_monitor->checkMemory());
}

void Controller::switchSortByMemory(QAction *)
{
    m_monitor->setSortByMemory(!m_monitor->sortByMemory());
}

void Controller::switchShowIcon(QAction *)
{
    // Changes only the member; menuSettings hands it to the next menu build.
    m_showIcon = !m_showIcon;
}

void Controller::switchFahrenheit(QAction *)
{
    m_monitor->setFahrenheit(!m_monitor->fahrenheit());
}

void Controller::switchAutoLaunch(QAction *)
{
    // The stored value decides the direction, so the entry's own check state is not consulted.
    const bool wanted = !m_defaults.boolForKey(kAutoLaunch);
    const LoginItems::Result result =
        LoginItems::ChangeOurApplicationsLoginSetting(wanted, QCoreApplication::applicationFilePath());
    // The check mark shows what the folder holds now, so a failed write leaves it off.
    m_defaults.setBool(kAutoLaunch, result.registered);
    // Written before any error is reported, so the file already holds the result while a message
    // box waits.
    synchronizeDefaults();
    if (result.error.isEmpty())
        return;
    const QString title = localized(wanted ? QStringLiteral("Auto launch could not be switched on")
                                           : QStringLiteral("Auto launch could not be switched off"));
    std::fprintf(stderr, "corvane: %s: %s\n", qPrintable(title), qPrintable(result.error));
    // A sink replaces the message box. Without one, the box needs a QApplication, since widgets
    // cannot exist under a plain QCoreApplication; there the stderr line is all that is said.
    if (m_alert)
        m_alert(title, result.error);
    else if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        ConfirmDialog::tell(title, result.error);
}

void Controller::showManual(QAction *)
{
    const QString page = Resources::manualPath(LocalizedString::installedLanguage(), QCoreApplication::applicationDirPath());
    if (page.isEmpty()) {
        std::fprintf(stderr, "corvane: the manual is not installed beside the program (share/doc/corvane/manual)\n");
        return;
    }
    // fromLocalFile escapes characters such as # or % in the path, which a URL parsed from plain
    // text would misread.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(page)))
        std::fprintf(stderr, "corvane: no program answered the request to open the manual %s\n", qPrintable(page));
}
