#include "CommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>

namespace CommandLine {

namespace {

QCommandLineOption opt(const QString &name, const QString &description, const QString &valueName = {})
{
    return valueName.isEmpty() ? QCommandLineOption(name, description)
                               : QCommandLineOption(name, description, valueName);
}

void addOptions(QCommandLineParser &parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(opt(QStringLiteral("headless"), QStringLiteral("No tray and no windows: print one JSON snapshot per line.")));
    parser.addOption(opt(QStringLiteral("print-menu"), QStringLiteral("After the --samples count of snapshots (default 1), print the status menu as JSON and exit.")));
    parser.addOption(opt(QStringLiteral("print-title"), QStringLiteral("Print the status-item title, one line per snapshot.")));
    parser.addOption(opt(QStringLiteral("bar"), QStringLiteral("Print one line per snapshot for a bar: 'waybar' (JSON for a custom module) or 'plain' (the title, for polybar and i3blocks)."), QStringLiteral("FORMAT")));
    parser.addOption(opt(QStringLiteral("samples"), QStringLiteral("Exit after N snapshots."), QStringLiteral("N")));
    parser.addOption(opt(QStringLiteral("top-program"), QStringLiteral("Run PATH instead of the bundled corvane-top."), QStringLiteral("PATH")));
    parser.addOption(opt(QStringLiteral("nettop-program"), QStringLiteral("Run PATH instead of the bundled corvane-nettop."), QStringLiteral("PATH")));
    parser.addOption(opt(QStringLiteral("procfs"), QStringLiteral("Read /proc under DIR (also CORVANE_PROCFS)."), QStringLiteral("DIR")));
    parser.addOption(opt(QStringLiteral("sysfs"), QStringLiteral("Read /sys under DIR (also CORVANE_SYSFS)."), QStringLiteral("DIR")));
    parser.addOption(opt(QStringLiteral("help"), QStringLiteral("Show this help.")));
    parser.addOption(opt(QStringLiteral("version"), QStringLiteral("Show the version.")));
}

} // namespace

QString helpText()
{
    QCommandLineParser parser;
    addOptions(parser);
    parser.setApplicationDescription(QStringLiteral(
        "Corvane: a live system monitor in the desktop's status area.\n\n"
        "Settings: $XDG_CONFIG_HOME/Corvane/Corvane.conf. The modes that only print (--headless, --print-menu,\n"
        "--print-title, --bar) read them and never write them; they end with status 0 once the reader of\n"
        "their standard output has gone."));
    QString text = parser.helpText();
    // Without an application object the parser names no program.
    text.replace(QRegularExpression(QStringLiteral("^Usage: \\S*")), QStringLiteral("Usage: corvane"));
    return text;
}

CommandLineResult parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    addOptions(parser);
    CommandLineResult result;
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return result;
    }

    CommandLineOptions options;
    options.showHelp = parser.isSet(QStringLiteral("help"));
    options.showVersion = parser.isSet(QStringLiteral("version"));
    const std::pair<const char *, CommandLineOptions::Mode> modes[] = {
        {"headless", CommandLineOptions::Mode::Headless},
        {"print-menu", CommandLineOptions::Mode::PrintMenu},
        {"print-title", CommandLineOptions::Mode::PrintTitle},
        {"bar", CommandLineOptions::Mode::Bar},
    };
    int modeCount = 0;
    for (const auto &[name, mode] : modes) {
        if (parser.isSet(QString::fromLatin1(name))) {
            options.mode = mode;
            ++modeCount;
        }
    }
    if (modeCount > 1) {
        result.error = QStringLiteral("--headless, --print-menu, --print-title and --bar exclude each other.");
        return result;
    }
    if (options.mode == CommandLineOptions::Mode::Bar) {
        options.barFormat = parser.value(QStringLiteral("bar"));
        if (options.barFormat != QLatin1String("waybar") && options.barFormat != QLatin1String("plain")) {
            result.error = QStringLiteral("--bar needs 'waybar' or 'plain', not '%1'.").arg(options.barFormat);
            return result;
        }
    }
    if (parser.isSet(QStringLiteral("samples"))) {
        bool ok = false;
        const QString value = parser.value(QStringLiteral("samples"));
        options.samples = value.toInt(&ok);
        if (!ok || options.samples < 1) {
            result.error = QStringLiteral("--samples needs a whole number of at least 1, not '%1'.").arg(value);
            return result;
        }
    }
    for (const QString &name : {QStringLiteral("top-program"), QStringLiteral("nettop-program")}) {
        if (parser.isSet(name) && parser.value(name).isEmpty()) {
            result.error = QStringLiteral("--%1 needs a path.").arg(name);
            return result;
        }
    }
    options.topProgram = parser.value(QStringLiteral("top-program"));
    options.nettopProgram = parser.value(QStringLiteral("nettop-program"));
    auto root = [&](const QString &name, const char *env, QString &into) {
        into = parser.isSet(name) ? parser.value(name) : qEnvironmentVariable(env);
        if (!into.isEmpty() && !QFileInfo(into).isDir()) {
            result.error = QStringLiteral("--%1: '%2' is not a directory.").arg(name, into);
            return false;
        }
        return true;
    };
    if (!root(QStringLiteral("procfs"), "CORVANE_PROCFS", options.procfs)
        || !root(QStringLiteral("sysfs"), "CORVANE_SYSFS", options.sysfs))
        return result;
    result.options = options;
    return result;
}

} // namespace CommandLine
