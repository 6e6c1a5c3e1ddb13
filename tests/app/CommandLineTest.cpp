#include "CommandLine.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

CommandLineResult parse(QStringList args)
{
    args.prepend(QStringLiteral("corvane"));
    return CommandLine::parse(args);
}

TEST(CommandLine, GoodOptions)
{
    const CommandLineResult r = parse({"--headless", "--samples", "3", "--top-program", "/bin/true",
                                       "--procfs=" + QDir::tempPath(), "--sysfs", QDir::tempPath()});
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

    const CommandLineResult none = parse({});
    ASSERT_TRUE(none.options);
    EXPECT_EQ(none.options->mode, CommandLineOptions::Mode::Tray);
    EXPECT_EQ(none.options->samples, 0);
}

TEST(CommandLine, BadOptionsAreErrors)
{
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
    };
    for (const QStringList &args : cases) {
        const CommandLineResult r = parse(args);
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
    qunsetenv("CORVANE_PROCFS");
    ASSERT_TRUE(fromEnv.options);
    EXPECT_EQ(fromEnv.options->procfs, QDir::tempPath());
    ASSERT_TRUE(fromOption.options);
    EXPECT_EQ(fromOption.options->procfs, QDir::rootPath());
}

TEST(CommandLine, HelpNamesTheProgramAndWhatThePrintModesLeaveAlone)
{
    const QString help = CommandLine::helpText();
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: corvane [options]\n"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("never write them"))) << help.toStdString();

    // The program prints the same, where no application object names it yet.
    QProcess program;
    program.start(corvane::test::binPath(QStringLiteral("corvane")), {QStringLiteral("--help")});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardOutput()), help);
    EXPECT_TRUE(program.readAllStandardError().isEmpty());
}

} // namespace
