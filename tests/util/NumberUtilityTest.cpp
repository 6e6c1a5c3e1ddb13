/*
 * Checks the formatting of byte counts and the small arithmetic on plain and boxed numbers. Sizes
 * are formatted with the default QLocale, so the tests that compare such text hold a LocaleGuard
 * while they run. Boxed values that hold no number give an empty optional when formatted, but an
 * invalid QVariant counts as zero in a sum.
 */
#include "NumberUtility.h"

#include "LocaleGuard.h"

#include <gtest/gtest.h>

#include <QVariantList>

#include <limits>

namespace {

// A byte count and its exact text in the C locale.
struct SizeCase
{
    double bytes;
    const char *expected;
};

// GoogleTest builds a new fixture for each row, so the guard is set and undone around each one.
class FileSizeString : public ::testing::TestWithParam<SizeCase>
{
protected:
    // Locale-dependent output: pin the locale so the table reads the same everywhere.
    corvane::test::LocaleGuard m_locale{QLocale::c()};
};

TEST_P(FileSizeString, UnitAndDecimals)
{
    EXPECT_EQ(NumberUtility::fileSizeString(GetParam().bytes), QString::fromUtf8(GetParam().expected))
        << GetParam().bytes;
}

// A scaled value below 10 gets one decimal, others none. The choice is made before rounding: 10239
// / 1024 is 9.999, which prints as "10.0KB", while 10240 gives exactly 10 and prints as "10KB". GB
// is the last unit here, so 5e12 becomes 4657GB.
INSTANTIATE_TEST_SUITE_P(
    Table, FileSizeString,
    ::testing::Values(SizeCase{0, "0.0B"}, SizeCase{9.5, "9.5B"}, SizeCase{10, "10B"}, SizeCase{512, "512B"},
                      // The unit thresholds are strict: exactly 1024 of a unit stays in it.
                      SizeCase{1024, "1024B"}, SizeCase{1025, "1.0KB"}, SizeCase{1536, "1.5KB"},
                      SizeCase{10239, "10.0KB"}, SizeCase{10240, "10KB"}, SizeCase{1048576, "1024KB"},
                      SizeCase{1048577, "1.0MB"}, SizeCase{1073741824, "1024MB"},
                      SizeCase{3221225472.0, "3.0GB"}, SizeCase{5e12, "4657GB"},
                      // Negative changes of a counter stay in bytes.
                      SizeCase{-5, "-5.0B"}, SizeCase{-2048, "-2048.0B"}));

// The separator changes with the locale; the unit and the choice of decimals do not.
TEST(FileSizeStringLocale, GermanUsesComma)
{
    const corvane::test::LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(NumberUtility::fileSizeString(1536.0), QStringLiteral("1,5KB"));
    EXPECT_EQ(NumberUtility::fileSizeString(10240.0), QStringLiteral("10KB"));
}

// A text that holds a number is accepted, as "2048" shows, while "abc" and a list give no result.
TEST(FileSizeStringBoxed, AbsentForNoNumber)
{
    const corvane::test::LocaleGuard c(QLocale::c());
    EXPECT_FALSE(NumberUtility::fileSizeString(QVariant()).has_value());
    EXPECT_FALSE(NumberUtility::fileSizeString(QVariant(QStringLiteral("abc"))).has_value());
    EXPECT_FALSE(NumberUtility::fileSizeString(QVariant(QVariantList{1, 2})).has_value());

    // Comparing the optional with a string fails when it is empty, so no separate has_value()
    // check is needed.
    EXPECT_EQ(NumberUtility::fileSizeString(QVariant(qint64(2048))), QStringLiteral("2.0KB"));
    EXPECT_EQ(NumberUtility::fileSizeString(QVariant(quint64(3221225472ULL))), QStringLiteral("3.0GB"));
    EXPECT_EQ(NumberUtility::fileSizeString(QVariant(1536.0f)), QStringLiteral("1.5KB"));
    EXPECT_EQ(NumberUtility::fileSizeString(QVariant(QStringLiteral("2048"))), QStringLiteral("2.0KB"));
}

// The boxed forms accept mixed types and return a double.
TEST(NumberArithmetic, DoubleAndBoxed)
{
    EXPECT_DOUBLE_EQ(NumberUtility::add(0.5, 0.25), 0.75);
    EXPECT_DOUBLE_EQ(NumberUtility::subtract(0.5, 0.25), 0.25);
    // Byte counters beyond 2^53 keep their double value rather than wrapping.
    EXPECT_DOUBLE_EQ(NumberUtility::add(QVariant(std::numeric_limits<quint64>::max()), QVariant(qint64(1))),
                     18446744073709551616.0);
    EXPECT_DOUBLE_EQ(NumberUtility::subtract(QVariant(qint64(5)), QVariant(2.5f)), 2.5);
    // The missing operand counts as 0, so the other one comes back as it is.
    EXPECT_DOUBLE_EQ(NumberUtility::add(QVariant(), QVariant(qint64(7))), 7.0);
}

} // namespace
