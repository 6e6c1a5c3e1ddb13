// The status menu's setup for the benchmarks: a controller in the state of a running
// application with 20 processes and the hardware sections of the fixture trees.
#pragma once

#include "Controller.h"
#include "LocalizedString.h"
#include "NettopMonitor.h"
#include "StatusItem.h"
#include "TopMonitor.h"
#include "UserDefaults.h"
#include "smc.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

namespace benchmenu {

namespace fs = std::filesystem;

constexpr int ProcessRows = 20;

// The fixtures keep network, block and battery apart from hwmon; the engine reads one /sys.
// A tree of this process's own, removed at its end: two benchmarks may run side by side.
inline QString mergedFixtureSys()
{
    struct Tree {
        fs::path dir = fs::temp_directory_path() / ("corvane-bench-menu-sys." + std::to_string(::getpid()));
        Tree()
        {
            fs::remove_all(dir);
            const auto options = fs::copy_options::recursive | fs::copy_options::copy_symlinks
                                 | fs::copy_options::overwrite_existing;
            fs::copy(fs::path(CORVANE_FIXTURES) / "sys-hw", dir, options);
            fs::copy(fs::path(CORVANE_FIXTURES) / "sys-hwmon", dir, options);
        }
        ~Tree()
        {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    };
    static const Tree tree;
    return QString::fromStdString(tree.dir.string());
}

// What a sample has before its process table, taken at the time given (hh:mm:ss).
inline QByteArray sampleHeader(const QByteArray &time)
{
    return "Processes: 212 total, 2 running, 210 sleeping, 640 threads\n"
           "2026/12/18 "
        + time
        + "\n"
          "Load Avg: 0.52, 0.38, 0.31\n"
          "CPU usage: 7.50% user, 3.25% sys, 89.25% idle\n"
          "PhysMem: 1080M wired, 2000M active, 500M inactive, 3580M used, 4000M free.\n"
          "\n"
          "PID    COMMAND          %CPU TIME     #TH  USER     #MSGSENT #MSGRECV #SYSBSD  #SYSMACH POWER\n";
}

// One sampler sample of `rows` processes, in the form corvane-top writes.
// swapped: the two busiest processes change places, as they do live between samples.
inline QByteArray sample(int rows, int second, bool swapped = false)
{
    QByteArray text = sampleHeader("10:00:0" + QByteArray::number(second));
    for (int line = 0; line < rows; ++line) {
        // The sampler lists the busiest first.
        const int i = swapped && line < 2 ? 1 - line : line;
        const int rank = line;
        const QByteArray pid = QByteArray::number(1000 + i);
        const QByteArray name = i % 3 == 0 ? "Web Content " + QByteArray::number(i) : "worker" + QByteArray::number(i);
        const QByteArray cpu = QByteArray::number(25.0 / (rank + 1) + second, 'f', 1);
        const QByteArray user = i % 4 == 0 ? "root" : "alice";
        text += pid.leftJustified(7) + name.leftJustified(17) + cpu.leftJustified(5) + " 01:23.45 "
                + QByteArray::number(1 + i % 9).leftJustified(5) + user.leftJustified(9)
                + "N/A      N/A      N/A      N/A      " + QByteArray::number(0.5 * i, 'f', 1) + "\n";
    }
    return text;
}

// The processes a live sample draws on: a few busy ones, the rest nearly idle.
constexpr int LivePool = 32;
constexpr int LiveBusy = 4;

// The n-th of a run of samples as the sampler writes them on a desktop, where the rows move
// as they do live: the busy processes trade places two by two, the nearly idle ones (whose
// figures are a tick or two, so mostly equal) come in the sampler's arbitrary order among
// equals, about half of them in another place than before, and two of them leave the list
// for two others at each sample; every CPU time grows.
inline QByteArray liveSample(int rows, int n)
{
    QByteArray text = sampleHeader("10:" + QByteArray::number(10 + n / 20 % 50) + ":"
                                   + QByteArray::number(10 + n * 3 % 60).right(2));
    const auto cpuOf = [n](int i) { return i < LiveBusy ? 99.0 - 0.3 * ((i + n) % 3) : 0.3 * (i % 3); };
    QList<int> order;
    for (int i = 0; i < LiveBusy; ++i)
        order.append(n % 2 ? i ^ 1 : i);
    const int idle = LivePool - LiveBusy;
    QList<int> quiet;
    for (int k = 0; k < rows - LiveBusy; ++k)
        quiet.append(LiveBusy + (2 * n + k) % idle);
    std::sort(quiet.begin(), quiet.end(), [&cpuOf](int a, int b) {
        return cpuOf(a) != cpuOf(b) ? cpuOf(a) > cpuOf(b) : a < b;
    });
    // Equal neighbours trade places as the sampler's order among equals has it.
    for (qsizetype k = n % 2; k + 1 < quiet.size(); k += 2) {
        if (cpuOf(quiet.at(k)) == cpuOf(quiet.at(k + 1)) && (quint32(k) * 2654435761u ^ quint32(n) * 40503u) % 4 < 3)
            quiet.swapItemsAt(k, k + 1);
    }
    order += quiet;
    for (int line = 0; line < order.size() && line < rows; ++line) {
        const int i = order.at(line);
        const QByteArray pid = QByteArray::number(1000 + i);
        const QByteArray name = i % 3 == 0 ? "Web Content " + QByteArray::number(i) : "worker" + QByteArray::number(i);
        const double cpu = cpuOf(i);
        const int hundredths = 100 * i + (i < LiveBusy ? 300 : 1) * n;
        const QByteArray time = QByteArray::number(hundredths / 6000).rightJustified(2, '0') + ":"
                                + QByteArray::number(hundredths / 100 % 60).rightJustified(2, '0') + "."
                                + QByteArray::number(hundredths % 100).rightJustified(2, '0');
        const QByteArray user = i % 4 == 0 ? "root" : "alice";
        text += pid.leftJustified(7) + name.leftJustified(17) + QByteArray::number(cpu, 'f', 1).leftJustified(5) + " "
                + time.leftJustified(9) + QByteArray::number(1 + i % 9).leftJustified(5) + user.leftJustified(9)
                + "N/A      N/A      N/A      N/A      " + QByteArray::number(cpu, 'f', 1) + "\n";
    }
    return text;
}

inline QVariantMap trafficRow(int i)
{
    const QString name = QStringLiteral("proc%1.%2").arg(i).arg(2000 + i);
    QVariantList connections;
    for (int c = 0; c < 2; ++c)
        connections.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("tcp4")},
                                       {QStringLiteral("address"), QStringLiteral("127.0.0.1:%1<->127.0.0.1:443").arg(40000 + c)},
                                       {QStringLiteral("interface"), QStringLiteral("lo")},
                                       {QStringLiteral("state"), QStringLiteral("Established")},
                                       {QStringLiteral("bytes_in"), 1000 * i},
                                       {QStringLiteral("bytes_out"), 500 * i}});
    return {{QStringLiteral("name"), name},
            {QStringLiteral("bytes_in"), qint64(100000) * i},
            {QStringLiteral("bytes_out"), qint64(50000) * i},
            {QStringLiteral("bytes_in_delta"), 100.0 * (10 - i)},
            {QStringLiteral("bytes_out_delta"), 10.0 * i},
            {QStringLiteral("subprocess"), connections}};
}

// A controller in the state of a running application, but with samplers that cannot start,
// so nothing outside the process moves during the measurement.
class MenuSetup {
public:
    explicit MenuSetup(bool network)
    {
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("Corvane.conf")));
        Controller::Options options;
        options.topProgram = m_dir.filePath(QStringLiteral("no-such-top"));
        options.nettopProgram = m_dir.filePath(QStringLiteral("no-such-nettop"));
        options.procfs = QStringLiteral(CORVANE_FIXTURES "/proc-hw");
        options.sysfs = mergedFixtureSys();
        m_controller = std::make_unique<Controller>(*m_defaults, m_item, options);
        TopMonitor *monitor = m_controller->monitor();
        monitor->processPathLookup().setPsProgram(m_dir.filePath(QStringLiteral("no-such-ps")));
        monitor->setListMax(ProcessRows);
        // The switches the start sequence turns on; the sampler it would start is stopped at once.
        for (const char *key : {"monitorCPU", "monitorNetwork", "monitorBattery", "monitorProcessUsage",
                                "monitorTemperature", "monitorFanMove"})
            monitor->setProperty(key, true);
        monitor->stopMonitoringTop();

        // Every process's program path is known, as it is after the first few refreshes.
        for (int i = 0; i < LivePool; ++i)
            monitor->processPathLookup().readProcessPath(
                QStringLiteral("  PID COMMAND\n%1 /usr/bin/env --fake\n").arg(1000 + i));
        // Two samples: the second has per-core averages and one-minute records.
        monitor->loadTopInfo(sample(ProcessRows, 0));
        monitor->loadTopInfo(sample(ProcessRows, 3));

        m_controller->setNetworkMax(5);
        if (network) {
            m_controller->netMonitor()->setRunNettop(true);
            m_controller->netMonitor()->stopMonitoringNettop();
            m_controller->netMonitor()->setRunNettop(true);
            QVariantMap rows;
            for (int i = 1; i <= 8; ++i) {
                const QVariantMap row = trafficRow(i);
                rows.insert(row.value(QStringLiteral("name")).toString(), row);
            }
            m_controller->netMonitor()->setTopDict(rows);
        }
    }

    Controller &controller() { return *m_controller; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    StatusItem m_item;
    std::unique_ptr<Controller> m_controller;
};

// The menu benchmarks' main: offscreen unless a platform is given, English texts. atEnd runs
// after the benchmarks, while the application still stands (a private bus is ended there).
inline int runBenchmarks(int argc, char **argv, const std::function<void()> &atEnd = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SMCSetMessageStream(stderr);
    LocalizedString::installTranslations(QLocale::c());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (atEnd)
        atEnd();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchmenu
