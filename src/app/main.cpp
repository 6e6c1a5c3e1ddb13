#include "AutoStatusItem.h"
#include "BarOutput.h"
#include "CommandLine.h"
#include "Controller.h"
#include "DisplayProbe.h"
#include "EngineSettings.h"
#include "HeadlessOutput.h"
#include "JsonWriter.h"
#include "LineOutput.h"
#include "LocalizedString.h"
#include "MenuJson.h"
#include "NettopMonitor.h"
#include "QuitOnSignal.h"
#include "Resources.h"
#include "ScriptingClient.h"
#include "ScriptingHandler.h"
#include "ScriptingService.h"
#include "StatusItem.h"
#include "TextfileExport.h"
#include "TopMonitor.h"
#include "UserDefaults.h"
#include "smc.h"

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QMenu>
#include <csignal>
#include <cstdio>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

namespace {

Controller::Options controllerOptions(const CommandLineOptions &options)
{
    return {options.topProgram, options.nettopProgram, options.procfs, options.sysfs};
}

// A mode that prints ends with its output: with status 0 when the reader went away (the bar
// quit or was restarted), so no orphaned sampler runs on for nobody; with status 1 on any
// other write error.
void endWithOutput(LineOutput &output)
{
    QCoreApplication *app = QCoreApplication::instance();
    QObject::connect(&output, &LineOutput::readerGone, app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    QObject::connect(
        &output, &LineOutput::failed, app,
        [](const QString &error) {
            std::fprintf(stderr, "corvane: cannot write to standard output: %s\n", qPrintable(error));
            QCoreApplication::exit(1);
        },
        Qt::QueuedConnection);
}

// The modes that only print read the settings and never write them: a bar's module, killed
// and restarted by its bar, must not undo what the tray application saved since.
constexpr UserDefaults::Access PrintingAccess = UserDefaults::Access::ReadOnly;

int runHeadless(const CommandLineOptions &options)
{
    UserDefaults defaults(PrintingAccess);
    EngineSettings::registerDefaults(defaults);

    TopMonitor monitor;
    monitor.setTopProgram(options.topProgram);
    monitor.setProcfsRoot(options.procfs);
    monitor.setSysfsRoot(options.sysfs);

    NettopMonitor netMonitor;
    netMonitor.setNettopProgram(options.nettopProgram);
    netMonitor.setProcfsRoot(options.procfs);

    LineOutput lines;
    endWithOutput(lines);
    HeadlessOutput output(monitor, options.samples, lines);
    QObject::connect(&netMonitor, &NettopMonitor::topDictChanged, &output, &HeadlessOutput::setNettop);
    QObject::connect(&output, &HeadlessOutput::finished, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);

    std::optional<TextfileExport> textfile;
    if (const std::optional<QString> dir = TextfileExport::directoryToUse(options.textfileDir, defaults))
        textfile.emplace(*dir, monitor, &netMonitor);

    // Starts the sampler, once, with the stored settings.
    EngineSettings::apply(defaults, monitor);
    netMonitor.setRefreshSec(monitor.refreshSec());
    if (EngineSettings::networkMax(defaults) != 0)
        netMonitor.setProperty("runNettop", true);
    const int status = QCoreApplication::exec();
    netMonitor.stopMonitoringNettop();
    monitor.stopMonitoringTop();
    return status;
}

// --print-menu and --print-title: the controller runs as in the tray, with an item that
// draws nothing, and what it would show goes to standard output.
int runPrinting(const CommandLineOptions &options, bool ownScreen)
{
    UserDefaults defaults(PrintingAccess);
    LineOutput output;
    endWithOutput(output);
    StatusItem item;
    Controller controller(defaults, item, controllerOptions(options));
    // The stand-in screen's size says nothing about the user's: print the whole menu.
    if (ownScreen)
        controller.setMenuHeightSource([] { return 0; });
    controller.awakeFromNib();

    const bool menuMode = options.mode == CommandLineOptions::Mode::PrintMenu;
    const int wanted = options.samples > 0 ? options.samples : (menuMode ? 1 : 0);
    int seen = 0;
    // Connected after the controller's own observer, so the title is already updated.
    QObject::connect(controller.monitor(), &TopMonitor::topDictChanged, &controller, [&] {
        ++seen;
        if (!menuMode && !output.write(item.title().toUtf8() + '\n'))
            return;
        if (wanted > 0 && seen == wanted) {
            if (menuMode) {
                QMenu menu;
                controller.menuNeedsUpdate(&menu);
                if (!output.write(JsonWriter::toJson(MenuJson::menuToVariant(&menu)) + '\n'))
                    return;
            }
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    });
    return QApplication::exec();
}

int runTray(const CommandLineOptions &options)
{
    // One tray application per session: the scripting name is asked for before anything
    // is read, started or shown.
    ScriptingService scripting(QDBusConnection::sessionBus());
    QString why;
    switch (scripting.claim(&why)) {
    case ScriptingService::Claim::Owned:
        break;
    case ScriptingService::Claim::AlreadyRunning:
        std::fprintf(stderr, "Corvane is already running\n");
        return 0;
    case ScriptingService::Claim::NoBus:
        std::fprintf(stderr, "corvane: no D-Bus session bus; scripting (corvane --get, --set, ...) is unavailable\n");
        break;
    case ScriptingService::Claim::Failed:
        std::fprintf(stderr, "corvane: scripting is unavailable: %s\n", qPrintable(why));
        break;
    }

    UserDefaults defaults;
    AutoStatusItem item;
    Controller controller(defaults, item, controllerOptions(options));
    item.setWidthAccess([&controller] { return controller.itemWidth(); },
                        [&controller](float width) { controller.setItemWidth(width); });
    // GNOME Shell draws the exported menu itself, with taller rows and submenus opened inside
    // it; the menu is fitted to that. Other panels draw it as Qt or GTK menus, as tall as ours.
    controller.setMenuDrawnByHost([&item] { return item.hostDrawsMenuInline(); });
    controller.awakeFromNib();
    std::optional<TextfileExport> textfile;
    if (const std::optional<QString> dir = TextfileExport::directoryToUse(options.textfileDir, defaults))
        textfile.emplace(*dir, *controller.monitor(), controller.netMonitor());
    // Made after the start, so it knows the loaded settings as they were before any change.
    ScriptingHandler handler(controller);
    scripting.setHandler(&handler);
    item.show();
    return QApplication::exec();
}

// ---- --bar: bar modules (waybar, polybar, i3blocks) -----------------------------------------
// The controller runs with an item that draws nothing; each snapshot's title becomes a line.
int runBar(const CommandLineOptions &options)
{
    UserDefaults defaults(PrintingAccess);
    LineOutput lines;
    endWithOutput(lines);
    StatusItem item;
    Controller controller(defaults, item, controllerOptions(options));
    controller.awakeFromNib();
    const BarOutput::Format format = BarOutput::formatNamed(options.barFormat).value_or(BarOutput::Format::Plain);
    // Made after the controller's start, so its observer runs first and the title is current.
    BarOutput output(format, item, *controller.monitor(), options.samples, lines);
    QObject::connect(&output, &BarOutput::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    return QApplication::exec();
}
// ---- end of --bar ----------------------------------------------------------------------------

// The tray application needs X11: the XEmbed tray, and windows and menus that place
// themselves at the pointer; under Wayland, XWayland gives it. Qt aborts when its platform
// cannot start, so what is missing is said here, with status 1. Nothing: go on.
std::optional<int> checkTrayDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return std::nullopt; // the user's choice of platform stands
    if (platform.isEmpty() && display.isEmpty() && !wayland) {
        std::fprintf(stderr, "corvane: no desktop to show the tray item on (DISPLAY and WAYLAND_DISPLAY are unset); "
                             "try --headless or --bar plain\n");
        return 1;
    }
    const char *bars = "for a Wayland bar (waybar, ...) run corvane --bar waybar or --bar plain as its module";
    if (display.isEmpty()) {
        if (wayland)
            std::fprintf(stderr, "corvane: the tray application needs X11 or XWayland, and this Wayland session has "
                                 "no X display (DISPLAY is unset); %s\n", bars);
        else
            std::fprintf(stderr, "corvane: the tray application needs an X display, and DISPLAY is unset\n");
        return 1;
    }
    if (!DisplayProbe::x11DisplayAnswers(display)) {
        if (wayland)
            std::fprintf(stderr, "corvane: the tray application needs X11 or XWayland, and the X display '%s' does not "
                                 "answer; %s\n", display.constData(), bars);
        else
            std::fprintf(stderr, "corvane: cannot connect to the X display '%s'; the tray application needs X11 or "
                                 "XWayland (or try --headless or --bar plain)\n", display.constData());
        return 1;
    }
    // Under Wayland, XWayland is asked for by name: Qt would otherwise try Wayland first.
    if (platform.isEmpty() && wayland)
        qputenv("QT_QPA_PLATFORM", "xcb");
    return std::nullopt;
}

// The icon of the menu entry, from the installed tree, for the program's windows and dialogs.
QIcon applicationIcon()
{
    QIcon icon;
    for (const QString &file : Resources::applicationIconFiles(QCoreApplication::applicationDirPath()))
        icon.addFile(file);
    return icon;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLineResult parsed = CommandLine::parse(arguments);
    if (!parsed.options) {
        std::fprintf(stderr, "corvane: %s\nTry 'corvane --help'.\n", qPrintable(parsed.error));
        return 2;
    }
    const CommandLineOptions &options = *parsed.options;
    if (options.showHelp) {
        std::fputs(qPrintable(CommandLine::helpText()), stdout);
        return 0;
    }
    if (options.showVersion) {
        std::printf("corvane %s\n", CORVANE_VERSION);
        return 0;
    }

    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    using Mode = CommandLineOptions::Mode;

    if (options.isClient()) {
        // A reader that goes away makes the write fail, which is said, instead of a signal.
        std::signal(SIGPIPE, SIG_IGN);
        QCoreApplication app(argc, argv);
        return ScriptingClient::run(options);
    }

    if (options.mode != Mode::Tray) {
        if (::fcntl(STDOUT_FILENO, F_GETFD) < 0) {
            // A file opened later would take its number and receive the output.
            std::fprintf(stderr, "corvane: standard output is closed; there is nothing to print to\n");
            return 0;
        }
        LineOutput::catchBrokenPipe();
    }

    // Diagnostics go to standard error in every mode; standard output is for what the print
    // modes print.
    SMCSetMessageStream(stderr);

    if (options.mode == Mode::Headless) {
        QCoreApplication app(argc, argv);
        QuitOnSignal::install();
        LocalizedString::installTranslations();
        return runHeadless(options);
    }

    // The print modes run on a screen of our own making unless told otherwise; their menu is
    // then fitted to no screen.
    bool ownScreen = false;
    if (options.mode != Mode::Tray) {
        // Nothing is shown: no display is needed.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            ownScreen = true;
        }
    } else if (const std::optional<int> status = checkTrayDisplay()) {
        return *status;
    }
    // Our windows are small (graph windows, menus, the tray icon) and redrawn once a
    // second: Qt's shared-memory backing store waits on the X server before every repaint and
    // its connection thread wakes us for the answer, which costs more than sending the few
    // pixels over the socket. Qt reads the setting when it connects; it is cleared again so
    // that the programs we start (a restarted application, the file manager) keep theirs.
    const bool ownShmChoice = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (ownShmChoice)
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    if (ownShmChoice)
        qunsetenv("QT_XCB_NO_MITSHM");
    QApplication::setQuitOnLastWindowClosed(false);
    if (options.mode == Mode::Tray)
        QApplication::setWindowIcon(applicationIcon());
    QuitOnSignal::install();
    LocalizedString::installTranslations();
    if (options.mode == Mode::Bar)
        return runBar(options);
    return options.mode == Mode::Tray ? runTray(options) : runPrinting(options, ownScreen);
}
