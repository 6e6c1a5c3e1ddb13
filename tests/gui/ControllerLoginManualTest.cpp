// The controller's side of the login item and the manual: the check mark follows the
// autostart folder, failures are told, and the manual opens at the first start only.

#include "GuiTestSupport.h"

#include "Controller.h"
#include "LocalizedString.h"
#include "LoginItems.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using corvane::test::ControllerHarness;

namespace {

// Key of the stored switch in the settings file. The tests look it up both as raw text and through
// UserDefaults, so one constant serves both.
const QString kAutoLaunch = QStringLiteral("autoLaunch");

// Runs the switch by its action name. performAction picks the handler from the name the entry
// carries, so no menu has to be built, and the entry is freed when the call returns.
void switchAutoLaunch(Controller &controller)
{
    std::unique_ptr<QAction> entry(MenuUtility::newItem(QStringLiteral("auto"), QStringLiteral("switchAutoLaunch")));
    controller.performAction(entry.get());
}

// Reads the raw text after "key=" from the settings file, so the tests see what has reached the
// disk and not what the controller holds in memory. For autoLaunch the first 11 characters are cut
// off and "true" or "false" remains. A missing key and a key with no value both give an empty
// string.
QString stored(const ControllerHarness &h, const QString &key)
{
    for (const QByteArray &line : h.settingsText().split('\n')) {
        // The '=' is part of the comparison, so a longer key that merely begins with the same
        // letters does not match.
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    }
    return {};
}

class ControllerLoginManualTest : public ::testing::Test {
protected:
    // Installed translations outlive a single test, and one test here installs German. Setting the
    // C locale both before and after keeps the English alert title and the manual's page
    // independent of the order of the tests.
    void SetUp() override
    {
        corvane::test::ensureGuiApplication();
        LocalizedString::installTranslations(QLocale::c());
    }
    void TearDown() override { LocalizedString::installTranslations(QLocale::c()); }
};

TEST_F(ControllerLoginManualTest, TheSwitchWritesOurEntryAndTheMarkFollowsIt)
{
    ControllerHarness h("[General]\nNotFirstLaunch=true\n");
    Controller &controller = h.controller();
    const QString entry = h.autostartFolder() + QStringLiteral("/corvane.desktop");

    // With no entry in the folder the first switch turns auto launch on. The second call below
    // starts from that state and has to take everything back.
    switchAutoLaunch(controller);
    EXPECT_TRUE(controller.menuSettings().autoLaunch);
    EXPECT_EQ(stored(h, kAutoLaunch), QStringLiteral("true"));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The entry is parsed back instead of being compared as text. What counts is that it starts
    // the running program, not how the file is laid out.
    EXPECT_EQ(LoginItems::entryFromText(QStringLiteral("corvane.desktop"), file.readAll()).program,
              QCoreApplication::applicationFilePath());

    switchAutoLaunch(controller);
    EXPECT_FALSE(controller.menuSettings().autoLaunch);
    EXPECT_EQ(stored(h, kAutoLaunch), QStringLiteral("false"));
    // Switching off deletes the file. An entry left behind would turn the mark on again at the
    // next start, as the test of the start below shows.
    EXPECT_FALSE(QFileInfo::exists(entry));
}

TEST_F(ControllerLoginManualTest, AnEntryThatCannotBeWrittenIsToldAndTheMarkStaysOff)
{
    ControllerHarness h("[General]\nNotFirstLaunch=true\n");
    Controller &controller = h.controller();
    // Where the folder should be there is a file: nothing can be written into it.
    ASSERT_TRUE(QDir().mkpath(h.configHome()));
    ASSERT_TRUE(corvane::test::writeFile(h.autostartFolder(), "not a folder"));
    QStringList alerts;
    // One alert adds two strings, the title and then the message. The size of 2 checked below
    // therefore means exactly one alert, with the title at index 0.
    controller.setAlertSink([&alerts](const QString &title, const QString &message) { alerts << title << message; });

    // The capture has to begin before the switch and end before the checks, so that it holds what
    // the switch wrote to stderr and nothing the checks print.
    testing::internal::CaptureStderr();
    switchAutoLaunch(controller);
    const std::string error = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(controller.menuSettings().autoLaunch);
    // The failed switch leaves an explicit "false" in the file. With no autoLaunch line at all,
    // stored() would return an empty string and this check would fail.
    EXPECT_EQ(stored(h, kAutoLaunch), QStringLiteral("false"));
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[0], QStringLiteral("Auto launch could not be switched on"));
    EXPECT_TRUE(alerts[1].contains(h.autostartFolder())) << alerts[1].toStdString();
    EXPECT_NE(error.find(alerts[1].toStdString()), std::string::npos) << error;
}

TEST_F(ControllerLoginManualTest, AtStartTheMarkShowsWhetherOurEntryIsThere)
{
    const QString self = QCoreApplication::applicationFilePath();
    // The entry in the folder outranks the stored value. In the last case the file has the right
    // name but starts /opt/old/corvane, not this program, so the mark goes off although the file
    // says true.
    const struct {
        const char *name;
        QByteArray ini;
        QString entryFor; // our entry in the folder for this program; empty: none
        bool mark;
    } cases[] = {
        {"stored on, the entry is gone", "autoLaunch=true\n", {}, false},
        {"stored off, the entry is there", "autoLaunch=false\n", self, true},
        {"never switched, the entry is there", "", self, true},
        {"only an older install place's entry", "autoLaunch=true\n", QStringLiteral("/opt/old/corvane"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness h("[General]\nNotFirstLaunch=true\n" + c.ini);
        if (!c.entryFor.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(h.autostartFolder()));
            ASSERT_TRUE(corvane::test::writeFile(h.autostartFolder() + QStringLiteral("/corvane.desktop"),
                                                 LoginItems::entryText(c.entryFor)));
        }
        // The entry has to be in place before this call, because this is where the mark is
        // compared with the folder.
        h.controller().awakeFromNib();
        EXPECT_EQ(h.controller().menuSettings().autoLaunch, c.mark);
        // A new UserDefaults reads the file again, so this passes only when the corrected value
        // was written during the start, without a later save.
        EXPECT_EQ(UserDefaults(h.settingsFile()).boolForKey(kAutoLaunch), c.mark) << "brought in line at once";
    }
}

TEST_F(ControllerLoginManualTest, TheManualOpensAtTheFirstStartOnly)
{
    // The settings text is all that links the two starts. It is taken after the first awakeFromNib
    // and handed to the second harness, which must then find that the first start is over.
    QByteArray afterFirst;
    {
        ControllerHarness first;
        first.controller().awakeFromNib();
        // This has to stop the test on failure, because first() must not be called on an empty
        // list.
        ASSERT_EQ(first.openedUrls().size(), 1);
        const QUrl url = first.openedUrls().first();
        EXPECT_TRUE(url.isLocalFile());
        EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile()) << url.toString().toStdString();
        EXPECT_TRUE(url.toLocalFile().endsWith(QStringLiteral("/share/doc/corvane/manual/index.html")))
            << url.toString().toStdString();
        afterFirst = first.settingsText();
    }
    ControllerHarness second(afterFirst);
    second.controller().awakeFromNib();
    EXPECT_TRUE(second.openedUrls().isEmpty());
}

// A start that cannot be remembered would open the manual at every start.
TEST_F(ControllerLoginManualTest, NoManualWhenTheFirstStartCannotBeRemembered)
{
    const struct {
        const char *name;
        std::function<void(const QString &settingsFile)> prepare;
    } cases[] = {
        {"the settings file does not parse",
         [](const QString &file) { corvane::test::writeFile(file, "[General\nlistMax=15\n"); }},
        // What stands where a save puts its lock file makes every save fail, also as root.
        {"the settings cannot be saved", [](const QString &file) { QDir().mkpath(file + QStringLiteral(".lock")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // No settings text is passed. The callback receives the path of the settings file and
        // arranges the obstacle before the controller starts.
        ControllerHarness h(nullptr, c.prepare);
        const QByteArray before = h.settingsText();
        h.controller().awakeFromNib();
        EXPECT_TRUE(h.openedUrls().isEmpty());
        // The start must leave the file as it found it: the text that does not parse stays as it
        // is, and a failed save adds nothing.
        EXPECT_EQ(h.settingsText(), before);
    }
}

TEST_F(ControllerLoginManualTest, ShowManualOpensThePageOfTheInterfaceLanguage)
{
    // de_AT has no page of its own and gets the German one, since the language decides and not the
    // country. French has no manual here and falls back to the page at the top of the folder.
    const struct {
        const char *locale;
        const char *page;
    } cases[] = {
        {"C", "/manual/index.html"},
        {"de_DE", "/manual/de/index.html"},
        {"de_AT", "/manual/de/index.html"},
        {"fr_FR", "/manual/index.html"},
    };
    ControllerHarness h("[General]\nNotFirstLaunch=true\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        // One controller serves all cases, so the page has to be chosen when the action runs and
        // not once at the start.
        LocalizedString::installTranslations(QLocale(QString::fromLatin1(c.locale)));
        std::unique_ptr<QAction> entry(MenuUtility::newItem(QStringLiteral("manual"), QStringLiteral("showManual")));
        // The list of opened pages keeps growing from case to case, so the check is for one more
        // than before, and last() is the page of this case.
        const qsizetype before = h.openedUrls().size();
        h.controller().performAction(entry.get());
        ASSERT_EQ(h.openedUrls().size(), before + 1);
        EXPECT_TRUE(h.openedUrls().last().toLocalFile().endsWith(QString::fromLatin1(c.page)))
            << h.openedUrls().last().toString().toStdString();
    }
}

} // namespace
