#pragma once

#include <QVariant>

struct CommandLineOptions;

// corvane --get, --set, --show-graph, --close-graph: one call to the running tray
// application over the session bus. Needs a QCoreApplication; reads no settings and
// writes nothing but its answer.
namespace ScriptingClient {

// Exit status: 0 done, 1 no Corvane runs or it refused (said on stderr).
int run(const CommandLineOptions &options);

// A value as it came off the bus (QDBusVariant, QDBusArgument) as plain maps, lists,
// numbers and text.
QVariant plainValue(const QVariant &value);

} // namespace ScriptingClient
