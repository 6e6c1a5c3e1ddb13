/*
 * Checks how the text of a listing becomes a map of processes, each with its byte counts,
 * connections and changes since an earlier result. Most inputs are built in place from
 * comma-separated lines, in which a connection belongs to the process line before it. The tests
 * cover which lines are accepted, how a connection is told from a process, which numbers count,
 * and how changes are worked out when a result is passed back in as the previous one. Nothing is
 * kept between calls, so each test states all of its input.
 */
#include "NettopParser.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using corvane::test::fixturePath;

namespace {

// Without a previous result, the text is treated as a first run and the changes are 0.
QVariantMap parse(const QByteArray &text, const QVariantMap &previous = {})
{
    return NettopParser::parse(QString::fromUtf8(text), previous);
}

// A file that cannot be opened is recorded as a failure, and the empty text is parsed all the
// same.
QVariantMap parseFixture(const char *name)
{
    QFile file(fixturePath(QStringLiteral("nettop-monitor/") + QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return parse(file.readAll());
}

// An unknown process and one without connections both give an empty list, so emptiness alone does
// not show that the process is there.
QVariantList connectionsOf(const QVariantMap &result, const char *name)
{
    return result.value(QLatin1String(name)).toMap().value(QStringLiteral("subprocess")).toList();
}

TEST(NettopParser, ProcessLinesAndTheirConnections)
{
    const QVariantMap result = parseFixture("first.csv");
    // The map returns its keys sorted, so this is alphabetical order and not the order of the
    // lines.
    EXPECT_EQ(result.keys(), (QStringList{"firefox.412", "tcp4.55", "tcpdump.77", "tcpserver.88"}))
        << "header, short lines, a connection before any process and an unreadable process are dropped";

    const QVariantMap firefox = result.value("firefox.412").toMap();
    EXPECT_EQ(firefox.value("name"), QStringLiteral("firefox.412"));
    EXPECT_EQ(firefox.value("bytes_in"), QVariant(qint64(1000)));
    EXPECT_EQ(firefox.value("bytes_out"), QVariant(qint64(2000)));
    EXPECT_EQ(firefox.value("bytes_in_delta"), QVariant(0)) << "no previous result";
    EXPECT_EQ(firefox.value("bytes_out_delta"), QVariant(0));
    const QVariantList connections = firefox.value("subprocess").toList();
    ASSERT_EQ(connections.size(), 2) << "tcpdump.77 is a process of its own";
    // Compares the whole map, so an additional field in a connection would fail here too. The
    // second column is split at the space into type and address.
    EXPECT_EQ(connections[0].toMap(), (QVariantMap{{"type", "tcp4"},
                                                   {"address", "127.0.0.1:5000<->127.0.0.1:40000"},
                                                   {"interface", "lo"},
                                                   {"state", "Established"},
                                                   {"bytes_in", qint64(600)},
                                                   {"bytes_out", qint64(1500)}}));
    EXPECT_EQ(connections[1].toMap().value("type"), QStringLiteral("tcp6"));
    EXPECT_EQ(connections[1].toMap().value("address"), QStringLiteral("[::1]:443<->[::1]:50000"));

    // Names that begin with tcp keep their own lines and traffic.
    EXPECT_EQ(result.value("tcpdump.77").toMap().value("bytes_out"), QVariant(qint64(20)));
    ASSERT_EQ(connectionsOf(result, "tcpdump.77").size(), 1);
    EXPECT_EQ(connectionsOf(result, "tcpdump.77")[0].toMap().value("address"),
              QStringLiteral("10.0.0.5:41000<->10.0.0.9:443"));
    ASSERT_EQ(connectionsOf(result, "tcpserver.88").size(), 1);
    EXPECT_EQ(connectionsOf(result, "tcpserver.88")[0].toMap().value("state"), QStringLiteral("Listen"));
    EXPECT_TRUE(connectionsOf(result, "tcp4.55").isEmpty())
        << "the connection of the unreadable sshd line is not credited to the process before it";
}

// A connection needs exactly tcp4 or tcp6 in lower case, then a space and an address pair with <->
// in it. A line that misses any of this is read as a process with that text as its name.
TEST(NettopParser, WhatMakesALineAConnection)
{
    struct Case {
        const char *second;
        bool connection;
    };
    const Case cases[] = {
        {"tcp4 127.0.0.1:80<->127.0.0.1:5000", true},
        {"tcp6 [fe80::1%eth0]:22<->[fe80::2%eth0]:50000", true},
        {"tcp4 *:5000<->*:*", true},
        {"tcpserver.12", false},
        {"tcp4.55", false},
        {"tcp4", false},
        {"tcp4 no pair", false},
        {"tcp46 a<->b", false},
        {"udp4 a<->b", false},
        {"TCP4 a<->b", false},
    };
    for (const Case &c : cases) {
        // The owner line comes first because a connection without a process before it is dropped.
        // The time column is just "t" and is accepted as it is.
        const QVariantMap result =
            parse(QByteArray("t,owner.1,,,1,1,0,\nt,") + c.second + ",lo,Established,2,2,0,\n");
        const QVariantList connections = connectionsOf(result, "owner.1");
        if (c.connection) {
            // A single entry shows that the line was not taken as a process as well.
            EXPECT_EQ(result.size(), 1) << c.second;
            EXPECT_EQ(connections.size(), 1) << c.second;
        } else {
            EXPECT_TRUE(connections.isEmpty()) << c.second;
            // "tcp4 no pair", for example, becomes a process of that name with 2 bytes in, and
            // owner.1 gets no connection.
            EXPECT_EQ(result.value(QLatin1String(c.second)).toMap().value("bytes_in"), QVariant(qint64(2))) << c.second;
        }
    }
}

TEST(NettopParser, ByteCountsArePlainNumbersInRange)
{
    struct Case {
        const char *text;
        bool accepted;
    };
    // The limit is below that of the integer type: 9223372036854775807 fits a qint64 and is still
    // refused. Two counts at the limit add up to 2^63 - 2, which a qint64 can hold. Spaces around
    // a number are allowed, a sign is not, not even a plus.
    const Case cases[] = {
        {"0", true},
        {"12", true},
        {" 12 ", true},
        {"4611686018427387903", true}, // 2^62 - 1
        {"4611686018427387904", false},
        {"9223372036854775807", false},
        {"18446744073709551616", false},
        {"-5", false},
        {"+5", false},
        {"7x", false},
        {"1.5", false},
        {"1e3", false},
        {"", false},
        {"abc", false},
    };
    for (const Case &c : cases) {
        // In a process line the count decides whether the process and its connections count.
        const QVariantMap process =
            parse(QByteArray("t,p.1,,,") + c.text + ",5,0,\nt,tcp4 a:1<->b:2,lo,Established,1,1,0,\n");
        // In a connection line, only that connection.
        const QVariantMap connection =
            parse(QByteArray("t,p.1,,,1,1,0,\nt,tcp4 a:1<->b:2,lo,Established,5,") + c.text + ",0,\n");
        // A bad count in a connection line does not cost the process its entry.
        EXPECT_TRUE(connection.contains("p.1")) << c.text;
        if (c.accepted) {
            // The accepted text " 12 " has to come out as 12.
            const qint64 value = QByteArray(c.text).trimmed().toLongLong();
            EXPECT_EQ(process.value("p.1").toMap().value("bytes_in"), QVariant(value)) << c.text;
            EXPECT_EQ(connectionsOf(process, "p.1").size(), 1) << c.text;
            ASSERT_EQ(connectionsOf(connection, "p.1").size(), 1) << c.text;
            EXPECT_EQ(connectionsOf(connection, "p.1")[0].toMap().value("bytes_out"), QVariant(value)) << c.text;
        } else {
            // The connection goes with its refused process, which leaves the result with no
            // entries at all.
            EXPECT_TRUE(process.isEmpty()) << c.text;
            EXPECT_TRUE(connectionsOf(connection, "p.1").isEmpty()) << c.text;
        }
    }
}

// A process's totals are a sum over its open sockets here, as the bundled sampler prints
// them, except where a case says otherwise.
TEST(NettopParser, ChangesSinceThePreviousRunAreNeverNegative)
{
    struct Case {
        const char *what;
        const char *before;
        const char *after;
        double in;
        double out;
    };
    // In each case the expected change is the larger of two figures: the difference of the totals,
    // and the sum over the connections, where a new one counts in full. When a connection closes,
    // the totals fall from 1100 to 150, but the one still open grew from 100 to 150, giving 50.
    // With running totals, 1500 - 1000 = 500 outweighs the 50 of the new connection. Type and
    // address together identify a connection, so tcp6 on the same pair as tcp4 is a new one.
    const Case cases[] = {
        {"counters grow",
         "t,p.1,,,100,10,0,\nt,tcp4 a:1<->b:1,lo,Established,100,10,0,\n",
         "t,p.1,,,150,30,0,\nt,tcp4 a:1<->b:1,lo,Established,150,30,0,\n", 50, 20},
        {"a connection closes, the totals drop",
         "t,p.1,,,1100,1010,0,\nt,tcp4 a:1<->b:1,lo,Established,100,10,0,\nt,tcp4 a:2<->b:2,lo,Established,1000,1000,0,\n",
         "t,p.1,,,150,30,0,\nt,tcp4 a:1<->b:1,lo,Established,150,30,0,\n", 50, 20},
        {"a new connection counts in full",
         "t,p.1,,,100,10,0,\nt,tcp4 a:1<->b:1,lo,Established,100,10,0,\n",
         "t,p.1,,,400,10,0,\nt,tcp4 a:1<->b:1,lo,Established,100,10,0,\nt,tcp6 a:1<->b:1,lo,Established,300,0,0,\n", 300, 0},
        {"connections listed in another order",
         "t,p.1,,,30,3,0,\nt,tcp4 a:1<->b:1,lo,Established,10,1,0,\nt,tcp4 a:2<->b:2,lo,Established,20,2,0,\n",
         "t,p.1,,,42,7,0,\nt,tcp4 a:3<->b:3,lo,Established,1,1,0,\nt,tcp4 a:2<->b:2,lo,Established,25,4,0,\n"
         "t,tcp4 a:1<->b:1,lo,Established,16,2,0,\n", 1 + 5 + 6, 1 + 2 + 1},
        {"a lower count on the same address pair is a new connection",
         "t,p.1,,,500,500,0,\nt,tcp4 a:1<->b:1,lo,Established,500,500,0,\n",
         "t,p.1,,,20,30,0,\nt,tcp4 a:1<->b:1,lo,Established,20,30,0,\n", 20, 30},
        {"all connections closed",
         "t,p.1,,,100,10,0,\nt,tcp4 a:1<->b:1,lo,Established,100,10,0,\n",
         "t,p.1,,,0,0,0,\n", 0, 0},
        {"running totals that also count ended connections",
         "t,p.1,,,1000,100,0,\nt,tcp4 a:1<->b:1,lo,Established,100,10,0,\n",
         "t,p.1,,,1500,300,0,\nt,tcp4 a:2<->b:2,lo,Established,50,5,0,\n", 500, 200},
        {"an unreadable connection line is left out, the totals still move",
         "t,p.1,,,10,10,0,\nt,tcp4 a:1<->b:1,lo,Established,10,10,0,\n",
         "t,p.1,,,90,10,0,\nt,tcp4 a:1<->b:1,lo,Established,-1,10,0,\n", 80, 0},
    };
    for (const Case &c : cases) {
        // The earlier state comes from the parser itself, so it has the same form as a result
        // published by a real run.
        const QVariantMap before = parse(c.before);
        const QVariantMap entry = parse(c.after, before).value("p.1").toMap();
        // The expected values are doubles, the type in which changes are compared here, while the
        // byte counts themselves are integers.
        EXPECT_EQ(entry.value("bytes_in_delta"), QVariant(c.in)) << c.what;
        EXPECT_EQ(entry.value("bytes_out_delta"), QVariant(c.out)) << c.what;
    }
}

} // namespace
