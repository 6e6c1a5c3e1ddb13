// The "Preference" submenu and the choice of title types that the reading entries of the
// status menu share.

#include "StatusMenuBuilder.h"

#include "Format.h"
#include "LocalizedString.h"
#include "MenuUtility.h"
#include "TitleTypes.h"
#include "TopMonitor.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <QWidgetAction>

using LocalizedString::localized;

namespace {

constexpr int TitleTypeCount = TitleTypes::Count;
constexpr int ToggleMode = TitleTypes::ToggleMode;
constexpr int IconMode = TitleTypes::IconMode;

// The menu is rebuilt at every opening, and a QWidgetAction deletes the widgets it made.
// This entry lends the owner's one width view to the menu and takes it back when the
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

QAction *switchItem(const char *titleKey, MenuAction action, bool on)
{
    QAction *item = MenuUtility::newItem(localized(QString::fromLatin1(titleKey)), action);
    item->setCheckable(true);
    item->setChecked(on);
    return item;
}

QAction *choiceItem(QMenu *menu, const QString &title, MenuAction action, int tag, bool marked)
{
    QAction *item = MenuUtility::addItemWithTitle(menu, title, action, tag);
    item->setCheckable(true);
    item->setChecked(marked);
    return item;
}

QString titleOptionText(int type)
{
    return localized(Format::format(QStringLiteral("TitleOption_%d"), type));
}

} // namespace

QAction *StatusMenuBuilder::makePreferenceOptionsMenu()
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
    MenuUtility::addItemWithTitle(menu, localized(QStringLiteral("Show Manual")), MenuAction::ShowManual);
    return item;
}

QAction *StatusMenuBuilder::makeCheckMemoryMenu()
{
    return switchItem("Check Memory", MenuAction::SwitchCheckMemory, m_monitor.checkMemory());
}

QAction *StatusMenuBuilder::makeSortByMemoryMenu()
{
    return switchItem("Sort by Memory", MenuAction::SwitchSortByMemory, m_monitor.sortByMemory());
}

QAction *StatusMenuBuilder::makeTitleOptionMenu()
{
    const QString title = localized(QStringLiteral("Top Title"));
    QAction *item = MenuUtility::newItem(title);
    QMenu *menu = MenuUtility::attachSubmenu(item, title);
    const bool battery = MenuUtility::batteryPresent(snapshot());
    const bool fans = m_monitor.monitorFanMove();
    const bool temperature = m_monitor.monitorTemperature();

    for (int type = 1; type <= TitleTypeCount; ++type) {
        if ((type == 11 && !fans) || (type == 10 && !temperature) || (type == 4 && !battery))
            continue;
        choiceItem(menu, titleOptionText(type), MenuAction::ChangeTitleToDisplayType, type,
                   m_settings.titleTypes.contains(type));
    }

    if (!m_settings.titleTypes.isEmpty() && m_settings.titleTypes.first() == ToggleMode) {
        menu->addSeparator();
        for (int type = 1; type <= TitleTypeCount; ++type) {
            if (type == ToggleMode || type == IconMode || (type == 4 && !battery))
                continue;
            choiceItem(menu, titleOptionText(type), MenuAction::ChangeToggleTitleOption, type - 1,
                       m_settings.toggleOptions.value(type - 1, false));
        }
    }
    return item;
}

QAction *StatusMenuBuilder::makeRefreshTimeMenu()
{
    const QString title = localized(QStringLiteral("Refresh Time"));
    QAction *item = MenuUtility::newItem(title);
    QMenu *menu = MenuUtility::attachSubmenu(item, title);
    for (int seconds = 1; seconds <= 5; ++seconds) {
        const QString unit = localized(seconds == 1 ? QStringLiteral(" Second") : QStringLiteral(" Seconds"));
        choiceItem(menu, Format::localizedFormat(QStringLiteral("%d%@"), seconds, unit), MenuAction::ChangeRefreshTime, seconds,
                   seconds == m_monitor.refreshSec());
    }
    return item;
}

QAction *StatusMenuBuilder::makeProcessListMaxMenu()
{
    const QString title = localized(QStringLiteral("Max of List"));
    QAction *item = MenuUtility::newItem(title);
    QMenu *menu = MenuUtility::attachSubmenu(item, title);
    for (int count = 1; count <= 20; ++count)
        choiceItem(menu, Format::format(QStringLiteral("%d"), count), MenuAction::ChangeProcessListMax, count,
                   count == m_monitor.listMax());
    return item;
}

QAction *StatusMenuBuilder::makeNetworkListMaxMenu()
{
    const QString title = localized(QStringLiteral("Max of Network"));
    QAction *item = MenuUtility::newItem(title);
    QMenu *menu = MenuUtility::attachSubmenu(item, title);
    for (int count = 0; count <= 20; ++count)
        choiceItem(menu, Format::format(QStringLiteral("%d"), count), MenuAction::ChangeNetworkListMax, count,
                   count == m_settings.networkMax);
    return item;
}

QAction *StatusMenuBuilder::makeShowIconMenu()
{
    return switchItem("Show Icon", MenuAction::SwitchShowIcon, m_settings.showIcon);
}

QAction *StatusMenuBuilder::makeFahrenheitMenu()
{
    return switchItem("In Fahrenheit", MenuAction::SwitchFahrenheit, m_monitor.fahrenheit());
}

QAction *StatusMenuBuilder::makeLaunchAtStartupMenu()
{
    return switchItem("Auto Launch When Mac Starts up", MenuAction::SwitchAutoLaunch, m_settings.autoLaunch);
}

QAction *StatusMenuBuilder::makeItemWidthSliderMenu()
{
    auto *item = new WidthSliderAction(m_settings.widthView);
    MenuUtility::setEntry(item, {MenuAction::Dummy, 0, {}, 0});
    return item;
}

