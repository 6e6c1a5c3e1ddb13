#include "kept_files.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

int openFiles()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

} // namespace

// A tree of plain files (a fixture) may have its files replaced between reads: each read
// opens the file, so the new one is read.
TEST(KeptFiles, PlainFilesAreOpenedAtEachRead)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(corvane::test::writeFile(root.filePath("value"), "1\n"));
    corvane::KeptFiles files(corvane::RootedFs(root.path().toStdString()));
    EXPECT_FALSE(files.keepsFiles());
    std::string text;
    ASSERT_TRUE(files.read("value", text));
    EXPECT_EQ(text, "1\n");
    const int before = openFiles();
    // Replaced, not rewritten: a file kept open would still read "1".
    ASSERT_TRUE(corvane::test::writeFile(root.filePath("value.new"), "2\n"));
    ASSERT_TRUE(QFile::remove(root.filePath("value")));
    ASSERT_TRUE(QFile::rename(root.filePath("value.new"), root.filePath("value")));
    ASSERT_TRUE(files.read("value", text));
    EXPECT_EQ(text, "2\n");
    EXPECT_EQ(openFiles(), before);
    EXPECT_FALSE(files.read("missing", text));
    EXPECT_TRUE(text.empty());
}

// On procfs a file stays open between reads and gives fresh content each time; one not
// read in a round is closed at its end, and one whose process ended fails and is let go.
TEST(KeptFiles, ProcFilesStayOpenForAsLongAsTheyAreRead)
{
    corvane::KeptFiles files(corvane::RootedFs("/proc"));
    ASSERT_TRUE(files.keepsFiles());
    const int before = openFiles();
    std::string first, second;
    ASSERT_TRUE(files.read("self/stat", first));
    EXPECT_EQ(openFiles(), before + 1);
    files.endRound();
    ASSERT_TRUE(files.read("uptime", second));
    ASSERT_TRUE(files.read("uptime", second));
    EXPECT_EQ(openFiles(), before + 2);
    files.endRound(); // self/stat was not read in this round
    EXPECT_EQ(openFiles(), before + 1);

    pid_t pid = -1;
    const char *argv[] = {"sleep", "1000", nullptr};
    ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char **>(argv), environ), 0);
    const std::string stat = std::to_string(pid) + "/stat";
    std::string text;
    ASSERT_TRUE(files.read(stat, text));
    EXPECT_EQ(text.substr(0, std::to_string(pid).size() + 2), std::to_string(pid) + " (");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_FALSE(files.read(stat, text)) << "its process has ended";
    EXPECT_EQ(openFiles(), before + 1) << "uptime only";
}

TEST(KeptFiles, BeyondTheLimitFilesAreOpenedEachTime)
{
    corvane::KeptFiles files(corvane::RootedFs("/proc"), corvane::KeptFiles::Reads::Records, 1);
    const int before = openFiles();
    std::string text;
    ASSERT_TRUE(files.read("uptime", text));
    ASSERT_TRUE(files.read("loadavg", text));
    ASSERT_TRUE(files.read("loadavg", text));
    EXPECT_EQ(openFiles(), before + 1);
}
