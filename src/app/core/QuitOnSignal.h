#pragma once

// Turns SIGTERM, SIGINT and SIGHUP into a clean QCoreApplication::quit(), so a session
// that ends the program still runs its shutdown (children stopped, settings saved).
namespace QuitOnSignal {

bool install();

} // namespace QuitOnSignal
