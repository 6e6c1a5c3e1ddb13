#pragma once

#include "StatusMenuBuilder.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QIcon>
#include <QLabel>
#include <QMenu>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class AlertMonitor;
class AlertNotifier;
class AlertsWindowController;
class GraphWindowController;
class QAction;
class QLabel;
class QMenu;
class QWidget;
class NettopMonitor;
class ProcessActions;
class StatusItem;
class TopMonitor;
class UserDefaults;

// The one object that ties the application together: it owns the engine and the network
// monitor, keeps the settings, shows the readings in the status item and has the status
// menu brought up to date (StatusMenuBuilder) every time it opens. Menu entries carry no object
// references: an entry's MenuEntry names the action that runs when it is chosen, with its
// tag, graph key and PID, and the process actions read the process from its texts (see
// performAction).
class Controller final : public QObject {
    Q_OBJECT
    Q_PROPERTY(float itemWidth READ itemWidth WRITE setItemWidth)
    Q_PROPERTY(qlonglong networkMax READ networkMax WRITE setNetworkMax)
    Q_PROPERTY(bool showIcon READ showIcon WRITE setShowIcon)
    Q_PROPERTY(bool hideGraphWindow READ hideGraphWindow)
    Q_DISABLE_COPY(Controller)

public:
    struct Options {
        QString topProgram;    // empty: the bundled corvane-top
        QString nettopProgram; // empty: the bundled corvane-nettop
        QString procfs;        // empty: /proc
        QString sysfs;         // empty: /sys
    };

    // The controller uses, but does not own, the settings store and the status item.
    Controller(UserDefaults &defaults, StatusItem &statusItem, Options options, QObject *parent = nullptr);
    ~Controller() override;

    // --- start, settings -------------------------------------------------------------------
    void awakeFromNib(); // the start sequence
    // Opens the manual when "NotFirstLaunch" is not set yet, and sets it.
    void showManualIfItIsFirstLaunch();
    void registerMyNotifications();
    void loadPreference();
    // The title's look where it is drawn as an image: titleTextColor (a colour name or
    // #rrggbb; unset: from the panel) and titleInIcon (true/false; unset: by desktop), handed
    // to the status item as its properties of those names.
    void loadTitleAppearance();
    // Saves the settings in force (at quit: also over a file that could not be read at start).
    void save();
    // Saves after a preference was chosen; a file that could not be read waits for the quit.
    void savePreferenceChange();

    TopMonitor *monitor() const { return m_monitor; }
    NettopMonitor *netMonitor() const { return m_netMonitor; }
    StatusItem &statusItem() const { return m_statusItem; }
    UserDefaults &userDefaults() const { return m_defaults; }

    QList<int> titleTypesToDisplay() const { return m_titleTypesToDisplay; }
    void setTitleTypesToDisplay(const QList<int> &types) { m_titleTypesToDisplay = types; }
    int titleState() const { return m_titleState; }
    void setTitleState(int state) { m_titleState = state; }
    QList<bool> toggleTitleOptionArray() const { return m_toggleTitleOptionArray; }
    void setToggleTitleOptionArray(const QList<bool> &options) { m_toggleTitleOptionArray = options; }
    bool showIcon() const { return m_showIcon; }
    void setShowIcon(bool on) { m_showIcon = on; }
    qlonglong networkMax() const { return m_networkMax; }
    void setNetworkMax(qlonglong count) { m_networkMax = count; }
    bool hideGraphWindow() const { return m_hideGraphWindow; }
    // The open graph windows' keys, in the order they were opened.
    QStringList graphWindowKeys() const { return m_graphWindowKeys; }
    // The controller of the open graph window of that key, or none.
    GraphWindowController *graphWindowControllerForKey(const QString &key) const;

    // The view shown inside the width entry of the preference menu, with its label and slider.
    QWidget *widthSliderView() const { return m_widthSliderView; }
    QLabel *widthTextLabel() const { return m_widthTextLabel; }

    // --- the status-item title --------------------------------------------------------------
    void update(); // after every snapshot
    void toggleTitle();
    QString CPUUsageAsTitle();
    QString inByteAsTitle();
    QString outByteAsTitle();
    QString batteryStatsAsTitle();
    QString diskReadAsTitle();
    QString diskWriteAsTitle();
    QString processUsageAsTitle();
    QString temperatureAsTitle();
    QString fanMoveAsTitle();
    void changeStatusItemToIcon(bool on);
    float itemWidth() const { return m_itemWidth; }
    void setItemWidth(float width);
    // The busiest process's icon, when the engine has found it.
    QIcon busiestProcessIcon();

    // --- the status menu ---------------------------------------------------------------------
    QMenu *statusMenu() const { return m_statusMenu; }
    // Brings the menu up to date with the latest snapshot, in place: entries that stay keep
    // their objects. What leaves the status menu is kept alive for two more builds.
    void menuNeedsUpdate(QMenu *menu);
    // What the menu shows of the settings in force, and a builder over the latest snapshot
    // and network result with them.
    MenuSettings menuSettings() const;
    StatusMenuBuilder menuBuilder() const;

    // The top level is kept within the height the menu may take (process rows that do not fit
    // go under "More Processes", then network rows under "Other Network Activities"), since
    // some hosts' menus do not scroll. The height comes from the source (0 or less: no limit),
    // by default StatusMenuBuilder::availableMenuHeight(). Where a host draws the menu from
    // the exported layout, its rows are taller than Qt's and a submenu opens inside the menu,
    // so room is left for it.
    void setMenuHeightSource(std::function<int()> source) { m_menuHeight = std::move(source); }
    void setMenuDrawnByHost(std::function<bool()> drawnByHost) { m_menuDrawnByHost = std::move(drawnByHost); }

    // --- actions ------------------------------------------------------------------------------
    // Runs the action the entry's MenuEntry names, with the entry as sender.
    void performAction(QAction *sender);

    void changeTitleToDisplayType(QAction *sender);
    // A plain choice of one title type (no Ctrl): the title shows that type alone, in icon
    // mode for type 8.
    void selectTitleType(int type);
    void changeToggleTitleOption(QAction *sender);
    void changeRefreshTime(QAction *sender);
    void changeProcessListMax(QAction *sender);
    void changeNetworkListMax(QAction *sender);
    void switchCheckMemory(QAction *sender);
    void switchSortByMemory(QAction *sender);
    void switchShowIcon(QAction *sender);
    void switchFahrenheit(QAction *sender);
    void switchAutoLaunch(QAction *sender);
    void switchGraphWindow(QAction *sender);
    void showGraphView(QAction *sender);
    // Opens the graph window of the key; one that is open already is left as it is.
    void showGraphViewForKey(const QString &key);
    // Stores the window's setting, writes the settings file and closes the window; a key
    // without a window does nothing.
    void closeGraphViewForKey(const QString &key);
    // Off screen and back, without closing: hidden windows still take their histories.
    void hideAllGraphWindow();
    void showAllGraphWindow();
    // Opens the manual in the desktop's browser, in the interface's language where there is
    // a translation of it.
    void showManual(QAction *sender);
    // The "Alerts…" window: the alert rules, their switches and their readings' values.
    void showAlertsWindow(QAction *sender);
    AlertsWindowController *alertsWindow() const { return m_alertsWindow.get(); }
    // The alert rules in force; none in the modes that only print.
    AlertMonitor *alerts() const { return m_alerts.get(); }
    AlertNotifier *alertNotifier() const { return m_alertNotifier.get(); }
    void dummy(QAction *sender);
    void terminate(QAction *sender);

    // Process actions; the process is recovered from the texts of the entries around sender.
    void chooseProcess(QAction *sender);
    void showProcessInFinder(QAction *sender);
    void quitProcess(QAction *sender);
    void killProcess(QAction *sender);
    void killProcessAsRoot(QAction *sender);
    std::optional<QString> processPathStringForMenuItem(QAction *sender);
    QString processNumberStringForMenuItem(QAction *sender);
    ProcessActions &processActions() const { return *m_processActions; }

    // The modifier state an action sees; tests and the scripting layer may replace it.
    void setModifierSource(std::function<Qt::KeyboardModifiers()> source) { m_modifiers = std::move(source); }
    // Where a failure the user must hear of goes besides stderr (the login item could not be
    // changed): by default a message box in a widget application; tests record it instead.
    void setAlertSink(std::function<void(const QString &title, const QString &message)> sink)
    {
        m_alert = std::move(sink);
    }
    Qt::KeyboardModifiers currentModifiers() const;

Q_SIGNALS:
    // The status menu was created (at the first snapshot).
    void statusMenuCreated(QMenu *menu);
    // The title types were chosen anew (in the menu or by a script).
    void titleTypesChanged();

private:
    QVariantMap snapshot() const;
    void buryLeftEntries(QObject *holder);
    void writePreferences();
    // Every open graph window's setting into the defaults (written by the next synchronize).
    void storeGraphWindowSettings();
    // Writes the settings file; the item's tooltip tells when that failed.
    void synchronizeDefaults();
    QString saveFailureNotice() const;
    // The tooltip's notice: a failed save, the last alert no notification could show.
    void refreshNotice();

    UserDefaults &m_defaults;
    StatusItem &m_statusItem;
    Options m_options;

    QPointer<QWidget> m_widthSliderView;
    QPointer<QLabel> m_widthTextLabel;
    TopMonitor *m_monitor = nullptr;
    NettopMonitor *m_netMonitor = nullptr;
    QList<int> m_titleTypesToDisplay;
    int m_titleState = 0;
    bool m_showIcon = false;
    QList<bool> m_toggleTitleOptionArray;
    QStringList m_graphWindowKeys;
    // The open graph windows by key. Without a widget application there are none, and the
    // keys are only kept so that saving does not drop them.
    std::map<QString, std::unique_ptr<GraphWindowController>> m_graphWindows;
    float m_itemWidth = 0.0f;
    qlonglong m_networkMax = 0;
    bool m_hideGraphWindow = false;
    QPointer<QMenu> m_statusMenu;
    QList<std::shared_ptr<QObject>> m_leftEntries; // what left the status menu, newest first
    // Rows that left it longer ago, for new rows to take over (MenuNodes::reconcile); the
    // holder owns them.
    QObject m_recycledHolder;
    QList<QAction *> m_recycledRows;
    std::unique_ptr<ProcessActions> m_processActions;
    std::function<Qt::KeyboardModifiers()> m_modifiers;
    std::function<void(const QString &, const QString &)> m_alert;
    std::function<int()> m_menuHeight;
    std::function<bool()> m_menuDrawnByHost;
    std::unique_ptr<AlertNotifier> m_alertNotifier;
    std::unique_ptr<AlertMonitor> m_alerts;
    std::unique_ptr<AlertsWindowController> m_alertsWindow;
    QString m_saveNotice;
    QString m_alertNotice;
};
