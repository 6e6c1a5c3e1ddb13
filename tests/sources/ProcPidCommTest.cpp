/*
 * Checks how a process gets its name: parseProcPidComm strips one line end from comm text, and
 * readProcessName falls back to the stat line when comm gives nothing. The second test builds a
 * small proc tree in which each pid stands for one combination of present, broken and absent
 * files, then asks both readers about it.
 */
#include "TestSupport.h"
#include "proc_pid_comm.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>
#include <string>

using namespace corvane::linux_sources;

TEST(ProcPidComm, NameWithoutItsLineEnd)
{
    const struct {
        const char *text;
        const char *name;
    } cases[] = {
        {"bash\n", "bash"},
        {"bash", "bash"},                                   // no line end
        {"My Sync Tool\n", "My Sync Tool"},                 // blanks stay
        {"((a b ) ( c d) )\n", "((a b ) ( c d) )"},         // so do parentheses
        {"line\nbreak\n", "line\nbreak"},                   // only the last line end goes
        {"kworker/0:1\n\n", "kworker/0:1\n"},
        {"\n", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseProcPidComm(c.text), c.name) << '"' << c.text << '"';
}

// comm first; where it cannot be read (kernels before 2.6.33), the name in the stat line;
// neither, and the process is gone.
TEST(ProcPidComm, NameFromCommOrElseFromStat)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An ASSERT that fails in here leaves only the lambda, not the test. The file is closed when
    // the lambda returns, so its content is on disk before it is read.
    const auto write = [&](const QString &relative, const QByteArray &content) {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QFileInfo(dir.filePath(relative)).path()));
        QFile file(dir.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    write("10/comm", "with comm\n");
    // Differs from the comm text so that the result shows which file the name came from.
    write("10/stat", "10 (other) S 1\n");
    // The name runs from the first opening parenthesis to the last closing one, giving "x) y (z)";
    // stopping at the first closing one would give "x".
    write("20/stat", "20 (x) y (z)) S 1 20 20\n");
    // Without a closing parenthesis the name has no end, so the fallback gives nothing rather than
    // a guess.
    write("30/stat", "30 (broken S 1\n");
    ASSERT_TRUE(QDir(dir.path()).mkpath("40/comm")); // a folder where the file belongs
    write("40/stat", "40 (from stat) S 1\n");

    const corvane::RootedFs proc(dir.path().toStdString());
    std::string buffer;
    const struct {
        std::int64_t pid;
        std::optional<std::string> comm;
        std::optional<std::string> name;
    } cases[] = {
        {10, "with comm", "with comm"},
        {20, std::nullopt, "x) y (z)"},
        {30, std::nullopt, std::nullopt},
        {40, std::nullopt, "from stat"},
        {50, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pid);
        // Both readers share the buffer, so the comm result is compared before readProcessName
        // gets to reuse it.
        const auto comm = readProcPidComm(proc, c.pid, buffer);
        EXPECT_EQ(comm ? std::optional<std::string>(*comm) : std::nullopt, c.comm);
        const auto name = readProcessName(proc, c.pid, buffer);
        EXPECT_EQ(name ? std::optional<std::string>(*name) : std::nullopt, c.name);
    }
}
