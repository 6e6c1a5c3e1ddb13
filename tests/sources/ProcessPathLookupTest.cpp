/*
 * Checks how a process ID becomes a program path and an icon, and how desktop entries supply icon
 * names. ProcessPathLookup first follows the exe link below its procfs root; without a usable link
 * it starts ps in the background, and a later request finds the answer in its dictionary. The
 * tests choose the route by replacing the procfs root or the ps program, and runsStarted tells
 * whether ps was asked. The DesktopEntryIcons tests build an index from data folders and look
 * programs up in it.
 */
#include "DesktopEntryIcons.h"
#include "HostileFiles.h"
#include "ProcessPathLookup.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; it hands the test's own environment to the spawned
// child.
extern char **environ;

using corvane::test::fixturePath;
using corvane::test::waitUntil;

namespace {

TEST(ProcessPathLookup, AnswerGivesThePathOfTheProgram)
{
    struct Case {
        const char *answer;
        const char *pid;
        const char *path; // nullptr: nothing is stored
    };
    const Case cases[] = {
        {"    PID COMMAND\n    412 /usr/libexec/foo --bar\n", "412", "/usr/libexec/foo"},
        {"  PID COMMAND\r\n  7 /usr/bin/plain\r\n", "7", "/usr/bin/plain"},
        // The command line is cut at its first blank, even inside a folder name.
        {"  PID COMMAND\n 9 /Applications/Some App.app/Contents/MacOS/Some App\n", "9", "/Applications/Some"},
        // A program inside a bundle stands for the bundle.
        {"  PID COMMAND\n 10 /Applications/Mail.app/Contents/MacOS/Mail\n", "10", "/Applications/Mail.app"},
        {"  PID COMMAND\n 11 /opt/Tools.application/run\n", "11", "/opt/Tools.app"},
        {"    PID COMMAND\n", "12", nullptr},
        {"", "13", nullptr},
    };
    for (const Case &c : cases) {
        ProcessPathLookup lookup;
        // Offers an icon for whatever path it is given, so a missing icon below is due to the path
        // and not to the provider.
        lookup.setIconProvider([](const QString &) { return QVariant(QStringLiteral("icon")); });
        // Parses a ready-made ps answer, so no process is started and the result is there at once.
        lookup.readProcessPath(QString::fromUtf8(c.answer));
        // The key is the bare process ID, without the blanks ps pads it with.
        const auto entry = lookup.processPathDict().constFind(QString::fromUtf8(c.pid));
        if (!c.path) {
            EXPECT_EQ(entry, lookup.processPathDict().constEnd()) << c.answer;
            continue;
        }
        ASSERT_NE(entry, lookup.processPathDict().constEnd()) << c.answer;
        EXPECT_EQ(entry->value("path"), QString::fromUtf8(c.path));
        EXPECT_FALSE(entry->contains("icon")) << "none of these paths exists here";
    }
}

// The kernel's link names the program whatever the process put into its command line,
// and answers at once, blanks in folder names and all.
TEST(ProcessPathLookup, ThePathComesFromTheKernelsLinkNotTheCommandLine)
{
    // QCoreApplication::applicationFilePath needs an application object.
    corvane::test::ensureApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("with blank"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString sleeper = folder + QStringLiteral("/sleep");
    // A real program in a folder with a blank, the very case in which a path cut from the command
    // line would go wrong.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), sleeper));
    // Its command line claims another program.
    const QByteArray program = QFile::encodeName(sleeper);
    // argv[0] is free text chosen by whoever starts the program; the file that runs is the
    // separate path argument of posix_spawn.
    const char *argv[] = {"/usr/bin/innocent", "30", nullptr};
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, so 0 is the only success.
    ASSERT_EQ(posix_spawn(&pid, program.constData(), nullptr, nullptr, const_cast<char **>(argv), environ), 0);

    ProcessPathLookup lookup;
    // With no ps to run, a right answer can only come from the link.
    lookup.setPsProgram(QStringLiteral("/nonexistent/ps"));
    const QString other = QString::number(pid);
    const QString self = QString::number(QCoreApplication::applicationPid());
    EXPECT_EQ(lookup.pathForPID(other).toString(), sleeper);
    EXPECT_TRUE(lookup.iconForPID(other).isValid()) << "an existing file gets an icon";
    EXPECT_EQ(lookup.pathForPID(self + QStringLiteral("-")).toString(), QCoreApplication::applicationFilePath())
        << "412- is 412";
    EXPECT_EQ(lookup.runsStarted(), 0);

    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// How the link's target becomes the path, in a tree of made-up links; without a usable
// link ps is asked.
TEST(ProcessPathLookup, LinkTargetsAndWhenPsIsAskedInstead)
{
    QTemporaryDir proc;
    ASSERT_TRUE(proc.isValid());
    // The kernel adds " (deleted)" to the link of a removed program, but a file may also carry
    // that ending in its name. Case 102 keeps it because the file exists; case 101 loses it
    // because no such file does.
    const QString kept = proc.filePath(QStringLiteral("tool (deleted)")); // a file really named so
    ASSERT_TRUE(corvane::test::writeFile(kept, "#!/bin/sh\n"));
    struct Case {
        const char *pid;
        // Only an absolute target is usable, so "relative/prog" sends the lookup to ps just as a
        // missing link does.
        QString target; // empty: no link
        QString path;   // empty: ps is asked
    };
    const Case cases[] = {
        {"100", QStringLiteral("/usr/lib/foo/prog --not-an-argument"), QStringLiteral("/usr/lib/foo/prog --not-an-argument")},
        {"101", QStringLiteral("/usr/lib/foo/prog (deleted)"), QStringLiteral("/usr/lib/foo/prog")},
        {"102", kept, kept},
        {"103", QStringLiteral("/Applications/Mail.app/Contents/MacOS/Mail"), QStringLiteral("/Applications/Mail.app")},
        {"104", QStringLiteral("relative/prog"), {}},
        {"105", {}, {}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(QDir(proc.path()).mkdir(QString::fromUtf8(c.pid)));
        if (!c.target.isEmpty()) {
            // A symbolic link needs no existing target, so the made-up paths can be linked as they
            // are.
            ASSERT_TRUE(QFile::link(c.target, proc.filePath(QString::fromUtf8(c.pid) + "/exe")));
        }
    }
    ProcessPathLookup lookup;
    lookup.setPsProgram(QStringLiteral("/nonexistent/ps"));
    lookup.setProcfsRoot(proc.path());
    // Grows by one for each case without an expected path: 0 up to case 103, 1 after case 104 and
    // 2 after case 105. Checking it after every lookup shows which case started ps.
    int asked = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pid);
        // ps cannot run here, so a case left to it gives an invalid value, whose string is empty
        // like the expected path.
        EXPECT_EQ(lookup.pathForPID(QString::fromUtf8(c.pid)).toString(), c.path);
        asked += c.path.isEmpty();
        EXPECT_EQ(lookup.runsStarted(), asked);
    }
}

TEST(ProcessPathLookup, WithoutTheLinkPsIsAskedOnceInTheBackground)
{
    corvane::test::ensureApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A program started from a folder with a blank in its name.
    const QString folder = dir.filePath(QStringLiteral("with blank"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString sleeper = folder + QStringLiteral("/sleep");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), sleeper));
    QProcess child;
    // QProcess passes the full path as argv[0], so the command line ps prints has the folder's
    // blank in it.
    child.start(sleeper, {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());

    // A process tree without exe links, as for another user's processes.
    ProcessPathLookup lookup;
    // This folder is never created, so no process has a link below it.
    lookup.setProcfsRoot(dir.filePath(QStringLiteral("no-proc")));
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QString other = QString::number(child.processId());
    EXPECT_FALSE(lookup.iconForPID(self).isValid()) << "the first request only starts ps";
    EXPECT_FALSE(lookup.pathForPID(self + QStringLiteral("-")).isValid()) << "412- is 412, still pending";
    // Not a process ID, so it is refused without a run and does not count in the two expected
    // below.
    EXPECT_FALSE(lookup.pathForPID(QStringLiteral("-5")).isValid());
    // Only starts the second run; the answer is collected in the wait below.
    lookup.pathForPID(other);
    EXPECT_EQ(lookup.runsStarted(), 2);

    // The requests are repeated until both answers are in. Asking again is free, as a process ID
    // already asked for starts no further run.
    ASSERT_TRUE(waitUntil([&] { return lookup.pathForPID(self).isValid() && lookup.pathForPID(other).isValid(); }, 10000));
    // A command line may name the program by a relative path or through a link, so both sides are
    // made canonical before they are compared.
    EXPECT_EQ(QFileInfo(lookup.pathForPID(self).toString()).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_TRUE(lookup.iconForPID(self).isValid()) << "an existing file gets an icon";
    // The path from ps ends at the first blank: ".../with blank/sleep" becomes ".../with".
    EXPECT_EQ(lookup.pathForPID(other).toString(), dir.filePath(QStringLiteral("with")));
    EXPECT_FALSE(lookup.iconForPID(other).isValid()) << "the cut path does not exist";
    EXPECT_EQ(lookup.runsStarted(), 2) << "one run per process ID, ever";

    child.kill();
    child.waitForFinished();
}

TEST(ProcessPathLookup, EndedProcessKeepsItsPlaceholder)
{
    corvane::test::ensureApplication();
    ProcessPathLookup lookup;
    // Far above the highest process ID Linux hands out, 4194304, so ps has nothing to report.
    lookup.pathForPID(QStringLiteral("999999999"));
    // The condition never holds, so this spends the full 1500 ms and gives ps time to finish.
    waitUntil([] { return false; }, 1500);
    EXPECT_TRUE(lookup.processPathDict().value(QStringLiteral("999999999")).isEmpty());
    EXPECT_FALSE(lookup.pathForPID(QStringLiteral("999999999")).isValid());
    // The request after the wait did not start ps again, although the first run brought no path.
    EXPECT_EQ(lookup.runsStarted(), 1);
}

TEST(ProcessPathLookup, UnrunnablePsCostsNoDescriptor)
{
    corvane::test::ensureApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Passes every check on the file; its exec fails.
    const QString garbage = dir.filePath(QStringLiteral("garbage"));
    // The literal is split because E is a hex digit: written in one piece, the escape would
    // swallow it.
    ASSERT_TRUE(corvane::test::writeFile(garbage, "\x7f" "ELF not really"));
    ASSERT_TRUE(QFile::setPermissions(garbage, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const auto descriptors = [] {
        // Descriptors of pipes and sockets look like broken links, which QDir lists only with the
        // System flag. The listing opens a descriptor of its own, but does so in both counts, so
        // the comparison holds.
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
    };
    for (const QString &ps : {dir.filePath(QStringLiteral("no-such-ps")), garbage}) {
        SCOPED_TRACE(ps.toStdString());
        ProcessPathLookup lookup;
        lookup.setProcfsRoot(dir.filePath(QStringLiteral("no-proc"))); // every lookup asks ps
        lookup.setPsProgram(ps);
        // Objects still waiting for deletion could hold descriptors; counted in, they would raise
        // the starting figure and hide a leak.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qsizetype before = descriptors();
        testing::internal::CaptureStderr();
        // Fifty different process IDs mean fifty runs, so even one descriptor lost per run stands
        // out clearly.
        for (int pid = 1; pid <= 50; ++pid)
            EXPECT_FALSE(lookup.pathForPID(QString::number(pid)).isValid());
        const std::string errors = testing::internal::GetCapturedStderr();
        const size_t at = errors.find(ps.toStdString());
        EXPECT_NE(at, std::string::npos) << errors;
        // The search resumes one character after the first hit, so a second message naming the
        // same program would be found.
        EXPECT_EQ(errors.find(ps.toStdString(), at + 1), std::string::npos) << "said once: " << errors;
        EXPECT_EQ(lookup.runsStarted(), 50);
        EXPECT_TRUE(waitUntil(
            [&] {
                // Deferred deletions are sent explicitly, since the failed QProcess objects have
                // to be gone before their descriptors can be counted as released.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return lookup.findChildren<QProcess *>().isEmpty() && descriptors() <= before;
            },
            10000))
            << "descriptors before: " << before << ", after 50 failed runs of ps: " << descriptors();
        EXPECT_TRUE(lookup.processPathDict().value(QStringLiteral("7")).isEmpty()) << "the placeholder stays";
    }
}

TEST(DesktopEntryIcons, ProgramsFindTheirEntryIcon)
{
    // The order of the folders is their rank: the user's folder stands first, so its envtool entry
    // is the one found.
    DesktopEntryIcons icons({fixturePath(QStringLiteral("xdg-data-user")), fixturePath(QStringLiteral("xdg-data"))});
    const std::pair<const char *, const char *> cases[] = {
        {"/opt/Foo Bar/foo", "foo-icon"},          // quoted Exec with a blank
        {"/usr/bin/envtool", "user-envtool-icon"}, // the user's entry wins over the system's
        {"/usr/lib/tryexec/real-binary", "tryexec-icon"},
        {"/usr/bin/launcher-script", "tryexec-icon"},
        {"/usr/bin/not-foo", ""},   // an action's Exec is not the entry's
        {"/usr/bin/hiddenprog", ""}, // hidden entries do not count
    };
    for (auto [path, icon] : cases)
        EXPECT_EQ(icons.desktopEntryIcon(QString::fromUtf8(path)), QString::fromUtf8(icon)) << path;
    EXPECT_EQ(icons.iconNameForProgram(QStringLiteral("/usr/bin/hiddenprog")), QVariant(QStringLiteral("hiddenprog")))
        << "without an entry the theme is asked for the program's name";
    // env and its assignments are skipped and the arguments dropped, which leaves the program that
    // really runs.
    EXPECT_EQ(DesktopEntryIcons::programOfExec(QStringLiteral("env A=1 B=2 /usr/bin/x --y")), QStringLiteral("/usr/bin/x"));
}

} // namespace

namespace {

// An applications folder may hold links to anything: a FIFO would block the index's build
// for good, and /dev/zero would never end. Only regular files are entries.
TEST(DesktopEntryIcons, EntriesThatAreNoFilesAreSkipped)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("applications")));
    // One good entry beside the bad ones: finding its icon shows that the index was built to the
    // end and not given up.
    ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("xdg-data/applications/foo.desktop")),
                            data.filePath(QStringLiteral("applications/foo.desktop"))));
    ASSERT_TRUE(corvane::test::makeHostile(data.filePath(QStringLiteral("fifo")), corvane::test::Hostile::Fifo));
    // The FIFO lies outside the applications folder and is reached through a link, so looking at
    // the link alone would not reveal it.
    ASSERT_TRUE(QFile::link(data.filePath(QStringLiteral("fifo")), data.filePath(QStringLiteral("applications/a-fifo.desktop"))));
    ASSERT_TRUE(corvane::test::makeHostile(data.filePath(QStringLiteral("applications/b-zero.desktop")),
                                           corvane::test::Hostile::DevZero));
    const QString dir = data.path();
    // Building the index and asking it both happen inside the guarded function, as either could
    // block. It returns an empty string on success and otherwise the icon found, which the
    // comparison then prints.
    EXPECT_EQ(corvane::test::runGuarded([dir]() -> std::string {
                  DesktopEntryIcons icons({dir});
                  const QString icon = icons.desktopEntryIcon(QStringLiteral("/opt/Foo Bar/foo"));
                  return icon == u"foo-icon" ? std::string() : "foo's icon is " + icon.toStdString();
              }),
              "");
}

} // namespace
