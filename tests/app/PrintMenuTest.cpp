// --print-menu run as the real program on a sample with twenty processes, two of them named
// with an "&": the titles are what the user reads, and the menu is fitted to the screen Qt
// is told to use, or printed whole on the stand-in screen the program makes for itself.

#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using corvane::test::binPath;
using corvane::test::fixturePath;
using corvane::test::writeFile;

namespace {

// Reads one level of the menu only, in menu order. An item without a title still adds an empty
// string, so a position in the list is the item's position in the menu, which the checks on
// entries 0 and 1 rely on.
QStringList titles(const QJsonObject &menu)
{
    QStringList list;
    for (const QJsonValue &item : menu.value(QStringLiteral("items")).toArray())
        list.append(item.toObject().value(QStringLiteral("title")).toString());
    return list;
}

// Takes the first item with that title. No such item, or one without a submenu, gives an empty
// object, for which titles() returns an empty list, so a lost submenu shows up as lost names in
// the comparison.
QJsonObject submenuTitled(const QJsonObject &menu, const QString &title)
{
    for (const QJsonValue &item : menu.value(QStringLiteral("items")).toArray()) {
        if (item.toObject().value(QStringLiteral("title")).toString() == title)
            return item.toObject().value(QStringLiteral("submenu")).toObject();
    }
    return {};
}

// The menu printed with QT_QPA_PLATFORM set to platform (empty: unset).
QJsonObject printedMenu(const QTemporaryDir &home, const QString &platform)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed first, so that "unset" holds even when the suite itself runs with a platform set.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // The folder SetUp() wrote Corvane.conf under, so the program reads listMax=20 from there and
    // not the user's own settings.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("CORVANE_FEED_FILE"), fixturePath(QStringLiteral("top/many-processes.txt")));
    env.insert(QStringLiteral("CORVANE_FEED_HOLD_MS"), QStringLiteral("60000"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(binPath(QStringLiteral("corvane")),
                  {QStringLiteral("--print-menu"), QStringLiteral("--top-program"), binPath(QStringLiteral("corvane-test-feeder")),
                   QStringLiteral("--sysfs"), fixturePath(QStringLiteral("sys-nohwmon"))});
    // EXPECT and not ASSERT: an ASSERT returns without a value, which a function returning an
    // object cannot do. After a failure the document is empty, object() gives an empty object, and
    // the caller's own checks fail too.
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(process.readAllStandardOutput(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}

class PrintMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp() keeps the test body from running, so no test starts the
        // program on a half-made home.
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config/Corvane"))));
        ASSERT_TRUE(writeFile(home.filePath(QStringLiteral("config/Corvane/Corvane.conf")),
                              "[General]\nlistMax=20\nnetworkMax=0\n"));
        // Eighteen names, worker03 to worker20, padded to two digits. With the two names put in
        // front they make twenty, as many as listMax allows, in the order the menu must list them.
        for (int i = 3; i <= 20; ++i)
            processes.append(QStringLiteral("worker%1").arg(i, 2, 10, QLatin1Char('0')));
        // Prepended in reverse: R&D goes in last and so ends up first.
        processes.prepend(QStringLiteral("Tom & Jerry"));
        processes.prepend(QStringLiteral("R&D"));
    }

    // The process names of "x% : name" titles.
    static QStringList processNames(const QStringList &titles)
    {
        QStringList names;
        for (const QString &title : titles) {
            // Titles without the separator, such as "Quit", are no processes and are skipped. The
            // name is everything after the first separator: "38.0% : Tom & Jerry" gives "Tom &
            // Jerry", and a name holding " : " itself would stay whole.
            if (title.contains(QStringLiteral(" : ")))
                names.append(title.section(QStringLiteral(" : "), 1));
        }
        return names;
    }

    QTemporaryDir home;
    QStringList processes;
};

TEST_F(PrintMenu, TitlesAreWhatTheUserReadsAndTheWholeMenuWithoutAScreen)
{
    const QJsonObject menu = printedMenu(home, QString());
    const QStringList top = titles(menu);
    EXPECT_EQ(top.value(0), QStringLiteral("40.0% : R&D"));
    EXPECT_EQ(top.value(1), QStringLiteral("38.0% : Tom & Jerry"));
    EXPECT_EQ(processNames(top), processes);
    EXPECT_FALSE(top.contains(QStringLiteral("More Processes")));
}

TEST_F(PrintMenu, FittedToTheScreenQtIsGiven)
{
    const QString screens = home.filePath(QStringLiteral("screens.json"));
    ASSERT_TRUE(writeFile(screens, R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 800, "height": 400,
                                        "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})"));
    const QJsonObject menu = printedMenu(home, QStringLiteral("offscreen:configfile=") + screens);
    const QStringList top = titles(menu);
    // Fatal, because the checks below look into this submenu; the titles that did come are printed
    // on failure.
    ASSERT_TRUE(top.contains(QStringLiteral("More Processes"))) << top.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(top.contains(QStringLiteral("Quit")));
    // Some names must have left the top level. The next check joins both levels and compares with
    // the full list, so a name that is lost, doubled or out of order fails.
    EXPECT_LT(processNames(top).size(), processes.size());
    EXPECT_EQ(processNames(top) + processNames(titles(submenuTitled(menu, QStringLiteral("More Processes")))),
              processes);
}

} // namespace
