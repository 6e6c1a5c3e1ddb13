// The Prometheus textfile: what one snapshot renders to, and how the file is replaced.

#include "PrometheusTextfile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVariantList>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A small snapshot with every section, and process names that need escaping.
QVariantMap snapshot()
{
    // The list counts from 0 and the labels from 1: the first entry is expected as core="1".
    QVariantList cores{QVariantMap{{"totalUsage", 0.25}}, QVariantMap{{"totalUsage", 0.75}}};
    // The values are strings here, as opposed to the numbers elsewhere in the snapshot: "1.500000"
    // has to come out as 1.5. The first name holds a quote, a backslash and a line break, the
    // three characters a label value must escape.
    QVariantList processes{
        QVariantMap{{"PID", "412"}, {"ProcessName", "My \"Sync\" \\Tool\nx"}, {"CPUUsage", "1.500000"}},
        QVariantMap{{"PID", "1"}, {"ProcessName", "systemd"}, {"CPUUsage", "0.000000"}},
        QVariantMap{}, // an empty row at the end of the list
    };
    // The values are chosen so that a skipped conversion shows. 3600M is 3600 * 1048576 =
    // 3774873600 bytes, 82.5 percent is a ratio of 0.825, a voltage of 12456 becomes 12.456, and
    // 212 degrees Fahrenheit is (212 - 32) * 5 / 9 = 100 Celsius. "bogus" is no size at all, and
    // the load averages have to be picked out of the third line of topResult.
    return {
        {"CPUUsageCoreAverage", 0.5},
        {"CPUUsage", cores},
        {"MemoryStats", QVariantMap{{"used", "3600M"}, {"free", "400M"}, {"wired", "bogus"}}},
        {"topResult", "Processes: 1 total\n2026/12/18 10:00:00\nLoad Avg: 0.20, 0.09, 0.01\n"},
        {"NetStatistics", QVariantMap{{"InBytes", 2048}, {"OutBytes", 1024}}},
        {"DiskStatistics", QVariantList{QVariantMap{{"IODiskType", "Solid State"}, {"IODiskReadBytesPerSec", 512},
                                                    {"IODiskWrittenBytesPerSec", 0}, {"IODiskReadBytes", 10},
                                                    {"IODiskWrittenBytes", 20}}}},
        {"BatteryStats", QVariantMap{{"BatteryEnabled", true}, {"BatteryRemainPercent", 82.5},
                                     {"BatteryVoltage", 12456}, {"IsConnected", false}}},
        {"CPUTemparatures", QVariantMap{{"CPU Die", 212.0}}},
        {"FanMove", QVariantMap{{"DataArray", QVariantList{QVariantMap{{"ActualSpeed", 1200}}}}}},
        {"ProcessList", processes},
    };
}

// Keys are the process name, a dot and the PID. The first key belongs to PID 412 of snapshot(),
// whose samples carry the same pid and name labels.
QVariantMap nettop()
{
    return {
        {"My \"Sync\" \\Tool\nx.412", QVariantMap{{"bytes_in", 1000}, {"bytes_out", 2000}}},
        // Not among the listed processes: left out.
        {"curl.977", QVariantMap{{"bytes_in", 5}, {"bytes_out", 6}}},
    };
}

TEST(PrometheusTextfile, RendersEachFamilyOnceInBaseUnits)
{
    const QString text = QString::fromUtf8(PrometheusTextfile::render(snapshot(), nettop(), /*fahrenheit=*/true));
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    // In a raw string the backslashes stand as written, so the \n here is two characters, just as
    // the rendered text must hold it.
    const QString name = QStringLiteral(R"(name="My \"Sync\" \\Tool\nx")");
    // A selection and not the whole output: each line must occur somewhere, in any order, and
    // further lines are allowed. The structure of all lines is checked further down.
    const QStringList expected = {
        "corvane_cpu_usage_ratio 0.5",
        R"(corvane_cpu_usage_ratio{core="1"} 0.25)",
        R"(corvane_cpu_usage_ratio{core="2"} 0.75)",
        "corvane_memory_used_bytes 3774873600",
        "corvane_memory_free_bytes 419430400",
        "corvane_load1 0.2",
        "corvane_load15 0.01",
        "corvane_network_receive_bytes_per_second 2048",
        R"(corvane_disk_read_bytes_per_second{disk="0",type="Solid State"} 512)",
        R"(corvane_disk_written_bytes_total{disk="0",type="Solid State"} 20)",
        "corvane_battery_charge_ratio 0.825",
        "corvane_battery_voltage_volts 12.456",
        "corvane_power_supply_online 0",
        R"(corvane_temperature_celsius{sensor="CPU Die"} 100)", // read in Fahrenheit
        R"(corvane_fan_speed_rpm{fan="0"} 1200)",
        R"(corvane_process_cpu_usage_ratio{pid="412",)" + name + "} 1.5",
        R"(corvane_process_cpu_usage_ratio{pid="1",name="systemd"} 0)",
        R"(corvane_process_network_receive_bytes{pid="412",)" + name + "} 1000",
        R"(corvane_process_network_transmit_bytes{pid="412",)" + name + "} 2000",
    };
    for (const QString &line : expected)
        EXPECT_TRUE(lines.contains(line)) << qPrintable(line) << "\nin\n" << qPrintable(text);

    // What cannot be read is left out, not written as 0.
    EXPECT_FALSE(text.contains(QStringLiteral("corvane_memory_wired_bytes")));
    // PID 977 is in nettop() but not in ProcessList.
    EXPECT_FALSE(text.contains(QStringLiteral("curl")));
    // BatteryStats in snapshot() has no entry for a current, so no family may appear for it, not
    // even its heading.
    EXPECT_FALSE(text.contains(QStringLiteral("battery_current")));

    // Every sample belongs to the family whose # TYPE came last, and no family comes twice.
    static const QRegularExpression sampleName(QStringLiteral("^([a-z_0-9]+)[{ ]"));
    // Walks the text as a scraper would: a # TYPE line sets the current family, and the samples
    // after it are held against that name until the next one.
    QString family;
    QStringList families;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("# HELP ")))
            continue;
        if (line.startsWith(QLatin1String("# TYPE "))) {
            // Split at spaces, "# TYPE corvane_load1 gauge" has the family as field 2 and the type
            // as field 3.
            family = line.section(u' ', 2, 2);
            EXPECT_FALSE(families.contains(family)) << qPrintable(family);
            families << family;
            const QString type = line.section(u' ', 3, 3);
            // The name decides the type: a family ending in _total must be a counter, and any
            // other a gauge.
            EXPECT_EQ(type, family.endsWith(QLatin1String("_total")) ? QStringLiteral("counter") : QStringLiteral("gauge"));
            continue;
        }
        const QRegularExpressionMatch match = sampleName.match(line);
        // This also catches a line break left raw in a label. The rest of the first process name
        // would then start a line with x" and the pattern wants a brace or a space after the name.
        ASSERT_TRUE(match.hasMatch()) << qPrintable(line);
        EXPECT_EQ(match.captured(1), family) << qPrintable(line);
        EXPECT_TRUE(family.startsWith(QLatin1String("corvane_")));
    }
}

TEST(PrometheusTextfile, EscapesLabelValues)
{
    // Both columns are C++ literals, so each backslash is doubled once more: the second case turns
    // the three characters a\b into the four characters a\\b. Text outside ASCII passes through as
    // UTF-8.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"plain", "plain"},
        {"a\\b", "a\\\\b"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"two\nlines", "two\\nlines"},
        {"ünï ✓", "ünï ✓"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PrometheusTextfile::escapeLabelValue(QString::fromUtf8(c.in)), QByteArray(c.out)) << c.in;
}

TEST(PrometheusTextfile, AnEmptySnapshotWritesNothing)
{
    // Not even the # HELP and # TYPE lines may remain when there are no samples.
    EXPECT_TRUE(PrometheusTextfile::render({}, {}).isEmpty());
}

TEST(PrometheusTextfile, ReplacesTheFileWholeAndLeavesNothingBeside)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PrometheusTextfile file(dir.path());
    ASSERT_TRUE(file.write(snapshot(), {}));
    QVariantMap second = snapshot();
    // Replaces the 0.5 under the same key, so the two writes differ in one sample that tells them
    // apart.
    second.insert(QStringLiteral("CPUUsageCoreAverage"), 0.125);
    ASSERT_TRUE(file.write(second, {}));
    QFile written(dir.filePath(QStringLiteral("corvane.prom")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    // The line breaks on both sides pin the match to a whole line. The per-core samples have a
    // brace after the name, so neither this check nor the next can hit them.
    EXPECT_TRUE(text.contains("\ncorvane_cpu_usage_ratio 0.125\n"));
    EXPECT_FALSE(text.contains("corvane_cpu_usage_ratio 0.5"));
    // Hidden files are listed too, so a temporary file left behind under a dot name would fail the
    // comparison.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("corvane.prom")});
}

TEST(PrometheusTextfile, WritesOntoARegularFileOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(corvane::test::writeFile(target, "keep me\n"));
    const QString path = dir.filePath(QStringLiteral("corvane.prom"));
    // The output name is now a symbolic link to "elsewhere". The write has to fail with a reason,
    // and the file behind the link must keep its content.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    PrometheusTextfile file(dir.path());
    EXPECT_FALSE(file.write(snapshot(), {}));
    EXPECT_FALSE(file.lastError().isEmpty());
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me\n"));

    // A directory that went away after the start: said, nothing else happens.
    QTemporaryDir gone;
    // The path is taken while the directory still exists, and then names a place that is gone.
    const QString goneDir = gone.path();
    gone.remove();
    PrometheusTextfile lost(goneDir);
    EXPECT_FALSE(lost.write(snapshot(), {}));
}

TEST(PrometheusTextfile, DirectoryMustExist)
{
    QTemporaryDir dir;
    // The result is true when there is something wrong: false stands for a usable directory. A
    // path that does not exist, a regular file and an empty path are all refused.
    EXPECT_FALSE(PrometheusTextfile::checkDirectory(dir.path()));
    EXPECT_TRUE(PrometheusTextfile::checkDirectory(dir.filePath(QStringLiteral("missing"))));
    ASSERT_TRUE(corvane::test::writeFile(dir.filePath(QStringLiteral("file")), "x"));
    EXPECT_TRUE(PrometheusTextfile::checkDirectory(dir.filePath(QStringLiteral("file"))));
    EXPECT_TRUE(PrometheusTextfile::checkDirectory(QString()));
}

} // namespace
