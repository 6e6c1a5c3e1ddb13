#include "SnapshotKeys.h"
#include "TestSupport.h"
#include "TopOutputParser.h"

#include <QFile>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace SnapshotKeys;

QString fixture(const QString &name)
{
    QFile file(corvane::test::fixturePath(QStringLiteral("top/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

QVariantMap parse(const QString &chunk, int listMax = 10)
{
    QVariantMap snapshot;
    TopOutputParser::parseInto(snapshot, chunk, listMax, 4);
    return snapshot;
}

TEST(TopOutputParser, MemoryText)
{
    struct Case {
        const char *chunk;
        QVariantMap expected;
    };
    const Case cases[] = {
        {"PhysMem: 4659M used (1080M wired), 3531M free.\n",
         {{"used", "4659M"}, {"wired", "1080M"}, {"free", "3531M"}}},
        {"PhysMem: 1080M wired, 2000M active, 500M inactive, 3580M used, 4000M free.\n",
         {{"wired", "1080M"}, {"active", "2000M"}, {"inactive", "500M"}, {"used", "3580M"}, {"free", "4000M"}}},
        // A decimal point in the first amount ends the memory text there.
        {"PhysMem: 7.9G used, 100M free.\n", {}},
        // Eleven blanks: the fixed replacements leave two, so the name starts with a blank.
        {"PhysMem: 5M           used.\n", {{" used", "5M"}}},
        // The marker is found in any letter case; a later item replaces an earlier one.
        {"physmem: 1M used, 2M used.\n", {{"used", "2M"}}},
        {"no memory line here\n", {}},
        {"PhysMem: 10M used, no point at all\n", {}},
        // Amounts that are no memory size are left out, the others stay.
        {"PhysMem: -5M used, nanM free, infG active, 99999999999T inactive, 10M wired, 3K+ purgeable.\n",
         {{"wired", "10M"}, {"purgeable", "3K+"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TopOutputParser::parseMemoryStats(QString::fromUtf8(c.chunk)), c.expected) << c.chunk;
}

TEST(TopOutputParser, CpuFigures)
{
    struct Case {
        const char *chunk;
        const char *user, *sys, *idle; // nullptr: absent
        std::optional<float> total;   // 100 - idle; absent without an idle figure
    };
    const Case cases[] = {
        {"CPU usage: 5.26% user, 10.52% sys, 84.21% idle\n", "5.26", "10.52", "84.21", 100.0f - 84.21f},
        {"CPU usage: 5,26% user, 10,52% sys, 84,21% idle\n", "5,26", "10,52", "84,21", 100.0f - 84.21f},
        {"CPU usage: 0.00% user, 0.00% sys, 100.00% idle", "0.00", "0.00", "100.00", 0.0f},
        // No CPU line: no figures at all, rather than an idle figure of 0 (a machine at 100%).
        {"nothing of interest", nullptr, nullptr, nullptr, std::nullopt},
        {"Load Avg: 1\nfred user, 3% sys, 90% idle\n", nullptr, nullptr, nullptr, std::nullopt},
        // A line cut before its idle figure.
        {"CPU usage: 5.26% user, 10.5", "5.26", nullptr, nullptr, std::nullopt},
        // Figures no machine reports are left out one by one.
        {"CPU usage: nan% user, -inf% sys, inf% idle\n", nullptr, nullptr, nullptr, std::nullopt},
        {"CPU usage: 150.00% user, -1.00% sys, 1e999% idle\n", nullptr, nullptr, nullptr, std::nullopt},
        {"CPU usage: 5.26% user, 10.52% sys, 184.21% idle\n", "5.26", "10.52", nullptr, std::nullopt},
        // The figures belong to the CPU line: a later line's "sys, " is not read.
        {"CPU usage: 5.26% user\nx sys, 90% idle\n", "5.26", nullptr, nullptr, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chunk);
        const QVariantMap s = parse(QString::fromUtf8(c.chunk));
        const std::pair<QLatin1StringView, const char *> figures[] = {
            {CPUUserUsage, c.user}, {CPUSysUsage, c.sys}, {CPUIdle, c.idle}};
        for (auto [key, expected] : figures) {
            EXPECT_EQ(s.contains(key), expected != nullptr) << key.data();
            if (expected) {
                EXPECT_EQ(s.value(key), QString::fromUtf8(expected)) << key.data();
            }
        }
        EXPECT_EQ(s.contains(CPUTotalUsage), c.total.has_value());
        if (c.total) {
            EXPECT_EQ(s.value(CPUTotalUsage), QString::asprintf("%f", double(*c.total)));
        }
        EXPECT_TRUE(s.contains(MemoryStats));
        EXPECT_TRUE(s.contains(ProcessList));
    }
}

TEST(TopOutputParser, ProcessLineColumns)
{
    struct Case {
        const char *line;
        QVariantMap expected;
    };
    const Case cases[] = {
        {"412 My Sync Tool 12.3 01:23.45 17 root 1234 567 890 12 3.4",
         {{"PID", "412"}, {"ProcessName", "My Sync Tool"}, {"CPUUsage", "0.123000"}, {"CPUTime", "01:23.45"},
          {"Thread", "17"}, {"User", "root"}, {"MachMessageSent", "1234"}, {"MachMessageRecieve", "567"},
          {"UNIXSystemCall", "890"}, {"MachSystemCall", "12"}, {"EnergyUsage", "3.4"}}},
        // A name word that is a decimal number is taken for the CPU value; the rest shifts, and
        // the shifted words that are no figure of their new column are left out.
        {"977 python 3.9 2.0 00:01.00 4",
         {{"PID", "977"}, {"ProcessName", "python"}, {"CPUUsage", "0.039000"}, {"User", "4"}}},
        // "0.0" is a CPU value of 0; a name word "0" belongs to the name.
        {"5 tool 0 0.0 00:00.01", {{"PID", "5"}, {"ProcessName", "tool 0"}, {"CPUUsage", "0.000000"}, {"CPUTime", "00:00.01"}}},
        {"6 busy 150.0", {{"PID", "6"}, {"ProcessName", "busy"}, {"CPUUsage", "1.500000"}}},
        {"6 busy 7,5%", {{"PID", "6"}, {"ProcessName", "busy"}, {"CPUUsage", "0.070000"}}},
        // N/A columns are left out, but N/A in the command column is a process's name.
        {"7 N/A name 1.0 N/A 2", {{"PID", "7"}, {"ProcessName", "N/A name"}, {"CPUUsage", "0.010000"}, {"Thread", "2"}}},
        // Tabs and blanks before a word are skipped; words end only at a space.
        {"\t 8   a\tb   2.5", {{"PID", "8"}, {"ProcessName", "a\tb"}, {"CPUUsage", "0.025000"}}},
        {"", {}},
        // Column 13 (virtual size) and anything after it is never read.
        {"9 x 1.0 00:00.01 1 u 5 6 7 8 1.1 3 12M 5120M extra",
         {{"PID", "9"}, {"ProcessName", "x"}, {"CPUUsage", "0.010000"}, {"CPUTime", "00:00.01"}, {"Thread", "1"}, {"User", "u"},
          {"MachMessageSent", "5"}, {"MachMessageRecieve", "6"}, {"UNIXSystemCall", "7"}, {"MachSystemCall", "8"},
          {"EnergyUsage", "1.1"}, {"PageIns", "3"}, {"RealMemorySize", "12M"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TopOutputParser::parseProcessLine(QString::fromUtf8(c.line), 4), c.expected) << c.line;
}

// Names as corvane-top prints them come back whole: "%" signs and N/A are part of a name,
// and a run glued by no-break spaces is one word even where it starts like a figure.
TEST(TopOutputParser, NamesReadBackAsPrinted)
{
    const std::pair<const char *, const char *> cases[] = {
        {"5 M % 1.0 00:00.01", "M %"},
        {"5 100% a %b% 50% 1.0 00:00.01", "100% a %b% 50%"},
        {"5 N/A 1.0 00:00.01", "N/A"},
        {"5 N/A N/A 1.0 00:00.01", "N/A N/A"},
        {"5 python\u00A03.9 1.0 00:00.01", "python\u00A03.9"},
        {"5 gcc\u00A04\u00A01.5 1.0 00:00.01", "gcc\u00A04\u00A01.5"},
        {"5 ??\u00A02i\u00A02rdng,unu 1.0 00:00.01", "??\u00A02i\u00A02rdng,unu"},
        {"5 at\u00A012:30 1.0 00:00.01", "at\u00A012:30"},
    };
    for (auto [line, name] : cases) {
        const QVariantMap row = TopOutputParser::parseProcessLine(QString::fromUtf8(line), 4);
        EXPECT_EQ(row, (QVariantMap{{"PID", "5"}, {"ProcessName", QString::fromUtf8(name)}, {"CPUUsage", "0.010000"},
                                    {"CPUTime", "00:00.01"}}))
            << line;
    }
}

// A figure no process can have is left out, and its column still counts, so the columns
// after it keep their keys.
TEST(TopOutputParser, ImplausibleFiguresAreLeftOutInPlace)
{
    const QVariantMap tail{{"CPUTime", "01:23.45"}, {"Thread", "17"}, {"User", "alice"}, {"EnergyUsage", "3.4"}};
    auto row = [&](std::initializer_list<std::pair<const char *, const char *>> head, bool withTail = true) {
        QVariantMap r = withTail ? tail : QVariantMap();
        for (auto [key, value] : head)
            r.insert(QString::fromUtf8(key), QString::fromUtf8(value));
        return r;
    };
    struct Case {
        const char *line;
        QVariantMap expected;
    };
    const Case cases[] = {
        // A CPU share that is no number goes to the name at first; the time after it shows it
        // was the CPU column.
        {"412 My Sync Tool nan 01:23.45 17 alice N/A N/A N/A N/A 3.4", row({{"PID", "412"}, {"ProcessName", "My Sync Tool"}})},
        {"412 My Sync Tool -inf% 01:23.45 17 alice N/A N/A N/A N/A 3.4", row({{"PID", "412"}, {"ProcessName", "My Sync Tool"}})},
        {"412 tool N/A 01:23.45 17 alice N/A N/A N/A N/A 3.4", row({{"PID", "412"}, {"ProcessName", "tool"}})},
        {"412 N/A nan 01:23.45 17 alice N/A N/A N/A N/A 3.4", row({{"PID", "412"}, {"ProcessName", "N/A"}})},
        {"412 nan 01:23.45% 17 alice N/A N/A N/A N/A 3.4", row({{"PID", "412"}, {"ProcessName", "nan"}})},
        // Shares below 0 or above all four cores together, or overflowing, are read and dropped.
        {"412 tool -5.0 01:23.45 17 alice N/A N/A N/A N/A 3.4", row({{"PID", "412"}, {"ProcessName", "tool"}})},
        {"412 tool 400.1 01:23.45 17 alice N/A N/A N/A N/A 3.4", row({{"PID", "412"}, {"ProcessName", "tool"}})},
        {"412 tool 1e999.0 01:23.45 17 alice N/A N/A N/A N/A 3.4", row({{"PID", "412"}, {"ProcessName", "tool"}})},
        {"412 tool 400.0 01:23.45 17 alice N/A N/A N/A N/A 3.4",
         row({{"PID", "412"}, {"ProcessName", "tool"}, {"CPUUsage", "4.000000"}})},
        // A process may be called "nan": with a CPU share after it, the word is its name.
        {"5 nan 1.0 01:23.45 17 alice N/A N/A N/A N/A 3.4", row({{"PID", "5"}, {"ProcessName", "nan"}, {"CPUUsage", "0.010000"}})},
        // Every numeric column: a word that is no figure of it is absent, the rest stays put.
        {"-1 evil 1.0 -1:00.00 -3 alice nan 1e3 0x10 - inf 5 -3M",
         row({{"ProcessName", "evil"}, {"CPUUsage", "0.010000"}, {"User", "alice"}, {"PageIns", "5"}}, false)},
        {"0 x 1.0 99:99.99 1/1 u 1+ 2- 3 4 1e6 6 1.5G",
         row({{"ProcessName", "x"}, {"CPUUsage", "0.010000"}, {"CPUTime", "99:99.99"}, {"Thread", "1/1"}, {"User", "u"},
              {"MachMessageSent", "1+"}, {"MachMessageRecieve", "2-"}, {"UNIXSystemCall", "3"}, {"MachSystemCall", "4"},
              {"PageIns", "6"}, {"RealMemorySize", "1.5G"}},
             false)},
        {"4194305 x 1.0 1:00:00 1 u N/A N/A N/A N/A 2000000.0 N/A 99999999999T",
         row({{"ProcessName", "x"}, {"CPUUsage", "0.010000"}, {"CPUTime", "1:00:00"}, {"Thread", "1"}, {"User", "u"}}, false)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TopOutputParser::parseProcessLine(QString::fromUtf8(c.line), 4), c.expected) << c.line;

    // Energy adds up only the figures that are kept.
    const QVariantMap s = parse(QStringLiteral("PID COMMAND %CPU POWER\n"
                                              "1 a 1.0 t 1 u N/A N/A N/A N/A 2.5\n"
                                              "2 b 2.0 t 1 u N/A N/A N/A N/A inf\n"
                                              "3 c 2.0 t 1 u N/A N/A N/A N/A -4.0\n"));
    EXPECT_EQ(s.value(EnergyUsageDict).toMap(), (QVariantMap{{"a", "2.5"}}));
    EXPECT_FLOAT_EQ(s.value(EnergyConsumption).toFloat(), 2.5f);
}

// Process names are anyone's to choose: a row must not stand in for a header line the sample
// lacks, nor override the one it has.
TEST(TopOutputParser, ProcessNamesDoNotStandInForTheMachineLines)
{
    const QString table = QStringLiteral(
        "PID    COMMAND          %CPU TIME     #TH  USER     #MSGSENT #MSGRECV #SYSBSD  #SYSMACH POWER\n"
        "7      PhysMem: 9M used.  1.0  00:01.00 1   eve      N/A      N/A      N/A      N/A      0.0\n"
        "8      CPU usage: 1% user, 1% sys, 98% idle  1.0  00:01.00 1   eve      N/A      N/A      N/A      N/A      0.0\n");
    const QVariantMap without = parse(QStringLiteral("Processes: 2 total\n\n") + table);
    EXPECT_TRUE(without.value(MemoryStats).toMap().isEmpty());
    EXPECT_FALSE(without.contains(CPUTotalUsage));
    EXPECT_FALSE(without.contains(CPUIdle));
    EXPECT_EQ(without.value(ProcessList).toList().size(), 3);

    const QVariantMap with = parse(QStringLiteral("Processes: 2 total\nCPU usage: 50.00% user, 25.00% sys, 25.00% idle\n"
                                                  "PhysMem: 100M used, 200M free.\n\n")
                                   + table);
    EXPECT_EQ(with.value(CPUIdle), QStringLiteral("25.00"));
    EXPECT_EQ(with.value(MemoryStats).toMap(), (QVariantMap{{"used", "100M"}, {"free", "200M"}}));
}

TEST(TopOutputParser, SampleWithTableAndEnergy)
{
    const QVariantMap s = parse(fixture(QStringLiteral("default.txt")));
    const QVariantList rows = s.value(ProcessList).toList();
    // Four processes and the empty line after the last line end, which is within the list size.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_TRUE(rows[4].toMap().isEmpty());
    EXPECT_EQ(rows[0].toMap().value(ProcessName), QStringLiteral("My Sync Tool"));
    EXPECT_EQ(rows[2].toMap().value(ProcessName), QStringLiteral("python3.9"));
    EXPECT_FALSE(rows[2].toMap().contains(EnergyUsage)) << "shifted columns put power under page-ins";
    EXPECT_FALSE(rows[3].toMap().contains(EnergyUsage));

    const QVariantMap energy = s.value(EnergyUsageDict).toMap();
    EXPECT_EQ(energy, (QVariantMap{{"My Sync Tool", "3.4"}, {"systemd", "0.1"}}));
    EXPECT_EQ(s.value(EnergyConsumption).typeId(), QMetaType::Float);
    EXPECT_FLOAT_EQ(s.value(EnergyConsumption).toFloat(), 3.4f + 0.1f);
    EXPECT_EQ(s.value(MemoryStats).toMap().value("used"), QStringLiteral("3580M"));
    EXPECT_EQ(s.value(topResult).toString(), fixture(QStringLiteral("default.txt")));
}

TEST(TopOutputParser, ListSizeLimitsRowsAndBlankLinesAreRows)
{
    EXPECT_EQ(parse(fixture(QStringLiteral("default.txt")), 2).value(ProcessList).toList().size(), 2);

    const QVariantMap none = parse(fixture(QStringLiteral("default.txt")), 0);
    EXPECT_TRUE(none.value(ProcessList).toList().isEmpty());
    EXPECT_FALSE(none.contains(EnergyUsageDict));
    EXPECT_FALSE(none.contains(EnergyConsumption));

    // Lines after a short table that fall within the list size are rows, blank ones empty.
    const QVariantList rows = parse(QStringLiteral("PID COMMAND %CPU\n1 a 1.0\n\nLoad Avg: 1\n"), 10).value(ProcessList).toList();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows[1].toMap().isEmpty());
    EXPECT_EQ(rows[2].toMap(), (QVariantMap{{"ProcessName", "Avg: 1"}})) << "a word that is no PID is left out";
    EXPECT_TRUE(rows[3].toMap().isEmpty());
}

TEST(TopOutputParser, SameNameTwiceLaterFigureWinsBothCount)
{
    const QVariantMap s = parse(QStringLiteral("PID COMMAND %CPU POWER\n"
                                              "1 dup 1.0 t 1 u N/A N/A N/A N/A 2.5\n"
                                              "2 dup 2.0 t 1 u N/A N/A N/A N/A 4.0"));
    EXPECT_EQ(s.value(ProcessList).toList().size(), 2);
    EXPECT_EQ(s.value(EnergyUsageDict).toMap(), (QVariantMap{{"dup", "4.0"}}));
    EXPECT_FLOAT_EQ(s.value(EnergyConsumption).toFloat(), 6.5f);
}

TEST(TopOutputParser, AbsentChunkStillHasContainers)
{
    QVariantMap s;
    TopOutputParser::parseInto(s, std::nullopt, 10);
    EXPECT_FALSE(s.contains(topResult));
    EXPECT_TRUE(s.contains(MemoryStats));
    EXPECT_TRUE(s.contains(ProcessList));
    EXPECT_FALSE(s.contains(CPUTotalUsage));

    const QVariantMap empty = parse(QString());
    EXPECT_EQ(empty.value(topResult), QString());
    EXPECT_FALSE(empty.contains(CPUTotalUsage));
}

TEST(TopOutputParser, LeadingNumber)
{
    const std::pair<const char *, std::optional<double>> cases[] = {
        {"12.5abc", 12.5}, {"  7", 7.0}, {"-3", -3.0}, {".5", 0.5}, {"1e3x", 1000.0}, {"12e", 12.0},
        {"abc", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt}, {"N/A", std::nullopt},
    };
    for (auto [text, expected] : cases)
        EXPECT_EQ(TopOutputParser::leadingNumber(QString::fromUtf8(text)), expected) << text;

    // Numbers longer than any figure are read whole, not cut off.
    const std::string zeros(70, '0');
    // Built with append: g++ 12 takes "literal + temporary string" for an overrun (-Warray-bounds).
    const std::string nines = std::string(63, '9').append(".5%");
    const std::string minus = std::string("-").append(400, '9');
    const std::pair<std::string, double> longCases[] = {
        {"1" + zeros + "e-70", 1.0},
        {zeros + "5.25x", 5.25},
        {nines, 1e63},
        {"0." + zeros + "1e+71", 1.0},
        {minus, -HUGE_VAL},
    };
    for (const auto &[text, expected] : longCases)
        EXPECT_EQ(TopOutputParser::leadingNumber(QString::fromStdString(text)), expected) << text;
}

} // namespace
