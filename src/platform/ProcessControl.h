#pragma once

#include "Platform.h"

#include <QList>
#include <QString>
#include <QStringList>

// Child processes and signals, always with argument vectors, never a shell.
namespace ProcessControl {

int runAndWait(const QString &program, const QStringList &arguments);
bool startDetached(const QString &program, const QStringList &arguments);
bool sendSignal(qint64 pid, int signal);

// The processes of the real user ID under a /proc root: each one's comm and, where the
// kernel lets us read it, the target of its exe link.
QList<RunningProcess> userProcesses(const QString &procRoot);
QString userName();

} // namespace ProcessControl
