#include "CommandLine.h"
#include "EngineSettings.h"
#include "HeadlessOutput.h"
#include "LocalizedString.h"
#include "NettopMonitor.h"
#include "QuitOnSignal.h"
#include "TopMonitor.h"
#include "UserDefaults.h"
#include "smc.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

int runHeadless(const CommandLineOptions &options)
{
    UserDefaults defaults;
    EngineSettings::registerDefaults(defaults);

    TopMonitor monitor;
    monitor.setTopProgram(options.topProgram);
    monitor.setProcfsRoot(options.procfs);
    monitor.setSysfsRoot(options.sysfs);

    NettopMonitor netMonitor;
    netMonitor.setNettopProgram(options.nettopProgram);
    netMonitor.setProcfsRoot(options.procfs);

    HeadlessOutput output(monitor, options.samples);
    QObject::connect(&netMonitor, &NettopMonitor::topDictChanged, &output, &HeadlessOutput::setNettop);
    QObject::connect(&output, &HeadlessOutput::finished, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);

    EngineSettings::apply(defaults, monitor);
    netMonitor.setRefreshSec(monitor.refreshSec());
    monitor.startMonitoringTop();
    if (EngineSettings::networkMax(defaults) != 0)
        netMonitor.setProperty("runNettop", true);
    const int status = QCoreApplication::exec();
    netMonitor.stopMonitoringNettop();
    monitor.stopMonitoringTop();
    return status;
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
    QCoreApplication app(argc, argv);
    QuitOnSignal::install();
    // Standard output carries only JSON in this mode.
    SMCSetMessageStream(stderr);
    LocalizedString::installTranslations();

    if (options.mode != CommandLineOptions::Mode::Headless)
        std::fprintf(stderr, "corvane: the tray is not part of this build yet; running as --headless\n");
    return runHeadless(options);
}
