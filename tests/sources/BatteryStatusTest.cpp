/*
 * Runs batteryStatus() over small sysfs trees and checks the map it returns: which keys are there,
 * their types, units and signs. Fixture tests work on a temporary copy of sys-hw: they rewrite or
 * delete attribute files, then call status(), which reads the tree again through a new RootedFs.
 * The other trees, sys-hw-energy and proc-hw, are read in place and not changed. A recurring rule
 * is that an attribute that is missing or makes no sense leaves its key out, so callers must test
 * contains() rather than trust a 0.
 */
#include "BatteryStatus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>

namespace {

// The trailing slash matters: tests append a bare attribute name to these prefixes.
constexpr const char *kBat0 = "devices/LNXSYSTM:00/LNXSYBUS:00/PNP0C0A:00/power_supply/BAT0/";
constexpr const char *kAc = "devices/LNXSYSTM:00/LNXSYBUS:00/ACPI0003:00/power_supply/AC/";

// A writable copy of sys-hw whose supply attributes the test rewrites.
class BatteryStatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a missing
        // or half-copied tree.
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(corvane::test::copyFixtureTree(QStringLiteral("sys-hw"), m_dir.path()));
    }

    // An ASSERT in a helper returns from the helper alone; the calling test carries on, so the
    // failure message names the path.
    void write(const QString &relative, const QByteArray &text)
    {
        ASSERT_TRUE(corvane::test::writeFile(m_dir.filePath(relative), text)) << relative.toStdString();
    }

    // Fails if the file is not there. Loops whose earlier rows may already have deleted it call
    // QFile::remove directly and ignore the result.
    void remove(const QString &relative) { ASSERT_TRUE(QFile::remove(m_dir.filePath(relative))); }

    QVariantMap status() const { return batteryStatus(corvane::RootedFs(m_dir.path().toStdString())); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(BatteryStatusTest, ChargeBasedBatteryOnMains)
{
    const QVariantMap b = status();
    EXPECT_EQ(b.size(), 7);
    // value() on a missing key gives an invalid variant that converts to false or 0, so the type
    // checks also prove that the key exists.
    EXPECT_EQ(b.value("BatteryEnabled").typeId(), QMetaType::Bool);
    EXPECT_TRUE(b.value("BatteryEnabled").toBool());
    EXPECT_TRUE(b.value("IsConnected").toBool());
    EXPECT_FALSE(b.value("FullyCharged").toBool()); // still charging
    EXPECT_EQ(b.value("BatteryRemainPercent").typeId(), QMetaType::Float);
    EXPECT_FLOAT_EQ(b.value("BatteryRemainPercent").toFloat(), 4211000.0f / 5120000.0f * 100.0f);
    EXPECT_NEAR(b.value("BatteryRemainPercent").toFloat(), 82.246f, 0.001f);
    for (const char *key : {"BatteryCycleCount", "BatteryVoltage", "BatteryAmperage"})
        EXPECT_EQ(b.value(key).typeId(), QMetaType::LongLong) << key;
    EXPECT_EQ(b.value("BatteryCycleCount").toLongLong(), 87);
    EXPECT_EQ(b.value("BatteryVoltage").toLongLong(), 12456); // µV → mV
    EXPECT_EQ(b.value("BatteryAmperage").toLongLong(), 1520); // µA → mA
}

TEST_F(BatteryStatusTest, FlagsFromMainsStatusAndPresence)
{
    const struct {
        const char *online;
        const char *status;
        const char *present; // nullptr: no "present" file
        // The flags in the row comments add up as 1 for mains, 2 for charging and 4 for a battery
        // in the slot. Full means mains without charging: 5 is full, while 7 (charging) and 4 (no
        // mains) are not.
        bool enabled, connected, full;
        // current_now stays as the fixture has it; the sign comes from the status, negative in the
        // "Discharging" rows alone.
        qint64 amperage;
    } cases[] = {
        {"1", "Charging", "1", true, true, false, 1520},     // flags 7
        {"1", "Not charging", "1", true, true, true, 1520},  // flags 5: held at a threshold
        {"1", "Full", "1", true, true, true, 1520},          // flags 5
        {"0", "Discharging", "1", true, false, false, -1520}, // flags 4
        {"1", "Charging", "0", false, true, false, 1520},    // flags 3: the slot is empty
        {"0", "Discharging", nullptr, true, false, false, -1520},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.online) + " " + c.status + " " + (c.present ? c.present : "-"));
        write(QString(kAc) + "online", QByteArray(c.online) + "\n");
        write(QString(kBat0) + "status", QByteArray(c.status) + "\n");
        // A missing file counts as a battery that is present, unlike a file that says 0.
        if (c.present)
            write(QString(kBat0) + "present", QByteArray(c.present) + "\n");
        else
            QFile::remove(m_dir.filePath(QString(kBat0) + "present"));
        const QVariantMap b = status();
        EXPECT_EQ(b.value("BatteryEnabled").toBool(), c.enabled);
        EXPECT_EQ(b.value("IsConnected").toBool(), c.connected);
        EXPECT_EQ(b.value("FullyCharged").toBool(), c.full);
        EXPECT_EQ(b.value("BatteryAmperage").toLongLong(), c.amperage);
    }
}

TEST_F(BatteryStatusTest, DischargingCurrentIsNegativeWhateverTheDriversSign)
{
    write(QString(kAc) + "online", "0\n");
    write(QString(kBat0) + "status", "Discharging\n");
    // Already negative, so negating it again for "Discharging" would give a positive current. The
    // conversion to mA drops the fraction towards zero: -1520999 µA becomes -1520, where rounding
    // down would give -1521.
    write(QString(kBat0) + "current_now", "-1520999\n");
    EXPECT_EQ(status().value("BatteryAmperage").toLongLong(), -1520);
}

TEST_F(BatteryStatusTest, Percentage)
{
    const struct {
        const char *what;
        const char *chargeNow; // nullptr: no file
        const char *chargeFull;
        const char *capacity;
        // A charge_full of 0 gives no percentage even though capacity says 82; a missing
        // charge_now does fall back to capacity.
        std::optional<float> percent;
    } cases[] = {
        {"now equals full", "5120000", "5120000", "100", 100.0f},
        {"full capacity 0", "4211000", "0", "82", std::nullopt},
        {"no charge_now: capacity", nullptr, "5120000", "82", 82.0f},
        {"no charge files, no capacity", nullptr, nullptr, nullptr, std::nullopt},
        {"no trailing newline", "2560000", "5120000", "50", 50.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::pair<const char *, const char *> files[] = {
            {"charge_now", c.chargeNow}, {"charge_full", c.chargeFull}, {"capacity", c.capacity}};
        for (const auto &[name, value] : files) {
            // Each row sets or deletes all three files, so nothing carries over from the row
            // before.
            if (value)
                write(QString(kBat0) + name, value);
            else
                QFile::remove(m_dir.filePath(QString(kBat0) + name));
        }
        const QVariantMap b = status();
        EXPECT_TRUE(b.value("BatteryEnabled").toBool());
        ASSERT_EQ(b.contains("BatteryRemainPercent"), c.percent.has_value());
        if (c.percent) {
            // Exact comparison works because these results are exact in a float, such as 2560000 /
            // 5120000 * 100 = 50.
            EXPECT_EQ(b.value("BatteryRemainPercent").toFloat(), *c.percent);
        }
    }
}

TEST_F(BatteryStatusTest, MissingAttributesLeaveTheirKeysOut)
{
    remove(QString(kBat0) + "cycle_count");
    remove(QString(kBat0) + "voltage_now");
    remove(QString(kBat0) + "current_now");
    const QVariantMap b = status();
    EXPECT_FALSE(b.contains("BatteryCycleCount"));
    EXPECT_FALSE(b.contains("BatteryVoltage"));
    EXPECT_FALSE(b.contains("BatteryAmperage"));
    EXPECT_TRUE(b.contains("BatteryRemainPercent"));
}

TEST(BatteryStatus, EnergyReportingBatteryBesideAPeripheral)
{
    // The mouse battery sorts first but is not the machine's; this one reports energy and
    // power instead of charge and current, and has no "present" file.
    const QVariantMap b = batteryStatus(corvane::RootedFs(corvane::test::fixturePath("sys-hw-energy").toStdString()));
    EXPECT_TRUE(b.value("BatteryEnabled").toBool());
    EXPECT_FALSE(b.value("IsConnected").toBool());
    EXPECT_FALSE(b.value("FullyCharged").toBool());
    EXPECT_FLOAT_EQ(b.value("BatteryRemainPercent").toFloat(), 60.0f); // not the capacity file's 59
    EXPECT_EQ(b.value("BatteryVoltage").toLongLong(), 11200);
    EXPECT_EQ(b.value("BatteryAmperage").toLongLong(), -750); // 8.4 W / 11.2 V
    EXPECT_FALSE(b.contains("BatteryCycleCount"));
}

TEST_F(BatteryStatusTest, NoBatteryIsAnEmptyDictionary)
{
    // A desktop: mains only, and a wireless mouse's battery.
    remove("class/power_supply/BAT0");
    // The attribute files under devices/ are still there; losing the class entry is enough to lose
    // the battery. The map is then empty, whereas an empty slot still reports BatteryEnabled as
    // false.
    EXPECT_TRUE(status().isEmpty());
    EXPECT_TRUE(batteryStatus(corvane::RootedFs(corvane::test::fixturePath("proc-hw").toStdString())).isEmpty());
}

// A value no battery can report (a driver's ±2^63 for "unknown", a negative charge, a
// percentage past 100) leaves its key out, or gives way to the next source of the charge.
TEST_F(BatteryStatusTest, ImplausibleValuesAreNotPublished)
{
    // -2^63 has no positive counterpart in 64 bits, so it must be rejected before its sign is
    // dropped. An ordinary negative current just loses its sign, as the battery is charging.
    // 5200000 / 5120000 is about 101.6 %, which is capped at 100.
    const struct {
        const char *file;
        const char *value;
        const char *key;
        std::optional<double> expected; // nothing: the key is left out
    } cases[] = {
        {"current_now", "-9223372036854775808", "BatteryAmperage", std::nullopt},
        {"current_now", "9223372036854775807", "BatteryAmperage", std::nullopt},
        {"current_now", "-1520000", "BatteryAmperage", 1520}, // a sign, not nonsense
        {"voltage_now", "-12456000", "BatteryVoltage", std::nullopt},
        {"voltage_now", "9223372036854775807", "BatteryVoltage", std::nullopt},
        {"cycle_count", "-1", "BatteryCycleCount", std::nullopt},
        {"charge_now", "-4211000", "BatteryRemainPercent", 82},        // the capacity file's
        {"charge_full", "9223372036854775807", "BatteryRemainPercent", 82},
        {"charge_now", "5200000", "BatteryRemainPercent", 100},        // past the learned full
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.value);
        const QString path = m_dir.filePath(QString(kBat0) + c.file);
        QFile original(path);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        // Kept so that each row spoils one attribute of an otherwise intact battery.
        const QByteArray kept = original.readAll();
        original.close();

        write(QString(kBat0) + c.file, QByteArray(c.value) + "\n");
        const QVariantMap b = status();
        EXPECT_TRUE(b.value("BatteryEnabled").toBool());
        ASSERT_EQ(b.contains(c.key), c.expected.has_value());
        if (c.expected) {
            EXPECT_DOUBLE_EQ(b.value(c.key).toDouble(), *c.expected);
        }
        // Without this, the negative charge_now would still be in place for the charge_full row
        // and could produce the 82 by itself.
        write(QString(kBat0) + c.file, kept);
    }
    // Nor is a capacity past 100 when nothing else tells the charge.
    remove(QString(kBat0) + "charge_now");
    // With charge_now gone, capacity is the remaining source. 255 is dropped rather than capped at
    // 100, unlike a charge slightly above full.
    write(QString(kBat0) + "capacity", "255\n");
    EXPECT_FALSE(status().contains("BatteryRemainPercent"));
}
