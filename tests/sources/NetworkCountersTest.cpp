#include "ManualClock.h"
#include "NetworkCounters.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>

using namespace std::chrono_literals;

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

    // A reader on the copy whose readings are as far apart as the test says.
    NetworkCounters counters() const { return NetworkCounters(root(), m_clock.clock()); }
    QVariantMap reading(NetworkCounters &counters, std::chrono::milliseconds after = 1s)
    {
        m_clock.advance(after);
        return counters.netStatistics();
    }

    QTemporaryDir m_dir;
    ManualClock m_clock;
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

TEST_F(NetworkCountersTest, GrowthOfTheCountedInterfacesOverTheTimeBetweenReadings)
{
    NetworkCounters counters = this->counters();
    expectRates(reading(counters), {0, 0, 0, 0, 0, 0, 0});

    // Only eth0 counts; lo, the down wlan0 and br0 without an address move a lot.
    setCounters(kEth0, {1200009, 5, 1500003001, 800006, 1, 90003000, 6});
    setCounters("devices/virtual/net/lo", {99999, 9, 99999999, 99999, 9, 99999999, 9});
    setCounters("class/net/wlan0", {99999, 9, 99999999, 99999, 9, 99999999, 9});
    setCounters("class/net/br0", {99999, 9, 99999999, 99999, 9, 99999999, 9});
    expectRates(reading(counters, 3s), {3, 0, 1000, 2, 0, 1000, 1});
    EXPECT_EQ(counters.inStats().bytes, 1500003001u);
    EXPECT_EQ(counters.inStats().bytes_prev, 1500000000u);

    setCounters(kEth0, {1200010, 5, 1500003002, 800006, 1, 90003000, 6});
    expectRates(reading(counters, 1s), {1, 0, 1, 0, 0, 0, 0});
}

// The rate is the growth over the time that really passed: a refresh that came late, or
// the first reading after the sampler was restarted, must not multiply it.
TEST_F(NetworkCountersTest, RatesFollowTheMeasuredInterval)
{
    struct Case {
        const char *what;
        std::chrono::milliseconds elapsed;
        quint64 grownBytes;
        quint64 inBytes;
    };
    const Case cases[] = {
        {"on time", 1000ms, 1000, 1000},
        {"a 5 s gap at a 1 s refresh", 5000ms, 5000, 1000},
        {"after a minute's restart delay", 60000ms, 60000, 1000},
        {"early", 600ms, 600, 1000},
        {"truncated", 3000ms, 3001, 1000},
        {"a fraction of a second", 1500ms, 1000, 666},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setCounters(kEth0, {1200000, 3, 1500000000, 800000, 1, 90000000, 2});
        NetworkCounters counters = this->counters();
        reading(counters);
        setCounters(kEth0, {1200000, 3, 1500000000 + c.grownBytes, 800000, 1, 90000000, 2});
        EXPECT_EQ(reading(counters, c.elapsed).value("InBytes").toULongLong(), c.inBytes);
    }
}

// Readings closer together than the shortest interval read nothing new: the last rates
// stand, and the growth is measured from the earlier reading at the next one.
TEST_F(NetworkCountersTest, AReadingTooSoonAfterTheLastGivesTheLastRates)
{
    NetworkCounters counters = this->counters();
    reading(counters);
    setCounters(kEth0, {1200001, 3, 1500001000, 800000, 1, 90000000, 2});
    EXPECT_EQ(reading(counters, 1s).value("InBytes").toULongLong(), 1000u);

    setCounters(kEth0, {1200002, 3, 1500001600, 800000, 1, 90000000, 2});
    for (const auto soon : {0ms, 40ms}) {
        const QVariantMap again = reading(counters, soon);
        EXPECT_EQ(again.value("InBytes").toULongLong(), 1000u) << soon.count() << " ms";
        EXPECT_EQ(again.size(), 7);
    }
    EXPECT_EQ(counters.inStats().bytes, 1500001000u) << "nothing was read";
    // 600 bytes in the 40 + 560 ms since the last real reading.
    EXPECT_EQ(reading(counters, 560ms).value("InBytes").toULongLong(), 1000u);
}

TEST_F(NetworkCountersTest, ATotalThatGoesDownGivesZeroNotAWrappedRate)
{
    NetworkCounters counters = this->counters();
    reading(counters);

    // The driver reset eth0's counters (a reload, a link reset).
    setCounters(kEth0, {10, 0, 1000, 10, 0, 1000, 0});
    expectRates(reading(counters, 3s), {0, 0, 0, 0, 0, 0, 0});
    // From there on the new counters count.
    setCounters(kEth0, {40, 0, 4000, 10, 0, 1300, 0});
    expectRates(reading(counters, 3s), {10, 0, 1000, 0, 0, 100, 0});
}

TEST_F(NetworkCountersTest, InterfacesComingAndGoingAddOnlyTheirOwnGrowth)
{
    NetworkCounters counters = this->counters();
    reading(counters);

    // eth0 removed: the summed total falls, the rate is 0.
    ASSERT_TRUE(QFile::remove(m_dir.filePath("class/net/eth0")));
    EXPECT_EQ(reading(counters).value("InBytes").toULongLong(), 0u);

    // wlan0 comes up with a large lifetime count, and eth0 returns; neither has a
    // previous reading, so neither adds its whole counter to this interval.
    ASSERT_TRUE(QFile::link("../../devices/pci0000:00/0000:00:1f.6/net/eth0", m_dir.filePath("class/net/eth0")));
    write("class/net/wlan0/flags", "0x1003\n");
    QVariantMap result = reading(counters);
    EXPECT_EQ(result.value("InBytes").toULongLong(), 0u);
    EXPECT_EQ(result.value("OutBytes").toULongLong(), 0u);

    // Next interval both count with their growth.
    setCounters(kEth0, {1200000, 3, 1500000100, 800000, 1, 90000000, 2});
    setCounters("class/net/wlan0", {5000, 0, 6000020, 4000, 0, 700000, 0});
    result = reading(counters);
    EXPECT_EQ(result.value("InBytes").toULongLong(), 120u);
}

TEST_F(NetworkCountersTest, NoReceivedPacketInThePreviousCallMeansZeros)
{
    setCounters(kEth0, {0, 0, 0, 0, 0, 0, 0});
    NetworkCounters counters = this->counters();
    reading(counters);
    // Sending alone never arms the rates: the marker is the received-packet total.
    setCounters(kEth0, {0, 0, 0, 50, 0, 5000, 0});
    expectRates(reading(counters), {0, 0, 0, 0, 0, 0, 0});
    setCounters(kEth0, {1, 0, 60, 60, 0, 6000, 0});
    expectRates(reading(counters), {0, 0, 0, 0, 0, 0, 0});
    setCounters(kEth0, {2, 0, 120, 70, 0, 7000, 0});
    expectRates(reading(counters), {1, 0, 60, 10, 0, 1000, 0});
}

TEST_F(NetworkCountersTest, MissingFilesAndFolder)
{
    NetworkCounters counters = this->counters();
    reading(counters);

    // A counter file the driver lacks adds nothing rather than reading as 0 against a
    // previous value; its siblings still count.
    setCounters(kEth0, {1200001, 3, 1500000500, 800000, 1, 90000000, 2});
    ASSERT_TRUE(QFile::remove(m_dir.filePath(QString(kEth0) + "/statistics/collisions")));
    QVariantMap result = reading(counters);
    EXPECT_EQ(result.value("InBytes").toULongLong(), 500u);
    EXPECT_EQ(result.value("OutCollisions").toULongLong(), 0u);

    // No class/net at all: an empty dictionary, and the next good call measures against
    // the last good one, over the time since it.
    ASSERT_TRUE(QDir(m_dir.filePath("class")).rename("net", "net.away"));
    EXPECT_TRUE(reading(counters).isEmpty());
    ASSERT_TRUE(QDir(m_dir.filePath("class")).rename("net.away", "net"));
    setCounters(kEth0, {1200002, 3, 1500000800, 800000, 1, 90000000, 2});
    EXPECT_EQ(reading(counters, 2s).value("InBytes").toULongLong(), 100u);
}
