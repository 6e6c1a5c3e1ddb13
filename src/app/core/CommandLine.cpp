/*
 * Turns an argument list into either a filled CommandLineOptions or an error text, and builds the
 * help text from the same option table. parse() reads the arguments with a QCommandLineParser,
 * settles on one mode, has parseClientRequest() check the modes that talk to the running
 * application, then checks the remaining values in turn. The first problem ends the work, so an
 * error describes one mistake and no options come with it. Property names and their writability
 * come from ScriptingProperties, for the checks as well as for the lists quoted in error messages.
 */
#include "CommandLine.h"

#include "PrometheusTextfile.h"
#include "ScriptingProperties.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>

#include <limits>
#include <optional>

namespace CommandLine {

namespace {

// An option with a value name consumes a value, as in "--samples 5" or "--samples=5"; one without
// is a plain flag. The value name also appears in the help text.
QCommandLineOption opt(const QString &name, const QString &description, const QString &valueName = {})
{
    return valueName.isEmpty() ? QCommandLineOption(name, description)
                               : QCommandLineOption(name, description, valueName);
}

// Shared by parse() and helpText(), so an option added here is both accepted and documented.
// Acting on it still takes code in parse(), which looks options up by the same literal names.
void addOptions(QCommandLineParser &parser)
{
    // With this mode "-samples 5" means the same as "--samples 5"; by default Qt would read the
    // single dash as a cluster of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(opt(QStringLiteral("headless"), QStringLiteral("No tray and no windows: print one JSON snapshot per line.")));
    parser.addOption(opt(QStringLiteral("print-menu"), QStringLiteral("After the --samples count of snapshots (default 1), print the status menu as JSON and exit.")));
    parser.addOption(opt(QStringLiteral("print-title"), QStringLiteral("Print the status-item title, one line per snapshot.")));
    parser.addOption(opt(QStringLiteral("bar"), QStringLiteral("Print one line per snapshot for a bar: 'waybar' (JSON for a custom module) or 'plain' (the title, for polybar and i3blocks)."), QStringLiteral("FORMAT")));
    parser.addOption(opt(QStringLiteral("get"), QStringLiteral("Print a property of the running Corvane as JSON (TitleTypeToDisplay, ListMax, RefreshSec, InformationDictionary, CPUTotalUsage, NetworkIn, NetworkOut, Processes, BatteryRemain, Temperatures, FanMoves)."), QStringLiteral("NAME")));
    parser.addOption(opt(QStringLiteral("set"), QStringLiteral("Set TitleTypeToDisplay, ListMax or RefreshSec of the running Corvane to a whole number (a title type may also be given by its code, e.g. kT10)."), QStringLiteral("NAME=VALUE")));
    parser.addOption(opt(QStringLiteral("show-graph"), QStringLiteral("Open the graph window of a reading in the running Corvane (e.g. CPUTotalUsage)."), QStringLiteral("KEY")));
    parser.addOption(opt(QStringLiteral("close-graph"), QStringLiteral("Close the graph window of a reading in the running Corvane."), QStringLiteral("KEY")));
    parser.addOption(opt(QStringLiteral("samples"), QStringLiteral("Exit after N snapshots."), QStringLiteral("N")));
    parser.addOption(opt(QStringLiteral("top-program"), QStringLiteral("Run PATH instead of the bundled corvane-top."), QStringLiteral("PATH")));
    parser.addOption(opt(QStringLiteral("nettop-program"), QStringLiteral("Run PATH instead of the bundled corvane-nettop."), QStringLiteral("PATH")));
    parser.addOption(opt(QStringLiteral("procfs"), QStringLiteral("Read /proc under DIR (also CORVANE_PROCFS)."), QStringLiteral("DIR")));
    parser.addOption(opt(QStringLiteral("sysfs"), QStringLiteral("Read /sys under DIR (also CORVANE_SYSFS)."), QStringLiteral("DIR")));
    parser.addOption(opt(QStringLiteral("textfile"), QStringLiteral("At every snapshot, write the readings to DIR/corvane.prom for node_exporter's textfile collector (with --headless or the tray)."), QStringLiteral("DIR")));
    // Help and version are ordinary flags here: parse() only records them in the options, and
    // printing and exiting are left to the caller.
    parser.addOption(opt(QStringLiteral("help"), QStringLiteral("Show this help.")));
    parser.addOption(opt(QStringLiteral("version"), QStringLiteral("Show the version.")));
}

// Joins the property names with commas for the error messages of --get, which lists every
// property, and --set, which lists the writable ones.
QString propertyList(bool writableOnly)
{
    QStringList names;
    for (const ScriptingProperties::Description &d : ScriptingProperties::all()) {
        if (d.writable || !writableOnly)
            names << QString::fromLatin1(d.name);
    }
    return names.join(QStringLiteral(", "));
}

// A whole number that fits the interface's 32-bit integers; for the title type also one of
// its four-character codes.
std::optional<qint32> propertyValue(ScriptingProperties::Property property, const QString &text)
{
    bool ok = false;
    // Parsed as 64 bits so that a number too large for 32 bits is still read correctly and can be
    // turned down by the range check. Spaces around the number are allowed, so "ListMax= 20" gives
    // 20.
    const qint64 value = text.trimmed().toLongLong(&ok);
    // For example 2147483647 passes, while 3000000000 parses but fails here instead of being cut
    // down to a different 32-bit number.
    if (ok && value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max())
        return static_cast<qint32>(value);
    // Reached only when the text was no usable number, so digits are taken as a number before they
    // are tried as a code. The text is passed on untrimmed.
    if (property == ScriptingProperties::Property::TitleTypeToDisplay)
        return ScriptingProperties::fourCharacterCode(text);
    return std::nullopt;
}

// --get NAME, --set NAME=VALUE, --show-graph KEY, --close-graph KEY: checked here, so a
// mistyped request exits with status 2 without asking the running application.
bool parseClientRequest(const QCommandLineParser &parser, CommandLineOptions &options, QString &error)
{
    using Mode = CommandLineOptions::Mode;
    // Relies on options.mode having been chosen already. On failure error holds the message and
    // the caller must drop the options, which may be partly filled.
    switch (options.mode) {
    case Mode::Get: {
        const QString name = parser.value(QStringLiteral("get"));
        const auto property = ScriptingProperties::named(name, Qt::CaseInsensitive);
        if (!property) {
            error = QStringLiteral("--get: no property named '%1' (there are %2).").arg(name, propertyList(false));
            return false;
        }
        // The lookup ignores case, so the name is stored as ScriptingProperties spells it:
        // "listmax" becomes "ListMax" if that is the described name.
        options.propertyName = QString::fromLatin1(ScriptingProperties::describe(*property).name);
        return true;
    }
    case Mode::Set: {
        const QString request = parser.value(QStringLiteral("set"));
        // The first equals sign separates name and value. In "ListMax=20" it is at index 7, so the
        // name is the 7 characters before it and the value starts at index 8; any later equals
        // sign stays in the value.
        const qsizetype equals = request.indexOf(u'=');
        if (equals < 0) {
            error = QStringLiteral("--set needs NAME=VALUE, not '%1'.").arg(request);
            return false;
        }
        const QString name = request.left(equals).trimmed();
        const QString text = request.mid(equals + 1);
        const auto property = ScriptingProperties::named(name, Qt::CaseInsensitive);
        // The null check has to come first, since describe() needs a property that was found. An
        // unknown name and a read-only property share one message, which lists what can be set.
        if (!property || !ScriptingProperties::describe(*property).writable) {
            error = QStringLiteral("--set: '%1' is not a property that can be set (these can: %2).")
                        .arg(name, propertyList(true));
            return false;
        }
        const std::optional<qint32> value = propertyValue(*property, text);
        if (!value) {
            error = QStringLiteral("--set: %1 takes a whole number, not '%2'.")
                        .arg(QString::fromLatin1(ScriptingProperties::describe(*property).name), text);
            return false;
        }
        options.propertyName = QString::fromLatin1(ScriptingProperties::describe(*property).name);
        options.propertyValue = *value;
        return true;
    }
    case Mode::ShowGraph:
    case Mode::CloseGraph: {
        const QString option = options.mode == Mode::ShowGraph ? QStringLiteral("show-graph") : QStringLiteral("close-graph");
        options.graphKey = parser.value(option);
        // Only an empty key is refused here; whether the key names a reading is not checked at
        // this point.
        if (options.graphKey.isEmpty()) {
            error = QStringLiteral("--%1 needs the key of a reading (e.g. CPUTotalUsage).").arg(option);
            return false;
        }
        return true;
    }
    // The other modes send no request, so there is nothing to check and parse() can call this for
    // every mode.
    default:
        return true;
    }
}

} // namespace

// Uses a parser of its own that never sees any arguments, so the text does not depend on how the
// program was called.
QString helpText()
{
    QCommandLineParser parser;
    addOptions(parser);
    parser.setApplicationDescription(QStringLiteral(
        "Corvane: a live system monitor in the desktop's status area.\n\n"
        "Settings: $XDG_CONFIG_HOME/Corvane/Corvane.conf. The modes that only print (--headless, --print-menu,\n"
        "--print-title, --bar) read them and never write them; they end with status 0 once the reader of\n"
        "their standard output has gone.\n\n"
        "--get, --set, --show-graph and --close-graph talk to the Corvane running in the tray (D-Bus name\n"
        "org.corvane.Corvane on the session bus) and exit with status 0 when it did what was asked, 1 when no\n"
        "Corvane runs or it refused (its reason on standard error), 2 for a bad name or value."));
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
    // Fails on an unknown option or on a missing value, with the parser's own message.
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
    // The tray has no entry, as it is the mode that remains when none of these options is given. A
    // new mode option needs a line here as well as in addOptions().
    const std::pair<const char *, CommandLineOptions::Mode> modes[] = {
        {"headless", CommandLineOptions::Mode::Headless},
        {"print-menu", CommandLineOptions::Mode::PrintMenu},
        {"print-title", CommandLineOptions::Mode::PrintTitle},
        {"bar", CommandLineOptions::Mode::Bar},
        {"get", CommandLineOptions::Mode::Get},
        {"set", CommandLineOptions::Mode::Set},
        {"show-graph", CommandLineOptions::Mode::ShowGraph},
        {"close-graph", CommandLineOptions::Mode::CloseGraph},
    };
    int modeCount = 0;
    // Each option found overwrites the mode, so the result is meaningful only when the count is at
    // most 1, which the next check ensures.
    for (const auto &[name, mode] : modes) {
        if (parser.isSet(QString::fromLatin1(name))) {
            options.mode = mode;
            ++modeCount;
        }
    }
    if (modeCount > 1) {
        result.error = QStringLiteral("--headless, --print-menu, --print-title, --bar, --get, --set, --show-graph and "
                                      "--close-graph exclude each other.");
        return result;
    }
    // The message goes straight into result.error, and result.options stays empty.
    if (!parseClientRequest(parser, options, result.error))
        return result;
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
        // An explicit "--samples 0" is refused; the 0 that means running until stopped comes only
        // from leaving the option out.
        if (!ok || options.samples < 1) {
            result.error = QStringLiteral("--samples needs a whole number of at least 1, not '%1'.").arg(value);
            return result;
        }
    }
    // A path given as empty is an error, while an option left out yields an empty string below. An
    // empty program path in the options therefore means that none was asked for.
    for (const QString &name : {QStringLiteral("top-program"), QStringLiteral("nettop-program")}) {
        if (parser.isSet(name) && parser.value(name).isEmpty()) {
            result.error = QStringLiteral("--%1 needs a path.").arg(name);
            return result;
        }
    }
    options.topProgram = parser.value(QStringLiteral("top-program"));
    options.nettopProgram = parser.value(QStringLiteral("nettop-program"));
    // The option wins over the environment variable, even when its value is empty. An empty result
    // passes unchecked and means no other root; anything else must be an existing directory, and a
    // bad path from the environment is reported under the option's name too.
    auto root = [&](const QString &name, const char *env, QString &into) {
        into = parser.isSet(name) ? parser.value(name) : qEnvironmentVariable(env);
        if (!into.isEmpty() && !QFileInfo(into).isDir()) {
            result.error = QStringLiteral("--%1: '%2' is not a directory.").arg(name, into);
            return false;
        }
        return true;
    };
    // Stops at the first failing root, so a bad procfs message is not overwritten by one about
    // sysfs.
    if (!root(QStringLiteral("procfs"), "CORVANE_PROCFS", options.procfs)
        || !root(QStringLiteral("sysfs"), "CORVANE_SYSFS", options.sysfs))
        return result;
    if (parser.isSet(QStringLiteral("textfile"))) {
        // The mode is tested before the directory, so a combination that cannot work is reported
        // without looking at the path.
        if (options.mode != CommandLineOptions::Mode::Headless && options.mode != CommandLineOptions::Mode::Tray) {
            result.error = QStringLiteral("--textfile goes with --headless or the tray application.");
            return result;
        }
        options.textfileDir = parser.value(QStringLiteral("textfile"));
        // checkDirectory() returns a reason when the directory cannot be used and nothing when it
        // can.
        if (const std::optional<QString> why = PrometheusTextfile::checkDirectory(options.textfileDir)) {
            result.error = QStringLiteral("--textfile: %1.").arg(*why);
            return result;
        }
    }
    // The only place that fills result.options, so their presence tells the caller that every
    // check passed.
    result.options = options;
    return result;
}

} // namespace CommandLine
