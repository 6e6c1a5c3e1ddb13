#include "HostileFiles.h"
#include "TestSupport.h"
#include "kept_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

constexpr std::size_t kLimit = corvane::file_limits::kSystem;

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
    ASSERT_TRUE(files.read("value", text, kLimit));
    EXPECT_EQ(text, "1\n");
    const int before = openFiles();
    // Replaced, not rewritten: a file kept open would still read "1".
    ASSERT_TRUE(corvane::test::writeFile(root.filePath("value.new"), "2\n"));
    ASSERT_TRUE(QFile::remove(root.filePath("value")));
    ASSERT_TRUE(QFile::rename(root.filePath("value.new"), root.filePath("value")));
    ASSERT_TRUE(files.read("value", text, kLimit));
    EXPECT_EQ(text, "2\n");
    EXPECT_EQ(openFiles(), before);
    EXPECT_FALSE(files.read("missing", text, kLimit));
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
    ASSERT_TRUE(files.read("self/stat", first, kLimit));
    EXPECT_EQ(openFiles(), before + 1);
    files.endRound();
    ASSERT_TRUE(files.read("uptime", second, kLimit));
    ASSERT_TRUE(files.read("uptime", second, kLimit));
    EXPECT_EQ(openFiles(), before + 2);
    files.endRound(); // self/stat was not read in this round
    EXPECT_EQ(openFiles(), before + 1);

    pid_t pid = -1;
    const char *argv[] = {"sleep", "1000", nullptr};
    ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char **>(argv), environ), 0);
    const std::string stat = std::to_string(pid) + "/stat";
    std::string text;
    ASSERT_TRUE(files.read(stat, text, kLimit));
    EXPECT_EQ(text.substr(0, std::to_string(pid).size() + 2), std::to_string(pid) + " (");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_FALSE(files.read(stat, text, kLimit)) << "its process has ended";
    EXPECT_EQ(openFiles(), before + 1) << "uptime only";
}

// readKept reads only a file that was kept open, so what it reads comes from the process
// the file was opened for; keepOpen holds a file through a round without reading it.
TEST(KeptFiles, KeptReadsNeverOpenAndKeepOpenHoldsAFileThroughARound)
{
    corvane::KeptFiles files(corvane::RootedFs("/proc"));
    const int before = openFiles();
    std::string text;
    EXPECT_FALSE(files.readKept("uptime", text, kLimit)) << "not opened before";
    EXPECT_FALSE(files.keepOpen("uptime"));
    EXPECT_EQ(openFiles(), before);

    pid_t pid = -1;
    const char *argv[] = {"sleep", "1000", nullptr};
    ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char **>(argv), environ), 0);
    const std::string stat = std::to_string(pid) + "/stat";
    const std::string schedstat = std::to_string(pid) + "/schedstat";
    ASSERT_TRUE(files.read(stat, text, kLimit));
    ASSERT_TRUE(files.read(schedstat, text, kLimit));
    files.endRound();
    EXPECT_TRUE(files.keepOpen(stat));
    EXPECT_TRUE(files.readKept(schedstat, text, kLimit));
    EXPECT_FALSE(text.empty());
    files.endRound();
    EXPECT_EQ(openFiles(), before + 2) << "both held through the round";

    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_FALSE(files.readKept(schedstat, text, kLimit)) << "its process has ended";
    EXPECT_FALSE(files.readKept(schedstat, text, kLimit)) << "and it is not opened again";
    files.endRound();
    EXPECT_EQ(openFiles(), before);
}

TEST(KeptFiles, BeyondTheLimitFilesAreOpenedEachTime)
{
    corvane::KeptFiles files(corvane::RootedFs("/proc"), corvane::KeptFiles::Reads::Records, 1);
    const int before = openFiles();
    std::string text;
    ASSERT_TRUE(files.read("uptime", text, kLimit));
    ASSERT_TRUE(files.read("loadavg", text, kLimit));
    ASSERT_TRUE(files.read("loadavg", text, kLimit));
    EXPECT_EQ(openFiles(), before + 1);
}

// Only regular files are read, and only up to a limit: a FIFO must not block the reader, a
// device must not stream into it without end, and a file longer than the limit is refused
// whole rather than cut (a cut last line could parse as a different number).
TEST(KernelFiles, OnlyRegularFilesWithinTheirLimitAreRead)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    constexpr std::size_t limit = 4096;
    ASSERT_TRUE(corvane::test::writeFile(root.filePath("value"), "42\n"));
    ASSERT_TRUE(corvane::test::writeFile(root.filePath("full"), QByteArray(limit, 'x')));
    ASSERT_TRUE(corvane::test::writeFile(root.filePath("long"), QByteArray(limit + 1, 'x')));
    ASSERT_TRUE(corvane::test::makeHostile(root.filePath("fifo"), corvane::test::Hostile::Fifo));
    ASSERT_TRUE(corvane::test::makeHostile(root.filePath("zero"), corvane::test::Hostile::DevZero));
    ASSERT_TRUE(QDir(root.path()).mkdir("folder"));

    struct Case {
        const char *file;
        bool readable;
        std::size_t size;
    };
    const Case cases[] = {
        {"value", true, 3}, {"full", true, limit}, {"long", false, 0},
        {"fifo", false, 0}, {"zero", false, 0},    {"folder", false, 0},
    };
    const std::string failure = corvane::test::runGuarded([&]() -> std::string {
        corvane::KeptFiles files(corvane::RootedFs(root.path().toStdString()));
        std::string text = "stale";
        std::string found;
        for (const Case &c : cases) {
            const std::string path = root.filePath(c.file).toStdString();
            const bool small = corvane::readSmallFile(path, text, limit);
            if (small != c.readable || text.size() != c.size)
                found += std::string(" readSmallFile(") + c.file + ")";
            const bool kept = files.read(c.file, text, limit);
            if (kept != c.readable || text.size() != c.size)
                found += std::string(" KeptFiles::read(") + c.file + ")";
        }
        // Asking for the start of a long file is asking for a cut.
        if (!files.readStart("long", text, 10) || text != std::string(10, 'x'))
            found += " readStart(long)";
        if (files.readStart("fifo", text, 10) || files.readStart("zero", text, 10))
            found += " readStart(fifo or zero)";
        return found;
    });
    EXPECT_EQ(failure, "");
}

// Listing order is the file system's; readers that pick "the first battery" need a steady
// one. A sysfs class holds links (or, on older kernels, folders) beside plain files that are
// no devices.
TEST(KernelFiles, FolderListingsAreSortedAndCanKeepOnlyFoldersAndLinks)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkdir("BAT1"));
    ASSERT_TRUE(QDir(root.path()).mkdir("AC"));
    ASSERT_TRUE(QFile::link(root.filePath("BAT1"), root.filePath("BAT0")));
    ASSERT_TRUE(corvane::test::writeFile(root.filePath("bonding_masters"), "\n"));
    ASSERT_TRUE(corvane::test::writeFile(root.filePath(".hidden"), "\n"));

    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(corvane::listFolder(root.path().toStdString(), names));
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "AC", "BAT0", "BAT1", "bonding_masters"}));
    ASSERT_TRUE(corvane::listFolder(root.path().toStdString(), names, corvane::FolderEntries::FoldersAndLinks));
    EXPECT_EQ(names, (std::vector<std::string>{"AC", "BAT0", "BAT1"}));

    errno = 0;
    EXPECT_FALSE(corvane::listFolder(root.filePath("missing").toStdString(), names));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(names.empty());
}
