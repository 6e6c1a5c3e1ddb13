/*
 * Forwards the desktop operations, arguments unchanged, to the helpers that carry them out:
 * windows to WindowManager, files to FileManager, processes and signals to ProcessControl,
 * questions to ConfirmDialog. Results come back as the helpers give them. Only the program lookup
 * has logic of its own.
 */
#include "DesktopPlatform.h"

#include "ConfirmDialog.h"
#include "FileManager.h"
#include "ProcessControl.h"
#include "WindowManager.h"

#include <QStandardPaths>

QList<WindowInfo> DesktopPlatform::windows() { return WindowManager::windows(); }
bool DesktopPlatform::activateWindow(quint32 window) { return WindowManager::activateWindow(window); }
bool DesktopPlatform::closeWindow(quint32 window) { return WindowManager::closeWindow(window); }
bool DesktopPlatform::revealFile(const QString &path) { return FileManager::showItem(path); }
bool DesktopPlatform::openFolder(const QString &path) { return FileManager::openFolder(path); }

int DesktopPlatform::runAndWait(const QString &program, const QStringList &arguments)
{
    return ProcessControl::runAndWait(program, arguments);
}

bool DesktopPlatform::startDetached(const QString &program, const QStringList &arguments)
{
    return ProcessControl::startDetached(program, arguments);
}

bool DesktopPlatform::sendSignal(qint64 pid, int signal) { return ProcessControl::sendSignal(pid, signal); }

bool DesktopPlatform::confirm(const QString &title, const QString &message, const QString &defaultButton,
                              const QString &otherButton)
{
    // Does not return before the dialog is answered, yet events are still delivered meanwhile, so
    // what the caller read beforehand may have changed.
    return ConfirmDialog::confirm(title, message, defaultButton, otherButton);
}

QList<RunningProcess> DesktopPlatform::userProcesses(const QString &procRoot)
{
    return ProcessControl::userProcesses(procRoot);
}

std::optional<QString> DesktopPlatform::fullPathForApplication(const QString &name)
{
    // A bare program name only: anything with a slash would be a path, not a name.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return std::nullopt;
    // Searches the directories of PATH for an executable file and gives its absolute path.
    const QString path = QStandardPaths::findExecutable(name);
    // A miss comes back as an empty string; turned into nullopt, so that a result with a value is
    // never empty.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QString DesktopPlatform::userName() { return ProcessControl::userName(); }
