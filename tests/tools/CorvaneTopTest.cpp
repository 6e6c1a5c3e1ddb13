// corvane-top, driven as the engine drives it: through its command line, against the
// fixture tree in tests/fixtures/proc-top/root and against the real /proc, with its output
// read back by the engine's own framer and parser.
//
// The golden files in tests/fixtures/proc-top/expected/ hold whole outputs with the date
// lines masked. After a deliberate change of the output, regenerate them with
//     CORVANE_UPDATE_GOLDEN=1 build/bin/test_tools --gtest_filter='CorvaneTop*Golden*'
// and review the diff before committing it.

#include "SampleFramer.h"
#include "sources/HostileFiles.h"
#include "SnapshotKeys.h"
#include "TestSupport.h"
#include "TopOutputParser.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

using namespace SnapshotKeys;

const QString kEngineStats = QStringLiteral("pid,command,cpu,time,threads,user,msgsent,msgrecv,sysbsd,sysmach,power");
const QString kEngineMemoryStats = kEngineStats + QStringLiteral(",pageins,rsize,vsize");

QString topPath()
{
    return corvane::test::binPath(QStringLiteral("corvane-top"));
}

QString fixtureRoot()
{
    return corvane::test::fixturePath(QStringLiteral("proc-top/root"));
}

struct TopRun {
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
};

// Runs corvane-top to its end; procfsEnv, when given, becomes CORVANE_PROCFS.
TopRun runTop(const QStringList &args, const QString &procfsEnv = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("CORVANE_PROCFS"));
    if (!procfsEnv.isEmpty())
        env.insert(QStringLiteral("CORVANE_PROCFS"), procfsEnv);
    p.setProcessEnvironment(env);
    p.start(topPath(), args);
    TopRun r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "corvane-top did not run or finish: " << args.join(u' ').toStdString();
        return r;
    }
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Samples as the engine cuts them out of the stream.
QList<QByteArray> samplesOf(const QByteArray &out)
{
    SampleFramer framer;
    QList<QByteArray> samples = framer.append(out);
    if (framer.hasPending())
        samples.append(framer.flush());
    return samples;
}

QString decodeStrictly(const QByteArray &bytes, bool &ok)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    ok = !decoder.hasError();
    return text;
}

QVariantMap rowByPid(const QVariantList &rows, const QString &pid)
{
    for (const QVariant &row : rows)
        if (row.toMap().value(PID).toString() == pid)
            return row.toMap();
    return {};
}

// The column-header line and the rows (after the blank line that ends the header), as
// lists of words split at runs of spaces.
QList<QStringList> tableOf(const QString &sample)
{
    QList<QStringList> table;
    const QStringList lines = sample.split(u'\n');
    bool inTable = false;
    for (const QString &line : lines) {
        if (inTable && !line.isEmpty())
            table.append(line.split(u' ', Qt::SkipEmptyParts));
        if (line.isEmpty())
            inTable = true;
    }
    return table;
}

// corvane-top running without end on the real /proc, stopped at the end of the test.
class LiveTop {
public:
    explicit LiveTop(const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("CORVANE_PROCFS"));
        m_top.setProcessEnvironment(env);
        m_top.start(topPath(), args);
    }
    ~LiveTop()
    {
        m_top.terminate();
        if (!m_top.waitForFinished(5000))
            ADD_FAILURE() << "corvane-top did not end on SIGTERM";
    }
    bool started() { return m_top.waitForStarted(10000); }
    qint64 pid() const { return m_top.processId(); }
    // The next sample, taken as soon as it is written (in one write, so whole): the next
    // scan is an interval away. Empty when none comes.
    QByteArray next()
    {
        QList<QByteArray> samples;
        while (samples.isEmpty()) {
            if (!m_top.waitForReadyRead(10000))
                return {};
            samples = m_framer.append(m_top.readAllStandardOutput());
            if (m_framer.hasPending())
                samples.append(m_framer.flush());
        }
        return samples.last();
    }

private:
    QProcess m_top;
    SampleFramer m_framer;
};

QString maskDates(QString text)
{
    static const QRegularExpression date(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"),
                                         QRegularExpression::MultilineOption);
    return text.replace(date, QStringLiteral("YYYY/MM/DD hh:mm:ss"));
}

TEST(CorvaneTopOptions, BadCommandLinesExitWithStatusTwoAndSayWhy)
{
    struct Case {
        QStringList args;
        const char *mentions;
    };
    const Case cases[] = {
        {{"-x"}, "-x"},
        {{"--frobnicate"}, "--frobnicate"},
        {{"extra"}, "extra"},
        {{"-l"}, "-l"},
        {{"-n"}, "-n"},
        {{"-stats"}, "-stats"},
        {{"-l", "many"}, "many"},
        {{"-l", "-1"}, "-1"},
        {{"-n", "ten"}, "ten"},
        {{"-n", "5x"}, "5x"},
        {{"-s", "0"}, "0"},
        {{"-s", "1.5"}, "1.5"},
        {{"-s", "99999999999999999999"}, "99999999999999999999"},
        {{"-o", "colour"}, "colour"},
        {{"-stats", "pid,bogus,cpu"}, "bogus"},
        {{"-stats", "pid,,cpu"}, "empty"},
        {{"-stats", ""}, "empty"},
        {{"-stats", "PID"}, "PID"},
        {{"--procfs"}, "--procfs"},
        {{"--procfs", "/nonexistent/corvane-proc"}, "/nonexistent/corvane-proc"},
    };
    for (const Case &c : cases) {
        const std::string what = c.args.join(u' ').toStdString();
        const TopRun r = runTop(c.args);
        EXPECT_FALSE(r.crashed) << what;
        EXPECT_EQ(r.exitCode, 2) << what;
        EXPECT_TRUE(r.out.isEmpty()) << what;
        EXPECT_TRUE(r.err.startsWith("corvane-top: ")) << what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.mentions)) << what << ": " << r.err.toStdString();
    }
}

TEST(CorvaneTopOptions, HelpDocumentsTheOptionsAndThePowerFormula)
{
    for (const char *flag : {"--help", "-h"}) {
        const TopRun r = runTop({QString::fromLatin1(flag)});
        EXPECT_EQ(r.exitCode, 0) << flag;
        EXPECT_TRUE(r.out.startsWith("Usage: corvane-top")) << flag;
        EXPECT_TRUE(r.out.contains("POWER = %CPU + wakeups per second / 50")) << flag;
        for (const char *option : {"-l COUNT", "-s SECONDS", "-n ROWS", "-o KEY", "-stats", "--procfs"})
            EXPECT_TRUE(r.out.contains(option)) << option;
    }
}

// Whole outputs on the fixture tree. The tree does not change while it is read, so every
// figure is fixed: CPU usage falls back to the totals since boot, %CPU is 0.0, and POWER is
// the lifetime average of the context switches in the first sample and 0.0 after it.
TEST(CorvaneTopGolden, FixtureOutputs)
{
    struct Case {
        const char *golden;
        QStringList args;
    };
    const Case cases[] = {
        {"engine-default.txt", {"-l", "1", "-u", "-n", "10", "-s", "3", "-R", "-stats", kEngineStats}},
        {"engine-memory-by-rsize.txt", {"-l", "1", "-u", "-n", "10", "-s", "3", "-o", "rsize", "-stats", kEngineMemoryStats}},
        {"reordered-two-samples.txt", {"-l", "2", "-s", "1", "-n", "4", "-stats", "user,vsize,pid,power,command,rsize,time"}},
    };
    const bool update = qEnvironmentVariableIsSet("CORVANE_UPDATE_GOLDEN");
    for (const Case &c : cases) {
        QStringList args = c.args;
        args << QStringLiteral("--procfs") << fixtureRoot();
        const TopRun r = runTop(args);
        ASSERT_EQ(r.exitCode, 0) << c.golden << ": " << r.err.toStdString();
        bool utf8 = false;
        const QString actual = maskDates(decodeStrictly(r.out, utf8));
        EXPECT_TRUE(utf8) << c.golden;

        QFile file(corvane::test::fixturePath(QStringLiteral("proc-top/expected/")
                                              + QString::fromLatin1(c.golden)));
        if (update) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(actual.toUtf8());
            continue;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.golden;
        EXPECT_EQ(actual.toStdString(), QString::fromUtf8(file.readAll()).toStdString()) << c.golden;
    }
}

// What the engine reads out of the fixture output: hostile names come through whole and
// keep the columns after them in place; broken process entries are left out.
TEST(CorvaneTopFixture, EngineParsesEveryRowAndTheHeader)
{
    const TopRun r = runTop({"-l", "1", "-u", "-n", "10", "-s", "3", "-o", "rsize", "-stats", kEngineMemoryStats,
                          "--procfs", fixtureRoot()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QList<QByteArray> samples = samplesOf(r.out);
    ASSERT_EQ(samples.size(), 1);
    bool utf8 = false;
    const QString chunk = decodeStrictly(samples.front(), utf8);
    ASSERT_TRUE(utf8) << "a name that is not UTF-8 must not spoil the whole sample";
    ASSERT_TRUE(chunk.startsWith(QStringLiteral("Processes: 9 total, 2 running, 7 sleeping, 32 threads\n")));

    QVariantMap snapshot;
    TopOutputParser::parseInto(snapshot, chunk, 10);
    const QVariantMap memory = snapshot.value(MemoryStats).toMap();
    const QVariantMap expectedMemory{{"wired", "1500M"}, {"active", "2000M"}, {"inactive", "500M"},
                                     {"used", "4000M"}, {"free", "4000M"}};
    EXPECT_EQ(memory, expectedMemory);
    EXPECT_EQ(snapshot.value(CPUUserUsage).toString(), QStringLiteral("10.82"));
    EXPECT_EQ(snapshot.value(CPUSysUsage).toString(), QStringLiteral("2.58"));
    EXPECT_EQ(snapshot.value(CPUIdle).toString(), QStringLiteral("86.60"));

    struct Expected {
        const char *pid;
        QString name;
        const char *time;
        const char *threads;
        const char *user;
        const char *rsize;
    };
    const QChar nbsp(0x00A0);
    const Expected expected[] = {
        {"42", QStringLiteral("((a b ) ( c d) )"), "1:00:00", "17", "root", "1445M"},
        {"400", QStringLiteral("python") + nbsp + QStringLiteral("3.9"), "01:40.00", "2", "root", "100M"},
        {"300", QStringLiteral("My Sync Tool"), "01:23.45", "5", "54321", "12M"},
        {"1", QStringLiteral("init"), "00:20.00", "1", "root", "12M"},
        {"500", QString::fromUtf8("Процес?"), "00:00.50", "1", "root", "2M"},
        {"100", QStringLiteral("line?break"), "00:40.00", "3", "root", "892K"},
        {"600", QStringLiteral("tab?here"), "00:00.00", "1", "root", "0B"},
        {"700", QStringLiteral("?"), "00:00.00", "1", "root", "0B"},
        {"800", QStringLiteral("0.0"), "00:00.00", "1", "root", "0B"},
    };
    const QVariantList rows = snapshot.value(ProcessList).toList();
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(std::size(expected)) + 1) << chunk.toStdString();
    EXPECT_TRUE(rows.back().toMap().isEmpty()); // the line end after the last row
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Expected &e = expected[i];
        const QVariantMap row = rows[static_cast<qsizetype>(i)].toMap();
        SCOPED_TRACE(e.pid);
        EXPECT_EQ(row.value(PID).toString(), QString::fromLatin1(e.pid)) << "order by resident size";
        EXPECT_EQ(row.value(ProcessName).toString(), e.name);
        EXPECT_EQ(row.value(CPUUsage).toString(), QStringLiteral("0.000000"));
        EXPECT_EQ(row.value(CPUTime).toString(), QString::fromLatin1(e.time));
        EXPECT_EQ(row.value(Thread).toString(), QString::fromLatin1(e.threads));
        EXPECT_EQ(row.value(User).toString(), QString::fromLatin1(e.user));
        EXPECT_EQ(row.value(RealMemorySize).toString(), QString::fromLatin1(e.rsize));
        EXPECT_TRUE(row.contains(EnergyUsage));
        EXPECT_TRUE(row.contains(PageIns));
        for (const auto &na : {MachMessageSent, MachMessageRecieve, UNIXSystemCall, MachSystemCall})
            EXPECT_FALSE(row.contains(na)) << "N/A columns are absent";
    }
    for (const char *broken : {"200", "201", "202"})
        EXPECT_TRUE(rowByPid(rows, QString::fromLatin1(broken)).isEmpty()) << broken;

    // Lifetime averages of the context switches: 250000 in 5000 s, 30000 in 3000 s.
    EXPECT_EQ(rowByPid(rows, QStringLiteral("42")).value(EnergyUsage).toString(), QStringLiteral("1.0"));
    EXPECT_EQ(rowByPid(rows, QStringLiteral("300")).value(EnergyUsage).toString(), QStringLiteral("0.2"));
}

// Names whose words look like figures, or like what the engine leaves out, are printed so
// that the engine reads each one back as printed, with the columns after it in place. Only
// what needs it is glued with a no-break space; ordinary names keep their blanks.
TEST(CorvaneTopFixture, NamesThatLookLikeFiguresReadBackWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + QStringLiteral("/proc");
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {"-R", fixtureRoot(), root}), 0);

    const QString nbsp(QChar(0x00A0));
    struct Case {
        QByteArray comm; // as the kernel keeps it, at most 15 bytes
        QString printed; // and as the engine reads it
    };
    const Case cases[] = {
        {"M %", QStringLiteral("M %")},
        {"a 50% b", QStringLiteral("a 50% b")},
        {"x %1.5", QStringLiteral("x") + nbsp + QStringLiteral("%1.5")},
        {"N/A", QStringLiteral("N/A")},
        {"N/A N/A", QStringLiteral("N/A N/A")},
        {"gcc 4 1.5", QStringLiteral("gcc") + nbsp + u'4' + nbsp + QStringLiteral("1.5")},
        {"v 1 2 3.0", QStringLiteral("v") + nbsp + u'1' + nbsp + u'2' + nbsp + QStringLiteral("3.0")},
        {"ab 4 x 1.5", QStringLiteral("ab 4 x") + nbsp + QStringLiteral("1.5")},
        {"\xff\xff 2i 2rdng,unu", QStringLiteral("??") + nbsp + QStringLiteral("2i") + nbsp + QStringLiteral("2rdng,unu")},
        {"at 12:30", QStringLiteral("at") + nbsp + QStringLiteral("12:30")},
        {"t 1:2:3.45", QStringLiteral("t") + nbsp + QStringLiteral("1:2:3.45")},
        {"y -.5 +1,5", QStringLiteral("y") + nbsp + QStringLiteral("-.5") + nbsp + QStringLiteral("+1,5")},
    };
    QByteArray status;
    {
        QFile f(root + QStringLiteral("/300/status"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        status = f.readAll();
    }
    int pid = 1000;
    for (const Case &c : cases) {
        ASSERT_LE(c.comm.size(), 15);
        const QString dirPath = root + u'/' + QString::number(++pid);
        ASSERT_TRUE(QDir().mkpath(dirPath));
        QFile stat(dirPath + QStringLiteral("/stat"));
        ASSERT_TRUE(stat.open(QIODevice::WriteOnly));
        stat.write(QByteArray::number(pid) + " (" + c.comm + ") S 1 1 1 0 -1 0 0 0 0 0 150 50 0 0 20 0 3 0 100 1000000 100 0\n");
        QFile statusFile(dirPath + QStringLiteral("/status"));
        ASSERT_TRUE(statusFile.open(QIODevice::WriteOnly));
        statusFile.write(status);
    }

    const TopRun r = runTop({"-l", "1", "-u", "-n", "40", "-s", "3", "-stats", kEngineStats, "--procfs", root});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QList<QByteArray> samples = samplesOf(r.out);
    ASSERT_EQ(samples.size(), 1);
    bool utf8 = false;
    const QString chunk = decodeStrictly(samples.front(), utf8);
    ASSERT_TRUE(utf8);
    const QVariantList rows = TopOutputParser::parseProcessList(chunk, 40);

    pid = 1000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.comm.toStdString());
        const QVariantMap row = rowByPid(rows, QString::number(++pid));
        EXPECT_EQ(row.value(ProcessName).toString().toStdString(), c.printed.toStdString()) << chunk.toStdString();
        EXPECT_EQ(row.value(CPUUsage).toString(), QStringLiteral("0.000000"));
        EXPECT_EQ(row.value(CPUTime).toString(), QStringLiteral("00:02.00"));
        EXPECT_EQ(row.value(Thread).toString(), QStringLiteral("3"));
        EXPECT_EQ(row.value(User).toString(), QStringLiteral("54321"));
    }
}

TEST(CorvaneTopFixture, ColumnsFollowTheRequestedOrderAndRowsTheRequestedCount)
{
    const TopRun r = runTop({"-l", "1", "-n", "3", "-stats", "sysbsd,threads,pid,pageins,cpu"}, fixtureRoot());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QList<QStringList> table = tableOf(QString::fromUtf8(r.out));
    ASSERT_EQ(table.size(), 4) << r.out.toStdString();
    EXPECT_EQ(table[0], QStringList({"#SYSBSD", "#TH", "PID", "#PAGEINS", "%CPU"}));
    EXPECT_EQ(table[1], QStringList({"N/A", "17", "42", "7", "0.0"}));
    EXPECT_EQ(table[2], QStringList({"N/A", "2", "400", "0", "0.0"}));
    EXPECT_EQ(table[3], QStringList({"N/A", "5", "300", "3", "0.0"}));

    const TopRun none = runTop({"-l", "1", "-n", "0", "--procfs", fixtureRoot()});
    ASSERT_EQ(none.exitCode, 0);
    EXPECT_EQ(tableOf(QString::fromUtf8(none.out)).size(), 1) << "header only";
}

// A tree that changes between the two samples, as a real one does.
TEST(CorvaneTopFixture, SecondSampleMeasuresTheInterval)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + QStringLiteral("/proc");
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {"-R", fixtureRoot(), root}), 0);
    const auto write = [&](const QString &relative, const QByteArray &content) {
        QDir().mkpath(QFileInfo(root + u'/' + relative).path());
        QFile f(root + u'/' + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << relative.toStdString();
        f.write(content);
    };
    const auto read = [&](const QString &relative) {
        QFile f(root + u'/' + relative);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << relative.toStdString();
        return f.readAll();
    };

    QProcess p;
    p.start(topPath(), {"-l", "2", "-s", "1", "-n", "20", "-stats", kEngineStats, "--procfs", root});
    ASSERT_TRUE(p.waitForStarted(10000));
    QByteArray out;
    while (!out.contains("%CPU") || !out.endsWith('\n')) {
        ASSERT_TRUE(p.waitForReadyRead(10000)) << "no first sample";
        out += p.readAllStandardOutput();
    }

    // 500 used 50 ticks (half a second); 900 started and used 20; 300 ended; 1's counter
    // went backwards; 42 woke 100 times; the machine spent 10 ticks in user and 20 in system
    // mode and idled for 170.
    QByteArray stat500 = read(QStringLiteral("500/stat"));
    stat500.replace(" 40 10 0 0 20 0 1 ", " 90 10 0 0 20 0 1 ");
    write(QStringLiteral("500/stat"), stat500);
    QByteArray stat1 = read(QStringLiteral("1/stat"));
    stat1.replace(" 1500 500 0 0 ", " 15 5 0 0 ");
    write(QStringLiteral("1/stat"), stat1);
    write(QStringLiteral("900/stat"),
          "900 (newcomer) R 1 900 900 0 -1 0 0 0 0 0 15 5 0 0 20 0 1 0 999990 1000000 100 0\n");
    write(QStringLiteral("900/status"), "Uid:\t0\t0\t0\t0\nvoluntary_ctxt_switches:\t1\nnonvoluntary_ctxt_switches:\t0\n");
    QByteArray status42 = read(QStringLiteral("42/status"));
    status42.replace("voluntary_ctxt_switches:\t200000", "voluntary_ctxt_switches:\t200100");
    write(QStringLiteral("42/status"), status42);
    ASSERT_TRUE(QDir(root + QStringLiteral("/300")).removeRecursively());
    write(QStringLiteral("stat"), "cpu  100010 5000 20010 800170 40000 1005 4005 300 0 0\n");

    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    out += p.readAllStandardOutput();
    const QList<QByteArray> samples = samplesOf(out);
    ASSERT_EQ(samples.size(), 2) << out.toStdString();
    const QString second = QString::fromUtf8(samples[1]);
    EXPECT_TRUE(second.startsWith(QStringLiteral("Processes: 9 total, 3 running, 6 sleeping, 28 threads\n")))
        << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("\nCPU usage: 5.00% user, 10.00% sys, 85.00% idle\n")))
        << second.toStdString();

    const QVariantList rows = TopOutputParser::parseProcessList(second, 20);
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows[0].toMap().value(PID).toString(), QStringLiteral("500"));
    EXPECT_EQ(rows[1].toMap().value(PID).toString(), QStringLiteral("900"));
    // About one second went by; the bounds leave room for a slow machine.
    const double cpu500 = rows[0].toMap().value(CPUUsage).toDouble();
    const double cpu900 = rows[1].toMap().value(CPUUsage).toDouble();
    EXPECT_GT(cpu500, 0.30);
    EXPECT_LT(cpu500, 0.55);
    EXPECT_GT(cpu900, 0.12);
    EXPECT_LT(cpu900, 0.22);
    EXPECT_TRUE(rowByPid(rows, QStringLiteral("300")).isEmpty());
    EXPECT_EQ(rowByPid(rows, QStringLiteral("1")).value(CPUUsage).toString(), QStringLiteral("0.000000"))
        << "a counter that goes backwards counts as no use";
    const double power42 = rowByPid(rows, QStringLiteral("42")).value(EnergyUsage).toDouble();
    EXPECT_GT(power42, 1.2) << "100 wake-ups in about a second";
    EXPECT_LT(power42, 2.2);
}

// A tree whose files are not what they claim: FIFOs that would block an open for good,
// links to /dev/zero that never end, and counters near 2^64. The sample still comes, at
// once and whole, without the processes whose files could not be read.
TEST(CorvaneTopFixture, HostileFilesNeitherBlockNorSpoilTheSample)
{
    using corvane::test::Hostile;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + QStringLiteral("/proc");
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {"-R", fixtureRoot(), root}), 0);
    const std::pair<const char *, Hostile> hostile[] = {
        {"42/stat", Hostile::Fifo},     {"400/status", Hostile::DevZero}, {"meminfo", Hostile::Fifo},
        {"loadavg", Hostile::DevZero},  {"uptime", Hostile::Fifo},
    };
    for (const auto &[file, kind] : hostile)
        ASSERT_TRUE(corvane::test::makeHostile(root + u'/' + QString::fromUtf8(file), kind)) << file;
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("901")));
    QFile stat(root + QStringLiteral("/901/stat"));
    ASSERT_TRUE(stat.open(QIODevice::WriteOnly));
    stat.write("901 (huge) S 1 901 901 0 -1 0 0 0 0 0 18446744073709551615 18446744073709551615 0 0 20 0 1 0 100 "
               "18446744073709551615 9223372036854775807 0\n");
    stat.close();
    ASSERT_TRUE(QFile::copy(root + QStringLiteral("/300/status"), root + QStringLiteral("/901/status")));

    QProcess p;
    p.setChildProcessModifier([] { corvane::test::boundChildMemory(); });
    p.start(topPath(), {"-l", "1", "-n", "20", "-stats", "pid,command,rsize,time,user,power", "--procfs", root});
    ASSERT_TRUE(p.waitForStarted(10000));
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        FAIL() << "corvane-top did not finish: a read blocked?";
    }
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QByteArray out = p.readAllStandardOutput();
    ASSERT_EQ(samplesOf(out).size(), 1) << out.toStdString();

    const QList<QStringList> table = tableOf(QString::fromUtf8(out));
    ASSERT_FALSE(table.isEmpty());
    ASSERT_EQ(table[0], QStringList({"PID", "COMMAND", "RSIZE", "TIME", "USER", "POWER"}));
    QMap<QString, QStringList> rows;
    for (const QStringList &row : table.mid(1))
        rows.insert(row.value(0), row);
    EXPECT_FALSE(rows.contains(QStringLiteral("42"))) << "its stat is a FIFO";
    EXPECT_FALSE(rows.contains(QStringLiteral("400"))) << "its status never ends";
    EXPECT_TRUE(rows.contains(QStringLiteral("300")));
    ASSERT_TRUE(rows.contains(QStringLiteral("901"))) << out.toStdString();
    // 2^63 pages and 2^65 ticks saturate: as large as can be shown (2^64 bytes, 2^64
    // ticks of 1/100 s), not wrapped to small.
    EXPECT_EQ(rows.value(QStringLiteral("901")).value(2).toStdString(), "16777216T");
    EXPECT_EQ(rows.value(QStringLiteral("901")).value(3).toStdString(), "51240955760304:18:36");
}

TEST(CorvaneTopRealProc, TwoSamplesWhoseRowsParse)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("CORVANE_PROCFS"));
    p.setProcessEnvironment(env);
    p.start(topPath(), {"-l", "2", "-u", "-n", "100000", "-s", "1", "-R", "-stats", kEngineStats});
    ASSERT_TRUE(p.waitForStarted(10000));
    const QString ownPid = QString::number(p.processId());
    ASSERT_TRUE(p.waitForFinished(20000));
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QByteArray out = p.readAllStandardOutput();
    const QList<QByteArray> samples = samplesOf(out);
    ASSERT_EQ(samples.size(), 2);
    EXPECT_EQ(out.count("Processes:"), 2);

    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    static const QRegularExpression header(
        QStringLiteral("^Processes: (\\d+) total, (\\d+) running, (\\d+) sleeping, (\\d+) threads\n"));
    for (const QByteArray &bytes : samples) {
        bool utf8 = false;
        const QString sample = decodeStrictly(bytes, utf8);
        EXPECT_TRUE(utf8);
        const auto m = header.match(sample);
        ASSERT_TRUE(m.hasMatch()) << sample.left(200).toStdString();
        EXPECT_EQ(m.captured(1).toInt(), m.captured(2).toInt() + m.captured(3).toInt());
        EXPECT_TRUE(sample.contains(QStringLiteral("\nLoad Avg: ")));
        EXPECT_TRUE(sample.contains(QStringLiteral("\nCPU usage: ")));

        QVariantMap snapshot;
        TopOutputParser::parseInto(snapshot, sample, 100000);
        EXPECT_EQ(snapshot.value(MemoryStats).toMap().size(), 5);
        const QVariantList rows = snapshot.value(ProcessList).toList();
        ASSERT_GT(rows.size(), 1);
        // Every process, then the final line end; one that ends between the scan and the
        // reading of its status is left out.
        EXPECT_LE(rows.size() - 1, m.captured(1).toInt());
        EXPECT_GT(rows.size() - 1, m.captured(1).toInt() / 2);
        double previousCpu = 1e9;
        for (qsizetype i = 0; i + 1 < rows.size(); ++i) {
            const QVariantMap row = rows[i].toMap();
            const QString pid = row.value(PID).toString();
            EXPECT_TRUE(digits.match(pid).hasMatch()) << pid.toStdString();
            ASSERT_TRUE(row.contains(CPUUsage)) << pid.toStdString();
            const double cpu = row.value(CPUUsage).toDouble();
            EXPECT_LE(cpu, previousCpu) << "ordered by CPU";
            previousCpu = cpu;
            EXPECT_TRUE(row.contains(CPUTime) && row.contains(Thread) && row.contains(User)
                        && row.contains(EnergyUsage))
                << pid.toStdString();
        }
        const QVariantMap self = rowByPid(rows, ownPid);
        EXPECT_EQ(self.value(ProcessName).toString(), QStringLiteral("corvane-top"));
    }
}

// Processes that start and end between samples: each appears while it lives and is gone
// after, and the sampler holds no file of an ended process (it keeps each PID/stat and
// PID/schedstat open between samples on a real /proc).
TEST(CorvaneTopRealProc, ProcessesThatComeAndGoAreFollowedWithoutKeepingTheirFiles)
{
    LiveTop top({"-l", "0", "-n", "100000", "-s", "1", "-stats", "pid,command,cpu"});
    ASSERT_TRUE(top.started());
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(top.pid());
    auto nextSample = [&] { return top.next(); };
    auto pidsOf = [](const QByteArray &sample) {
        QSet<QString> pids;
        const QList<QStringList> table = tableOf(QString::fromUtf8(sample));
        for (qsizetype i = 1; i < table.size(); ++i)
            pids.insert(table[i].value(0));
        return pids;
    };
    auto openFiles = [&] { return QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(); };
    // The stat and schedstat files the sampler holds open, as "PID/stat", "PID/schedstat".
    auto openStats = [&] {
        QSet<QString> files;
        static const QRegularExpression stat(QStringLiteral("^/proc/(\\d+/(sched)?stat)$"));
        const QDir dir(fdDir);
        for (const QString &fd : dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const auto m = stat.match(QFile::symLinkTarget(dir.filePath(fd)));
            if (m.hasMatch())
                files.insert(m.captured(1));
        }
        return files;
    };

    ASSERT_FALSE(nextSample().isEmpty());
    std::vector<pid_t> sleepers;
    for (int i = 0; i < 40; ++i) {
        const char *argv[] = {"sleep", "1000", nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char **>(argv), environ), 0);
        sleepers.push_back(pid);
    }
    // Three more samples: the second is sure to have been scanned after every sleeper
    // started, and the third sees them again.
    nextSample();
    nextSample();
    const QByteArray during = nextSample();
    const QSet<QString> duringPids = pidsOf(during);
    for (pid_t pid : sleepers)
        EXPECT_TRUE(duringPids.contains(QString::number(pid))) << pid;
    // Idle since they started, so the last scan took their figures from schedstat alone;
    // their stat stays open all the same.
    const QSet<QString> heldDuring = openStats();
    for (pid_t pid : sleepers) {
        for (const char *file : {"/stat", "/schedstat"})
            EXPECT_TRUE(heldDuring.contains(QString::number(pid) + QLatin1StringView(file)))
                << pid << file << ": kept open between samples";
    }
    EXPECT_LE(openFiles(), 2 * duringPids.size() + 16) << "no more than two files per process";

    for (pid_t pid : sleepers) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    nextSample();
    const QByteArray after = nextSample();
    const QSet<QString> afterPids = pidsOf(after);
    for (pid_t pid : sleepers)
        EXPECT_FALSE(afterPids.contains(QString::number(pid))) << pid;
    const QSet<QString> heldAfter = openStats();
    for (pid_t pid : sleepers) {
        for (const char *file : {"/stat", "/schedstat"})
            EXPECT_FALSE(heldAfter.contains(QString::number(pid) + QLatin1StringView(file)))
                << pid << file << ": ended, its files must be closed";
    }
    EXPECT_LE(openFiles(), 2 * afterPids.size() + 16);

}

// Seconds of a TIME figure ("MM:SS.hh" or "H:MM:SS"); -1 when it is neither.
double cpuSeconds(const QString &time)
{
    const QStringList parts = time.split(u':');
    if (parts.size() == 2)
        return parts[0].toInt() * 60 + parts[1].toDouble();
    if (parts.size() == 3)
        return parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toDouble();
    return -1;
}

// Sends one command to a corvane-test-sleeper and waits for its answer.
bool tell(QProcess &helper, const QByteArray &command)
{
    helper.write(command + '\n');
    while (!helper.canReadLine()) {
        if (!helper.waitForReadyRead(10000))
            return false;
    }
    return helper.readLine() == "ok\n";
}

// Most processes sleep through a scan, and the sampler keeps their figures from the scan
// before when their schedstat says they have not run. One that then runs shows its new
// name and CPU time; one whose main thread sleeps while another thread works is read anew
// at every scan.
TEST(CorvaneTopRealProc, SleepersThatWakeUpAndWorkingThreadsShowWhatTheyDid)
{
    LiveTop top({"-l", "0", "-n", "100000", "-s", "1", "-stats", "pid,command,cpu,time,threads"});
    ASSERT_TRUE(top.started());
    ASSERT_FALSE(top.next().isEmpty());

    const QString helperPath = corvane::test::binPath(QStringLiteral("corvane-test-sleeper"));
    QProcess sleeper, worker;
    for (QProcess *helper : {&sleeper, &worker}) {
        helper->start(helperPath, {});
        ASSERT_TRUE(helper->waitForStarted(10000));
    }
    ASSERT_TRUE(tell(worker, "spin"));
    const QString sleeperPid = QString::number(sleeper.processId());
    const QString workerPid = QString::number(worker.processId());

    // The row of a PID: PID, COMMAND, %CPU, TIME, #TH.
    auto rowOf = [](const QByteArray &sample, const QString &pid) {
        for (const QStringList &row : tableOf(QString::fromUtf8(sample)))
            if (row.value(0) == pid)
                return row;
        return QStringList();
    };
    // The first scans after the start read them whole, the next ones may not.
    top.next();
    top.next();
    top.next();
    const QByteArray before = top.next();
    const QStringList sleeperBefore = rowOf(before, sleeperPid);
    const QStringList workerBefore = rowOf(before, workerPid);
    ASSERT_EQ(sleeperBefore.size(), 5) << before.toStdString();
    ASSERT_EQ(workerBefore.size(), 5) << before.toStdString();
    EXPECT_EQ(workerBefore.value(4).toStdString(), "2");
    EXPECT_LT(cpuSeconds(sleeperBefore.value(3)), 0.1);

    ASSERT_TRUE(tell(sleeper, "name corvane-woke"));
    ASSERT_TRUE(tell(sleeper, "burn 150"));
    top.next();
    const QByteArray after = top.next(); // scanned after the sleeper's work
    const QStringList sleeperAfter = rowOf(after, sleeperPid);
    const QStringList workerAfter = rowOf(after, workerPid);
    ASSERT_EQ(sleeperAfter.size(), 5) << after.toStdString();
    ASSERT_EQ(workerAfter.size(), 5) << after.toStdString();
    EXPECT_EQ(sleeperAfter.value(1).toStdString(), "corvane-woke");
    EXPECT_GE(cpuSeconds(sleeperAfter.value(3)), 0.14) << sleeperAfter.join(u' ').toStdString();
    // Two samples a second apart, with a thread busy all along.
    EXPECT_GE(cpuSeconds(workerAfter.value(3)) - cpuSeconds(workerBefore.value(3)), 0.5)
        << workerBefore.join(u' ').toStdString() << " / " << workerAfter.join(u' ').toStdString();
    EXPECT_GT(workerAfter.value(2).toDouble(), 20.0);

    for (QProcess *helper : {&sleeper, &worker}) {
        helper->kill();
        helper->waitForFinished(5000);
    }
}

TEST(CorvaneTopSignals, TerminateAndInterruptEndItCleanly)
{
    for (int signal : {SIGTERM, SIGINT}) {
        QProcess p;
        p.start(topPath(), {"-l", "0", "-s", "60", "-n", "3", "--procfs", fixtureRoot()});
        ASSERT_TRUE(p.waitForStarted(10000));
        QByteArray out;
        while (!out.contains("%CPU")) {
            ASSERT_TRUE(p.waitForReadyRead(10000));
            out += p.readAllStandardOutput();
        }
        ::kill(static_cast<pid_t>(p.processId()), signal); // now asleep until the next sample
        ASSERT_TRUE(p.waitForFinished(5000)) << "signal " << signal;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "signal " << signal;
        EXPECT_EQ(p.exitCode(), 0) << "signal " << signal;
    }
}

TEST(CorvaneTopSignals, ClosingThePipeEndsIt)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const QByteArray program = topPath().toLocal8Bit();
    const QByteArray root = fixtureRoot().toLocal8Bit();
    const char *argv[] = {program.constData(), "-l", "0", "-s", "60", "--procfs", root.constData(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.constData(), &actions, nullptr, const_cast<char **>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);

    char buffer[4096];
    pollfd in{fds[0], POLLIN, 0};
    ASSERT_EQ(::poll(&in, 1, 10000), 1) << "no first sample";
    ASSERT_GT(::read(fds[0], buffer, sizeof buffer), 0);
    ::close(fds[0]); // the reader goes away while corvane-top waits for the next sample

    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 500 && done == 0; ++i) {
        done = ::waitpid(pid, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "still running after its reader went away";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
