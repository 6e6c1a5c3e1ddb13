/*
 * Checks how the StringUtility helpers cut, remove and replace text. The three substring functions
 * are driven by tables: a row holds the input and the expected result, and the TEST_P body of its
 * fixture reads the row through GetParam() and compares. A result of std::nullopt means there is
 * no substring to give. The substring rows expect letter case to be ignored, while the plain tests
 * at the end expect removing and replacing to match exactly.
 */
#include "StringUtility.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using Opt = std::optional<QString>;

// One row for both one-separator suites, so the same shape of input can be tried for the text
// before and the text after.
struct SubstringCase
{
    // Becomes the last part of the test's name through the lambda of the table, so it must be
    // unique within a table and hold only ASCII letters, digits and underscores, or GoogleTest
    // refuses it.
    const char *name;
    QString text;
    QString separator;
    // An optional holding an empty string does not equal std::nullopt, so a row tells "nothing
    // found" from "found, but empty".
    Opt expected;
};

// Two fixtures without code of their own keep the tables apart: a TEST_P runs with every row
// instantiated for its fixture, and the two functions expect different results for the same input.
class SubstringTo : public ::testing::TestWithParam<SubstringCase>
{
};
class SubstringFrom : public ::testing::TestWithParam<SubstringCase>
{
};

TEST_P(SubstringTo, TextBeforeFirstSeparator)
{
    EXPECT_EQ(StringUtility::substringTo(GetParam().text, GetParam().separator), GetParam().expected);
}

TEST_P(SubstringFrom, TextAfterFirstSeparator)
{
    EXPECT_EQ(StringUtility::substringFrom(GetParam().text, GetParam().separator), GetParam().expected);
}

// In "12//Finder" the separator starts at index 2, which leaves "12"; in "//Finder" it starts at
// 0, and with nothing before it the result is absent. "USAGE" is found at index 3 of
// "CPUUsage__x", which leaves "CPU".
INSTANTIATE_TEST_SUITE_P(
    Table, SubstringTo,
    ::testing::Values(SubstringCase{"process_key", "12//Finder", "//", QStringLiteral("12")},
                      SubstringCase{"separator_at_start", "//Finder", "//", std::nullopt},
                      SubstringCase{"no_separator", "Finder", "//", std::nullopt},
                      SubstringCase{"first_occurrence", "a//b//c", "//", QStringLiteral("a")},
                      SubstringCase{"ignores_case", "CPUUsage__x", "USAGE", QStringLiteral("CPU")},
                      SubstringCase{"empty_text", "", "//", std::nullopt},
                      SubstringCase{"empty_separator", "abc", "", std::nullopt},
                      // The part before may itself be blank: only the start position is absent.
                      SubstringCase{"blank_before", " : x", ":", QStringLiteral(" ")}),
    [](const auto &tc) { return std::string(tc.param.name); });

// The edge cases are mirrored here: a separator at the start is fine, one at the end leaves
// nothing and gives std::nullopt. In "CPUUsage__412//Finder" the match at index 8 is two long, so
// the result starts at index 10. The non-ASCII row needs positions counted in QString characters,
// since the arrow takes three bytes in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Table, SubstringFrom,
    ::testing::Values(SubstringCase{"graph_key", "CPUUsage__412//Finder", "__", QStringLiteral("412//Finder")},
                      SubstringCase{"ends_with_separator", "CPUUsage__", "__", std::nullopt},
                      SubstringCase{"other_letter_case", "PHYSMEM: 8G", "PhysMem: ", QStringLiteral("8G")},
                      SubstringCase{"no_separator", "Finder", "//", std::nullopt},
                      SubstringCase{"separator_at_start", "//Finder", "//", QStringLiteral("Finder")},
                      SubstringCase{"first_occurrence", "PID: 412: x", ": ", QStringLiteral("412: x")},
                      SubstringCase{"empty_separator", "abc", "", std::nullopt},
                      SubstringCase{"non_ascii_text", "↓1KB : Dätei", " : ", QStringLiteral("Dätei")}),
    [](const auto &tc) { return std::string(tc.param.name); });

struct BetweenCase
{
    const char *name;
    QString text;
    QString from;
    QString to;
    // std::nullopt when either separator is missing or empty, and also when nothing lies between
    // the two.
    Opt expected;
};

class SubstringFromTo : public ::testing::TestWithParam<BetweenCase>
{
};

TEST_P(SubstringFromTo, TextBetweenSeparators)
{
    const BetweenCase &c = GetParam();
    EXPECT_EQ(StringUtility::substringFromTo(c.text, c.from, c.to), c.expected);
}

// The closing separator counts only after the opening one. In "x)(a)b)" the opening is at index 2,
// so the ")" at 1 is passed over and the one at 4 ends the result "a"; the last ")" plays no part.
INSTANTIATE_TEST_SUITE_P(
    Table, SubstringFromTo,
    ::testing::Values(BetweenCase{"between", "a(b)c", "(", ")", QStringLiteral("b")},
                      BetweenCase{"nothing_between", "a()c", "(", ")", std::nullopt},
                      BetweenCase{"closing_only_before", "a)b(c", "(", ")", std::nullopt},
                      BetweenCase{"closing_missing", "a(bc", "(", ")", std::nullopt},
                      BetweenCase{"opening_missing", "abc)", "(", ")", std::nullopt},
                      BetweenCase{"opening_at_end", "abc(", "(", ")", std::nullopt},
                      BetweenCase{"first_closing_after_opening", "x)(a)b)", "(", ")", QStringLiteral("a")},
                      BetweenCase{"ignores_case", "Load Avg: 1.2, CPU", "load avg: ", ", cpu", QStringLiteral("1.2")},
                      BetweenCase{"empty_opening", "a(b)c", "", ")", std::nullopt},
                      BetweenCase{"empty_closing", "a(b)c", "(", "", std::nullopt}),
    [](const auto &tc) { return std::string(tc.param.name); });

TEST(StringUtility, RemoveMatchesExactlyWithoutOverlap)
{
    EXPECT_EQ(StringUtility::removeString(QStringLiteral("a, b, c"), QStringLiteral(", ")), QStringLiteral("abc"));
    EXPECT_EQ(StringUtility::removeString(QStringLiteral("ABC"), QStringLiteral("b")), QStringLiteral("ABC"));
    // The match at index 0 uses up two letters, and the single "a" left over cannot match again.
    EXPECT_EQ(StringUtility::removeString(QStringLiteral("aaa"), QStringLiteral("aa")), QStringLiteral("a"));
    EXPECT_EQ(StringUtility::removeString(QStringLiteral("1080M"), QStringLiteral("M")), QStringLiteral("1080"));
    // An empty text to remove leaves the input as it was.
    EXPECT_EQ(StringUtility::removeString(QStringLiteral("abc"), QString()), QStringLiteral("abc"));
}

TEST(StringUtility, ReplaceMatchesExactlyWithoutOverlap)
{
    // An empty text to find must change nothing; taken as a match at every position, it would put
    // an "x" around each letter.
    EXPECT_EQ(StringUtility::replaceStringFromTo(QStringLiteral("abc"), QString(), QStringLiteral("x")),
              QStringLiteral("abc"));
    EXPECT_EQ(StringUtility::replaceStringFromTo(QStringLiteral("a  b"), QStringLiteral("  "), QStringLiteral(" ")),
              QStringLiteral("a b"));
    // One pass, left to right: three blanks become two, not one.
    EXPECT_EQ(StringUtility::replaceStringFromTo(QStringLiteral("a   b"), QStringLiteral("  "), QStringLiteral(" ")),
              QStringLiteral("a  b"));
    // Only the lower-case word is replaced, unlike the substring lookups, which would also accept
    // "Ab".
    EXPECT_EQ(StringUtility::replaceStringFromTo(QStringLiteral("Ab ab"), QStringLiteral("ab"), QStringLiteral("x")),
              QStringLiteral("Ab x"));
    // A replacement holding the text to find is not searched again.
    EXPECT_EQ(StringUtility::replaceStringFromTo(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("aa")),
              QStringLiteral("aa"));
}

TEST(StringUtility, ReturnCodesBecomeNewlines)
{
    EXPECT_EQ(StringUtility::replaceReturnCode(QStringLiteral("x\r\ny\rz")), QStringLiteral("x\ny\nz"));
    // Read as a lone "\r", a "\r\n" pair and a lone "\n", hence three newlines. Turning each "\r"
    // into a newline before looking for pairs would give four.
    EXPECT_EQ(StringUtility::replaceReturnCode(QStringLiteral("\r\r\n\n")), QStringLiteral("\n\n\n"));
    EXPECT_EQ(StringUtility::replaceReturnCode(QStringLiteral("plain")), QStringLiteral("plain"));
}

} // namespace
