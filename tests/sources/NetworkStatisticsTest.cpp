#include "NetworkStatistics.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>

namespace {

constexpr const char *kEth0 = "devices/pci0000:00/0000:00:1f.6/net/eth0";

struct Rates {
    quint64 inPackets, inErrors, inBytes, outPackets, outErrors, outBytes, outCollisions;
};

struct Counters {
    quint64 rxPackets, rxErrors, rxBytes, txPackets, txErrors, txBytes, collisions;
};

// A writable copy of sys-hw whose interface counters the test rewrites between calls.
class NetworkCountersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(corvane::test::copyFixtureTree(QStringLiteral("sys-hw"), m_dir.path()));
    }

    void write(const QString &relative, const QByteArray &text)
    {
        ASSERT_TRUE(corvane::test::writeFile(m_dir.filePath(relative), text)) << relative.toStdString();
    }

    void setCounters(const QString &dir, const Counters &c)
    {
        const std::pair<const char *, quint64> files[] = {
            {"rx_packets", c.rxPackets}, {"rx_errors", c.rxErrors}, {"rx_bytes", c.rxBytes},
            {"tx_packets", c.txPackets}, {"tx_errors", c.txErrors}, {"tx_bytes", c.txBytes},
            {"collisions", c.collisions},
        };
        for (const auto &[name, value] : files)
            write(dir + "/statistics/" + name, QByteArray::number(value) + "\n");
    }

    corvane::RootedFs root() const { return corvane::RootedFs(m_dir.path().toStdString()); }

    QTemporaryDir m_dir;
};

void expectRates(const QVariantMap &result, const Rates &expected)
{
    const std::pair<const char *, quint64> keys[] = {
        {"InPackets", expected.inPackets}, {"InErrors", expected.inErrors}, {"InBytes", expected.inBytes},
        {"OutPackets", expected.outPackets}, {"OutErrors", expected.outErrors}, {"OutBytes", expected.outBytes},
        {"OutCollisions", expected.outCollisions},
    };
    ASSERT_EQ(result.size(), 7);
    for (const auto &[key, value] : keys) {
        EXPECT_EQ(result.value(key).typeId(), QMetaType::ULongLong) << key;
        EXPECT_EQ(result.value(key).toULongLong(), value) << key;
    }
}

} // namespace

TEST_F(NetworkCountersTest, GrowthOverTheNominalIntervalTruncated)
{
    NetworkCounters counters(root());
    expectRates(counters.netStatistics(3), {0, 0, 0, 0, 0, 0, 0});

    // Only eth0 counts; lo, the down wlan0 and br0 without an address move a lot.
    setCounters(kEth0, {1200009, 5, 1500003001, 800006, 1, 90003000, 6});
    setCounters("devices/virtual/net/lo", {99999, 9, 99999999, 99999, 9, 99999999, 9});
    setCounters("class/net/wlan0", {99999, 9, 99999999, 99999, 9, 99999999, 9});
    setCounters("class/net/br0", {99999, 9, 99999999, 99999, 9, 99999999, 9});
    expectRates(counters.netStatistics(3), {3, 0, 1000, 2, 0, 1000, 1});
    EXPECT_EQ(counters.inStats().bytes, 1500003001u);
    EXPECT_EQ(counters.inStats().bytes_prev, 1500000000u);

    setCounters(kEth0, {1200010, 5, 1500003002, 800006, 1, 90003000, 6});
    expectRates(counters.netStatistics(1), {1, 0, 1, 0, 0, 0, 0});
}

TEST_F(NetworkCountersTest, ATotalThatGoesDownGivesZeroNotAWrappedRate)
{
    NetworkCounters counters(root());
    counters.netStatistics(3);

    // The driver reset eth0's counters (a reload, a link reset).
    setCounters(kEth0, {10, 0, 1000, 10, 0, 1000, 0});
    expectRates(counters.netStatistics(3), {0, 0, 0, 0, 0, 0, 0});
    // From there on the new counters count.
    setCounters(kEth0, {40, 0, 4000, 10, 0, 1300, 0});
    expectRates(counters.netStatistics(3), {10, 0, 1000, 0, 0, 100, 0});
}

TEST_F(NetworkCountersTest, InterfacesComingAndGoingAddOnlyTheirOwnGrowth)
{
    NetworkCounters counters(root());
    counters.netStatistics(1);

    // eth0 removed: the summed total falls, the rate is 0.
    ASSERT_TRUE(QFile::remove(m_dir.filePath("class/net/eth0")));
    EXPECT_EQ(counters.netStatistics(1).value("InBytes").toULongLong(), 0u);

    // wlan0 comes up with a large lifetime count, and eth0 returns; neither has a
    // previous reading, so neither adds its whole counter to this interval.
    ASSERT_TRUE(QFile::link("../../devices/pci0000:00/0000:00:1f.6/net/eth0", m_dir.filePath("class/net/eth0")));
    write("class/net/wlan0/flags", "0x1003\n");
    QVariantMap result = counters.netStatistics(1);
    EXPECT_EQ(result.value("InBytes").toULongLong(), 0u);
    EXPECT_EQ(result.value("OutBytes").toULongLong(), 0u);

    // Next interval both count with their growth.
    setCounters(kEth0, {1200000, 3, 1500000100, 800000, 1, 90000000, 2});
    setCounters("class/net/wlan0", {5000, 0, 6000020, 4000, 0, 700000, 0});
    result = counters.netStatistics(1);
    EXPECT_EQ(result.value("InBytes").toULongLong(), 120u);
}

TEST_F(NetworkCountersTest, NoReceivedPacketInThePreviousCallMeansZeros)
{
    setCounters(kEth0, {0, 0, 0, 0, 0, 0, 0});
    NetworkCounters counters(root());
    counters.netStatistics(1);
    // Sending alone never arms the rates: the marker is the received-packet total.
    setCounters(kEth0, {0, 0, 0, 50, 0, 5000, 0});
    expectRates(counters.netStatistics(1), {0, 0, 0, 0, 0, 0, 0});
    setCounters(kEth0, {1, 0, 60, 60, 0, 6000, 0});
    expectRates(counters.netStatistics(1), {0, 0, 0, 0, 0, 0, 0});
    setCounters(kEth0, {2, 0, 120, 70, 0, 7000, 0});
    expectRates(counters.netStatistics(1), {1, 0, 60, 10, 0, 1000, 0});
}

TEST_F(NetworkCountersTest, MissingFilesAndFolder)
{
    NetworkCounters counters(root());
    counters.netStatistics(1);

    // A counter file the driver lacks adds nothing rather than reading as 0 against a
    // previous value; its siblings still count.
    setCounters(kEth0, {1200001, 3, 1500000500, 800000, 1, 90000000, 2});
    ASSERT_TRUE(QFile::remove(m_dir.filePath(QString(kEth0) + "/statistics/collisions")));
    QVariantMap result = counters.netStatistics(1);
    EXPECT_EQ(result.value("InBytes").toULongLong(), 500u);
    EXPECT_EQ(result.value("OutCollisions").toULongLong(), 0u);

    // No class/net at all: an empty dictionary, and the next good call measures against
    // the last good one.
    ASSERT_TRUE(QDir(m_dir.filePath("class")).rename("net", "net.away"));
    EXPECT_TRUE(counters.netStatistics(1).isEmpty());
    ASSERT_TRUE(QDir(m_dir.filePath("class")).rename("net.away", "net"));
    setCounters(kEth0, {1200002, 3, 1500000800, 800000, 1, 90000000, 2});
    EXPECT_EQ(counters.netStatistics(1).value("InBytes").toULongLong(), 300u);
}

TEST_F(NetworkCountersTest, ZeroIntervalDoesNotDivideByZero)
{
    NetworkCounters counters(root());
    counters.netStatistics(0);
    setCounters(kEth0, {1200001, 3, 1500000500, 800000, 1, 90000000, 2});
    EXPECT_EQ(counters.netStatistics(0).value("InBytes").toULongLong(), 500u);
}
