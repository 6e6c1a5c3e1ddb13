/*
 * Turns one snapshot map, plus the network monitor's map, into Prometheus text and puts it in
 * place on disk. render() runs a row of helpers that append to one shared buffer; readings that go
 * through numberIn() are left out when missing, so an empty snapshot gives empty text. write()
 * calls render(), fills a temporary file in the same directory and gives it the final name as the
 * last step, so a failure on the way leaves the old file in place. m_error and m_warned carry over
 * from one write to the next, to keep a repeated failure from filling stderr.
 */
#include "PrometheusTextfile.h"

#include "KeyValueCodingUtility.h"
#include "NumberUtility.h"
#include "SnapshotKeys.h"
#include "SourceKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace SK = SnapshotKeys;

// The text format spells the non-finite values NaN, +Inf and -Inf, while QByteArray::number would
// write them as nan and inf.
QByteArray number(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("+Inf") : QByteArrayLiteral("-Inf");
    // The fewest digits that read back as the same double, so 0.1 stays 0.1. QByteArray::number
    // uses the C locale: the decimal separator is a dot whatever the user's language.
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// One metric family: its # HELP and # TYPE lines are written before its first sample, and
// not at all when it has none.
class Family {
public:
    Family(QByteArray &out, const char *name, const char *help, const char *type = "gauge")
        : m_out(out), m_name(name), m_help(help), m_type(type)
    {
    }

    void sample(double value) { sample(QByteArray(), value); }
    // labels: already escaped, as `core="1"` or `pid="1",name="x"`.
    void sample(const QByteArray &labels, double value)
    {
        if (!m_started) {
            m_out += "# HELP ";
            m_out += m_name;
            m_out += ' ';
            m_out += m_help;
            m_out += "\n# TYPE ";
            m_out += m_name;
            m_out += ' ';
            m_out += m_type;
            m_out += '\n';
            m_started = true;
        }
        m_out += m_name;
        // Without labels the braces go too: a plain value reads `name 0.5`, a labelled one
        // `name{core="1"} 0.5`.
        if (!labels.isEmpty()) {
            m_out += '{';
            m_out += labels;
            m_out += '}';
        }
        m_out += ' ';
        m_out += number(value);
        m_out += '\n';
    }

private:
    // Borrowed, like the three strings below: the buffer must outlive the Family, and the callers
    // pass string literals.
    QByteArray &m_out;
    const char *m_name;
    const char *m_help;
    const char *m_type;
    // Kept per object, not per name: a second Family of the same name would write the header
    // again, so all samples of a name go through one object.
    bool m_started = false;
};

// Only the value is escaped, the name is written as given: label("sensor", `a"b`) gives
// `sensor="a\"b"`.
QByteArray label(const char *name, const QString &value)
{
    QByteArray text(name);
    text += "=\"";
    text += PrometheusTextfile::escapeLabelValue(value);
    text += '"';
    return text;
}

std::optional<double> numberIn(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

void writeCpu(QByteArray &out, const QVariantMap &topDict)
{
    Family cpu(out, "corvane_cpu_usage_ratio",
               "CPU in use, 0 to 1: without a core label the average of all cores, else one core (1 is the first).");
    if (const auto total = numberIn(topDict.value(SK::CPUUsageCoreAverage)))
        cpu.sample(*total);
    const QVariantList cores = topDict.value(SK::CPUUsage).toList();
    // The label comes from the position, so a core without a reading leaves a gap and does not
    // shift the others: when the second of three has none, the labels are 1 and 3.
    for (qsizetype i = 0; i < cores.size(); ++i) {
        if (const auto usage = numberIn(cores[i].toMap().value(SK::totalUsage)))
            cpu.sample(label("core", QString::number(i + 1)), *usage);
    }
}

void writeMemory(QByteArray &out, const QVariantMap &topDict)
{
    const QVariantMap memory = topDict.value(SK::MemoryStats).toMap();
    struct Kind {
        const char *key;
        const char *name;
        const char *help;
    };
    static constexpr Kind kinds[] = {
        {"used", "corvane_memory_used_bytes", "Memory in use (wired, active and inactive pages)."},
        {"free", "corvane_memory_free_bytes", "Memory not in use."},
        {"wired", "corvane_memory_wired_bytes", "Memory the kernel keeps resident."},
        {"active", "corvane_memory_active_bytes", "Memory recently used."},
        {"inactive", "corvane_memory_inactive_bytes", "Memory not recently used, reclaimable."},
    };
    // Each kind is a metric name of its own, hence a Family per round; one without a value writes
    // no header either. A value of 2 MiB goes out as 2 * 1048576 = 2097152 bytes.
    for (const Kind &kind : kinds) {
        if (const auto mib = NumberUtility::mebibytes(memory.value(QLatin1String(kind.key))))
            Family(out, kind.name, kind.help).sample(*mib * 1048576.0);
    }
}

void writeLoad(QByteArray &out, const QVariantMap &topDict)
{
    // The sampler's "Load Avg: 0.12, 0.08, 0.01" line: the snapshot keeps it in its text only.
    static const QRegularExpression load(QStringLiteral("^Load Avg: ([0-9.]+), ([0-9.]+), ([0-9.]+)"),
                                         QRegularExpression::MultilineOption);
    const QString text = topDict.value(SK::topResult).toString();
    if (text.isEmpty())
        return;
    // The multiline option lets ^ match after a line break, so the load line may stand anywhere in
    // the text.
    const QRegularExpressionMatch match = load.match(text);
    if (!match.hasMatch())
        return;
    // A Family that lives for one statement is enough where the name has a single sample.
    Family(out, "corvane_load1", "Load average over one minute.").sample(match.captured(1).toDouble());
    Family(out, "corvane_load5", "Load average over five minutes.").sample(match.captured(2).toDouble());
    Family(out, "corvane_load15", "Load average over fifteen minutes.").sample(match.captured(3).toDouble());
}

void writeNetwork(QByteArray &out, const QVariantMap &topDict)
{
    const QVariantMap net = topDict.value(SK::NetStatistics).toMap();
    if (const auto in = numberIn(net.value(SK::InBytes)))
        Family(out, "corvane_network_receive_bytes_per_second", "Bytes received per second over all interfaces.")
            .sample(*in);
    if (const auto outBytes = numberIn(net.value(SK::OutBytes)))
        Family(out, "corvane_network_transmit_bytes_per_second", "Bytes sent per second over all interfaces.")
            .sample(*outBytes);
}

void writeDisks(QByteArray &out, const QVariantMap &topDict)
{
    const QVariantList disks = topDict.value(SK::DiskStatistics).toList();
    if (disks.isEmpty())
        return;
    Family readRate(out, "corvane_disk_read_bytes_per_second", "Bytes read per second from a disk.");
    Family writeRate(out, "corvane_disk_written_bytes_per_second", "Bytes written per second to a disk.");
    // Running totals are counters, so Prometheus takes a drop as a restart from zero and not as a
    // negative rate.
    Family read(out, "corvane_disk_read_bytes_total", "Bytes read from a disk since boot.", "counter");
    Family written(out, "corvane_disk_written_bytes_total", "Bytes written to a disk since boot.", "counter");
    // One loop per family: a family's samples must stand together under its # TYPE line.
    auto each = [&](Family &family, QLatin1StringView key) {
        // The disks are walked once per family: with two disks the text has the read rates of 0
        // and 1, then the write rates of 0 and 1, and so on.
        for (qsizetype i = 0; i < disks.size(); ++i) {
            const QVariantMap disk = disks[i].toMap();
            if (const auto value = numberIn(disk.value(key))) {
                // Disks are numbered from 0, unlike the cores, and a skipped disk keeps its
                // number. A disk without a type still gets the label, with an empty value.
                QByteArray labels = label("disk", QString::number(i));
                labels += ',';
                labels += label("type", disk.value(SourceKeys::IODiskType).toString());
                family.sample(labels, *value);
            }
        }
    };
    each(readRate, SourceKeys::IODiskReadBytesPerSec);
    each(writeRate, SourceKeys::IODiskWrittenBytesPerSec);
    each(read, SourceKeys::IODiskReadBytes);
    each(written, SourceKeys::IODiskWrittenBytes);
}

void writeBattery(QByteArray &out, const QVariantMap &topDict)
{
    const QVariantMap battery = topDict.value(SK::BatteryStats).toMap();
    // A missing battery map reads as an empty one and the flag as false, so without a battery the
    // external power sample is left out too.
    if (!battery.value(SourceKeys::BatteryEnabled).toBool())
        return;
    // The snapshot's units are scaled to base units: 85 percent gives 0.85, 12500 mV gives 12.5 V,
    // and -1500 mA gives -1.5 A with its sign kept.
    if (const auto percent = numberIn(battery.value(SK::BatteryRemainPercent)))
        Family(out, "corvane_battery_charge_ratio", "The battery's charge, 0 to 1.").sample(*percent / 100.0);
    if (const auto mV = numberIn(battery.value(SourceKeys::BatteryVoltage)))
        Family(out, "corvane_battery_voltage_volts", "The battery's voltage.").sample(*mV / 1000.0);
    if (const auto mA = numberIn(battery.value(SourceKeys::BatteryAmperage)))
        Family(out, "corvane_battery_current_amperes", "The battery's current.").sample(*mA / 1000.0);
    if (const auto cycles = numberIn(battery.value(SourceKeys::BatteryCycleCount)))
        Family(out, "corvane_battery_cycles", "The battery's charge cycles.").sample(*cycles);
    // Written even when the key is missing, which then counts as 0, unlike the readings above.
    Family(out, "corvane_power_supply_online", "1 when the machine runs on external power.")
        .sample(battery.value(SourceKeys::IsConnected).toBool() ? 1 : 0);
}

void writeSensors(QByteArray &out, const QVariantMap &topDict, bool fahrenheit)
{
    const QVariantMap temperatures = topDict.value(SK::CPUTemparatures).toMap();
    Family temperature(out, "corvane_temperature_celsius", "A temperature sensor's reading.");
    // QVariantMap iterates in key order, so the sensors keep the same order from one snapshot to
    // the next.
    for (auto it = temperatures.constBegin(); it != temperatures.constEnd(); ++it) {
        if (auto value = numberIn(it.value())) {
            // The flag has to match the snapshot's unit, as nothing in the values tells them
            // apart: 212 gives (212 - 32) * 5 / 9 = 100.
            if (fahrenheit)
                *value = (*value - 32.0) * 5.0 / 9.0;
            temperature.sample(label("sensor", it.key()), *value);
        }
    }
    const QVariantList fans = topDict.value(SK::FanMove).toMap().value(SK::DataArray).toList();
    Family fan(out, "corvane_fan_speed_rpm", "A fan's speed in revolutions per minute.");
    for (qsizetype i = 0; i < fans.size(); ++i) {
        if (const auto rpm = numberIn(fans[i].toMap().value(SK::ActualSpeed)))
            fan.sample(label("fan", QString::number(i)), *rpm);
    }
}

void writeProcesses(QByteArray &out, const QVariantMap &topDict, const QVariantMap &nettop)
{
    // Only the listed processes (the list size's busiest): every process would make a series
    // of each short-lived PID.
    const QVariantList processes = topDict.value(SK::ProcessList).toList();
    // The labels are built once and used for the CPU and both network families, so a process's
    // series carry identical labels and can be joined in a query.
    struct Row {
        QByteArray labels;
        QString pid;
        double cpu;
    };
    QList<Row> rows;
    rows.reserve(processes.size());
    for (const QVariant &entry : processes) {
        const QVariantMap process = entry.toMap();
        const QString pid = process.value(SK::PID).toString();
        const auto cpu = numberIn(process.value(SK::CPUUsage));
        // Dropped here, a process is missing from the network families as well, since they walk
        // the same rows.
        if (pid.isEmpty() || !cpu)
            continue;
        QByteArray labels = label("pid", pid);
        labels += ',';
        labels += label("name", process.value(SK::ProcessName).toString());
        rows.append({labels, pid, *cpu});
    }
    Family cpu(out, "corvane_process_cpu_usage_ratio", "A listed process's CPU use, 1 being one core fully busy.");
    for (const Row &row : rows)
        cpu.sample(row.labels, row.cpu);
    if (nettop.isEmpty())
        return;
    // The network monitor files each process as "NAME.PID".
    QHash<QString, QVariantMap> byPid;
    for (auto it = nettop.constBegin(); it != nettop.constEnd(); ++it) {
        // The last dot is the separator, as a name may hold dots itself: "org.app.helper.412"
        // gives "412". A key without a dot is skipped, and of two keys with the same PID the later
        // in key order wins.
        const qsizetype dot = it.key().lastIndexOf(u'.');
        if (dot >= 0)
            byPid.insert(it.key().mid(dot + 1), it.value().toMap());
    }
    auto each = [&](Family &family, const QString &key) {
        // Driven by the rows and not by the monitor's map, so unlisted processes stay out and a
        // listed one without network data gets no sample.
        for (const Row &row : rows) {
            const auto found = byPid.constFind(row.pid);
            if (found == byPid.constEnd())
                continue;
            if (const auto bytes = numberIn(found->value(key)))
                family.sample(row.labels, *bytes);
        }
    };
    Family received(out, "corvane_process_network_receive_bytes",
                    "Bytes a listed process received over its open TCP connections.");
    each(received, QStringLiteral("bytes_in"));
    Family sent(out, "corvane_process_network_transmit_bytes",
                "Bytes a listed process sent over its open TCP connections.");
    each(sent, QStringLiteral("bytes_out"));
}

} // namespace

// m_path is built from m_directory because the parameter has been moved from by then. This relies
// on m_directory being declared before m_path.
PrometheusTextfile::PrometheusTextfile(QString directory)
    : m_directory(std::move(directory))
    , m_path(QDir(m_directory).filePath(QLatin1String(FileName)))
{
}

// Looks at existence and type only, following links; a directory that cannot be written to passes
// here and shows up as a failure of write().
std::optional<QString> PrometheusTextfile::checkDirectory(const QString &directory)
{
    if (directory.isEmpty())
        return QStringLiteral("no directory given");
    const QFileInfo info(directory);
    if (!info.exists())
        return QStringLiteral("'%1' does not exist").arg(directory);
    if (!info.isDir())
        return QStringLiteral("'%1' is not a directory").arg(directory);
    return std::nullopt;
}

// Works on UTF-8 bytes: in a multi-byte character each byte is 0x80 or above, so none is mistaken
// for a backslash, quote or line feed.
QByteArray PrometheusTextfile::escapeLabelValue(const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray escaped;
    escaped.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '"': escaped += "\\\""; break;
        case '\n': escaped += "\\n"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Touches no files and no object state, so the same maps and flag give the same text. The order of
// the calls is the order of the families.
QByteArray PrometheusTextfile::render(const QVariantMap &topDict, const QVariantMap &nettop, bool fahrenheit)
{
    QByteArray out;
    out.reserve(8192);
    writeCpu(out, topDict);
    writeMemory(out, topDict);
    writeLoad(out, topDict);
    writeNetwork(out, topDict);
    writeDisks(out, topDict);
    writeBattery(out, topDict);
    writeSensors(out, topDict, fahrenheit);
    writeProcesses(out, topDict, nettop);
    return out;
}

bool PrometheusTextfile::write(const QVariantMap &topDict, const QVariantMap &nettop)
{
    // Returns false so that a caller can leave with `return fail(...)`. The same reason twice in a
    // row is printed once; a different reason is printed even while writes keep failing.
    auto fail = [this](const QString &why) {
        if (!m_warned || why != m_error)
            std::fprintf(stderr, "corvane: cannot write %s: %s\n", qPrintable(m_path), qPrintable(why));
        m_warned = true;
        m_error = why;
        return false;
    };
    // Replaced only when it is a regular file: a link would have the write land elsewhere.
    struct stat st {};
    // lstat() does not follow a link, so a link is seen as one. When it fails, as for a file not
    // there yet, the write goes on and the later steps report what is wrong.
    if (::lstat(QFile::encodeName(m_path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail(QStringLiteral("it exists and is not a regular file"));

    const QByteArray text = render(topDict, nettop, m_fahrenheit);
    // The new text goes into a file beside the old one and is renamed over it: the collector
    // reads either the old file or the new one, never a part. Its name starts with a dot and
    // does not end in .prom, so the collector passes over it. Unlike QSaveFile, no sync to
    // the disk: the file is replaced every few seconds and is worthless after a crash, and a
    // sync would cost more than everything else a snapshot does.
    QByteArray temp = QFile::encodeName(QDir(m_directory).filePath(QStringLiteral(".corvane.prom.XXXXXX")));
    // mkostemp() puts the chosen name into temp itself, and the later calls use it from there. It
    // creates the file readable by its owner only, which is why the mode is changed below.
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // The error comes in as a value because close() and unlink() may overwrite errno before the
    // message is made.
    auto discard = [&](int error) {
        ::close(fd);
        ::unlink(temp.constData());
        return fail(QString::fromLocal8Bit(std::strerror(error)));
    };
    // node_exporter usually runs as a user of its own.
    if (::fchmod(fd, 0644) != 0)
        return discard(errno);
    // write() may take only a part, so each round continues at done: after 4096 of 6000 bytes the
    // next asks for 1904.
    for (qsizetype done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno, so EIO stands in; retrying instead could loop forever.
        if (n <= 0)
            return discard(n < 0 ? errno : EIO);
        done += n;
    }
    // close() can still report a failed write. discard() is not used, since it would close the
    // descriptor a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return fail(QString::fromLocal8Bit(std::strerror(error)));
    }
    // Swapped with the old file rather than renamed over it: ext4 writes a file renamed over
    // another out at once (its auto_da_alloc), a disk write and about 0.1 ms of this process
    // at every snapshot, while a swap leaves a file that is gone again in a few seconds to
    // the page cache. The old text, now under the temporary name, is removed. The first
    // time, or where the file system cannot swap, a plain rename does.
    const QByteArray target = QFile::encodeName(m_path);
    // After the exchange the temporary name holds the old text, so the unlink removes that and not
    // the new file.
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
        ::unlink(temp.constData());
    } else if (::rename(temp.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return fail(QString::fromLocal8Bit(std::strerror(error)));
    }
    // Cleared so that the next failure is printed even when its reason is the same as the last
    // one's.
    m_warned = false;
    m_error.clear();
    return true;
}
