/*
 * Checks a ClearWindow first through Qt's own getters and then, where Xvfb and xprop are
 * installed, through the properties an X server stores for it. The X11 half needs two processes:
 * StandsOnEveryDesktopUnderX11 starts this same test binary again under xvfb-run with
 * CORVANE_CLEAR_WINDOW_X11 set, and in that child PropertiesOnTheServer shows the window and reads
 * it back. The variable decides which of the two tests runs and which skips, so the child can't
 * start a child of its own.
 */
#include "GuiApplication.h"
#include "ClearWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(ClearWindowTest, IsABorderlessToolWindowAboveOthersWithAClearBackground)
{
    corvane::test::ensureGuiApplication();
    ClearWindow window;
    EXPECT_TRUE(window.isWindow());
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    // A tool window has no taskbar entry.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_NE(window.focusPolicy(), Qt::NoFocus);
}

TEST(ClearWindowTest, KeepsTheOpacityItSetWithinZeroToOne)
{
    corvane::test::ensureGuiApplication();
    ClearWindow window;
    // 0.595f widened to double is about 0.59500003, so both columns carry the f to compare equal.
    // It lies between 151/255 and 152/255, and rounding to such a step would show.
    const struct {
        double set;
        double kept;
    } cases[] = {{0.595f, 0.595f}, {0.0, 0.0}, {1.0, 1.0}, {-0.3, 0.0}, {1.7, 1.0}};
    for (const auto &c : cases) {
        // One window takes the cases in turn. After 1.0, an ignored -0.3 would leave 1.0 and an
        // ignored 1.7 would then leave 0.0, so clamping is told apart from refusing.
        window.setAlphaValue(c.set);
        // Exactly, not in QWidget's steps of 1/255: a fade goes on from this value.
        EXPECT_EQ(window.alphaValue(), c.kept) << c.set;
        EXPECT_NEAR(window.windowOpacity(), c.kept, 1.0 / 255);
    }
}

// What an X server holds for a shown window: run only in the child that the next test starts
// under Xvfb with the xcb platform.
TEST(ClearWindowX11, PropertiesOnTheServer)
{
    if (!qEnvironmentVariableIsSet("CORVANE_CLEAR_WINDOW_X11"))
        GTEST_SKIP() << "run under Xvfb by ClearWindowTest.StandsOnEveryDesktopUnderX11";
    corvane::test::ensureGuiApplication();
    // On another platform winId() would be no X window id, and xprop could not look it up.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ClearWindow window;
    window.resize(200, 70);
    window.setAlphaValue(0.5);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // xprop is a client of its own and sees only what has reached the server, so late property
    // changes get a moment after the expose.
    QTest::qWait(100);

    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                          QStringLiteral("_NET_WM_DESKTOP"), QStringLiteral("_NET_WM_WINDOW_OPACITY"),
                                          QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("_NET_WM_STATE")});
    ASSERT_TRUE(xprop.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    SCOPED_TRACE(out.toStdString());
    // 4294967295 is 0xffffffff, the desktop number that window managers read as all desktops.
    EXPECT_TRUE(out.contains(QStringLiteral("_NET_WM_DESKTOP(CARDINAL) = 4294967295")));
    // Half of 0xffffffff, in the steps of 1/255 Qt passes on.
    const QString opacityKey = QStringLiteral("_NET_WM_WINDOW_OPACITY(CARDINAL) = ");
    const qsizetype at = out.indexOf(opacityKey);
    ASSERT_GE(at, 0);
    const double opacity = out.mid(at + opacityKey.size()).section(QLatin1Char('\n'), 0, 0).toDouble() / 0xffffffffu;
    EXPECT_NEAR(opacity, 0.5, 1.0 / 255);
    EXPECT_TRUE(out.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY")));
    // Qt's own states and ours side by side.
    EXPECT_TRUE(out.contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
    EXPECT_TRUE(out.contains(QStringLiteral("_NET_WM_STATE_STICKY")));
    EXPECT_TRUE(out.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
}

TEST(ClearWindowTest, StandsOnEveryDesktopUnderX11)
{
    if (qEnvironmentVariableIsSet("CORVANE_CLEAR_WINDOW_X11"))
        GTEST_SKIP() << "the child itself";
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "needs xvfb-run and xprop";
    // applicationFilePath() below needs an application object.
    corvane::test::ensureGuiApplication();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("CORVANE_CLEAR_WINDOW_X11"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1024x768x24"),
                          QCoreApplication::applicationFilePath(),
                          QStringLiteral("--gtest_filter=ClearWindowX11.PropertiesOnTheServer")});
    // Longer than the child's own wait of 30 seconds for xprop, so that the child can fail first
    // and report why.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // The exit code is 0 as well when the child skips its test or the filter matches none; only
    // this line shows that one test ran and passed.
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

} // namespace
