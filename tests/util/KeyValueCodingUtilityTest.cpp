/*
 * Checks how a value is looked up by key or by dotted path in nested QVariants and turned into a
 * bool, int, float, qint64 or double. One table sends a single stored value through the five typed
 * getters together, so a row fixes how the results relate to each other. The plain tests then
 * cover where a lookup may go: maps, hashes, QObject properties and paths that mix them. A lookup
 * that finds nothing gives an invalid QVariant, and the typed getters read that as zero or false.
 */
#include "KeyValueCodingUtility.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QVariantHash>
#include <QVariantMap>

#include <cmath>
#include <limits>
#include <string>

namespace KVC = KeyValueCodingUtility;

namespace {

// The integer getters are expected to stop at these limits instead of wrapping: 5000000000 read as
// int gives intMax.
constexpr int intMax = std::numeric_limits<int>::max();
constexpr int intMin = std::numeric_limits<int>::min();
constexpr qint64 longMax = std::numeric_limits<qint64>::max();
// Floating-point results go to infinity instead of the largest finite value: 1e300 fits a double
// but reads as floatInf through the float getter.
const float floatInf = std::numeric_limits<float>::infinity();
const double doubleInf = std::numeric_limits<double>::infinity();

// One stored value with the result expected from each getter. The results are listed separately
// because one cannot be derived from another: the string "true" is true as a bool and yet 0 as a
// number.
struct ConversionCase
{
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores, as GoogleTest requires.
    const char *name;
    QVariant value;
    bool b;
    int i;
    float f;
    qint64 l;
    double d;
};

class Conversions : public ::testing::TestWithParam<ConversionCase>
{
};

TEST_P(Conversions, ThroughEveryTypedGetter)
{
    const ConversionCase &c = GetParam();
    // The value is put under a present key even when it is invalid, so the row "absent" tests an
    // empty entry; a key that is not there is covered by MissingKeysReadAsZero.
    const QVariantMap dict{{QStringLiteral("k"), c.value}};
    const QVariant object(dict);
    EXPECT_EQ(KVC::boolValueForKey(object, QStringLiteral("k")), c.b);
    EXPECT_EQ(KVC::intValueForKey(object, QStringLiteral("k")), c.i);
    EXPECT_EQ(KVC::longValueForKey(object, QStringLiteral("k")), c.l);
    const float f = KVC::floatValueForKey(object, QStringLiteral("k"));
    const double d = KVC::doubleValueForKey(object, QStringLiteral("k"));
    // NaN is unequal to itself, so the equality checks below would fail on a correct result. The
    // double column decides for both floating-point getters.
    if (std::isnan(c.d)) {
        EXPECT_TRUE(std::isnan(f));
        EXPECT_TRUE(std::isnan(d));
    } else {
        EXPECT_FLOAT_EQ(f, c.f);
        EXPECT_DOUBLE_EQ(d, c.d);
    }
}

// Numbers are cut toward zero (-2.9 gives -2) and saturate when out of range (1e20 gives intMax
// and longMax). A string counts by its leading number, and the integer getters stop at the first
// character that is no digit: "-3.5e2x" is -350 as a double but -3 as an int, and "1e999" is
// infinity as a double but 1 as an int. Truth does not follow the int result either: 0.5 is true
// although it truncates to 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Conversions,
    ::testing::Values(
        ConversionCase{"absent", QVariant(), false, 0, 0.0f, 0, 0.0},
        ConversionCase{"int", QVariant(7), true, 7, 7.0f, 7, 7.0},
        ConversionCase{"zero_int", QVariant(0), false, 0, 0.0f, 0, 0.0},
        ConversionCase{"bool_true", QVariant(true), true, 1, 1.0f, 1, 1.0},
        ConversionCase{"bool_false", QVariant(false), false, 0, 0.0f, 0, 0.0},
        ConversionCase{"double_truncates", QVariant(2.9), true, 2, 2.9f, 2, 2.9},
        ConversionCase{"negative_double_toward_zero", QVariant(-2.9), true, -2, -2.9f, -2, -2.9},
        ConversionCase{"fraction_is_true", QVariant(0.5f), true, 0, 0.5f, 0, 0.5},
        ConversionCase{"qint64_beyond_int", QVariant(qint64(5000000000)), true, intMax, 5e9f, 5000000000, 5e9},
        ConversionCase{"negative_qint64", QVariant(qint64(-5000000000)), true, intMin, -5e9f, -5000000000, -5e9},
        ConversionCase{"quint64_max", QVariant(std::numeric_limits<quint64>::max()), true, intMax, 1.8446744e19f,
                       longMax, 18446744073709551615.0},
        ConversionCase{"huge_double_saturates", QVariant(1e20), true, intMax, 1e20f, longMax, 1e20},
        ConversionCase{"double_beyond_float", QVariant(1e300), true, intMax, floatInf, longMax, 1e300},
        ConversionCase{"nan", QVariant(std::nan("")), true, 0, std::nanf(""), 0, std::nan("")},
        ConversionCase{"leading_number", QVariant(QStringLiteral("12.5abc")), true, 12, 12.5f, 12, 12.5},
        ConversionCase{"no_number", QVariant(QStringLiteral("abc")), false, 0, 0.0f, 0, 0.0},
        ConversionCase{"leading_blanks", QVariant(QStringLiteral("  7")), true, 7, 7.0f, 7, 7.0},
        ConversionCase{"exponent", QVariant(QStringLiteral("-3.5e2x")), true, -3, -350.0f, -3, -350.0},
        ConversionCase{"dangling_exponent", QVariant(QStringLiteral("2e")), true, 2, 2.0f, 2, 2.0},
        ConversionCase{"leading_point", QVariant(QStringLiteral(".5")), true, 0, 0.5f, 0, 0.5},
        ConversionCase{"sign_only", QVariant(QStringLiteral("-")), false, 0, 0.0f, 0, 0.0},
        ConversionCase{"empty_string", QVariant(QString()), false, 0, 0.0f, 0, 0.0},
        ConversionCase{"zero_string", QVariant(QStringLiteral("0.0")), false, 0, 0.0f, 0, 0.0},
        ConversionCase{"settings_true", QVariant(QStringLiteral("true")), true, 0, 0.0f, 0, 0.0},
        ConversionCase{"settings_false", QVariant(QStringLiteral("false")), false, 0, 0.0f, 0, 0.0},
        ConversionCase{"digits_overflow_saturate", QVariant(QStringLiteral("99999999999999999999")), true, intMax,
                       1e20f, longMax, 1e20},
        ConversionCase{"negative_digits_overflow", QVariant(QStringLiteral("-99999999999999999999")), true, intMin,
                       -1e20f, std::numeric_limits<qint64>::min(), -1e20},
        ConversionCase{"overflowing_exponent", QVariant(QStringLiteral("1e999")), true, 1, floatInf, 1, doubleInf},
        ConversionCase{"no_hex_or_inf_forms", QVariant(QStringLiteral("inf")), false, 0, 0.0f, 0, 0.0},
        ConversionCase{"bytes", QVariant(QByteArray("42 MB")), true, 42, 42.0f, 42, 42.0},
        ConversionCase{"unrelated_type", QVariant(QVariantList{1}), false, 0, 0.0f, 0, 0.0}),
    [](const auto &tc) { return std::string(tc.param.name); });

// The typed getters cannot tell a missing key from a stored zero; a caller who needs the
// difference must ask valueForKey() and test isValid().
TEST(KeyValueLookup, MissingKeysReadAsZero)
{
    const QVariant dict(QVariantMap{{QStringLiteral("present"), 3}});
    EXPECT_EQ(KVC::intValueForKey(dict, QStringLiteral("missing")), 0);
    EXPECT_FALSE(KVC::boolValueForKey(dict, QStringLiteral("missing")));
    EXPECT_FALSE(KVC::valueForKey(dict, QStringLiteral("missing")).isValid());
    EXPECT_FALSE(KVC::valueForKey(dict, QString()).isValid());
    // Not a keyed object at all.
    EXPECT_FALSE(KVC::valueForKey(QVariant(5), QStringLiteral("present")).isValid());
    // An invalid QVariant as the object itself is read like a missing key.
    EXPECT_EQ(KVC::intValueForKey(QVariant(), QStringLiteral("present")), 0);
}

// The same key lookup has to work on a QVariantHash and on a QObject pointer held in a QVariant.
TEST(KeyValueLookup, HashAndObjectProperties)
{
    const QVariant hash(QVariantHash{{QStringLiteral("listMax"), 10}});
    EXPECT_EQ(KVC::intValueForKey(hash, QStringLiteral("listMax")), 10);

    QObject monitor;
    monitor.setObjectName(QStringLiteral("monitor"));
    // QObject declares no such property, so this creates a dynamic one. Together with the built-in
    // objectName, both kinds of property are read below.
    monitor.setProperty("refreshSec", 3);
    // The variant holds the bare pointer and does not own the object, so monitor has to outlive
    // it.
    const QVariant object = QVariant::fromValue(&monitor);
    EXPECT_EQ(KVC::intValueForKey(object, QStringLiteral("refreshSec")), 3);
    EXPECT_EQ(KVC::valueForKey(object, QStringLiteral("objectName")).toString(), QStringLiteral("monitor"));
    EXPECT_FALSE(KVC::valueForKey(object, QStringLiteral("noSuchProperty")).isValid());
    // Null comes in two forms: a plain typed pointer here, and below a null pointer inside a
    // QVariant. The latter variant is itself valid, so testing isValid() on the object would not
    // catch it.
    EXPECT_FALSE(KVC::valueForKey(static_cast<const QObject *>(nullptr), QStringLiteral("x")).isValid());
    EXPECT_FALSE(KVC::valueForKey(QVariant::fromValue(static_cast<QObject *>(nullptr)), QStringLiteral("x")).isValid());
}

// Each part of a path is looked up in the result of the part before it, whatever kind of container
// that is.
TEST(KeyValueLookup, KeyPaths)
{
    QObject monitor;
    monitor.setProperty("listMax", 12);
    monitor.setProperty("topDict", QVariantMap{{QStringLiteral("CPUTotalUsage"), 0.25f}});
    // The path delegate.monitor.topDict.CPUTotalUsage crosses two maps, then a property of the
    // QObject, then the map stored in that property, and ends at 0.25.
    const QVariant root(QVariantMap{
        {QStringLiteral("delegate"), QVariantMap{{QStringLiteral("monitor"), QVariant::fromValue(&monitor)}}},
        {QStringLiteral("count"), 4}});

    EXPECT_EQ(KVC::intValue(KVC::valueForKeyPath(root, QStringLiteral("delegate.monitor.listMax"))), 12);
    EXPECT_FLOAT_EQ(KVC::floatValueForKeyPath(root, QStringLiteral("delegate.monitor.topDict.CPUTotalUsage")), 0.25f);
    // A path without a dot is just a key.
    EXPECT_FLOAT_EQ(KVC::floatValueForKeyPath(root, QStringLiteral("count")), 4.0f);
    // Through a dictionary that is not there, or through a value that is no dictionary.
    EXPECT_FLOAT_EQ(KVC::floatValueForKeyPath(root, QStringLiteral("nothing.here.CPUTotalUsage")), 0.0f);
    // "count" is found, but its value 4 has no keys, so the next step ends the lookup.
    EXPECT_FALSE(KVC::valueForKeyPath(root, QStringLiteral("count.value")).isValid());
    // The empty part between two dots is not skipped; it ends the lookup, as an empty key does in
    // valueForKey().
    EXPECT_FALSE(KVC::valueForKeyPath(root, QStringLiteral("delegate..monitor")).isValid());
    EXPECT_FALSE(KVC::valueForKeyPath(root, QString()).isValid());
}

} // namespace
