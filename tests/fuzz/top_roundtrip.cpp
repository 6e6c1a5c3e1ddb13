// corvane-top's printing against the engine's reading of it: a sample made of hostile
// process and user names (any bytes, blanks, words that look like figures) is formatted
// the way the sampler prints it and read back the way the engine reads it.
//
// Checked: the framer sees one sample; every printed row is read back as one row with its
// own PID, %CPU, user and the name the sampler made safe (blank runs read as one blank);
// the CPU usage and memory lines read back as printed.

#include "FuzzQtSupport.h"

#include "Formatter.h"
#include "Options.h"
#include "Sampler.h"
#include "SampleFramer.h"
#include "SnapshotKeys.h"
#include "TopOutputParser.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QStringDecoder>
#include <cmath>
#include <deque>

using namespace corvane::fuzz;
namespace top = corvane::top;

namespace {

constexpr int MaxCores = 64;

top::Options engineOptions(bool checkMemory)
{
    // The argument list the engine starts the sampler with.
    const char *args[] = {"corvane-top", "-l", "0", "-u", "-n", "10", "-s", "1", "-stats",
                          checkMemory ? "pid,command,cpu,time,threads,user,msgsent,msgrecv,sysbsd,sysmach,power,pageins,rsize,vsize"
                                      : "pid,command,cpu,time,threads,user,msgsent,msgrecv,sysbsd,sysmach,power"};
    const top::ParsedOptions parsed = top::parseOptions(static_cast<int>(std::size(args)), args);
    FUZZ_CHECK(parsed.error.empty(), "the engine's arguments are refused: %s", parsed.error.c_str());
    return parsed.options;
}

// The name as the sampler prints it, then as a reader that joins words with one blank
// sees it.
QString expectedName(std::string_view raw, bool glueNumbers)
{
    std::string safe;
    top::appendSafeName(safe, raw, glueNumbers);
    const QString text = QString::fromUtf8(safe.data(), static_cast<qsizetype>(safe.size()));
    return text.split(u' ', Qt::SkipEmptyParts).join(u' ');
}

QString printed(const char *format, double value)
{
    return QString::asprintf(format, value);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ensureQtApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    const bool checkMemory = provider.ConsumeBool();
    const top::Options options = engineOptions(checkMemory);

    std::deque<std::string> names; // rows point into these
    top::Sample sample;
    sample.total = provider.ConsumeIntegral<std::uint16_t>();
    sample.running = provider.ConsumeIntegral<std::uint8_t>();
    sample.sleeping = provider.ConsumeIntegral<std::uint16_t>();
    sample.threads = provider.ConsumeIntegral<std::uint32_t>();
    sample.wallTime = provider.ConsumeIntegralInRange<std::time_t>(0, 4102444800);
    sample.hasCpu = provider.ConsumeBool();
    sample.userPercent = provider.ConsumeIntegralInRange<int>(0, 10000) / 100.0;
    sample.systemPercent = provider.ConsumeIntegralInRange<int>(0, 10000) / 100.0;
    sample.idlePercent = provider.ConsumeIntegralInRange<int>(0, 10000) / 100.0;
    if (provider.ConsumeBool()) {
        corvane::linux_sources::ProcMeminfo memory;
        memory.totalKiB = provider.ConsumeIntegral<std::uint32_t>();
        memory.freeKiB = provider.ConsumeIntegral<std::uint32_t>();
        memory.activeKiB = provider.ConsumeIntegral<std::uint32_t>();
        memory.inactiveKiB = provider.ConsumeIntegral<std::uint32_t>();
        sample.memory = memory;
    }

    const int rowCount = provider.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < rowCount; ++i) {
        top::ProcessRow row;
        row.pid = provider.ConsumeIntegralInRange<std::int32_t>(1, 4194304);
        // The kernel keeps at most 15 bytes of a process name; user names are longer.
        names.push_back(provider.ConsumeRandomLengthString(15));
        row.command = names.back();
        names.push_back(provider.ConsumeRandomLengthString(32));
        row.user = names.back();
        row.cpuPercent = provider.ConsumeIntegralInRange<int>(0, MaxCores * 1000) / 10.0;
        row.cpuTicks = provider.ConsumeIntegral<std::uint32_t>();
        row.threads = provider.ConsumeIntegral<std::uint16_t>();
        if (provider.ConsumeBool())
            row.power = provider.ConsumeIntegralInRange<int>(0, 100000) / 10.0;
        row.pageIns = provider.ConsumeIntegral<std::uint32_t>();
        row.residentBytes = provider.ConsumeIntegral<std::uint64_t>();
        row.virtualBytes = provider.ConsumeIntegral<std::uint64_t>();
        sample.rows.push_back(row);
    }

    std::string out;
    top::formatSample(sample, options, out);
    const QByteArray bytes(out.data(), static_cast<qsizetype>(out.size()));

    SampleFramer framer;
    QList<QByteArray> samples = framer.append(bytes);
    if (framer.hasPending())
        samples.append(framer.flush());
    FUZZ_CHECK(samples.size() == 1, "one printed sample framed as %lld", static_cast<long long>(samples.size()));

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(samples.front());
    FUZZ_CHECK(!decoder.hasError(), "the sampler printed bytes that are not UTF-8");

    // The rows show up to 64 cores' worth of %CPU: read them as a machine with that many would.
    QVariantMap snapshot;
    TopOutputParser::parseInto(snapshot, text, rowCount, MaxCores);
    const QVariantList rows = snapshot.value(SnapshotKeys::ProcessList).toList();
    FUZZ_CHECK(rows.size() == rowCount, "%d rows printed, %lld read", rowCount, static_cast<long long>(rows.size()));

    for (int i = 0; i < rowCount; ++i) {
        const top::ProcessRow &row = sample.rows[static_cast<std::size_t>(i)];
        const QVariantMap read = rows[i].toMap();
        const QString name = expectedName(row.command, true);
        FUZZ_CHECK(read.value(SnapshotKeys::PID).toString() == QString::number(row.pid), "row %d: PID '%s' for %d", i,
                   qPrintable(read.value(SnapshotKeys::PID).toString()), row.pid);
        FUZZ_CHECK(read.value(SnapshotKeys::ProcessName).toString() == name, "row %d: name '%s' read as '%s'", i,
                   qPrintable(name), qPrintable(read.value(SnapshotKeys::ProcessName).toString()));
        const double cpu = read.value(SnapshotKeys::CPUUsage).toDouble() * 100.0;
        FUZZ_CHECK(read.contains(SnapshotKeys::CPUUsage) && std::abs(cpu - row.cpuPercent) < 0.06,
                   "row %d ('%s'): %%CPU %.1f read as %f", i, qPrintable(name), row.cpuPercent, cpu);
        // The column prints N/A for a user without a name: a user named so reads the same.
        const QString user = expectedName(row.user, false);
        if (!row.user.empty() && user != QStringLiteral("N/A")) {
            FUZZ_CHECK(read.value(SnapshotKeys::User).toString() == user, "row %d: user '%s' read as '%s'", i,
                       qPrintable(user), qPrintable(read.value(SnapshotKeys::User).toString()));
        }
    }

    if (sample.hasCpu) {
        FUZZ_CHECK(snapshot.value(SnapshotKeys::CPUUserUsage).toString() == printed("%.2f", sample.userPercent)
                       && snapshot.value(SnapshotKeys::CPUSysUsage).toString() == printed("%.2f", sample.systemPercent)
                       && snapshot.value(SnapshotKeys::CPUIdle).toString() == printed("%.2f", sample.idlePercent),
                   "CPU usage line read as user '%s' sys '%s' idle '%s'",
                   qPrintable(snapshot.value(SnapshotKeys::CPUUserUsage).toString()),
                   qPrintable(snapshot.value(SnapshotKeys::CPUSysUsage).toString()),
                   qPrintable(snapshot.value(SnapshotKeys::CPUIdle).toString()));
    }
    if (sample.memory) {
        const QVariantMap memory = snapshot.value(SnapshotKeys::MemoryStats).toMap();
        const std::uint64_t total = sample.memory->totalKiB / 1024;
        const std::uint64_t free = std::min<std::uint64_t>(sample.memory->freeKiB / 1024, total);
        FUZZ_CHECK(memory.value(QStringLiteral("used")).toString() == QString::number(total - free) + u'M'
                       && memory.value(QStringLiteral("free")).toString() == QString::number(free) + u'M',
                   "memory line read as used '%s' free '%s'", qPrintable(memory.value(QStringLiteral("used")).toString()),
                   qPrintable(memory.value(QStringLiteral("free")).toString()));
    }
    return 0;
}
