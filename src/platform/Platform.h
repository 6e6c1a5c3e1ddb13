#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// A top-level window as the window manager lists it.
struct WindowInfo {
    quint32 id = 0;
    qint64 pid = 0;           // _NET_WM_PID; 0 when the client does not say
    QString instanceName;     // WM_CLASS, first string
    QString className;        // WM_CLASS, second string
};

// One of the current user's processes.
struct RunningProcess {
    qint64 pid = 0;
    QString name;       // the kernel's command name
    QString executable; // the program file; empty when it cannot be read
};

// What the process actions need from the desktop, in one replaceable place so that tests can
// record the calls instead of acting on the session. Every call is quiet: a failure is an
// answer (false, empty), never an exception or a message.
class Platform {
public:
    virtual ~Platform() = default;

    // The managed top-level windows, bottom of the stacking order first; empty without a
    // window manager connection.
    virtual QList<WindowInfo> windows() = 0;
    virtual bool activateWindow(quint32 window) = 0;
    virtual bool closeWindow(quint32 window) = 0;

    // Asks the file manager to show the file selected; false when no file manager answers
    // the request, so the caller can fall back.
    virtual bool revealFile(const QString &path) = 0;
    virtual bool openFolder(const QString &path) = 0;

    // Runs a program with an argument vector and waits for it; its exit status, or -1 when it
    // could not run or crashed.
    virtual int runAndWait(const QString &program, const QStringList &arguments) = 0;
    virtual bool startDetached(const QString &program, const QStringList &arguments) = 0;
    virtual bool sendSignal(qint64 pid, int signal) = 0;

    // A modal two-button question: true when the user chose otherButton, false for the
    // default button (which is also what closing the dialog means).
    virtual bool confirm(const QString &title, const QString &message, const QString &defaultButton,
                         const QString &otherButton) = 0;

    // The current user's processes under the given /proc root (empty: the default root).
    virtual QList<RunningProcess> userProcesses(const QString &procRoot) = 0;
    // The program an application name stands for; none when nothing is found.
    virtual std::optional<QString> fullPathForApplication(const QString &name) = 0;
    // The current user's login name, as the process table shows it.
    virtual QString userName() = 0;
};
