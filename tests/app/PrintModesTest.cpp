// The modes that only print, run as the real program: they read the settings and never write
// them (not at the end, not when killed, not the first start or an old key), and they end,
// with their sampler, once the reader of their output has gone.

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using corvane::test::binPath;
using corvane::test::fixturePath;
using corvane::test::waitUntil;
using corvane::test::writeFile;

namespace {

struct Mode {
    const char *name;
    QStringList args;
    bool printsAtEachSnapshot;
};

const Mode modes[] = {
    {"--headless", {QStringLiteral("--headless")}, true},
    {"--print-title", {QStringLiteral("--print-title")}, true},
    {"--print-menu", {QStringLiteral("--print-menu")}, false},
    {"--bar plain", {QStringLiteral("--bar"), QStringLiteral("plain")}, true},
    {"--bar waybar", {QStringLiteral("--bar"), QStringLiteral("waybar")}, true},
};

// A settings folder with a file as a person left it: an old key the tray would migrate and no
// record of a first start.
const QByteArray settings("[General]\nnetworkMax=0\ntitleTypeToDisplay=5\nlistMax=12\n");

QStringList everything(const QString &folder)
{
    QStringList names;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                             QDir::Name)) {
        names << name;
        if (QFileInfo(dir.filePath(name)).isDir())
            for (const QString &inner : everything(dir.filePath(name)))
                names << name + u'/' + inner;
    }
    return names;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The program with its settings, caches and sampler inside home; the sampler carries tag in
// its environment, so a sampler left behind can be found.
void start(QProcess &process, const QTemporaryDir &home, const QStringList &args, const QString &tag)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("CORVANE_FEED_FILE"), fixturePath(QStringLiteral("top/two-samples.txt")));
    // The sampler stays silent after its two samples, as one does between slow refreshes.
    env.insert(QStringLiteral("CORVANE_FEED_HOLD_MS"), QStringLiteral("60000"));
    env.insert(QStringLiteral("CORVANE_TEST_RUN"), tag);
    process.setProcessEnvironment(env);
    process.start(binPath(QStringLiteral("corvane")),
                  args + QStringList{QStringLiteral("--top-program"), binPath(QStringLiteral("corvane-test-feeder"))});
}

bool processWithTagRuns(const QString &tag)
{
    const QByteArray entry = "CORVANE_TEST_RUN=" + tag.toUtf8();
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (!pid.front().isDigit())
            continue;
        // A process that ended but was not reaped yet shows no environment.
        if (readAll(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0').contains(entry))
            return true;
    }
    return false;
}

QString newTag()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

TEST(PrintModes, LeaveTheSettingsAsTheyAre)
{
    for (const Mode &mode : modes) {
        SCOPED_TRACE(mode.name);
        for (const bool withFile : {true, false}) {
            SCOPED_TRACE(withFile ? "with a settings file" : "without one");
            QTemporaryDir home;
            const QString file = home.filePath(QStringLiteral("config/Corvane/Corvane.conf"));
            if (withFile) {
                ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config/Corvane"))));
                ASSERT_TRUE(writeFile(file, settings));
            }
            const QStringList before = everything(home.path());
            QProcess process;
            start(process, home, mode.args + QStringList{QStringLiteral("--samples"), QStringLiteral("2")}, newTag());
            ASSERT_TRUE(process.waitForFinished(20000));
            EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
            EXPECT_FALSE(process.readAllStandardOutput().isEmpty());
            EXPECT_EQ(everything(home.path()), before);
            if (withFile) {
                EXPECT_EQ(readAll(file), settings);
            }
        }
    }
}

TEST(PrintModes, KilledPrintModeDoesNotUndoWhatTheTraySavedSince)
{
    const QByteArray savedByTheTray("[General]\nNotFirstLaunch=true\nlistMax=20\ntitleTypesToDisplay=2, 3\n");
    for (const Mode &mode : modes) {
        if (!mode.printsAtEachSnapshot)
            continue;
        SCOPED_TRACE(mode.name);
        QTemporaryDir home;
        const QString file = home.filePath(QStringLiteral("config/Corvane/Corvane.conf"));
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config/Corvane"))));
        ASSERT_TRUE(writeFile(file, settings));
        QProcess process;
        start(process, home, mode.args, newTag());
        ASSERT_TRUE(process.waitForReadyRead(20000)) << "no line came";
        ASSERT_TRUE(writeFile(file, savedByTheTray));
        // What a bar does to its module when it reloads.
        process.terminate();
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(readAll(file), savedByTheTray);
    }
}

// Standard output of the program as a pipe of the test's own, whose reading end the test
// closes as a bar that quits does.
class OutputPipe {
public:
    OutputPipe() { EXPECT_EQ(::pipe2(m_fds, O_CLOEXEC), 0); }
    ~OutputPipe()
    {
        closeWriter();
        closeReader();
    }
    void attach(QProcess &process)
    {
        process.setStandardOutputFile(QProcess::nullDevice());
        const int writer = m_fds[1];
        process.setChildProcessModifier([writer] { ::dup2(writer, STDOUT_FILENO); });
    }
    // After the start: only the child writes.
    void closeWriter() { closeFd(m_fds[1]); }
    void closeReader() { closeFd(m_fds[0]); }
    // Waits for the first bytes of output.
    bool readSome(int timeoutMs)
    {
        pollfd ready = {m_fds[0], POLLIN, 0};
        char buffer[4096];
        return ::poll(&ready, 1, timeoutMs) == 1 && ::read(m_fds[0], buffer, sizeof buffer) > 0;
    }

private:
    static void closeFd(int &fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int m_fds[2] = {-1, -1};
};

TEST(PrintModes, EndWithTheirSamplerWhenTheReaderCloses)
{
    for (const Mode &mode : modes) {
        SCOPED_TRACE(mode.name);
        QTemporaryDir home;
        const QString tag = newTag();
        QProcess process;
        OutputPipe output;
        output.attach(process);
        QStringList args = mode.args;
        if (!mode.printsAtEachSnapshot)
            args << QStringLiteral("--samples") << QStringLiteral("1000");
        start(process, home, args, tag);
        ASSERT_TRUE(process.waitForStarted(20000));
        output.closeWriter();
        if (mode.printsAtEachSnapshot) {
            ASSERT_TRUE(output.readSome(20000)) << "no line came";
        } else {
            ASSERT_TRUE(waitUntil([&] { return processWithTagRuns(tag); }, 20000)) << "the sampler never started";
        }
        // The bar quits: nobody reads, and no more snapshots come to fail on a write.
        output.closeReader();
        const bool ended = process.waitForFinished(20000);
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << "still running for nobody";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        EXPECT_TRUE(waitUntil([&] { return !processWithTagRuns(tag); }, 20000)) << "the sampler outlived it";
    }
}

TEST(PrintModes, OutputThatCannotBeWrittenIsAFailure)
{
    QTemporaryDir home;
    QProcess process;
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    start(process, home, {QStringLiteral("--bar"), QStringLiteral("plain")}, newTag());
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("cannot write to standard output"));
}

TEST(PrintModes, ClosedStandardOutputAtStartIsSaidAndEndsAtOnce)
{
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    process.setProcessEnvironment(env);
    // The shell's ">&-": standard output is no open file at all, and the first file opened
    // would take its number.
    process.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
    process.start(binPath(QStringLiteral("corvane")), {QStringLiteral("--bar"), QStringLiteral("plain")});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardError().contains("standard output is closed"));
    EXPECT_TRUE(everything(home.path()).isEmpty());
}

} // namespace
