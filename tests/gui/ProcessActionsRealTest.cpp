// The process actions on the real desktop layer: real /proc, real /bin/kill, the offscreen
// platform's lack of windows. Only the confirmation is answered by the test.
#include "DesktopPlatform.h"
#include "FileManager.h"
#include "GuiTestSupport.h"
#include "MenuUtility.h"
#include "ProcessActions.h"
#include "TopMonitor.h"
#include "WindowManager.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>

#include <gtest/gtest.h>
#include <memory>

namespace {

// Only confirm() is replaced; signals, process lists and windows still come from DesktopPlatform.
// It agrees at once, since nobody is there to press a dialog's button, and it counts the calls so
// that a test can tell whether the question was asked.
class ForceQuitAnsweringPlatform final : public DesktopPlatform {
public:
    int questions = 0;
    bool confirm(const QString &, const QString &, const QString &, const QString &) override
    {
        ++questions;
        return true;
    }
};

class ProcessActionsRealTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvane::test::ensureGuiApplication();
        monitor.processPathLookup().setPsProgram(QStringLiteral("/nonexistent/ps"));
        auto owned = std::make_unique<ForceQuitAnsweringPlatform>();
        // The pointer is taken before the move because ProcessActions owns the platform
        // afterwards. It is valid only as long as actions holds that object.
        platform = owned.get();
        actions = std::make_unique<ProcessActions>(monitor, std::move(owned));
    }

    TopMonitor monitor;
    ForceQuitAnsweringPlatform *platform = nullptr;
    std::unique_ptr<ProcessActions> actions;
};

TEST_F(ProcessActionsRealTest, ForceQuitKillsTheProcess)
{
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const QString pid = QString::number(child.processId());

    QMenu root;
    QAction *entry = MenuUtility::addItemWithTitle(&root, QStringLiteral("0.0% : sleep"), "chooseProcess");
    // For a child with PID 4321 the key is "CPUUsage__4321//sleep": the PID stands between the
    // prefix and the first "//", the process name after it.
    const QString key = QStringLiteral("CPUUsage__") + pid + QStringLiteral("//sleep");
    QMenu *submenu = MenuUtility::attachSubmenu(entry, key);
    submenu->setProperty("corvaneTitle", key); // the key title, which Qt gives to the entry
    // The PID row has to be the submenu's first entry, because killProcess reads the PID back from
    // there.
    MenuUtility::addDummyItemWithTitle(submenu, QStringLiteral("PID: ") + pid);
    QAction *forceQuit = MenuUtility::addItemWithTitle(submenu, QStringLiteral("Force Quit"), "killProcess");

    actions->killProcess(forceQuit);
    EXPECT_EQ(platform->questions, 1);
    // kill was waited for, so the child is gone already; reaping it only collects the status
    ASSERT_TRUE(child.waitForFinished(10000));
    // QProcess reports death by a signal as CrashExit, while a sleep that ended by itself would
    // give NormalExit.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
}

TEST_F(ProcessActionsRealTest, OwnProcessCountsAsRunningByNameAndExecutable)
{
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_TRUE(actions->isApplicationRunning(executable));
    EXPECT_FALSE(actions->isApplicationRunning(QStringLiteral("no-such-program-corvane")));

    // The match is by PID, so another process with the same name can't satisfy the check.
    bool foundSelf = false;
    for (const RunningProcess &process : platform->userProcesses({}))
        foundSelf = foundSelf || process.pid == QCoreApplication::applicationPid();
    EXPECT_TRUE(foundSelf);
}

TEST_F(ProcessActionsRealTest, WithoutX11ThereAreNoWindows)
{
    // This has to be an ASSERT: on a real X11 session the calls below would reach for the
    // desktop's windows.
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EXPECT_FALSE(WindowManager::isAvailable());
    EXPECT_TRUE(platform->windows().isEmpty());
    EXPECT_FALSE(platform->activateWindow(1));
    EXPECT_FALSE(platform->closeWindow(1));
}

TEST_F(ProcessActionsRealTest, SignalsNeverGoToProcessGroups)
{
    // To kill(2), 0 means the caller's own process group, -1 every process it may signal and -412
    // the group 412. 1 << 40 doesn't fit a 32-bit pid_t; cut to its low 32 bits it would become 0,
    // the own group again. Signal 0 only probes, so even a call that got through would hurt
    // nothing.
    for (qint64 pid : {qint64(0), qint64(-1), qint64(-412), qint64(1) << 40})
        EXPECT_FALSE(platform->sendSignal(pid, 0)) << pid;
    EXPECT_TRUE(platform->sendSignal(QCoreApplication::applicationPid(), 0));
}

TEST(WindowManagerTest, WmClassHoldsInstanceThenClass)
{
    struct Case {
        QByteArray value;
        const char *instanceName;
        const char *className;
    };
    // The lengths are given because QByteArray would otherwise stop at the first zero byte:
    // "navigator" 9 + 1 + "Firefox" 7 + 1 makes 18. The cases also cover a missing final zero, a
    // missing class and an empty instance.
    const Case cases[] = {
        {QByteArray("navigator\0Firefox\0", 18), "navigator", "Firefox"},
        {QByteArray("xterm\0XTerm", 11), "xterm", "XTerm"},
        {QByteArray("lonely"), "lonely", ""},
        {QByteArray("\0Only", 5), "", "Only"},
        {QByteArray(), "", ""},
    };
    for (const Case &c : cases) {
        // The old text shows that the parser sets both results each time, also to empty when the
        // value has nothing for them.
        QString instanceName = QStringLiteral("stale");
        QString className = QStringLiteral("stale");
        WindowManager::parseWmClass(c.value, instanceName, className);
        EXPECT_EQ(instanceName, QString::fromUtf8(c.instanceName));
        EXPECT_EQ(className, QString::fromUtf8(c.className));
    }
}

TEST(FileManagerTest, ShowItemsGetsAnEscapedFileUrl)
{
    struct Case {
        const char *path;
        const char *url;
    };
    // Left as they are, '#' would start a fragment, '?' a query and '%' an escape, so the URL
    // would name another file. "Ü" becomes its two UTF-8 bytes, C3 9C.
    const Case cases[] = {
        {"/usr/bin/editor", "file:///usr/bin/editor"},
        {"/opt/My App/run", "file:///opt/My%20App/run"},
        {"/tmp/a#b?c%d", "file:///tmp/a%23b%3Fc%25d"},
        {"/opt/Über", "file:///opt/%C3%9Cber"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileManager::itemUrl(QString::fromUtf8(c.path)), QString::fromUtf8(c.url));
}

} // namespace
