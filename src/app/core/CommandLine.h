#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The application's command-line options.
struct CommandLineOptions {
    enum class Mode { Tray, Headless, PrintMenu, PrintTitle, Bar };
    Mode mode = Mode::Tray;
    int samples = 0; // 0: run until stopped
    QString barFormat; // with Mode::Bar: "waybar" or "plain"
    QString topProgram;
    QString nettopProgram;
    QString procfs;
    QString sysfs;
    bool showHelp = false;
    bool showVersion = false;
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
