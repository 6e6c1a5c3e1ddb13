/*
 * Carries out the status menu's process actions. Each public slot-like method starts from the
 * clicked QAction, recovers a PID, path or name from the surrounding menu texts, and stops
 * silently when a text does not parse. What survives goes to the Platform object, which handles
 * windows, signals, dialogs and child processes, while the TopMonitor supplies the current process
 * snapshot and the path for a PID. Quitting needs no confirmation, whereas both forced variants
 * ask first. A delayed relaunch is the only work that outlives a call.
 */
#include "ProcessActions.h"

#include "DesktopPlatform.h"
#include "LocalizedString.h"
#include "MenuUtility.h"
#include "SnapshotKeys.h"
#include "StringUtility.h"
#include "TopMonitor.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QSet>
#include <QTimer>

#include <csignal>
#include <limits>
#include <sys/types.h>

namespace {

// Absolute, so PATH plays no part in which program runs, here or under pkexec.
const QString KillProgram = QStringLiteral("/bin/kill");
const QString AdminProgram = QStringLiteral("pkexec");

// "/usr/bin/top" gives "top". An empty path stays empty, so a process without a known executable
// cannot match a non-empty name.
QString fileNameOf(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).fileName();
}

} // namespace

ProcessActions::ProcessActions(TopMonitor &monitor)
    : ProcessActions(monitor, std::make_unique<DesktopPlatform>())
{
}

// Takes ownership of the platform but only refers to the monitor, which must therefore outlive
// this object.
ProcessActions::ProcessActions(TopMonitor &monitor, std::unique_ptr<Platform> platform)
    : m_monitor(monitor)
    , m_platform(std::move(platform))
{
}

ProcessActions::~ProcessActions() = default;

std::optional<qint64> ProcessActions::validPid(const QString &text)
{
    // Ten digits are enough for 2147483647, the largest 32-bit pid_t, and keep toLongLong() far
    // from overflow. "9999999999" passes here and is turned down by the range check below.
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    // toLongLong() alone would also accept a sign or surrounding blanks, so anything but ASCII
    // digits is refused first: "-1" and " 412" both fail here.
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const qint64 pid = text.toLongLong();
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    return pid;
}

// Takes what follows ": " in the menu's first entry and cuts it at a dash: "PID: 412" gives "412",
// and "PID: -5" gives an empty text. The result is still unchecked, so callers pass it through
// validPid() before acting on it.
QString ProcessActions::pidStringOfMenu(const QMenu *menu)
{
    if (!menu || menu->actions().isEmpty())
        return {};
    const QString title = menu->actions().constFirst()->text();
    const std::optional<QString> after = StringUtility::substringFrom(title, QStringLiteral(": "));
    if (!after)
        return {};
    if (!after->contains(QLatin1Char('-')))
        return *after;
    return StringUtility::substringTo(*after, QStringLiteral("-")).value_or(QString());
}

// The sender must be an entry inside the process's submenu. For the process entry that opens the
// submenu, chooseProcess() goes through submenuOf() instead.
QString ProcessActions::processNumberStringForMenuItem(QAction *sender)
{
    return pidStringOfMenu(MenuUtility::menuOf(sender));
}

std::optional<QString> ProcessActions::processPathStringForMenuItem(QAction *sender)
{
    const QMenu *menu = MenuUtility::menuOf(sender);
    if (!menu)
        return std::nullopt;
    const QString title = MenuUtility::titleOf(menu);
    // From "CPUUsage__412//name" the key is "CPUUsage__412" and the PID text "412". The monitor's
    // path for that PID wins over the name because it belongs to this very process.
    if (const std::optional<QString> key = StringUtility::substringTo(title, QStringLiteral("//"))) {
        if (const std::optional<QString> pid = StringUtility::substringFrom(*key, QStringLiteral("__"))) {
            const QVariant path = m_monitor.pathForPID(*pid);
            if (path.isValid() && !path.toString().isEmpty())
                return path.toString();
        }
    }
    // Reached when the title holds no PID or the monitor has no path for it. The answer then rests
    // on the name alone.
    const std::optional<QString> name = StringUtility::substringFrom(title, QStringLiteral("//"));
    if (!name)
        return std::nullopt;
    return m_platform->fullPathForApplication(*name);
}

bool ProcessActions::isApplicationRunning(const QString &name)
{
    if (name.isEmpty())
        return false;
    // The snapshot can list other users' processes too; one of the same name under another user
    // must not count as ours.
    const QString me = m_platform->userName();
    const QVariantList rows = m_monitor.topDict().value(SnapshotKeys::ProcessList).toList();
    for (const QVariant &row : rows) {
        const QVariantMap process = row.toMap();
        if (process.value(SnapshotKeys::ProcessName).toString() == name
            && process.value(SnapshotKeys::User).toString() == me)
            return true;
    }
    // Looks beyond the snapshot, and compares the executable's file name as well, so a process
    // whose own name differs from its program file is still found.
    for (const RunningProcess &process : m_platform->userProcesses(m_monitor.procfsRoot())) {
        if (process.name == name || fileNameOf(process.executable) == name)
            return true;
    }
    for (const WindowInfo &window : m_platform->windows()) {
        if (window.instanceName == name || window.className == name)
            return true;
    }
    return false;
}

// Gathers the PIDs that belong to the name, then filters the window list by them. The result keeps
// the order of Platform::windows(), which chooseProcess() relies on when it takes the last window
// as the topmost.
QList<WindowInfo> ProcessActions::windowsForApplication(const QString &name, const std::optional<qint64> &entryPid)
{
    QSet<qint64> pids;
    // The entry's own PID counts even if no process source lists it under this name.
    if (entryPid)
        pids.insert(*entryPid);
    const QString me = m_platform->userName();
    const QVariantList rows = m_monitor.topDict().value(SnapshotKeys::ProcessList).toList();
    for (const QVariant &row : rows) {
        const QVariantMap process = row.toMap();
        if (process.value(SnapshotKeys::ProcessName).toString() != name
            || process.value(SnapshotKeys::User).toString() != me)
            continue;
        if (const std::optional<qint64> pid = validPid(process.value(SnapshotKeys::PID).toString()))
            pids.insert(*pid);
    }
    for (const RunningProcess &process : m_platform->userProcesses(m_monitor.procfsRoot())) {
        if (process.name == name || fileNameOf(process.executable) == name)
            pids.insert(process.pid);
    }
    QList<WindowInfo> result;
    for (const WindowInfo &window : m_platform->windows()) {
        // A window with no usable PID (0 or less) can match only through its WM_CLASS instance or
        // class.
        if ((window.pid > 0 && pids.contains(window.pid)) || window.instanceName == name || window.className == name)
            result.append(window);
    }
    return result;
}

void ProcessActions::chooseProcess(QAction *sender)
{
    if (!sender)
        return;
    // The name as shown: the entry's text holds it escaped for Qt ("R&&D").
    const std::optional<QString> name = StringUtility::substringFrom(MenuUtility::shownText(sender), QStringLiteral(" : "));
    // "12.3% : name" gives "name". When nothing by that name is found any more, the click has no
    // effect.
    if (!name || !isApplicationRunning(*name))
        return;
    // An unreadable PID is no obstacle here: the search goes on by name only.
    const std::optional<qint64> pid = validPid(pidStringOfMenu(MenuUtility::submenuOf(sender)));
    const QList<WindowInfo> windows = windowsForApplication(*name, pid);
    // The application's topmost window stands for the application: raising only that one
    // keeps its other windows where the user left them.
    if (!windows.isEmpty())
        m_platform->activateWindow(windows.constLast().id);
}

void ProcessActions::showProcessInFinder(QAction *sender)
{
    const std::optional<QString> path = processPathStringForMenuItem(sender);
    // A relative name (a command line that starts with a bare program name) says nothing
    // about where the file is; revealing it would show an unrelated folder.
    if (!path || path->isEmpty() || !QFileInfo(*path).isAbsolute())
        return;
    // The folder is opened only when the file manager could not select the file itself.
    if (!m_platform->revealFile(*path))
        m_platform->openFolder(QFileInfo(*path).absolutePath());
}

void ProcessActions::quitProcess(QAction *sender, Qt::KeyboardModifiers modifiers)
{
    // Read before anything is closed, since the lookup by PID might find nothing once the process
    // has ended.
    const std::optional<QString> path = processPathStringForMenuItem(sender);
    if (!path)
        return;
    const std::optional<qint64> pid = validPid(processNumberStringForMenuItem(sender));
    if (!pid)
        return;

    bool asked = false;
    for (const WindowInfo &window : m_platform->windows()) {
        // closeWindow() stands first in the "or" so that it runs for each window of the PID. The
        // other way round, the first success would short-circuit the rest and leave those windows
        // open.
        if (window.pid == *pid)
            asked = m_platform->closeWindow(window.id) || asked;
    }
    // The signal is a fallback for a process with no windows, or whose windows all failed to take
    // the close request.
    if (!asked)
        asked = m_platform->sendSignal(*pid, SIGTERM);

    // Relaunch only what was really asked to quit, and only a program file we can name
    // exactly: a bare name would be looked up in our PATH, not the one it came from.
    if (!(modifiers & Qt::AltModifier) || !asked)
        return;
    const QFileInfo program(*path);
    if (!program.isAbsolute() || !program.isFile() || !program.isExecutable())
        return;
    const QString file = program.absoluteFilePath();
    Platform *platform = m_platform.get();
    // The lambda holds the raw platform pointer, which stays valid because m_timerContext is
    // declared after m_platform and so is destroyed before it, cancelling the pending shot. Moving
    // that member up would break this.
    QTimer::singleShot(m_relaunchDelay, &m_timerContext, [platform, file] { platform->startDetached(file, {}); });
}

// Callers pass the message untranslated; localized() is applied here.
bool ProcessActions::confirmForceQuit(const QString &message)
{
    using LocalizedString::localized;
    return m_platform->confirm(localized(QStringLiteral("The editting data of this process may be lost")),
                               localized(message), localized(QStringLiteral("Cancel")),
                               localized(QStringLiteral("Force Quit")));
}

void ProcessActions::killProcess(QAction *sender)
{
    const std::optional<qint64> pid = validPid(processNumberStringForMenuItem(sender));
    if (!pid)
        return;
    if (!confirmForceQuit(QStringLiteral("First of all, please try quit the app normally.")))
        return;
    // The PID is written anew from the parsed number, so no menu text reaches the command line:
    // "0412" would arrive as "412".
    m_platform->runAndWait(KillProgram, {QStringLiteral("-9"), QString::number(*pid)});
}

// Same checks as killProcess(), but started detached: the password prompt may stay open for as
// long as the user likes, and waiting for it would block the menu.
void ProcessActions::killProcessAsRoot(QAction *sender)
{
    const std::optional<qint64> pid = validPid(processNumberStringForMenuItem(sender));
    if (!pid)
        return;
    if (!confirmForceQuit(QStringLiteral("First of all, please try quit the app with normal procedure.")))
        return;
    // pkexec authenticates through polkit, which keeps any cached authorization itself.
    m_platform->startDetached(AdminProgram, {KillProgram, QStringLiteral("-9"), QString::number(*pid)});
}
