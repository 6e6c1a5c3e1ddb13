#pragma once

#include <QString>

class QObject;
class QProcess;

// The lifetime of the samplers and helper programs the engine runs.
namespace ChildProcess {

// A program shipped with Corvane: in ../libexec/corvane from this executable (an installed
// tree), else beside it (the build tree); else the bare name, for the search path.
QString bundledProgram(const QString &name);

// The file program names when it is started: a path as it is, a bare name looked up in
// PATH as QProcess looks it up. Empty, with the reason in *error, unless it is a regular
// file this process may execute.
QString runnablePath(const QString &program, QString *error = nullptr);

// A sampler process, not started: its standard output is read by the caller, its standard
// error goes to ours, it reads nothing, and it gets the /proc root when one is set.
QProcess *newSampler(QObject *parent, const QString &program, const QStringList &arguments,
                     const QString &procfsRoot);

// Starts process (its program, arguments and environment as set) for reading. Qt 6.4 loses
// a descriptor at every start that fails, so a program that cannot be run never reaches
// QProcess, and an exec that fails all the same is reported here instead of by Qt.
// False, with the reason in *error, when the program did not start: the process is then
// no longer the caller's and is deleted once it has ended. Connect to its signals only
// after a start that succeeded.
bool start(QProcess *process, QString *error = nullptr);

// Lets a process go without waiting for it: its output from now on is dropped, SIGTERM
// now, SIGKILL if it is still there after killAfterMs, and the object deleted once it has
// ended, or once its start has failed.
void retire(QProcess *process, int killAfterMs = 2000);

// Ends every QProcess that owner holds directly, waiting a little for each: used when the
// owner itself goes, so no child outlives it.
void endChildren(QObject *owner, int killAfterMs = 2000);

} // namespace ChildProcess
