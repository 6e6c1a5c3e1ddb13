#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The application's command-line options.
struct CommandLineOptions {
    // Get, Set, ShowGraph and CloseGraph talk to the running tray application over D-Bus.
    enum class Mode { Tray, Headless, PrintMenu, PrintTitle, Bar, Get, Set, ShowGraph, CloseGraph };
    Mode mode = Mode::Tray;
    int samples = 0; // 0: run until stopped
    QString barFormat; // with Mode::Bar: "waybar" or "plain"
    QString propertyName; // with Mode::Get and Mode::Set: the property's D-Bus name
    qint32 propertyValue = 0; // with Mode::Set
    QString graphKey; // with Mode::ShowGraph and Mode::CloseGraph
    QString topProgram;
    QString nettopProgram;
    QString procfs;
    QString sysfs;
    QString textfileDir; // --textfile: an existing directory
    bool showHelp = false;
    bool showVersion = false;

    bool isClient() const
    {
        return mode == Mode::Get || mode == Mode::Set || mode == Mode::ShowGraph || mode == Mode::CloseGraph;
    }
};

struct CommandLineResult {
    std::optional<CommandLineOptions> options;
    QString error; // set when options is absent
};

namespace CommandLine {

// Parses arguments (argv[0] first). CORVANE_PROCFS and CORVANE_SYSFS fill the roots that
// no option names.
CommandLineResult parse(const QStringList &arguments);
QString helpText();

} // namespace CommandLine
