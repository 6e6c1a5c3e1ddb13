// The process actions against a recording platform, with menus built the way the status
// menu lays out a process entry.
#include "GuiTestSupport.h"
#include "LocalizedString.h"
#include "MenuUtility.h"
#include "ProcessActions.h"
#include "TestSupport.h"
#include "TopMonitor.h"

#include <QAction>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <memory>
#include <gtest/gtest.h>

// Readable failures.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Lets queued timers fire for a while, to show that something did not happen.
void runEventsFor(int ms)
{
    // The nested loop handles timers and queued events until the single shot ends it, so ms has to
    // be longer than the delay of whatever is expected not to happen.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Qt gives a submenu's title to the entry that holds it, so the key title travels in the
// property the menu helpers keep it in.
QMenu *attachKeyedSubmenu(QAction *entry, const QString &title)
{
    QMenu *submenu = MenuUtility::attachSubmenu(entry, title);
    submenu->setProperty("corvaneTitle", title);
    return submenu;
}

// One recorded program start. The defaulted comparison lets EXPECT_EQ compare whole lists, so the
// number of starts, their order and the order of the arguments all count.
struct Started {
    QString program;
    QStringList arguments;
    bool operator==(const Started &other) const = default;
};

// A platform that touches nothing: the first group of fields is what it answers with, the second
// what it was asked to do. Requests are recorded whatever the answer is, so a refused signal or a
// failed reveal still shows up. The lists keep growing until a test clears them.
class FakePlatform final : public Platform {
public:
    // What the desktop looks like.
    QList<WindowInfo> windowList;
    QList<RunningProcess> processes;
    // Without a value the application is not found, which is the state each test starts in.
    std::optional<QString> applicationPath;
    // The engine's process rows count as our own only when their "User" equals this name.
    QString user = QStringLiteral("alice");
    // Outlives the fake, for the tests that destroy it.
    std::shared_ptr<QList<Started>> detachedLog = std::make_shared<QList<Started>>();
    bool revealAnswer = true;
    // Refusing is the default, so a test has to agree explicitly before anything is killed.
    bool confirmAnswer = false;
    bool signalAnswer = true;

    // What was asked of it.
    QList<quint32> activated;
    QList<quint32> closed;
    QStringList revealed;
    QStringList openedFolders;
    QList<Started> runs;
    QList<Started> detached;
    // The underscore is needed because Qt defines "signals" as a macro.
    QList<QPair<qint64, int>> signals_;
    QList<QStringList> confirmations;
    QStringList applicationsAsked;

    QList<WindowInfo> windows() override { return windowList; }
    bool activateWindow(quint32 window) override
    {
        activated.append(window);
        return true;
    }
    bool closeWindow(quint32 window) override
    {
        closed.append(window);
        return true;
    }
    bool revealFile(const QString &path) override
    {
        revealed.append(path);
        return revealAnswer;
    }
    bool openFolder(const QString &path) override
    {
        openedFolders.append(path);
        return true;
    }
    int runAndWait(const QString &program, const QStringList &arguments) override
    {
        runs.append({program, arguments});
        return 0;
    }
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        // The start is noted twice: detached goes away with the fake, while a test can keep its
        // own share of detachedLog and read it afterwards.
        detached.append({program, arguments});
        detachedLog->append({program, arguments});
        return true;
    }
    bool sendSignal(qint64 pid, int signal) override
    {
        signals_.append({pid, signal});
        return signalAnswer;
    }
    bool confirm(const QString &title, const QString &message, const QString &defaultButton,
                 const QString &otherButton) override
    {
        confirmations.append({title, message, defaultButton, otherButton});
        return confirmAnswer;
    }
    // The user name is ignored, so a test puts only processes of the current user into the list.
    QList<RunningProcess> userProcesses(const QString &) override { return processes; }
    std::optional<QString> fullPathForApplication(const QString &name) override
    {
        applicationsAsked.append(name);
        return applicationPath;
    }
    QString userName() override { return user; }

    // Covers the requests that would change something on the desktop. Confirmations and
    // application lookups are left out, since a test may expect those and still require that
    // nothing was done.
    bool nothingDone() const
    {
        return activated.isEmpty() && closed.isEmpty() && revealed.isEmpty() && openedFolders.isEmpty()
            && runs.isEmpty() && detached.isEmpty() && signals_.isEmpty();
    }
};

// A process entry as the status menu builds it: "12.3% : NAME", its submenu titled
// "CPUUsage__KEY" whose first entry is the PID row, then the action entries.
struct ProcessMenu {
    QMenu root;
    QAction *entry = nullptr;
    QMenu *submenu = nullptr;
    QAction *showInFinder = nullptr;
    QAction *quit = nullptr;
    QAction *forceQuit = nullptr;
    QAction *forceQuitAsRoot = nullptr;

    // The submenu title and the PID row are separate arguments because the actions read them for
    // different purposes: the path is looked up with the PID in the title, while killing and
    // quitting take theirs from the row. Tests let the two disagree to see which one is used.
    ProcessMenu(const QString &name, const QString &submenuTitle, const QString &pidRow)
    {
        entry = MenuUtility::addItemWithTitle(&root, QStringLiteral("12.3% : ") + name, QStringLiteral("chooseProcess"));
        submenu = attachKeyedSubmenu(entry, submenuTitle);
        // Has to be added before the other rows, as the PID is read from the submenu's first
        // entry.
        MenuUtility::addDummyItemWithTitle(submenu, pidRow);
        MenuUtility::addDummyItemWithTitle(submenu, QStringLiteral("User: alice"));
        submenu->addSeparator();
        showInFinder = MenuUtility::addItemWithTitle(submenu, QStringLiteral("Show in Finder"),
                                                     QStringLiteral("showProcessInFinder"));
        submenu->addSeparator();
        quit = MenuUtility::addItemWithTitle(submenu, QStringLiteral("Quit"), QStringLiteral("quitProcess"));
        forceQuit = MenuUtility::addItemWithTitle(submenu, QStringLiteral("Force Quit"), QStringLiteral("killProcess"));
        forceQuitAsRoot = MenuUtility::addItemWithTitle(submenu, QStringLiteral("Force Quit as root"),
                                                        QStringLiteral("killProcessAsRoot"));
    }
    // The usual entry, with 412 in both places. Passing another row changes only the row; the
    // title stays "CPUUsage__412//Finder", so a path stored for 412 is still found.
    explicit ProcessMenu(const QString &pidRow = QStringLiteral("PID: 412"))
        : ProcessMenu(QStringLiteral("Finder"), QStringLiteral("CPUUsage__412//Finder"), pidRow)
    {
    }
};

// Each test gets a new monitor, fake and temporary directory, so cached paths and recorded
// requests don't carry over from one test to the next. Within a test they do, which is why the
// loops over cases clear the lists they check.
class ProcessActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvane::test::ensureGuiApplication();
        // No ps runs and no PID/exe links: the engine's cache is filled by hand.
        monitor.processPathLookup().setPsProgram(QStringLiteral("/nonexistent/ps"));
        monitor.setProcfsRoot(dir.filePath(QStringLiteral("no-proc")));
        auto owned = std::make_unique<FakePlatform>();
        // Borrowed from actions, which owns the fake after the move; whoever resets actions has to
        // stop using this pointer.
        fake = owned.get();
        actions = std::make_unique<ProcessActions>(monitor, std::move(owned));
    }

    // What ps would have answered for the process.
    void enginePath(const QString &pid, const QString &command)
    {
        // Feeds text laid out like the output of ps, a header and one indented row. For 412 and
        // "/opt/finder/bin/Finder" the row is "  412 /opt/finder/bin/Finder".
        monitor.processPathLookup().readProcessPath(QStringLiteral("  PID COMMAND\n  ") + pid + QLatin1Char(' ')
                                                    + command + QLatin1Char('\n'));
    }

    // A program file that exists and may be started.
    QString executableFile(const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        // The execute permission matters: the relaunch starts a file only if it may be executed,
        // and a file just written normally may not.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    TopMonitor monitor;
    FakePlatform *fake = nullptr;
    std::unique_ptr<ProcessActions> actions;
    QTemporaryDir dir;
};

// The engine is asked first, with the PID from the submenu's title; only when it knows no path is
// the platform asked for the name after "//". The PID row says 412 throughout, so the 413 cases
// would get the engine's path if the row were used instead of the title.
TEST_F(ProcessActionsTest, PathComesFromTheEngineByPidElseFromTheApplicationName)
{
    // The argument after the program is there to be dropped: the expected path ends at "Finder".
    enginePath(QStringLiteral("412"), QStringLiteral("/opt/finder/bin/Finder --background"));

    struct Case {
        const char *submenuTitle;
        std::optional<QString> applicationPath;
        std::optional<QString> expected;
        QStringList applicationsAsked;
    };
    // In the first case the platform has another path to offer but isn't asked. In the last three
    // the title lacks a name or the separator, so there is nothing to ask for, and the path the
    // platform could give must not appear.
    const Case cases[] = {
        {"CPUUsage__412//Finder", QStringLiteral("/usr/bin/other"), QStringLiteral("/opt/finder/bin/Finder"), {}},
        {"CPUUsage__413//Finder", QStringLiteral("/usr/bin/Finder"), QStringLiteral("/usr/bin/Finder"), {"Finder"}},
        {"CPUUsage__413//Finder", std::nullopt, std::nullopt, {"Finder"}},
        // a name with the separator inside keeps everything after the first "//"
        {"CPUUsage__414//a//b", std::nullopt, std::nullopt, {"a//b"}},
        {"CPUUsage__413//", QStringLiteral("/usr/bin/x"), std::nullopt, {}},
        {"CPUUsage__413", QStringLiteral("/usr/bin/x"), std::nullopt, {}},
        {"", QStringLiteral("/usr/bin/x"), std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.submenuTitle);
        ProcessMenu menu(QStringLiteral("Finder"), QString::fromUtf8(c.submenuTitle), QStringLiteral("PID: 412"));
        fake->applicationPath = c.applicationPath;
        fake->applicationsAsked.clear();
        EXPECT_EQ(actions->processPathStringForMenuItem(menu.quit), c.expected);
        EXPECT_EQ(fake->applicationsAsked, c.applicationsAsked);
    }
    // The engine was asked for the PIDs of the titles that have one (its cache remembers).
    EXPECT_TRUE(monitor.processPathLookup().processPathDict().contains(QStringLiteral("413")));
    // No ps text was ever fed in for 413 or 414, so their keys can only come from the lookups that
    // found nothing.
    EXPECT_TRUE(monitor.processPathLookup().processPathDict().contains(QStringLiteral("414")));
    EXPECT_EQ(actions->processPathStringForMenuItem(nullptr), std::nullopt);
}

// The PID text read back from the submenu's first entry, and which PIDs reach kill: only
// positive decimal numbers, so that 0 (our own process group) and the like never do.
TEST_F(ProcessActionsTest, PidRowDecidesWhetherKillRuns)
{
    // With every question answered yes, the PID text alone decides whether something runs.
    fake->confirmAnswer = true;
    struct Case {
        const char *pidRow;
        const char *pidString;
        const char *killed; // nullptr: nothing runs
    };
    // Reading the text and accepting it as a PID are two steps. The text follows "PID: " and ends
    // at a '-', so "412-x" gives "412" and "-1" gives nothing. "412 7" and "+412" are read whole
    // and then refused as numbers. "0412" is read as written, but kill receives the number, 412.
    // 99999999999 is above 2147483647, the largest 32-bit PID.
    const Case cases[] = {
        {"PID: 412", "412", "412"},
        {"PID: 412-x", "412", "412"},
        {"PID: 0412", "0412", "412"},
        {"PID 412", "", nullptr},
        {"PID: abc", "abc", nullptr},
        {"PID: -1", "", nullptr},
        {"PID: 0", "0", nullptr},
        {"PID: ", "", nullptr},
        {"", "", nullptr},
        {"PID: 412 7", "412 7", nullptr},
        {"PID: +412", "+412", nullptr},
        {"PID: 99999999999", "99999999999", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pidRow);
        ProcessMenu menu{QString::fromUtf8(c.pidRow)};
        EXPECT_EQ(ProcessActions::processNumberStringForMenuItem(menu.forceQuit), QString::fromUtf8(c.pidString));

        fake->runs.clear();
        fake->detached.clear();
        fake->confirmations.clear();
        // Both actions run on the same menu. The plain one waits for /bin/kill and the root one
        // starts pkexec detached, so each leaves its trace in a list of its own.
        actions->killProcess(menu.forceQuit);
        actions->killProcessAsRoot(menu.forceQuitAsRoot);
        if (c.killed) {
            const QString pid = QString::fromUtf8(c.killed);
            EXPECT_EQ(fake->runs, (QList<Started>{{"/bin/kill", {"-9", pid}}}));
            EXPECT_EQ(fake->detached, (QList<Started>{{"pkexec", {"/bin/kill", "-9", pid}}}));
        } else {
            EXPECT_TRUE(fake->runs.isEmpty());
            EXPECT_TRUE(fake->detached.isEmpty());
            // nothing to kill: no question either
            EXPECT_TRUE(fake->confirmations.isEmpty());
        }
    }
    // No menu item gives an empty text rather than a crash.
    EXPECT_EQ(ProcessActions::processNumberStringForMenuItem(nullptr), QString());
}

TEST_F(ProcessActionsTest, ForceQuitAsksFirstAndRunsKillOnlyOnForceQuit)
{
    const QString title = QStringLiteral("The editting data of this process may be lost");
    struct Case {
        bool asRoot;
        bool answer;
        QList<Started> runs;
        QList<Started> detached;
        const char *message;
    };
    // The answer decides whether anything starts; asRoot decides the message and the way kill is
    // started. A refusal leaves both lists empty.
    const Case cases[] = {
        {false, false, {}, {}, "First of all, please try quit the app normally."},
        {false, true, {{"/bin/kill", {"-9", "412"}}}, {}, "First of all, please try quit the app normally."},
        {true, false, {}, {}, "First of all, please try quit the app with normal procedure."},
        {true, true, {}, {{"pkexec", {"/bin/kill", "-9", "412"}}}, "First of all, please try quit the app with normal procedure."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "asRoot " << c.asRoot << " answer " << c.answer);
        ProcessMenu menu;
        fake->runs.clear();
        fake->detached.clear();
        fake->confirmations.clear();
        fake->confirmAnswer = c.answer;
        if (c.asRoot)
            actions->killProcessAsRoot(menu.forceQuitAsRoot);
        else
            actions->killProcess(menu.forceQuit);
        // One question is asked whatever the answer. "Cancel" is passed as the default button and
        // "Force Quit" as the other one, and confirm() returning true stands for the latter.
        EXPECT_EQ(fake->confirmations,
                  (QList<QStringList>{{title, QString::fromUtf8(c.message), "Cancel", "Force Quit"}}));
        EXPECT_EQ(fake->runs, c.runs);
        EXPECT_EQ(fake->detached, c.detached);
        // Force Quit goes through the kill program, never through sendSignal, which is the way of
        // the ordinary quit.
        EXPECT_TRUE(fake->signals_.isEmpty());
    }
}

TEST_F(ProcessActionsTest, ConfirmationTextsAreLocalized)
{
    // The translations apply to the whole application, not just to this test.
    ASSERT_TRUE(LocalizedString::installTranslations(QLocale(QLocale::German, QLocale::Germany)));
    ProcessMenu menu;
    // The fake refuses by default, so the question is recorded and nothing is killed.
    actions->killProcess(menu.forceQuit);
    // Switched back before the checks, because a failing ASSERT leaves the test at once and would
    // keep German switched on for the tests after it.
    LocalizedString::installTranslations(QLocale::c());
    ASSERT_EQ(fake->confirmations.size(), 1);
    EXPECT_EQ(fake->confirmations.first(),
              (QStringList{"Ungesicherte Daten dieses Prozesses können verloren gehen",
                           "Bitte versuchen Sie zuerst, das Programm normal zu beenden.", "Abbrechen",
                           "Sofort beenden"}));
    EXPECT_TRUE(fake->runs.isEmpty());
}

// Windows are picked by PID, not by class, and all of the process's windows are closed. SIGTERM is
// sent only when it has none.
TEST_F(ProcessActionsTest, QuitClosesTheProcessWindowsElseSendsSigterm)
{
    enginePath(QStringLiteral("412"), QStringLiteral("/opt/finder/bin/Finder"));
    const QList<WindowInfo> windows = {
        {7, 412, "finder", "Finder"},
        {8, 500, "finder", "Finder"}, // same class, another process: left alone
        {9, 412, "finder-dialog", "Finder"},
    };
    struct Case {
        const char *name;
        QList<WindowInfo> windows;
        bool signalAnswer;
        QList<quint32> closed;
        QList<QPair<qint64, int>> signals_;
    };
    // With all three windows listed, 7 and 9 belong to 412 and are closed, and no signal follows.
    // With only window 8, which belongs to 500, nothing is closed and 412 gets SIGTERM. The last
    // case has the signal refused: it is recorded once and nothing stronger is tried.
    const Case cases[] = {
        {"windows", windows, true, {7, 9}, {}},
        {"no windows of its own", {{8, 500, "finder", "Finder"}}, true, {}, {{412, SIGTERM}}},
        {"no windows at all", {}, false, {}, {{412, SIGTERM}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProcessMenu menu;
        fake->windowList = c.windows;
        fake->signalAnswer = c.signalAnswer;
        fake->closed.clear();
        fake->signals_.clear();
        actions->quitProcess(menu.quit, Qt::NoModifier);
        EXPECT_EQ(fake->closed, c.closed);
        EXPECT_EQ(fake->signals_, c.signals_);
        EXPECT_TRUE(fake->runs.isEmpty());
        EXPECT_TRUE(fake->detached.isEmpty());
    }
}

// Quitting needs both a program path and a valid PID. Each part of the test takes away one of
// them.
TEST_F(ProcessActionsTest, QuitWithoutPathOrValidPidDoesNothing)
{
    // A window of 412 is there to be closed, so an action that went ahead would be noticed.
    fake->windowList = {{7, 412, "finder", "Finder"}};
    {
        ProcessMenu menu; // the engine knows no path for 412, and the name gives none
        actions->quitProcess(menu.quit, Qt::AltModifier);
        EXPECT_EQ(fake->applicationsAsked, QStringList{"Finder"});
    }
    // From here on the path is known, so only the PID row can stop the quit.
    enginePath(QStringLiteral("412"), QStringLiteral("/opt/finder/bin/Finder"));
    for (const char *row : {"PID: 0", "PID: abc", "PID"}) {
        ProcessMenu menu{QString::fromUtf8(row)};
        actions->quitProcess(menu.quit, Qt::AltModifier);
    }
    runEventsFor(50);
    EXPECT_TRUE(fake->nothingDone());
}

TEST_F(ProcessActionsTest, QuitWithAltRelaunchesTheProgramLater)
{
    // The default is in milliseconds; it is shortened next so that the test needn't wait a second
    // and a half.
    EXPECT_EQ(actions->relaunchDelay(), 1500);
    actions->setRelaunchDelay(30);
    const QString program = executableFile(QStringLiteral("Finder"));
    enginePath(QStringLiteral("412"), program);

    ProcessMenu menu;
    actions->quitProcess(menu.quit, Qt::AltModifier);
    // The fake has no windows here, so the quit goes out as SIGTERM, and it does so before
    // quitProcess returns.
    EXPECT_EQ(fake->signals_, (QList<QPair<qint64, int>>{{412, SIGTERM}}));
    // No event loop has run since the call, so a timer can't have fired yet.
    EXPECT_TRUE(fake->detached.isEmpty()) << "the relaunch waits";
    // The 5000 ms are only an upper limit; the wait ends once the start is recorded.
    ASSERT_TRUE(corvane::test::waitUntil([&] { return !fake->detached.isEmpty(); }, 5000));
    // The program is started by its path alone, without arguments.
    EXPECT_EQ(fake->detached, (QList<Started>{{program, {}}}));
}

// A relaunch needs Alt, a quit that was accepted and an absolute path to an existing executable
// file. Each case misses one of these and meets the others.
TEST_F(ProcessActionsTest, QuitRelaunchesOnlyWhenAltIsHeldAndTheQuitWentOut)
{
    actions->setRelaunchDelay(10);
    const QString program = executableFile(QStringLiteral("Finder"));
    const QString notExecutable = dir.filePath(QStringLiteral("plain"));
    // Opening for writing creates the file, and the temporary QFile closes it again. It stays
    // empty and gets no execute permission.
    QFile(notExecutable).open(QIODevice::WriteOnly);
    struct Case {
        const char *name;
        QString command;
        Qt::KeyboardModifiers modifiers;
        bool signalAnswer;
    };
    const Case cases[] = {
        {"no Alt", program, Qt::ControlModifier | Qt::ShiftModifier, true},
        {"quit refused", program, Qt::AltModifier, false},
        {"bare program name", QStringLiteral("Finder"), Qt::AltModifier, true},
        {"not executable", notExecutable, Qt::AltModifier, true},
        {"missing file", dir.filePath(QStringLiteral("gone")), Qt::AltModifier, true},
    };
    // The cases use the PIDs 601 to 605, so none of them finds the path stored for another.
    int pid = 600;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString pidText = QString::number(++pid);
        enginePath(pidText, c.command);
        ProcessMenu menu(QStringLiteral("Finder"), QStringLiteral("CPUUsage__%1//Finder").arg(pidText),
                         QStringLiteral("PID: ") + pidText);
        fake->signalAnswer = c.signalAnswer;
        actions->quitProcess(menu.quit, c.modifiers);
        // The signals aren't cleared between cases and each quit sends one, refused or not, so
        // after the third case pid is 603 and there are three. This shows that the quit itself ran
        // and only the relaunch was left out.
        EXPECT_EQ(fake->signals_.size(), pid - 600);
    }
    // Longer than the 10 ms delay, so a relaunch wrongly scheduled by one of the cases would have
    // fired by now.
    runEventsFor(100);
    EXPECT_TRUE(fake->detached.isEmpty());
}

// The pending relaunch has to end with the ProcessActions object, as the platform it would use is
// destroyed along with it.
TEST_F(ProcessActionsTest, RelaunchIsDroppedWhenTheActionsGoAway)
{
    actions->setRelaunchDelay(10);
    enginePath(QStringLiteral("412"), executableFile(QStringLiteral("Finder")));
    ProcessMenu menu;
    actions->quitProcess(menu.quit, Qt::AltModifier);
    // The share is taken while the fake still exists; after the reset it is the only way to see
    // whether something was started.
    const std::shared_ptr<QList<Started>> log = fake->detachedLog;
    actions.reset(); // takes the fake with it: a relaunch left behind would use a freed object
    fake = nullptr;
    runEventsFor(50);
    EXPECT_TRUE(log->isEmpty());
}

TEST_F(ProcessActionsTest, ShowInFinderRevealsTheFileElseOpensItsFolder)
{
    struct Case {
        const char *name;
        const char *command;
        bool revealAnswer;
        QStringList revealed;
        QStringList opened;
    };
    // The folder is opened only after revealFile has said no, and it is the path up to the last
    // slash: "/opt/finder/bin". A name without a directory is neither revealed nor opened.
    const Case cases[] = {
        {"revealed", "/opt/finder/bin/Finder", true, {"/opt/finder/bin/Finder"}, {}},
        {"no file manager", "/opt/finder/bin/Finder", false, {"/opt/finder/bin/Finder"}, {"/opt/finder/bin"}},
        {"relative name", "Finder", true, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Read again for the same PID in each case; the new command replaces the one stored
        // before, which the third case relies on.
        monitor.processPathLookup().readProcessPath(QStringLiteral("PID COMMAND\n412 ") + QString::fromUtf8(c.command));
        fake->revealAnswer = c.revealAnswer;
        fake->revealed.clear();
        fake->openedFolders.clear();
        ProcessMenu menu;
        actions->showProcessInFinder(menu.showInFinder);
        EXPECT_EQ(fake->revealed, c.revealed);
        EXPECT_EQ(fake->openedFolders, c.opened);
    }
}

TEST_F(ProcessActionsTest, ShowInFinderWithoutPathDoesNothing)
{
    ProcessMenu menu;
    actions->showProcessInFinder(menu.showInFinder);
    // The name was tried after the engine had nothing, and it gave no path either.
    EXPECT_EQ(fake->applicationsAsked, QStringList{"Finder"});
    EXPECT_TRUE(fake->nothingDone());

    // Same menu, but now the platform knows the name. The earlier miss must not be final: the
    // second click asks again and reveals the file.
    fake->applicationPath = QStringLiteral("/usr/bin/Finder");
    actions->showProcessInFinder(menu.showInFinder);
    EXPECT_EQ(fake->revealed, QStringList{"/usr/bin/Finder"});
}

TEST_F(ProcessActionsTest, ApplicationIsRunningByProcessNameExecutableOrWindowClass)
{
    // The kernel keeps at most 15 characters of a command name, so "gnome-terminal-server" appears
    // as "gnome-terminal-" and its full name is found only through the executable. bash has no
    // executable path here and is found by its command name.
    fake->processes = {{100, "gnome-terminal-", "/usr/libexec/gnome-terminal-server"}, {101, "bash", ""}};
    // The window carries PID 0, so only its class names can match.
    fake->windowList = {{7, 0, "Navigator", "firefox-esr"}};
    monitor.setTopDict({{"ProcessList",
                         QVariantList{QVariantMap{{"PID", "200"}, {"ProcessName", "My Sync Tool"}, {"User", "alice"}},
                                      QVariantMap{{"PID", "201"}, {"ProcessName", "sshd"}, {"User", "root"}}}}});
    struct Case {
        const char *name;
        bool running;
    };
    // Names have to match as a whole: "gnome-terminal" is just the beginning of one and "libexec"
    // a directory in a path. The empty name must not match either, although bash's executable path
    // is empty.
    const Case cases[] = {
        {"gnome-terminal-", true},      // kernel command name
        {"gnome-terminal-server", true}, // executable's file name
        {"bash", true},
        {"Navigator", true},   // WM_CLASS instance
        {"firefox-esr", true}, // WM_CLASS class
        {"My Sync Tool", true}, // the engine's row of our own user
        {"sshd", false},        // another user's process
        {"Bash", false},        // exact case
        {"gnome-terminal", false},
        {"libexec", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(actions->isApplicationRunning(QString::fromUtf8(c.name)), c.running);
    }
}

// The application's name is what follows " : " in the entry's title. Windows are matched through
// the PIDs of processes with that name or through their class, and the last match in the list is
// the topmost.
TEST_F(ProcessActionsTest, ChooseProcessActivatesTheApplicationsTopmostWindow)
{
    fake->processes = {{300, "editor", "/usr/bin/editor"}, {310, "R&D", "/opt/rd/R&D"}};
    // bottom of the stacking order first
    fake->windowList = {
        {5, 300, "editor", "Editor"}, {6, 412, "finder", "Finder"}, {7, 300, "editor", "Editor"},
        {8, 900, "other", "Other"},   {9, 0, "Finder", "Finder"},   {10, 310, "rd", "Rd"},
    };
    struct Case {
        const char *entryTitle;
        const char *submenuTitle;
        const char *pidRow;
        QList<quint32> activated;
    };
    // "editor" matches windows 5 and 7, and 7 lies higher. "R&D" is found only through PID 310,
    // since its window's class is "Rd". "Finder" matches 6 and 9 by class, so 9 is raised.
    // "nothere" activates nothing although PID 412 has window 6: the PID row doesn't take part.
    const Case cases[] = {
        {"12.3% : editor", "CPUUsage__300//editor", "PID: 300", {7}},
        // the name as shown, not as Qt holds it ("R&&D")
        {"1.0% : R&D", "CPUUsage__310//R&D", "PID: 310", {10}},
        // by class, also without the PID row
        {"0.0% : Finder", "CPUUsage__412//Finder", "", {9}},
        {"0.0% : nothere", "CPUUsage__412//nothere", "PID: 412", {}},
        {"no separator", "CPUUsage__412//Finder", "PID: 412", {}},
        {"0.0% : ", "CPUUsage__412//", "PID: 412", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entryTitle);
        QMenu root;
        QAction *entry = MenuUtility::addItemWithTitle(&root, QString::fromUtf8(c.entryTitle), "chooseProcess");
        QMenu *submenu = attachKeyedSubmenu(entry, QString::fromUtf8(c.submenuTitle));
        MenuUtility::addDummyItemWithTitle(submenu, QString::fromUtf8(c.pidRow));
        fake->activated.clear();
        actions->chooseProcess(entry);
        EXPECT_EQ(fake->activated, c.activated);
    }
    // Process 300 is still listed, so the application counts as running and only its window is
    // missing.
    fake->windowList.clear();
    ProcessMenu running(QStringLiteral("editor"), QStringLiteral("CPUUsage__300//editor"), QStringLiteral("PID: 300"));
    actions->chooseProcess(running.entry);
    EXPECT_TRUE(fake->nothingDone()) << "running but without windows: nothing to bring forward";
    // Nothing to compare here; the call just has to return without a crash.
    actions->chooseProcess(nullptr);
}

TEST_F(ProcessActionsTest, ChooseProcessFindsWindowsThroughTheEnginesRowsOfOurUser)
{
    // A long process name the kernel's command name cuts: only the engine's row has it.
    fake->windowList = {{11, 200, "synctool", "SyncTool"}, {12, 201, "synctool", "SyncTool"}};
    // Both rows carry the same name, but only PID 200 belongs to alice, the fake's user. Window 12
    // lies above 11, so it would be the one raised if bob's row counted too.
    monitor.setTopDict({{"ProcessList",
                         QVariantList{QVariantMap{{"PID", "200"}, {"ProcessName", "My Sync Tool"}, {"User", "alice"}},
                                      QVariantMap{{"PID", "201"}, {"ProcessName", "My Sync Tool"}, {"User", "bob"}}}}});
    QMenu root;
    // The entry has no submenu at all: its title is enough to find the window.
    QAction *entry = MenuUtility::addItemWithTitle(&root, QStringLiteral("1.0% : My Sync Tool"), "chooseProcess");
    actions->chooseProcess(entry);
    EXPECT_EQ(fake->activated, QList<quint32>{11});
}

} // namespace
