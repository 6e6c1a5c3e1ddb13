/*
 * Checks how a process's stat line is split into fields, first on lines put together by statLine
 * and then on stored fixtures. The tables pair a head, which holds the PID, comm and state, with
 * fixed numbers, so one varied part at a time decides between a parsed line and a rejected one.
 * parseProcPidStat and the smaller parseProcPidStatComm are held against each other. A parsed comm
 * points into the text it came from, so the tests keep that text in a named variable for as long
 * as they read comm.
 */
#include "RootedFs.h"
#include "TestSupport.h"
#include "proc_pid_stat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using namespace corvane::linux_sources;

namespace {

std::string fixtureText(const char *relative)
{
    std::string text;
    // A failed read is reported but does not stop the caller, which then goes on with whatever
    // text holds.
    EXPECT_TRUE(corvane::readSmallFile(corvane::test::fixturePath(relative).toStdString(), text,
                                       corvane::file_limits::kProcess));
    return text;
}

// A stat line of the kernel's shape: pid (comm) state, then fields 4 to 52, where
// majflt=7, utime=200, stime=160, num_threads=3, starttime=5000, vsize=4096 and
// rss=tail's first figure.
std::string statLine(std::string_view head, std::string_view rss = "25", std::string_view after = " 1 2 3\n")
{
    std::string line(head);
    // Starts at field 4 and ends with vsize, field 23. The blank at the end matters: rss is
    // appended directly as field 24.
    line += " 1 42 42 0 -1 4194560 1000 0 7 0 200 160 0 0 20 0 3 0 5000 4096 ";
    line += rss;
    line += after;
    return line;
}

} // namespace

TEST(ProcPidStat, FieldsAndCommOfWellFormedLines)
{
    const struct {
        const char *what;
        std::string text;
        std::string comm;
        char state;
        std::uint64_t rssPages;
    } cases[] = {
        {"ordinary", statLine("42 (bash) S"), "bash", 'S', 25},
        {"blanks and parentheses in comm", statLine("42 ((a b ) ( c d) )) R"), "(a b ) ( c d) )", 'R', 25},
        {"comm that looks like the fields", statLine("42 (x) S 1 2) Z"), "x) S 1 2", 'Z', 25},
        {"line break in comm", statLine("42 (line\nbreak) S"), "line\nbreak", 'S', 25},
        {"empty comm", statLine("42 () Z"), "", 'Z', 25},
        {"no newline at the end", statLine("42 (bash) S", "25", ""), "bash", 'S', 25},
        {"a zombie's negative rss reads as 0", statLine("42 (bash) Z", "-1"), "bash", 'Z', 0},
        {"largest counter", statLine("42 (bash) S", "18446744073709551615"), "bash", 'S', UINT64_MAX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // comm ends at the last closing parenthesis of the line, not the first: "42 (x) S 1 2) Z"
        // gives comm "x) S 1 2" and state Z.
        const auto st = parseProcPidStat(c.text);
        // Ends the whole test at the first line that fails to parse, since the checks below read
        // through st.
        ASSERT_TRUE(st);
        EXPECT_EQ(st->pid, 42);
        EXPECT_EQ(st->comm, c.comm);
        EXPECT_EQ(st->state, c.state);
        EXPECT_EQ(st->majflt, 7u);
        EXPECT_EQ(st->utime, 200u);
        EXPECT_EQ(st->stime, 160u);
        EXPECT_EQ(st->numThreads, 3u);
        EXPECT_EQ(st->starttime, 5000u);
        EXPECT_EQ(st->vsize, 4096u);
        EXPECT_EQ(st->rssPages, c.rssPages);
        // comm is a view into the line, not a copy.
        EXPECT_TRUE(st->comm.empty() || (st->comm.data() > c.text.data()
                                         && st->comm.data() + st->comm.size() < c.text.data() + c.text.size()));
        EXPECT_EQ(parseProcPidStatComm(c.text), st->comm);
    }
}

TEST(ProcPidStat, MalformedLinesAreRejectedWhole)
{
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no closing parenthesis", "200 (broken S 1 200 200 0 -1 4194560 10 0 0 0 5 5 0 0 20 0 1 0 100 1000 10\n"},
        {"no parentheses", "200 broken S 1 200 200 0 -1 4194560 10 0 0 0 5 5 0 0 20 0 1 0 100 1000 10\n"},
        {"parentheses the wrong way round", "200 )x( S 1 200 200 0 -1 4194560 10 0 0 0 5 5 0 0 20 0 1 0 100 1000 10\n"},
        {"cut short", "201 (short) S 1 201 201 0 -1\n"},
        {"cut after the state", "201 (short) S"},
        {"no PID", statLine("(bash) S")},
        {"PID beyond 32 bits", statLine("4294967296 (bash) S")},
        {"PID with a sign", statLine("-42 (bash) S")},
        {"text where a counter belongs", statLine("42 (bash) S", "many")},
        {"counter beyond 64 bits", statLine("42 (bash) S", "18446744073709551616")},
        {"two blanks leave a field empty", statLine("42 (bash)  S")},
        {"rss glued to text", statLine("42 (bash) S", "25x")},
        {"no blank after comm", statLine("42 (bash)S")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // One bad field costs the whole line, even when the fields before it were readable:
        // 4294967296 is one beyond a 32-bit PID, and 18446744073709551616 one beyond a 64-bit
        // counter.
        EXPECT_FALSE(parseProcPidStat(c.text));
    }
    // The comm parser still needs the closing parenthesis.
    EXPECT_FALSE(parseProcPidStatComm("200 (broken S 1"));
    EXPECT_EQ(parseProcPidStatComm("201 (short) S 1"), "short"); // comm alone needs no more
}

TEST(ProcPidStat, FixtureProcesses)
{
    const std::string text = fixtureText("proc-top/root/42/stat"); // comm points into it
    const auto hostile = parseProcPidStat(text);
    ASSERT_TRUE(hostile);
    EXPECT_EQ(hostile->comm, "((a b ) ( c d) )");
    EXPECT_EQ(hostile->utime + hostile->stime, 360000u); // one hour at 100 ticks a second
    EXPECT_EQ(hostile->numThreads, 17u);
    EXPECT_EQ(hostile->vsize, 1516240896u);

    const std::string lineBreak = fixtureText("proc-top/root/100/stat");
    EXPECT_EQ(parseProcPidStat(lineBreak)->comm, "line\nbreak");
    // A temporary is enough here, because only the presence of a result is checked and no comm is
    // read.
    EXPECT_FALSE(parseProcPidStat(fixtureText("proc-top/root/200/stat")));
    EXPECT_FALSE(parseProcPidStat(fixtureText("proc-top/root/201/stat")));
}
