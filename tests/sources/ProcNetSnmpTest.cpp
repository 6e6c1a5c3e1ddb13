/*
 * Checks that the Tcp counters in net/snmp are found by column name, by pairing a line of names
 * with the line of values after it. The table tests parseProcNetSnmp on text alone, then the last
 * test reads the same sample from a temporary root through both overloads of readProcNetSnmp.
 */
#include "proc_net_snmp.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using corvane::linux_sources::parseProcNetSnmp;
using corvane::linux_sources::TcpConnectionCounters;

namespace {

// ActiveOpens is the fifth name, so its value is the fifth number, 393; CurrEstab is ninth and
// gives 4. The -1 under MaxConn must not spoil the line, though it is no unsigned number.
constexpr const char *kCurrent =
    "Ip: Forwarding DefaultTTL InReceives\n"
    "Ip: 1 64 12345\n"
    "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens AttemptFails EstabResets CurrEstab InSegs\n"
    "Tcp: 1 200 120000 -1 393 362 6 6 4 7305\n"
    "Udp: InDatagrams NoPorts\n"
    "Udp: 10 2\n";

} // namespace

TEST(ProcNetSnmp, TcpCountersByName)
{
    struct Case {
        const char *what;
        const char *text;
        // Braces hold active opens, passive opens, then current connections: "7 8 9" under
        // CurrEstab PassiveOpens ActiveOpens becomes {9, 8, 7}.
        std::optional<TcpConnectionCounters> expected;
    };
    const Case cases[] = {
        {"a current kernel", kCurrent, TcpConnectionCounters{393, 362, 4}},
        {"columns in another order, no final newline",
         "Tcp: CurrEstab PassiveOpens ActiveOpens\nTcp: 7 8 9", TcpConnectionCounters{9, 8, 7}},
        {"names without values", "Tcp: ActiveOpens PassiveOpens CurrEstab\n", std::nullopt},
        {"fewer values than names", "Tcp: ActiveOpens PassiveOpens CurrEstab\nTcp: 1 2\n", std::nullopt},
        {"a value that is no number", "Tcp: ActiveOpens PassiveOpens CurrEstab\nTcp: 1 x 3\n", std::nullopt},
        {"no Tcp lines", "Ip: Forwarding\nIp: 1\n", std::nullopt},
        {"a look-alike prefix", "TcpExt: ActiveOpens PassiveOpens CurrEstab\nTcpExt: 1 2 3\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseProcNetSnmp(c.text), c.expected);
    }
}

TEST(ProcNetSnmp, ReadsNetSnmpUnderTheRoot)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    std::string buffer;
    const corvane::RootedFs procfs(root.path().toStdString());
    corvane::KeptFiles files(procfs);
    EXPECT_FALSE(corvane::linux_sources::readProcNetSnmp(procfs, buffer)) << "no file";
    // Asked once before the file exists, so the later read through the same KeptFiles shows that a
    // failed open is not remembered.
    EXPECT_FALSE(corvane::linux_sources::readProcNetSnmp(files, buffer)) << "no file";
    ASSERT_TRUE(QDir(root.path()).mkdir("net"));
    ASSERT_TRUE(corvane::test::writeFile(root.filePath("net/snmp"), kCurrent));
    // The outer parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces.
    EXPECT_EQ(corvane::linux_sources::readProcNetSnmp(procfs, buffer), (TcpConnectionCounters{393, 362, 4}));
    EXPECT_EQ(corvane::linux_sources::readProcNetSnmp(files, buffer), (TcpConnectionCounters{393, 362, 4}));
}
