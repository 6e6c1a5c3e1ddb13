/*
 * Implements the Platform interface for a live session, adding no fields of its own: the overrides
 * hand their work to helpers, so code that holds a Platform reaches the desktop without naming
 * them.
 */
#pragma once

#include "Platform.h"

// The real desktop: EWMH on X11, the file manager over D-Bus, QProcess and kill(2), a
// QMessageBox, /proc.
class DesktopPlatform : public Platform {
public:
    QList<WindowInfo> windows() override;
    bool activateWindow(quint32 window) override;
    bool closeWindow(quint32 window) override;
    bool revealFile(const QString &path) override;
    bool openFolder(const QString &path) override;
    int runAndWait(const QString &program, const QStringList &arguments) override;
    bool startDetached(const QString &program, const QStringList &arguments) override;
    bool sendSignal(qint64 pid, int signal) override;
    bool confirm(const QString &title, const QString &message, const QString &defaultButton,
                 const QString &otherButton) override;
    QList<RunningProcess> userProcesses(const QString &procRoot) override;
    // nullopt for an empty name, for one not found, and for one with a slash: "bin/top" is refused
    // before the search.
    std::optional<QString> fullPathForApplication(const QString &name) override;
    QString userName() override;
};
