/*
 * Checks that command lines survive being written into desktop entry text and read back, and which
 * texts are accepted at all. One test builds an Exec line with quoteExecArgument and then
 * escapeValue, and reads it with parse and then execArguments, so the two layers come off in
 * reverse order. The other two feed fixed text to execArguments and to parse alone, which helps to
 * tell which layer broke when the round trip fails.
 */
#include "DesktopEntry.h"

#include <gtest/gtest.h>

namespace {

// A program path goes through two layers on its way into a file, the Exec quoting and the
// string escapes, and must come back exactly: the login item is found by an exact match.
TEST(DesktopEntry, ExecArgumentsComeBackExactly)
{
    // The empty path survives only as a pair of quotes; written bare it would leave nothing but
    // the blank before --flag, and the list would be one argument short.
    const char *paths[] = {
        "/usr/bin/corvane",
        "/opt/My Apps/corvane",
        "/opt/a\"b/c'd/corvane",
        "/home/u/$HOME/`x`/corvane",
        "/home/u/back\\slash/corvane",
        "/home/u/100%/%U/corvane",
        "/home/u/tab\tnew\nline/corvane",
        " /leading blank",
        "/home/u/ümlaut;&|<>~*?#()/corvane",
        "",
    };
    for (const char *path : paths) {
        const QString original = QString::fromUtf8(path);
        // In the file, four backslashes inside quotes stand for one: parse turns them into two,
        // execArguments into one.
        const QString line = QStringLiteral("[Desktop Entry]\nExec=")
            + DesktopEntry::escapeValue(DesktopEntry::quoteExecArgument(original)) + QStringLiteral(" --flag %U\n");
        const DesktopEntry::Parsed parsed = DesktopEntry::parse(line.toUtf8());
        ASSERT_TRUE(parsed.wellFormed) << line.toStdString();
        const std::optional<QStringList> arguments =
            DesktopEntry::execArguments(parsed.values.value(QStringLiteral("Exec")));
        ASSERT_TRUE(arguments.has_value()) << line.toStdString();
        // The appended %U leaves no argument behind, while the %U within a path comes back as
        // text.
        EXPECT_EQ(*arguments, (QStringList{original, QStringLiteral("--flag")})) << line.toStdString();
        EXPECT_FALSE(line.section(u'\n', 1).contains(u'\t')) << "a tab is escaped in the file";
    }
}

TEST(DesktopEntry, ExecArgumentsOfHandWrittenLines)
{
    // An empty line and an unreadable one differ: the first gives an empty list, the unclosed
    // quote gives nullopt.
    const struct {
        const char *exec;
        std::optional<QStringList> arguments;
    } cases[] = {
        {"foo  --a\t--b", QStringList{"foo", "--a", "--b"}},
        {R"("/opt/Foo Bar/foo" %U)", QStringList{"/opt/Foo Bar/foo"}},
        {R"("a\"b" "c\\d" "e\$f" "g\xh")", QStringList{"a\"b", "c\\d", "e$f", "g\\xh"}},
        {R"(foo "")", QStringList{"foo", ""}},
        {"foo --size=50%%", QStringList{"foo", "--size=50%"}},
        {"", QStringList{}},
        {R"("/opt/unclosed --a)", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopEntry::execArguments(QString::fromUtf8(c.exec)), c.arguments) << c.exec;
}

TEST(DesktopEntry, WhatCountsAsAWellFormedEntry)
{
    const struct {
        const char *name;
        QByteArray text;
        bool wellFormed;
    } cases[] = {
        {"plain", "[Desktop Entry]\nType=Application\nExec=foo\n", true},
        {"comments, blanks, CRLF, locale keys, other groups",
         "# made by hand\n\n[Desktop Entry]\r\nName[de]=Foo\r\nExec = foo\r\n\n[Desktop Action New]\nExec=bar\n", true},
        {"a group before the main one", "[Other]\nA=b\n[Desktop Entry]\nExec=foo\n", false},
        {"no group at all", "Exec=foo\n", false},
        {"a line without =", "[Desktop Entry]\nExec=foo\njunk\n", false},
        {"a key with a blank", "[Desktop Entry]\nMy Key=foo\n", false},
        {"a header not closed", "[Desktop Entry\nExec=foo\n", false},
        {"not UTF-8", "[Desktop Entry]\nName=\xff\xfe\n", false},
        {"empty", "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopEntry::parse(c.text).wellFormed, c.wellFormed) << c.name;

    // A repeated key keeps its first value. After the C++ literal is read, the Comment value is
    // \sa\tb\\c, whose \s becomes the leading blank.
    const DesktopEntry::Parsed parsed = DesktopEntry::parse(
        "[Desktop Entry]\nExec=first\nExec=second\nComment=\\sa\\tb\\\\c\n[Desktop Action New]\nIcon=action\n");
    EXPECT_EQ(parsed.values.value(QStringLiteral("Exec")), QStringLiteral("first"));
    EXPECT_EQ(parsed.values.value(QStringLiteral("Comment")), QStringLiteral(" a\tb\\c"));
    EXPECT_FALSE(parsed.values.contains(QStringLiteral("Icon"))) << "an action's keys are not the entry's";
}

} // namespace
