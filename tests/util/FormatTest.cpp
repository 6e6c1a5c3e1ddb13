/*
 * Compares formatted text with what printf would give, extended by %@ for objects and by numbered
 * arguments. Two tables, one of valid directives and one of malformed ones, run through the same
 * parameterised body, so a new case needs only a new row. Separate tests cover what does not fit a
 * row: size limits, the variadic overload and output that depends on the locale. The locale tests
 * hold a guard object for their whole body, since localizedFormat is expected to follow the locale
 * set there while format is not.
 */
#include "Format.h"

#include "LocaleGuard.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>
#include <string>

namespace {

struct FormatCase
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within its table.
    const char *name;
    QString fmt;
    // The type stored in each QVariant is part of the case: 0.1f stays a float and prints as 0.1
    // with %@, where the same value widened to double would show its extra digits.
    QVariantList args;
    QString expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}

class FormatTable : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(FormatTable, MatchesPrintf)
{
    const FormatCase &c = GetParam();
    // Malformed rows pass here by leaving the directive in the text. An unknown directive uses up
    // no argument: "%k%d" with 3 gives "%k3". Running out of arguments does not stop the scan
    // either, as "%@: %.1f%%" with an empty list still turns its %% into a single percent sign.
    EXPECT_EQ(Format::format(c.fmt, c.args), c.expected) << c.fmt.toStdString();
}

// Inside this namespace the name hides the C library's function nan, so the table below gets the
// value.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Rounding works on the exact binary value. 51.55f is stored as about 51.549999, so one decimal
// gives 51.5, while 2.5 and 1.25 are true ties and go to the even digit, giving 2 and 1.2. With
// %u, -1 wraps at 32 bits to 4294967295, yet %ld and %lld keep 64 bits. The zero flag pads numbers
// after the sign but leaves infinity padded with blanks.
INSTANTIATE_TEST_SUITE_P(
    Directives, FormatTable,
    ::testing::Values(
        FormatCase{"object_string", "%@", {QStringLiteral("Finder")}, "Finder"},
        FormatCase{"object_int", "%@", {412}, "412"},
        FormatCase{"object_whole_double", "%@", {3.0}, "3"},
        FormatCase{"object_double", "%@", {1.5}, "1.5"},
        FormatCase{"object_float_is_short", "%@", {0.1f}, "0.1"},
        FormatCase{"object_quint64_max", "%@", {std::numeric_limits<quint64>::max()}, "18446744073709551615"},
        FormatCase{"object_bool", "%@/%@", {true, false}, "1/0"},
        FormatCase{"object_absent", "[%@]", {QVariant()}, "[(null)]"},
        FormatCase{"object_keeps_unicode", "↓%@/↑%@", {QStringLiteral("1.0KB"), QStringLiteral("2B")}, "↓1.0KB/↑2B"},
        FormatCase{"string_s", "%s!", {QStringLiteral("x")}, "x!"},
        FormatCase{"int", "%d", {42}, "42"},
        FormatCase{"negative_int", "%d", {-7}, "-7"},
        FormatCase{"i", "%i", {5}, "5"},
        FormatCase{"ld_64bit", "%ld", {qint64(5000000000)}, "5000000000"},
        FormatCase{"lld_min", "%lld", {std::numeric_limits<qint64>::min()}, "-9223372036854775808"},
        FormatCase{"d_of_double_truncates", "%d", {2.9}, "2"},
        FormatCase{"d_of_string", "%d", {QStringLiteral("412")}, "412"},
        FormatCase{"d_of_absent", "%d", {QVariant()}, "0"},
        FormatCase{"u", "%u", {3000000000u}, "3000000000"},
        FormatCase{"u_of_negative_wraps_32bit", "%u", {-1}, "4294967295"},
        FormatCase{"hex", "%x/%X/%#x", {255, 255, 255}, "ff/FF/0xff"},
        FormatCase{"octal", "%o", {8}, "10"},
        FormatCase{"char", "%c", {65}, "A"},
        FormatCase{"width_right", "[%5d]", {42}, "[   42]"},
        FormatCase{"width_left", "[%-5d]", {42}, "[42   ]"},
        FormatCase{"zero_pad_after_sign", "%05d", {-42}, "-0042"},
        FormatCase{"plus_and_space", "%+d|% d", {5, 5}, "+5| 5"},
        FormatCase{"int_precision", "%.3d", {7}, "007"},
        FormatCase{"f_six_decimals", "%f", {1.5}, "1.500000"},
        FormatCase{"f_of_float_widens", "%f", {0.123f}, "0.123000"},
        FormatCase{"one_decimal", "%.1f", {12.34}, "12.3"},
        FormatCase{"one_decimal_rounds_up", "%.1f", {9.999023}, "10.0"},
        FormatCase{"zero_decimals_half_even", "%.0f|%.0f", {2.5, 3.5}, "2|4"},
        FormatCase{"zero_flag_no_width", "%0.1f℃", {51.55f}, "51.5℃"},
        FormatCase{"float_product", "%.1f", {0.256f * 100.0f}, "25.6"},
        FormatCase{"f_width", "[%6.2f]", {3.14159}, "[  3.14]"},
        FormatCase{"f_zero_pad_negative", "%07.2f", {-1.5}, "-001.50"},
        FormatCase{"f_of_string", "%.1f", {QStringLiteral("3.42abc")}, "3.4"},
        FormatCase{"f_of_int", "%.1f", {3}, "3.0"},
        FormatCase{"f_negative_zero", "%.1f", {-0.04}, "-0.0"},
        FormatCase{"nan_and_inf", "%.1f %f %f", {nan, inf, -inf}, "nan inf -inf"},
        FormatCase{"inf_not_zero_padded", "%05f", {inf}, "  inf"},
        FormatCase{"e", "%e", {12345.678}, "1.234568e+04"},
        FormatCase{"alt_keeps_the_point", "%#.0f|%#.0e|%#.0f", {3.0, 12345.0, -2.0}, "3.|1.e+04|-2."},
        FormatCase{"g", "%g|%g|%G", {0.0001, 0.00001, 1e-10}, "0.0001|1e-05|1E-10"},
        FormatCase{"percent", "%.1f%%", {12.34}, "12.3%"},
        FormatCase{"process_title", "%.1f%% : %@", {12.3f, QStringLiteral("Safari")}, "12.3% : Safari"},
        FormatCase{"positional", "%2$@ %1$@", {QStringLiteral("a"), QStringLiteral("b")}, "b a"},
        FormatCase{"positional_repeat", "%1$d-%1$d", {7}, "7-7"},
        FormatCase{"positional_float", "%2$.1f%1$@", {QStringLiteral("KB"), 1.25}, "1.2KB"}),
    [](const auto &tc) { return std::string(tc.param.name); });

// A wrong translation or a caller's slip must show as text, never crash or read past the list.
INSTANTIATE_TEST_SUITE_P(
    Malformed, FormatTable,
    ::testing::Values(
        FormatCase{"too_few_arguments", "%d and %d", {1}, "1 and %d"},
        FormatCase{"no_arguments", "%@: %.1f%%", {}, "%@: %.1f%"},
        FormatCase{"unknown_directive", "%k%d", {3}, "%k3"},
        FormatCase{"unknown_keeps_flags", "%-5k", {}, "%-5k"},
        FormatCase{"trailing_percent", "100%", {}, "100%"},
        FormatCase{"cut_off_directive", "x%5.", {1}, "x%5."},
        FormatCase{"position_zero", "%0$@", {QStringLiteral("a")}, "%0$@"},
        FormatCase{"position_past_end", "%3$@|%1$@", {QStringLiteral("a"), QStringLiteral("b")}, "%3$@|a"},
        FormatCase{"star_width_unsupported", "%*d", {3, 4}, "%*d"},
        FormatCase{"plain_text", "no directives", {1}, "no directives"},
        FormatCase{"empty", "", {1}, ""}),
    [](const auto &tc) { return std::string(tc.param.name); });

TEST(Format, HugeWidthAndPrecisionAreBounded)
{
    const QString out = Format::format(QStringLiteral("%99999999.99999999f"), {1.0});
    EXPECT_FALSE(out.isEmpty());
    EXPECT_LE(out.size(), 4096);
    // A field wider than the number would begin with blanks, so this also shows that the width is
    // cut to no more than the length of the text.
    EXPECT_TRUE(out.startsWith(QStringLiteral("1.000")));
}

TEST(Format, LargestDoubleInFixedNotation)
{
    const QString out = Format::format(QStringLiteral("%.2f"), {std::numeric_limits<double>::max()});
    // The largest double is about 1.8e308 and so has 309 digits before the point; the point and
    // two decimals add 3, making 312.
    EXPECT_EQ(out.size(), 309 + 3);
    EXPECT_TRUE(out.endsWith(QStringLiteral(".00")));
    // The longest text there is: sign, every digit, the point and the capped precision.
    const QString longest = Format::format(QStringLiteral("%#.2000f"), {-std::numeric_limits<double>::max()});
    // The requested 2000 decimals are cut to 1024, which makes 1335 characters in all. A change to
    // the precision cap has to be carried over to this sum.
    EXPECT_EQ(longest.size(), 1 + 309 + 1 + 1024);
    EXPECT_TRUE(longest.startsWith(QStringLiteral("-17976931348623157")));
}

TEST(Format, VariadicConvenience)
{
    // Without braces the arguments are wrapped one by one. A plain char string is read as UTF-8,
    // an empty QVariant still prints as (null), and a call with no arguments still reduces %%.
    EXPECT_EQ(Format::format(QStringLiteral("%d%@"), 3, QStringLiteral(" Seconds")), QStringLiteral("3 Seconds"));
    EXPECT_EQ(Format::format(QStringLiteral("%@-%@"), "utf8 ✓", QVariant()), QStringLiteral("utf8 ✓-(null)"));
    EXPECT_EQ(Format::format(QStringLiteral("%%")), QStringLiteral("%"));
}

TEST(Format, LocalizedUsesTheLocaleDecimalSeparator)
{
    // The guard needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, before the calls below.
    const corvane::test::LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Format::localizedFormat(QStringLiteral("%.1f%% : %@"), {12.3f, QStringLiteral("Safari")}),
              QStringLiteral("12,3% : Safari"));
    EXPECT_EQ(Format::localizedFormat(QStringLiteral("%f"), {0.5}), QStringLiteral("0,500000"));
    // %@ follows the locale too when its argument is a double, not just the floating-point
    // directives.
    EXPECT_EQ(Format::localizedFormat(QStringLiteral("%@"), {1.5}), QStringLiteral("1,5"));
    // Text arguments are not touched, and integers get no digit grouping.
    EXPECT_EQ(Format::localizedFormat(QStringLiteral("%@ %d"), {QStringLiteral("1.5"), 1234567}),
              QStringLiteral("1.5 1234567"));
    // The plain variant ignores the locale.
    EXPECT_EQ(Format::format(QStringLiteral("%.1f %@"), {12.34, 1.5}), QStringLiteral("12.3 1.5"));
}

TEST(Format, LocalizedInEnglishLocaleUsesPoint)
{
    const corvane::test::LocaleGuard english(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(Format::localizedFormat(QStringLiteral("%.1f%%"), {12.34}), QStringLiteral("12.3%"));
    // English grouping would give 1,234,567, so the absence of separators is checked here as well
    // as in German.
    EXPECT_EQ(Format::localizedFormat(QStringLiteral("%d"), {1234567}), QStringLiteral("1234567"));
}

} // namespace
