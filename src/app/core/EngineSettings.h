#pragma once

class TopMonitor;
class UserDefaults;

// The settings the application keeps for the engine, read and applied the way the tray
// application does at start, so --headless shows what the tray would.
namespace EngineSettings {

// Registers the defaults that reading a setting never finds absent.
void registerDefaults(UserDefaults &defaults);

// Applies the stored memory, sorting, list size, refresh and Fahrenheit settings, then
// switches the engine's sections on, which starts the sampler: an engine whose sampler is
// not running yet launches it once, with these settings. An unusable stored value falls
// back to its default.
void apply(UserDefaults &defaults, TopMonitor &monitor);

// The stored list size of the network section (0 turns the network monitor off).
long long networkMax(const UserDefaults &defaults);

} // namespace EngineSettings
