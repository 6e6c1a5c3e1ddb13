#pragma once

#include <QString>

class QObject;
class QProcess;

// The lifetime of the samplers and helper programs the engine runs.
namespace ChildProcess {

// A program shipped with Corvane: beside this executable (the build tree, bin/ of an
// install) or in ../libexec/corvane; else the bare name, for the search path.
QString bundledProgram(const QString &name);

// A sampler process, not started: its standard output is read by the caller, its standard
// error goes to ours, it reads nothing, and it gets the /proc root when one is set.
QProcess *newSampler(QObject *parent, const QString &program, const QStringList &arguments,
                     const QString &procfsRoot);

// Lets a process go without waiting for it: its output from now on is dropped, SIGTERM
// now, SIGKILL if it is still there after killAfterMs, and the object deleted once it has
// ended.
void retire(QProcess *process, int killAfterMs = 2000);

// Ends every QProcess that owner holds directly, waiting a little for each: used when the
// owner itself goes, so no child outlives it.
void endChildren(QObject *owner, int killAfterMs = 2000);

} // namespace ChildProcess
