#pragma once

#include "Platform.h"

#include <QObject>
#include <QString>
#include <Qt>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class TopMonitor;

// What the status menu's process actions do on this desktop: bring an application's
// windows to the front, reveal its program in the file manager, ask it to quit politely,
// relaunch it, and force it to quit as the user or as administrator.
//
// An entry carries no reference to its process; the process is read back from the texts of
// the entries around it: the process entry's "12.3% : name", its submenu's title
// "CPUUsage__PID//name" and the submenu's first entry "PID: 412".
class ProcessActions {
public:
    // Acts on the real desktop.
    explicit ProcessActions(TopMonitor &monitor);
    ProcessActions(TopMonitor &monitor, std::unique_ptr<Platform> platform);
    virtual ~ProcessActions();
    ProcessActions(const ProcessActions &) = delete;
    ProcessActions &operator=(const ProcessActions &) = delete;

    TopMonitor &monitor() const { return m_monitor; }
    Platform &platform() const { return *m_platform; }

    // How long the relaunch after a quit with Alt held waits, in milliseconds.
    int relaunchDelay() const { return m_relaunchDelay; }
    void setRelaunchDelay(int ms) { m_relaunchDelay = ms; }

    // The process entry: brings the application's topmost window to the front.
    void chooseProcess(QAction *sender);
    // "Show in Finder": selects the program file in the file manager, else opens its folder.
    void showProcessInFinder(QAction *sender);
    // "Quit": closes the process's windows, or sends SIGTERM when it has none; with Alt held,
    // starts the program again after relaunchDelay().
    void quitProcess(QAction *sender, Qt::KeyboardModifiers modifiers);
    // "Force Quit": /bin/kill -9 PID after a confirmation, waited for.
    void killProcess(QAction *sender);
    // "Force Quit as root": pkexec /bin/kill -9 PID after a confirmation, not waited for.
    void killProcessAsRoot(QAction *sender);

    // The program file of the process the entry's submenu is about: the engine's path for
    // its PID, else the program the process name stands for.
    std::optional<QString> processPathStringForMenuItem(QAction *sender);
    // The PID text from the first entry of the entry's menu, possibly empty.
    static QString processNumberStringForMenuItem(QAction *sender);
    // A PID is only ever used when it is a positive decimal number that fits a pid_t:
    // 0 and negative numbers would address whole process groups.
    static std::optional<qint64> validPid(const QString &text);

    // True when one of the user's processes is named name (the engine's process list or the
    // kernel's command name), runs a program file of that file name, or when a window's
    // WM_CLASS (instance or class) is name. Exact and case-sensitive.
    bool isApplicationRunning(const QString &name);

private:
    QList<WindowInfo> windowsForApplication(const QString &name, const std::optional<qint64> &entryPid);
    bool confirmForceQuit(const QString &message);
    static QString pidStringOfMenu(const QMenu *menu);

    TopMonitor &m_monitor;
    std::unique_ptr<Platform> m_platform;
    int m_relaunchDelay = 1500;
    // Context of the delayed relaunch, so it dies with this object.
    QObject m_timerContext;
};
