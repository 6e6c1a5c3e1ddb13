/*
 * Checks how command lines turn into options or an error, and how scripting codes map to title
 * types. Most tests go through the local parse helper and run tables of cases: a good line must
 * give options with the expected fields, a bad one must give no options and a message. The last
 * test also starts the built program and compares its help output with the text the library
 * returns.
 */
#include "CommandLine.h"
#include "ScriptingProperties.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Puts a program name in front, where a real argument list has it, so that the cases need to list
// only the options.
CommandLineResult parse(QStringList args)
{
    args.prepend(QStringLiteral("corvane"));
    return CommandLine::parse(args);
}

TEST(CommandLine, GoodOptions)
{
    // Values are given both as a separate argument and after "=". The temporary folder stands for
    // any existing directory, since a path that does not exist is refused in the next test.
    const CommandLineResult r = parse({"--headless", "--samples", "3", "--top-program", "/bin/true",
                                       "--procfs=" + QDir::tempPath(), "--sysfs", QDir::tempPath()});
    // ASSERT rather than EXPECT: the lines below dereference the optional, which must not happen
    // when it is empty.
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_EQ(r.options->mode, CommandLineOptions::Mode::Headless);
    EXPECT_EQ(r.options->samples, 3);
    EXPECT_EQ(r.options->topProgram, QStringLiteral("/bin/true"));
    EXPECT_EQ(r.options->procfs, QDir::tempPath());

    const CommandLineResult menu = parse({"--print-menu", "--samples", "2"});
    ASSERT_TRUE(menu.options);
    EXPECT_EQ(menu.options->mode, CommandLineOptions::Mode::PrintMenu);
    const CommandLineResult title = parse({"--print-title"});
    ASSERT_TRUE(title.options);
    EXPECT_EQ(title.options->mode, CommandLineOptions::Mode::PrintTitle);

    const CommandLineResult textfile = parse({"--headless", "--textfile", QDir::tempPath()});
    ASSERT_TRUE(textfile.options) << textfile.error.toStdString();
    EXPECT_EQ(textfile.options->textfileDir, QDir::tempPath());
    EXPECT_TRUE(parse({"--textfile", QDir::tempPath()}).options); // beside the tray

    // An empty command line is valid: it selects the tray, and samples stays 0 when the option is
    // not given.
    const CommandLineResult none = parse({});
    ASSERT_TRUE(none.options);
    EXPECT_EQ(none.options->mode, CommandLineOptions::Mode::Tray);
    EXPECT_EQ(none.options->samples, 0);
}

TEST(CommandLine, BadOptionsAreErrors)
{
    // The table covers unknown options, missing or empty values, sample counts that are not
    // positive numbers, stray arguments, two modes at once and bar formats, whose names are
    // case-sensitive. --textfile needs an existing directory and is refused beside --print-menu
    // and --bar, though the test above accepts it with --headless and on its own.
    const QStringList cases[] = {
        {"--no-such-option"},
        {"--samples"},
        {"--samples", "0"},
        {"--samples", "three"},
        {"--samples", "-2"},
        {"--top-program="},
        {"--procfs", "/no/such/dir"},
        {"stray"},
        {"--headless", "--print-menu"},
        {"--print-title", "--print-menu"},
        {"--bar"},
        {"--bar", "i3bar"},
        {"--bar="},
        {"--bar", "WAYBAR"},
        {"--bar", "plain", "--headless"},
        {"--bar", "waybar", "--print-title"},
        {"--headless", "--textfile"},
        {"--headless", "--textfile", "/no/such/dir"},
        {"--headless", "--textfile", "/etc/hostname"},
        {"--print-menu", "--textfile", "/tmp"},
        {"--bar", "plain", "--textfile", "/tmp"},
    };
    for (const QStringList &args : cases) {
        const CommandLineResult r = parse(args);
        // EXPECT lets the loop go on after a failure, so one run shows every case that is wrongly
        // accepted or lacks a message.
        EXPECT_FALSE(r.options) << args.join(u' ').toStdString();
        EXPECT_FALSE(r.error.isEmpty()) << args.join(u' ').toStdString();
    }
}

TEST(CommandLine, BarFormats)
{
    const struct {
        QStringList args;
        const char *format;
        int samples;
    } cases[] = {
        {{"--bar", "waybar"}, "waybar", 0},
        {{"--bar=plain", "--samples", "2"}, "plain", 2},
        {{"--samples", "1", "--bar", "plain", "--top-program", "/bin/true"}, "plain", 1},
    };
    // The option order does not matter, and a row without --samples expects 0, the same default as
    // in the other modes.
    for (const auto &c : cases) {
        const CommandLineResult r = parse(c.args);
        ASSERT_TRUE(r.options) << c.args.join(u' ').toStdString() << ": " << r.error.toStdString();
        EXPECT_EQ(r.options->mode, CommandLineOptions::Mode::Bar);
        EXPECT_EQ(r.options->barFormat, QString::fromLatin1(c.format));
        EXPECT_EQ(r.options->samples, c.samples);
    }
    // The message names the bad value, so a typo in a bar's configuration is found.
    const CommandLineResult bad = parse({"--bar", "i3bar"});
    ASSERT_FALSE(bad.options);
    EXPECT_TRUE(bad.error.contains(QStringLiteral("i3bar"))) << bad.error.toStdString();
}

TEST(CommandLine, EnvironmentGivesRootsNoOptionNames)
{
    qputenv("CORVANE_PROCFS", QDir::tempPath().toLocal8Bit());
    const CommandLineResult fromEnv = parse({"--headless"});
    const CommandLineResult fromOption = parse({"--headless", "--procfs", QDir::rootPath()});
    // Unset before the first assertion: a failing ASSERT leaves the test at once and would
    // otherwise pass the variable on to later tests in this process.
    qunsetenv("CORVANE_PROCFS");
    ASSERT_TRUE(fromEnv.options);
    EXPECT_EQ(fromEnv.options->procfs, QDir::tempPath());
    ASSERT_TRUE(fromOption.options);
    // The variable names the temporary folder and the option the root folder, so this result shows
    // that the option wins over the environment.
    EXPECT_EQ(fromOption.options->procfs, QDir::rootPath());
}

// The client's requests are checked before anything is asked of the running application:
// names in any case come out as the interface spells them; a title type also by its code.
TEST(CommandLine, ScriptingRequests)
{
    using Mode = CommandLineOptions::Mode;
    // Each row also states the fields its request does not use: property requests expect an empty
    // key, graph requests an empty name and the value 0. For kT10 the characters k, T, 1 and 0 are
    // the bytes 6b, 54, 31 and 30, which gives 0x6b543130. A plain 8 stays 8 and is not turned
    // into a code.
    const struct {
        QStringList args;
        Mode mode;
        const char *name;
        qint32 value;
        const char *key;
    } cases[] = {
        {{"--get", "InformationDictionary"}, Mode::Get, "InformationDictionary", 0, ""},
        {{"--get=cputotalusage"}, Mode::Get, "CPUTotalUsage", 0, ""},
        {{"--set", "listMax=15"}, Mode::Set, "ListMax", 15, ""},
        {{"--set", "RefreshSec=-3"}, Mode::Set, "RefreshSec", -3, ""},
        {{"--set", "TitleTypeToDisplay=kT10"}, Mode::Set, "TitleTypeToDisplay", 0x6b543130, ""},
        {{"--set", "TitleTypeToDisplay=8"}, Mode::Set, "TitleTypeToDisplay", 8, ""},
        {{"--show-graph", "CPUUsage__CPU1"}, Mode::ShowGraph, "", 0, "CPUUsage__CPU1"},
        {{"--close-graph", "Temperature__CPU Die"}, Mode::CloseGraph, "", 0, "Temperature__CPU Die"},
    };
    for (const auto &c : cases) {
        const CommandLineResult r = parse(c.args);
        ASSERT_TRUE(r.options) << c.args.join(u' ').toStdString() << ": " << r.error.toStdString();
        EXPECT_EQ(r.options->mode, c.mode);
        EXPECT_TRUE(r.options->isClient());
        EXPECT_EQ(r.options->propertyName, QString::fromLatin1(c.name));
        EXPECT_EQ(r.options->propertyValue, c.value);
        EXPECT_EQ(r.options->graphKey, QString::fromUtf8(c.key));
    }

    // Each row gives a fragment the message must contain, which ties the refusal to its reason.
    // 4294967296 is 2^32, too large for the 32-bit value; cutting it down would quietly give 0.
    // kT100 fails because it has five characters, not four.
    const struct {
        QStringList args;
        const char *says;
    } bad[] = {
        {{"--get", "Volume"}, "Volume"},
        {{"--get", ""}, "no property"},
        {{"--set", "ListMax"}, "NAME=VALUE"},
        {{"--set", "ListMax=ten"}, "whole number"},
        {{"--set", "ListMax=1.5"}, "whole number"},
        {{"--set", "ListMax="}, "whole number"},
        {{"--set", "ListMax=4294967296"}, "whole number"},
        // Only the title type has codes.
        {{"--set", "RefreshSec=kT10"}, "whole number"},
        {{"--set", "TitleTypeToDisplay=kT100"}, "whole number"},
        {{"--set", "Processes=3"}, "can be set"},
        {{"--set", "Nothing=3"}, "can be set"},
        {{"--show-graph", ""}, "key"},
        {{"--get", "ListMax", "--headless"}, "exclude"},
        {{"--get", "ListMax", "--set", "ListMax=1"}, "exclude"},
    };
    for (const auto &c : bad) {
        const CommandLineResult r = parse(c.args);
        ASSERT_FALSE(r.options) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.error.contains(QString::fromLatin1(c.says))) << r.error.toStdString();
    }
}

// The codes a script may give for a title type, each read big-endian.
TEST(ScriptingProperties, TitleTypeCodes)
{
    // kTy1, for example, is the bytes 6b, 54, 79 and 31, so its value is 0x6b547931.
    const struct {
        const char *code;
        int type;
    } codes[] = {
        {"kTy1", 1}, {"kTy2", 2}, {"kTy3", 3}, {"kTy4", 4}, {"kTy5", 5}, {"kTy6", 6},
        {"kTy7", 7}, {"kTy8", 8}, {"kTy9", 9}, {"kT10", 10}, {"kT11", 11},
    };
    for (const auto &c : codes) {
        SCOPED_TRACE(c.code);
        const std::optional<qint32> value = ScriptingProperties::fourCharacterCode(QString::fromLatin1(c.code));
        ASSERT_TRUE(value);
        // Read as unsigned bytes, so that the shifts below cannot be disturbed by a sign where
        // plain char is signed.
        const auto *b = reinterpret_cast<const unsigned char *>(c.code);
        EXPECT_EQ(static_cast<quint32>(*value), quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3]);
        EXPECT_EQ(ScriptingProperties::titleTypeForCode(*value), c.type);
        // The plain number of a type is accepted as well as its code: both 0x6b547931 and 1 give
        // type 1.
        EXPECT_EQ(ScriptingProperties::titleTypeForCode(c.type), c.type);
    }
    // These all convert to a number, having four characters, but name no title type: neighbours
    // just outside the range, a space for a digit, other letter case, and kTy1 with its bytes
    // reversed.
    for (const char *other : {"kTy0", "kT12", "kT1 ", "KTY1", "1ytk"}) {
        SCOPED_TRACE(other);
        const std::optional<qint32> value = ScriptingProperties::fourCharacterCode(QString::fromLatin1(other));
        ASSERT_TRUE(value);
        EXPECT_FALSE(ScriptingProperties::titleTypeForCode(*value));
    }
    // The last value has the same low 32 bits as kTy1. It is refused only if the lookup compares
    // all 64 bits instead of narrowing first.
    for (const qint64 other : {0LL, 12LL, -1LL, 0x6b547931LL + (1LL << 32)})
        EXPECT_FALSE(ScriptingProperties::titleTypeForCode(other)) << other;
}

TEST(CommandLine, HelpNamesTheProgramAndWhatThePrintModesLeaveAlone)
{
    const QString help = CommandLine::helpText();
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: corvane [options]\n"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("never write them"))) << help.toStdString();
    for (const char *option : {"--get <NAME>", "--set <NAME=VALUE>", "--show-graph <KEY>", "--close-graph <KEY>"})
        EXPECT_TRUE(help.contains(QString::fromLatin1(option))) << option;

    // The program prints the same, where no application object names it yet.
    QProcess program;
    // QProcess's blocking calls work without a running event loop. The output must equal the
    // library's text exactly, so even one extra line printed by the program would fail the test.
    program.start(corvane::test::binPath(QStringLiteral("corvane")), {QStringLiteral("--help")});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardOutput()), help);
    EXPECT_TRUE(program.readAllStandardError().isEmpty());
}

} // namespace
