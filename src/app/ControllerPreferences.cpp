// The "Preference" submenu, its actions, and the choice of title types that the reading
// entries of the status menu share.

#include "Controller.h"

#include "TitleTypes.h"

#include "Format.h"
#include "LocalizedString.h"
#include "MenuUtility.h"
#include "NettopMonitor.h"
#include "Resources.h"
#include "SnapshotKeys.h"
#include "SourceKeys.h"
#include "TopMonitor.h"
#include "UserDefaults.h"
#include "WidthSliderView.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QWidgetAction>

using LocalizedString::localized;

namespace {

constexpr int TitleTypeCount = TitleTypes::Count;
constexpr int ToggleMode = TitleTypes::ToggleMode;
constexpr int IconMode = TitleTypes::IconMode;
constexpr int BusiestProcess = TitleTypes::BusiestProcess;

const QString kAutoLaunch = QStringLiteral("autoLaunch");

// The menu is rebuilt at every opening, and a QWidgetAction deletes the widgets it made.
// This entry lends the controller's one width view to the menu and takes it back when the
// menu lets go, so the view outlives every build.
class WidthSliderAction final : public QWidgetAction {
public:
    explicit WidthSliderAction(QWidget *view)
        : QWidgetAction(nullptr)
        , m_view(view)
    {
    }

    ~WidthSliderAction() override
    {
        // Run our deleteWidget before QWidgetAction's destructor deletes what it handed out.
        if (m_view)
            releaseWidget(m_view);
    }

protected:
    QWidget *createWidget(QWidget *parent) override
    {
        if (!m_view)
            return nullptr;
        m_view->setParent(parent);
        m_lentTo = parent;
        return m_view;
    }

    void deleteWidget(QWidget *widget) override
    {
        // Another build may have borrowed the view since; leave it where it is then.
        if (!widget || widget != m_view || !m_lentTo || widget->parentWidget() != m_lentTo)
            return;
        widget->hide();
        widget->setParent(nullptr);
        m_lentTo = nullptr;
    }

private:
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_lentTo;
};

QAction *switchItem(const char *titleKey, const char *action, bool on)
{
    QAction *item = MenuUtility::newItem(localized(QString::fromLatin1(titleKey)), QString::fromLatin1(action));
    item->setCheckable(true);
    item->setChecked(on);
    return item;
}

QAction *choiceItem(QMenu *menu, const QString &title, const char *action, int tag, bool marked)
{
    QAction *item = MenuUtility::addItemWithTitle(menu, title, QString::fromLatin1(action), tag);
    item->setCheckable(true);
    item->setChecked(marked);
    return item;
}

QString titleOptionText(int type)
{
    return localized(Format::format(QStringLiteral("TitleOption_%d"), type));
}

bool batteryPresent(const TopMonitor &monitor)
{
    return monitor.topDict().value(SnapshotKeys::BatteryStats).toMap().value(SourceKeys::BatteryEnabled).toBool();
}

// Resources live inside the program; a document viewer needs a file of its own.
QString openableCopy(const QString &path)
{
    if (!path.startsWith(u':'))
        return path;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    const QString copy = folder + QLatin1Char('/') + QFileInfo(path).fileName();
    QFile::remove(copy);
    return QFile::copy(path, copy) ? copy : QString();
}

} // namespace

// --- builders --------------------------------------------------------------------------------

QAction *Controller::makePreferenceOptionsMenu()
{
    const QString title = localized(QStringLiteral("Preference"));
    QAction *item = MenuUtility::newItem(title);
    QMenu *menu = MenuUtility::attachSubmenu(item, title);
    MenuUtility::appendItem(menu, makeCheckMemoryMenu());
    MenuUtility::appendItem(menu, makeSortByMemoryMenu());
    MenuUtility::appendItem(menu, makeTitleOptionMenu());
    MenuUtility::appendItem(menu, makeRefreshTimeMenu());
    MenuUtility::appendItem(menu, makeProcessListMaxMenu());
    MenuUtility::appendItem(menu, makeNetworkListMaxMenu());
    MenuUtility::appendItem(menu, makeShowIconMenu());
    MenuUtility::appendItem(menu, makeFahrenheitMenu());
    MenuUtility::appendItem(menu, makeLaunchAtStartupMenu());
    menu->addSeparator();
    MenuUtility::appendItem(menu, makeItemWidthSliderMenu());
    menu->addSeparator();
    MenuUtility::addItemWithTitle(menu, localized(QStringLiteral("Show Manual")), QStringLiteral("showManual"));
    return item;
}

QAction *Controller::makeCheckMemoryMenu()
{
    return switchItem("Check Memory", "switchCheckMemory", m_monitor->checkMemory());
}

QAction *Controller::makeSortByMemoryMenu()
{
    return switchItem("Sort by Memory", "switchSortByMemory", m_monitor->sortByMemory());
}

QAction *Controller::makeTitleOptionMenu()
{
    const QString title = localized(QStringLiteral("Top Title"));
    QAction *item = MenuUtility::newItem(title);
    QMenu *menu = MenuUtility::attachSubmenu(item, title);
    const bool battery = batteryPresent(*m_monitor);
    const bool fans = m_monitor->property("monitorFanMove").toBool();
    const bool temperature = m_monitor->property("monitorTemperature").toBool();

    for (int type = 1; type <= TitleTypeCount; ++type) {
        if ((type == 11 && !fans) || (type == 10 && !temperature) || (type == 4 && !battery))
            continue;
        choiceItem(menu, titleOptionText(type), "changeTitleToDisplayType", type,
                   m_titleTypesToDisplay.contains(type));
    }

    if (!m_titleTypesToDisplay.isEmpty() && m_titleTypesToDisplay.first() == ToggleMode) {
        menu->addSeparator();
        for (int type = 1; type <= TitleTypeCount; ++type) {
            if (type == ToggleMode || type == IconMode || (type == 4 && !battery))
                continue;
            choiceItem(menu, titleOptionText(type), "changeToggleTitleOption", type - 1,
                       m_toggleTitleOptionArray.value(type - 1, false));
        }
    }
    return item;
}

QAction *Controller::makeRefreshTimeMenu()
{
    const QString title = localized(QStringLiteral("Refresh Time"));
    QAction *item = MenuUtility::newItem(title);
    QMenu *menu = MenuUtility::attachSubmenu(item, title);
    for (int seconds = 1; seconds <= 5; ++seconds) {
        const QString unit = localized(seconds == 1 ? QStringLiteral(" Second") : QStringLiteral(" Seconds"));
        choiceItem(menu, Format::localizedFormat(QStringLiteral("%d%@"), seconds, unit), "changeRefreshTime", seconds,
                   seconds == m_monitor->refreshSec());
    }
    return item;
}

QAction *Controller::makeProcessListMaxMenu()
{
    const QString title = localized(QStringLiteral("Max of List"));
    QAction *item = MenuUtility::newItem(title);
    QMenu *menu = MenuUtility::attachSubmenu(item, title);
    for (int count = 1; count <= 20; ++count)
        choiceItem(menu, Format::format(QStringLiteral("%d"), count), "changeProcessListMax", count,
                   count == m_monitor->listMax());
    return item;
}

QAction *Controller::makeNetworkListMaxMenu()
{
    const QString title = localized(QStringLiteral("Max of Network"));
    QAction *item = MenuUtility::newItem(title);
    QMenu *menu = MenuUtility::attachSubmenu(item, title);
    for (int count = 0; count <= 20; ++count)
        choiceItem(menu, Format::format(QStringLiteral("%d"), count), "changeNetworkListMax", count,
                   count == m_networkMax);
    return item;
}

QAction *Controller::makeShowIconMenu()
{
    return switchItem("Show Icon", "switchShowIcon", m_showIcon);
}

QAction *Controller::makeFahrenheitMenu()
{
    return switchItem("In Fahrenheit", "switchFahrenheit", m_monitor->fahrenheit());
}

QAction *Controller::makeLaunchAtStartupMenu()
{
    return switchItem("Auto Launch When Mac Starts up", "switchAutoLaunch", m_defaults.boolForKey(kAutoLaunch));
}

QAction *Controller::makeItemWidthSliderMenu()
{
    auto *item = new WidthSliderAction(m_widthSliderView);
    item->setProperty(MenuUtility::ActionProperty, QStringLiteral("dummy"));
    item->setData(0);
    return item;
}

// --- actions ---------------------------------------------------------------------------------

void Controller::changeTitleToDisplayType(QAction *sender)
{
    const int type = MenuUtility::tagOf(sender);
    QList<int> &types = m_titleTypesToDisplay;
    if (type == ToggleMode || type == IconMode) {
        types = {type};
    } else if (currentModifiers() & Qt::ControlModifier) {
        if (types.contains(type)) {
            // The title never loses its last type.
            if (types.size() >= 2) {
                QList<int> rest = types;
                rest.removeAll(type);
                if (!rest.isEmpty())
                    types = rest;
            }
        } else {
            types.removeAll(ToggleMode);
            types.removeAll(IconMode);
            if (type == BusiestProcess)
                types.prepend(type);
            else
                types.append(type);
        }
    } else {
        types = {type};
    }
    changeStatusItemToIcon(type == IconMode);
}

void Controller::changeToggleTitleOption(QAction *sender)
{
    const int index = MenuUtility::tagOf(sender);
    if (index >= 0 && index < m_toggleTitleOptionArray.size())
        m_toggleTitleOptionArray[index] = !m_toggleTitleOptionArray.at(index);
    changeStatusItemToIcon(false);
}

void Controller::changeRefreshTime(QAction *sender)
{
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
    const qlonglong count = MenuUtility::tagOf(sender);
    if (m_networkMax == 0 && count != 0)
        m_netMonitor->setProperty("runNettop", true);
    else if (m_networkMax != 0 && count == 0)
        m_netMonitor->setProperty("runNettop", false);
    m_networkMax = count;
}

void Controller::switchCheckMemory(QAction *)
{
    m_monitor->setCheckMemory(!m_monitor->checkMemory());
}

void Controller::switchSortByMemory(QAction *)
{
    m_monitor->setSortByMemory(!m_monitor->sortByMemory());
}

void Controller::switchShowIcon(QAction *)
{
    m_showIcon = !m_showIcon;
}

void Controller::switchFahrenheit(QAction *)
{
    m_monitor->setFahrenheit(!m_monitor->fahrenheit());
}

void Controller::switchAutoLaunch(QAction *)
{
    m_defaults.setBool(kAutoLaunch, !m_defaults.boolForKey(kAutoLaunch));
    synchronizeDefaults();
}

void Controller::showManual(QAction *)
{
    QString path = Resources::pathForResource(QStringLiteral("Manual"), QStringLiteral("rtfd"));
    if (path.isEmpty())
        path = Resources::pathForResource(QStringLiteral("ReadMe"), QStringLiteral("rtfd"));
    if (path.isEmpty())
        return;
    const QString file = openableCopy(path);
    if (!file.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}
