// The controller's core: construction, the start sequence, loading and saving the
// settings, the status-item title and the dispatch of menu actions.

#include "Controller.h"

#include "TitleTypes.h"

#include "AlertMonitor.h"
#include "AlertNotifier.h"
#include "AlertsWindowController.h"
#include "DBusMenuExporter.h"
#include "EngineSettings.h"
#include "Format.h"
#include "GraphWindowController.h"
#include "LocalizedString.h"
#include "LoginItems.h"
#include "MenuUtility.h"
#include "NettopMonitor.h"
#include "ProcessActions.h"
#include "Resources.h"
#include "SnapshotKeys.h"
#include "SourceKeys.h"
#include "StatusItem.h"
#include "TitleImage.h"
#include "TopMonitor.h"
#include "UserDefaults.h"
#include "WidthSliderView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

using LocalizedString::localized;

namespace {

constexpr int TitleTypeCount = TitleTypes::Count;
constexpr int ToggleMode = TitleTypes::ToggleMode;
constexpr int IconMode = TitleTypes::IconMode;
constexpr int BusiestProcess = TitleTypes::BusiestProcess;
constexpr float StartLength = 60.0f;
constexpr float IconModeWidth = 30.0f;
// Each key opens a window; a list longer than any screen holds comes from a damaged file.
constexpr int MaxGraphWindows = 64;

const QString kTitleTypesToDisplay = QStringLiteral("titleTypesToDisplay");
const QString kTitleTypeToDisplay = QStringLiteral("titleTypeToDisplay");
const QString kToggleTitleOptionArray = QStringLiteral("toggleTitleOptionArray");
const QString kShowIcon = QStringLiteral("showIcon");
const QString kItemWidth = QStringLiteral("itemWidth");
const QString kNetworkMax = QStringLiteral("networkMax");
const QString kGraphWindowKeys = QStringLiteral("graphWindowKeys");
const QString kNotFirstLaunch = QStringLiteral("NotFirstLaunch");
const QString kAutoLaunch = QStringLiteral("autoLaunch");
const QString kTitleTextColor = QStringLiteral("titleTextColor");
const QString kTitleInIcon = QStringLiteral("titleInIcon");

void warnSetting(const QString &key, const QString &value, const char *fallback)
{
    std::fprintf(stderr, "corvane: setting %s has the unusable entry '%s'; %s\n", qPrintable(key), qPrintable(value),
                 fallback);
}

// A title type stored as text; nothing when it is no whole number from 1 to 11.
std::optional<int> titleTypeFromText(const QString &text)
{
    bool ok = false;
    const int type = text.trimmed().toInt(&ok);
    if (!ok || type < 1 || type > TitleTypeCount)
        return std::nullopt;
    return type;
}

std::optional<bool> boolFromText(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == u"true" || t == u"yes" || t == u"on" || t == u"1")
        return true;
    if (t == u"false" || t == u"no" || t == u"off" || t == u"0")
        return false;
    return std::nullopt;
}

QVariant valueIn(const QVariantMap &dict, QLatin1StringView section, QLatin1StringView key)
{
    return dict.value(section).toMap().value(key);
}

// A rate before its first sample has no figure: a dash, as the menu shows it.
QString rateTitle(const char *labelKey, const QVariant &bytesPerSecond)
{
    return Format::format(QStringLiteral("%@ %@"), localized(QString::fromLatin1(labelKey)),
                          MenuUtility::rateText(bytesPerSecond));
}

} // namespace

Controller::Controller(UserDefaults &defaults, StatusItem &statusItem, Options options, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_statusItem(statusItem)
    , m_options(std::move(options))
{
    EngineSettings::registerDefaults(m_defaults);

    m_monitor = new TopMonitor(this);
    m_monitor->setTopProgram(m_options.topProgram);
    m_monitor->setProcfsRoot(m_options.procfs);
    m_monitor->setSysfsRoot(m_options.sysfs);

    m_netMonitor = new NettopMonitor(this);
    m_netMonitor->setNettopProgram(m_options.nettopProgram);
    m_netMonitor->setProcfsRoot(m_options.procfs);

    m_processActions = std::make_unique<ProcessActions>(*m_monitor);

    // The width view is a widget; without a widget application (a core-only tool) there is
    // none and the width entry stays empty.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        auto *view = new WidthSliderView;
        m_widthSliderView = view;
        m_widthTextLabel = view->widthTextLabel();
        connect(view->widthSlider(), &QSlider::valueChanged, this,
                [this](int value) { setItemWidth(static_cast<float>(value)); });
    }
}

Controller::~Controller()
{
    m_alertsWindow.reset();
    m_graphWindows.clear();
    for (const std::shared_ptr<QObject> &holder : std::as_const(m_leftEntries))
        buryLeftEntries(holder.get());
    for (QAction *row : std::exchange(m_recycledRows, {}))
        MenuUtility::deleteItem(row);
    if (m_statusMenu) {
        if (m_statusItem.menu() == m_statusMenu)
            m_statusItem.setMenu(nullptr);
        delete m_statusMenu;
    }
    delete m_widthSliderView;
}

// --- start, settings -------------------------------------------------------------------------

void Controller::awakeFromNib()
{
    m_hideGraphWindow = false;
    if (m_widthTextLabel)
        m_widthTextLabel->setText(localized(QStringLiteral("Width on menubar")));

    showManualIfItIsFirstLaunch();

    m_graphWindowKeys.clear();

    registerMyNotifications();

    m_statusItem.setLength(StartLength);
    m_statusItem.setTitle(localized(QStringLiteral("Usage")));
    m_statusItem.setHighlightMode(true);
    m_statusItem.show();

    // Applies the stored settings to the engine, which starts its sampler once with them.
    loadPreference();
    // The check mark shows what the next login will do, whatever changed the autostart folder
    // since the last run.
    const bool registered = LoginItems::isRegisteredAtLogin(QCoreApplication::applicationFilePath());
    if (m_defaults.boolForKey(kAutoLaunch) != registered) {
        m_defaults.setBool(kAutoLaunch, registered);
        synchronizeDefaults();
    }
    // A settings file that is never written says so from the start.
    if (!m_defaults.isReadOnly() && !m_defaults.saveError().isEmpty()) {
        m_saveNotice = saveFailureNotice();
        refreshNotice();
    }

    // Alerts belong to the application the user runs; the modes that only print have none.
    if (!m_defaults.isReadOnly()) {
        m_alertNotifier = std::make_unique<AlertNotifier>();
        m_alerts = std::make_unique<AlertMonitor>(m_defaults, *m_monitor, *m_alertNotifier);
        connect(m_alertNotifier.get(), &AlertNotifier::showGraphRequested, this, &Controller::showGraphViewForKey);
        connect(m_alerts.get(), &AlertMonitor::noticeChanged, this, [this](const QString &notice) {
            m_alertNotice = notice;
            refreshNotice();
        });
    }

    if (!m_titleTypesToDisplay.isEmpty() && m_titleTypesToDisplay.first() == IconMode)
        changeStatusItemToIcon(true);

    if (m_networkMax != 0)
        m_netMonitor->setProperty("runNettop", true);
}

void Controller::showManualIfItIsFirstLaunch()
{
    // The modes that only print neither open the manual nor remember a first start. A file
    // that could not be read says nothing of earlier starts; one that cannot be written would
    // have the manual open at every start: the manual waits for "Show Manual" then.
    if (m_defaults.isReadOnly() || !m_defaults.isReadable() || m_defaults.boolForKey(kNotFirstLaunch))
        return;
    m_defaults.setBool(kNotFirstLaunch, true);
    synchronizeDefaults();
    if (m_defaults.saveError().isEmpty())
        showManual(nullptr);
}

void Controller::registerMyNotifications()
{
    connect(m_monitor, &TopMonitor::topDictChanged, this, &Controller::update, Qt::UniqueConnection);
    // QuitOnSignal turns the session's SIGTERM into quit(), so this also runs then.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Controller::save, Qt::UniqueConnection);
}

void Controller::loadPreference()
{
    m_titleTypesToDisplay.clear();
    if (m_defaults.contains(kTitleTypeToDisplay)) {
        // An earlier version kept a single type: migrate it once.
        const QString stored = m_defaults.objectForKey(kTitleTypeToDisplay).toString();
        if (const std::optional<int> type = titleTypeFromText(stored))
            m_titleTypesToDisplay.append(*type);
        else
            warnSetting(kTitleTypeToDisplay, stored, "using the default title");
        m_defaults.removeObject(kTitleTypeToDisplay);
        synchronizeDefaults();
    } else if (m_defaults.contains(kTitleTypesToDisplay)) {
        bool repeated = false;
        for (const QString &text : m_defaults.stringListForKey(kTitleTypesToDisplay, TitleTypeCount)) {
            const std::optional<int> type = titleTypeFromText(text);
            if (!type)
                warnSetting(kTitleTypesToDisplay, text, "leaving it out");
            else if (m_titleTypesToDisplay.contains(*type))
                repeated = true;
            else
                m_titleTypesToDisplay.append(*type);
        }
        // The menu offers each type once.
        if (repeated)
            std::fprintf(stderr, "corvane: setting %s names a type more than once; leaving out the repeats\n",
                         qPrintable(kTitleTypesToDisplay));
    }
    // Every title needs at least one type.
    if (m_titleTypesToDisplay.isEmpty())
        m_titleTypesToDisplay.append(1);

    EngineSettings::apply(m_defaults, *m_monitor);
    m_netMonitor->setRefreshSec(m_monitor->refreshSec());

    m_toggleTitleOptionArray.clear();
    if (m_defaults.contains(kToggleTitleOptionArray)) {
        // One flag per title type.
        for (const QString &text : m_defaults.stringListForKey(kToggleTitleOptionArray, TitleTypeCount)) {
            const std::optional<bool> on = boolFromText(text);
            if (!on)
                warnSetting(kToggleTitleOptionArray, text, "taking it as true");
            m_toggleTitleOptionArray.append(on.value_or(true));
        }
    }
    if (m_toggleTitleOptionArray.isEmpty())
        m_toggleTitleOptionArray.append(true);
    while (m_toggleTitleOptionArray.size() < TitleTypeCount)
        m_toggleTitleOptionArray.append(true);
    // Toggle mode and icon mode never take part in toggle mode.
    m_toggleTitleOptionArray[ToggleMode - 1] = false;
    m_toggleTitleOptionArray[IconMode - 1] = false;

    m_showIcon = m_defaults.boolForKey(kShowIcon);

    float width = m_statusItem.length();
    if (m_defaults.contains(kItemWidth)) {
        // A width of 0 or less would leave nothing to click on.
        const QString stored = m_defaults.objectForKey(kItemWidth).toString();
        bool ok = false;
        const double value = stored.trimmed().toDouble(&ok);
        if (ok && std::isfinite(value) && value > 0.0)
            width = static_cast<float>(value);
        else
            warnSetting(kItemWidth, stored, "keeping the current width");
    }
    setItemWidth(width);

    m_networkMax = EngineSettings::networkMax(m_defaults);

    loadTitleAppearance();

    for (const QString &key : m_defaults.stringListForKey(kGraphWindowKeys, MaxGraphWindows))
        showGraphViewForKey(key);
}

void Controller::loadTitleAppearance()
{
    // Written by hand only (no menu entry sets them), so never written back. The item takes
    // them as properties: a back end that draws no image has none and ignores them.
    QColor color;
    if (m_defaults.contains(kTitleTextColor)) {
        const QString stored = m_defaults.objectForKey(kTitleTextColor).toString();
        color = TitleImage::colorFromSetting(stored);
        if (!color.isValid())
            warnSetting(kTitleTextColor, stored, "choosing the colour from the panel");
    }
    m_statusItem.setProperty("titleTextColor", color);

    QVariant inIcon;
    if (m_defaults.contains(kTitleInIcon)) {
        const QString stored = m_defaults.objectForKey(kTitleInIcon).toString();
        if (const std::optional<bool> on = boolFromText(stored))
            inIcon = *on;
        else
            warnSetting(kTitleInIcon, stored, "drawing the title into the icon where the panel draws no label");
    }
    m_statusItem.setProperty("titleInIcon", inIcon);
}

void Controller::save()
{
    // Open graph windows are not closed at quit, so their settings are stored here.
    storeGraphWindowSettings();
    writePreferences();
    // At quit the settings in force replace a file that could not be read at start.
    m_defaults.setSaveReplacesUnreadable(true);
    synchronizeDefaults();
}

void Controller::savePreferenceChange()
{
    writePreferences();
    synchronizeDefaults();
}

QString Controller::saveFailureNotice() const
{
    return Format::format(localized(QStringLiteral("Settings could not be saved: %@")), m_defaults.saveError());
}

void Controller::synchronizeDefaults()
{
    // The store has said why on stderr; the tray shows it until a save succeeds.
    m_saveNotice = m_defaults.synchronize() ? QString() : saveFailureNotice();
    refreshNotice();
}

void Controller::refreshNotice()
{
    QStringList lines;
    for (const QString &line : {m_saveNotice, m_alertNotice}) {
        if (!line.isEmpty())
            lines << line;
    }
    m_statusItem.setNotice(lines.join(u'\n'));
}

void Controller::showAlertsWindow(QAction *)
{
    if (!m_alerts || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    if (!m_alertsWindow)
        m_alertsWindow = std::make_unique<AlertsWindowController>(*m_alerts, *m_monitor, [this] { synchronizeDefaults(); });
    m_alertsWindow->showWindow();
}

void Controller::writePreferences()
{
    QVariantList types;
    for (int type : m_titleTypesToDisplay)
        types.append(type);
    m_defaults.setList(kTitleTypesToDisplay, types);
    m_defaults.setBool(QStringLiteral("checkMemory"), m_monitor->checkMemory());
    m_defaults.setBool(QStringLiteral("sortByMemory"), m_monitor->sortByMemory());
    m_defaults.setInteger(QStringLiteral("listMax"), m_monitor->listMax());
    m_defaults.setInteger(QStringLiteral("refreshSec"), m_monitor->refreshSec());
    m_defaults.setBool(QStringLiteral("fahrenheit"), m_monitor->fahrenheit());
    QVariantList toggles;
    for (bool on : m_toggleTitleOptionArray)
        toggles.append(on);
    m_defaults.setList(kToggleTitleOptionArray, toggles);
    m_defaults.setBool(kShowIcon, m_showIcon);
    m_defaults.setDouble(kItemWidth, static_cast<double>(m_itemWidth));
    m_defaults.setInteger(kNetworkMax, m_networkMax);
    if (!m_graphWindowKeys.isEmpty()) {
        QVariantList keys;
        for (const QString &key : m_graphWindowKeys)
            keys.append(key);
        m_defaults.setList(kGraphWindowKeys, keys);
    } else {
        m_defaults.removeObject(kGraphWindowKeys);
    }
}

// --- the status-item title -------------------------------------------------------------------

QVariantMap Controller::snapshot() const
{
    return m_monitor->topDict();
}

void Controller::update()
{
    if (!m_titleTypesToDisplay.isEmpty() && m_titleTypesToDisplay.first() == ToggleMode) {
        toggleTitle();
    } else {
        QString text;
        QIcon image;
        for (int type : m_titleTypesToDisplay) {
            if (!text.isEmpty())
                text += QStringLiteral(" | ");
            switch (type) {
            case 1: text += CPUUsageAsTitle(); break;
            case 2: text += inByteAsTitle(); break;
            case 3: text += outByteAsTitle(); break;
            case 4: text += batteryStatsAsTitle(); break;
            case 5: text += diskReadAsTitle(); break;
            case 6: text += diskWriteAsTitle(); break;
            case 8: image = busiestProcessIcon(); break;
            case 9:
                text += processUsageAsTitle();
                image = busiestProcessIcon();
                break;
            case 10: text += temperatureAsTitle(); break;
            case 11: text += fanMoveAsTitle(); break;
            default: break;
            }
        }
        m_statusItem.setImage(image);
        m_statusItem.setTitle(text);
    }

    if (!m_statusItem.menu()) {
        if (!m_statusMenu) {
            m_statusMenu = new QMenu(QStringLiteral("Corvane"));
            // Built in place: the entries that stay keep their objects, and what a panel
            // holds of them stays current.
            m_statusMenu->setProperty(DBusMenuExporter::InPlaceProperty, true);
            QMenu *menu = m_statusMenu;
            connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
            connect(menu, &QMenu::triggered, this, &Controller::performAction);
        }
        m_statusItem.setMenu(m_statusMenu);
        menuNeedsUpdate(m_statusMenu);
        Q_EMIT statusMenuCreated(m_statusMenu);
    }
    // The menu is built from the snapshot: a copy of it kept elsewhere (a panel's) is stale now.
    if (m_statusMenu) {
        const char *version = DBusMenuExporter::DataVersionProperty;
        m_statusMenu->setProperty(version, m_statusMenu->property(version).toULongLong() + 1);
    }

    for (const auto &[key, window] : m_graphWindows)
        window->setUsageCacheArray(m_monitor->cacheDataForKey(key));
}

void Controller::toggleTitle()
{
    const bool battery = MenuUtility::batteryPresent(snapshot());
    int s = m_titleState;
    bool eligible = false;
    // One full cycle at most: every option may have been switched off.
    for (int step = 0; step < TitleTypeCount && !eligible; ++step) {
        s = s > TitleTypeCount - 1 ? 1 : s + 1;
        if (s == 4 && !battery)
            s = 5;
        eligible = m_toggleTitleOptionArray.value(s - 1, false);
    }
    if (!eligible)
        return;
    m_titleState = s;

    QString text;
    QIcon image;
    switch (s) {
    case 1: text = CPUUsageAsTitle(); break;
    case 2: text = inByteAsTitle(); break;
    case 3: text = outByteAsTitle(); break;
    case 4: text = batteryStatsAsTitle(); break;
    case 5: text = diskReadAsTitle(); break;
    case 6: text = diskWriteAsTitle(); break;
    case 9:
        text = processUsageAsTitle();
        image = busiestProcessIcon();
        break;
    case 10: text = temperatureAsTitle(); break;
    case 11: text = fanMoveAsTitle(); break;
    default: return;
    }
    m_statusItem.setImage(image);
    m_statusItem.setTitle(text);
}

QString Controller::CPUUsageAsTitle()
{
    m_titleState = 1;
    const std::optional<double> usage = TopMonitor::totalCPUPercent(snapshot());
    if (!usage)
        return QStringLiteral("N/A");
    return Format::localizedFormat(QStringLiteral("%.1f%%"), *usage);
}

QString Controller::inByteAsTitle()
{
    m_titleState = 2;
    return rateTitle("InByte", valueIn(snapshot(), SnapshotKeys::NetStatistics, SnapshotKeys::InBytes));
}

QString Controller::outByteAsTitle()
{
    m_titleState = 3;
    return rateTitle("OutByte", valueIn(snapshot(), SnapshotKeys::NetStatistics, SnapshotKeys::OutBytes));
}

QString Controller::batteryStatsAsTitle()
{
    m_titleState = 4;
    const QVariantMap battery = snapshot().value(SnapshotKeys::BatteryStats).toMap();
    if (battery.value(SourceKeys::FullyCharged).toBool())
        return localized(QStringLiteral("Full"));
    return Format::localizedFormat(QStringLiteral("%.1f%%"),
                                   battery.value(SnapshotKeys::BatteryRemainPercent).toDouble());
}

QString Controller::diskReadAsTitle()
{
    m_titleState = 5;
    return rateTitle("DiskRead", snapshot().value(SnapshotKeys::diskReadBytesPerSec));
}

QString Controller::diskWriteAsTitle()
{
    m_titleState = 6;
    return rateTitle("DiskWrite", snapshot().value(SnapshotKeys::diskWriteBytesPerSec));
}

QString Controller::processUsageAsTitle()
{
    m_titleState = 9;
    const QVariantList processes = snapshot().value(SnapshotKeys::ProcessList).toList();
    const QVariant cpu = processes.isEmpty() ? QVariant() : processes.first().toMap().value(SnapshotKeys::CPUUsage);
    const float percent = cpu.toFloat() * 100.0f;
    return Format::localizedFormat(QStringLiteral("%.1f%%"), percent);
}

QString Controller::temperatureAsTitle()
{
    m_titleState = 10;
    const QVariantMap temperatures = snapshot().value(SnapshotKeys::CPUTemparatures).toMap();
    const auto die = temperatures.constFind(QStringLiteral("CPU Die"));
    if (die == temperatures.constEnd())
        return QStringLiteral("N/A");
    const QString sign = m_monitor->fahrenheit() ? QStringLiteral("℉") : QStringLiteral("℃");
    return Format::format(QStringLiteral("CPU:%.0f%@"), die->toDouble(), sign);
}

QString Controller::fanMoveAsTitle()
{
    m_titleState = 11;
    const QVariant speed = valueIn(snapshot(), SnapshotKeys::FanMove, SnapshotKeys::AverageSpeed);
    return Format::format(QStringLiteral("%.0fRPM"), speed.toDouble());
}

QIcon Controller::busiestProcessIcon()
{
    const QVariantList processes = snapshot().value(SnapshotKeys::ProcessList).toList();
    if (processes.isEmpty())
        return {};
    const QString pid = processes.first().toMap().value(SnapshotKeys::PID).toString();
    if (pid.isEmpty())
        return {};
    return MenuUtility::iconFromValue(m_monitor->iconForPID(pid));
}

void Controller::changeStatusItemToIcon(bool on)
{
    if (on) {
        if (m_itemWidth != IconModeWidth)
            setItemWidth(IconModeWidth);
        m_statusItem.setImage(QIcon(Resources::pathForResource(QStringLiteral("menubarIcon.png"), QString())));
        m_statusItem.setTitle(QString());
        return;
    }
    const bool busiestToggles = m_toggleTitleOptionArray.size() >= BusiestProcess
        && m_toggleTitleOptionArray.at(BusiestProcess - 1);
    float width = 0.0f;
    for (int type : std::as_const(m_titleTypesToDisplay))
        width += (type == BusiestProcess || busiestToggles) ? 80.0f : 60.0f;
    if (m_titleTypesToDisplay.size() >= 2)
        width /= 2.0f;
    setItemWidth(width);
    m_statusItem.setTitle(localized(QStringLiteral("Usage")));
    m_statusItem.setImage(QIcon());
}

void Controller::setItemWidth(float width)
{
    m_itemWidth = width;
    m_statusItem.setLength(width);
    if (auto *view = qobject_cast<WidthSliderView *>(m_widthSliderView.data())) {
        const QSignalBlocker blocker(view->widthSlider());
        view->widthSlider()->setValue(static_cast<int>(std::lround(width)));
    }
}

// --- the status menu -------------------------------------------------------------------------

StatusMenuBuilder Controller::menuBuilder() const
{
    return StatusMenuBuilder(*m_monitor, m_netMonitor->runNettop() ? &m_netMonitor->topDict() : nullptr,
                             menuSettings());
}

void Controller::menuNeedsUpdate(QMenu *menu)
{
    if (!menu)
        return;
    // An exported copy that shows only the top level until a panel opens a submenu asks for
    // no more than that between openings.
    const bool topLevelOnly = menu->property(DBusMenuExporter::TopLevelOnlyProperty).toBool();
    StatusMenuBuilder builder = menuBuilder();
    builder.setLooksUpPrograms(!menu->property(DBusMenuExporter::FollowingProperty).toBool());
    if (menu != m_statusMenu) {
        builder.build(menu, nullptr, topLevelOnly);
        return;
    }
    // The status menu is brought up to date in place. What leaves it is kept for two more
    // builds: a panel that has not fetched the newer layout yet may still click it.
    constexpr qsizetype KeptBuilds = 2;
    m_leftEntries.prepend(std::make_shared<QObject>());
    while (m_leftEntries.size() > KeptBuilds + 1)
        buryLeftEntries(m_leftEntries.takeLast().get());
    builder.build(menu, m_leftEntries.first().get(), topLevelOnly, &m_recycledRows);
}

void Controller::buryLeftEntries(QObject *holder)
{
    // As many rows as one snapshot may bring are kept for new rows to take over.
    const qsizetype keep = std::max(m_monitor ? m_monitor->listMax() : 0, 8);
    for (QObject *child : holder->children()) {
        auto *entry = qobject_cast<QAction *>(child);
        if (!entry)
            continue;
        if (MenuUtility::isRanked(entry) && entry->menu() && m_recycledRows.size() < keep) {
            entry->setParent(&m_recycledHolder);
            m_recycledRows.append(entry);
        } else {
            MenuUtility::deleteItem(entry);
        }
    }
}

// --- actions ---------------------------------------------------------------------------------

void Controller::performAction(QAction *sender)
{
    if (!sender)
        return;
    switch (MenuUtility::entryOf(sender).action) {
    case MenuAction::None: return;
    case MenuAction::Dummy: dummy(sender); return;
    case MenuAction::SwitchAutoLaunch: switchAutoLaunch(sender); return;
    case MenuAction::SwitchGraphWindow: switchGraphWindow(sender); return;
    case MenuAction::ShowGraphView: showGraphView(sender); return;
    case MenuAction::ShowManual: showManual(sender); return;
    case MenuAction::ShowAlertsWindow: showAlertsWindow(sender); return;
    case MenuAction::Terminate: terminate(sender); return;
    case MenuAction::ChooseProcess: chooseProcess(sender); return;
    case MenuAction::ShowProcessInFinder: showProcessInFinder(sender); return;
    case MenuAction::QuitProcess: quitProcess(sender); return;
    case MenuAction::KillProcess: killProcess(sender); return;
    case MenuAction::KillProcessAsRoot: killProcessAsRoot(sender); return;

    // A choice of setting made in the menu is saved at once, so a failing save shows while
    // it can still be mended, and a crash does not lose it.
    case MenuAction::ChangeTitleToDisplayType: changeTitleToDisplayType(sender); break;
    case MenuAction::ChangeToggleTitleOption: changeToggleTitleOption(sender); break;
    case MenuAction::ChangeRefreshTime: changeRefreshTime(sender); break;
    case MenuAction::ChangeProcessListMax: changeProcessListMax(sender); break;
    case MenuAction::ChangeNetworkListMax: changeNetworkListMax(sender); break;
    case MenuAction::SwitchCheckMemory: switchCheckMemory(sender); break;
    case MenuAction::SwitchSortByMemory: switchSortByMemory(sender); break;
    case MenuAction::SwitchShowIcon: switchShowIcon(sender); break;
    case MenuAction::SwitchFahrenheit: switchFahrenheit(sender); break;
    }
    savePreferenceChange();
}

void Controller::switchGraphWindow(QAction *)
{
    if (m_hideGraphWindow)
        showAllGraphWindow();
    else
        hideAllGraphWindow();
}

void Controller::showGraphView(QAction *sender)
{
    // The entry names its graph; one made elsewhere sits in a submenu titled with the key.
    QString key = MenuUtility::entryOf(sender).graphKey;
    if (key.isEmpty()) {
        const QMenu *menu = MenuUtility::menuOf(sender);
        if (!menu)
            return;
        key = MenuUtility::titleOf(menu);
    }
    showGraphViewForKey(key);
}


void Controller::dummy(QAction *)
{
}

void Controller::terminate(QAction *)
{
    QCoreApplication::quit();
}

Qt::KeyboardModifiers Controller::currentModifiers() const
{
    if (m_modifiers)
        return m_modifiers();
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QGuiApplication::queryKeyboardModifiers();
    return Qt::NoModifier;
}
