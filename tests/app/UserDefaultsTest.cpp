#include "EngineSettings.h"
#include "TestSupport.h"
#include "TopMonitor.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString write(const QByteArray &text)
    {
        const QString path = m_dir.filePath(QStringLiteral("Corvane.conf"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return path;
    }
    QByteArray read() const
    {
        QFile file(m_dir.filePath(QStringLiteral("Corvane.conf")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir m_dir;
};

TEST_F(Settings, HandEditedFileIsRead)
{
    UserDefaults defaults(write("[General]\nlistMax=15\ncheckMemory=true\nsortByMemory=1\n"
                                "titleTypesToDisplay=1, 3, 5\nitemWidth=72.5\n"));
    EngineSettings::registerDefaults(defaults);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("listMax")), 15);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("refreshSec")), 3) << "registered default";
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("networkMax")), 5);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("checkMemory")));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("sortByMemory")));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("fahrenheit"))) << "absent and unregistered: off";
    EXPECT_EQ(defaults.stringListForKey(QStringLiteral("titleTypesToDisplay")), (QStringList{"1", "3", "5"}));
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(QStringLiteral("itemWidth")), 72.5);
}

TEST_F(Settings, UnusableValuesFallBackToDefaults)
{
    UserDefaults defaults(write("[General]\nlistMax=lots\nrefreshSec=0\nnetworkMax=-1\nfahrenheit=maybe\n"));
    EngineSettings::registerDefaults(defaults);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("listMax")), 10);
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("fahrenheit")));
    EXPECT_EQ(EngineSettings::networkMax(defaults), 5);

    corvane::test::ensureApplication();
    TopMonitor monitor;
    EngineSettings::apply(defaults, monitor);
    EXPECT_EQ(monitor.listMax(), 10);
    EXPECT_EQ(monitor.refreshSec(), 3) << "0 would divide the rates by zero";
    EXPECT_TRUE(monitor.monitorProcessUsage());
    EXPECT_TRUE(monitor.runTop()) << "switching process usage on starts the sampler";
    monitor.stopMonitoringTop();
}

TEST_F(Settings, WritesStayEditable)
{
    const QString path = write("");
    {
        UserDefaults defaults(path);
        defaults.setList(QStringLiteral("titleTypesToDisplay"), {1, 4});
        defaults.setList(QStringLiteral("toggleTitleOptionArray"), {true, false});
        defaults.setBool(QStringLiteral("showIcon"), true);
        defaults.setInteger(QStringLiteral("listMax"), 12);
        defaults.synchronize();
    }
    const QByteArray text = read();
    EXPECT_TRUE(text.contains("titleTypesToDisplay=1, 4")) << text.constData();
    EXPECT_TRUE(text.contains("toggleTitleOptionArray=true, false")) << text.constData();
    EXPECT_TRUE(text.contains("showIcon=true")) << text.constData();
    UserDefaults again(path);
    EXPECT_EQ(again.integerForKey(QStringLiteral("listMax")), 12);
    EXPECT_EQ(again.stringListForKey(QStringLiteral("toggleTitleOptionArray")), (QStringList{"true", "false"}));
}

TEST_F(Settings, UnreadableFileIsLeftAloneUntilSaved)
{
    // A folder where the file should be cannot be read, whatever the user's rights.
    const QString path = m_dir.filePath(QStringLiteral("Corvane.conf"));
    ASSERT_TRUE(QDir().mkdir(path));
    UserDefaults defaults(path);
    EngineSettings::registerDefaults(defaults);
    EXPECT_FALSE(defaults.isReadable());
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("listMax")), 10);
    defaults.setInteger(QStringLiteral("refreshSec"), 2);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("refreshSec")), 2) << "this run sees its own change";
    defaults.synchronize();
    EXPECT_TRUE(QFileInfo(path).isDir()) << "nothing was written over it";
}

} // namespace
