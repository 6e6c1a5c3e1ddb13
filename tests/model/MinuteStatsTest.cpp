/*
 * Checks the per-minute statistics kept over a sliding window of readings. The history list
 * belongs to the caller and is changed by each update, so the result of one call depends on the
 * calls made before it with the same list. An update returns a record with the current reading,
 * the extremes and the averages, and the tests compare both that record and the list left behind.
 */
#include "MinuteStats.h"
#include "SnapshotKeys.h"

#include <gtest/gtest.h>

namespace {

using namespace SnapshotKeys;

// Applies the readings in order to the caller's history and returns only the record of the last
// update. Calling it again with the same list continues the window, and with no readings it
// returns an empty map.
QVariantMap feed(QVariantList &history, std::initializer_list<double> readings, int window = 20)
{
    QVariantMap record;
    for (double r : readings)
        record = MinuteStats::calcMinuteStatsWithCache(history, QVariant(r), window);
    return record;
}

TEST(MinuteStats, WindowLengthCoversOneMinute)
{
    // The length is 60 divided by the seconds, rounded down: 60 / 7 gives 8.
    const std::pair<int, int> cases[] = {{1, 60}, {2, 30}, {3, 20}, {4, 15}, {5, 12}, {7, 8}, {60, 1}};
    for (auto [seconds, length] : cases)
        EXPECT_EQ(MinuteStats::windowLength(seconds), length) << seconds;
}

TEST(MinuteStats, FirstAndSecondUpdate)
{
    QVariantList history;
    const QVariant v = QVariant::fromValue(0.3f);
    QVariantMap first = MinuteStats::calcMinuteStatsWithCache(history, v, 20);
    // The expected values below use double(0.3f) because 0.3f widened to double differs from the
    // literal 0.3.
    EXPECT_EQ(first.value(CurrentValue).typeId(), QMetaType::Float) << "the very number object is kept";
    EXPECT_FALSE(first.contains(LastValue));
    EXPECT_DOUBLE_EQ(first.value(MaxValue).toDouble(), double(0.3f));
    EXPECT_DOUBLE_EQ(first.value(MinValue).toDouble(), double(0.3f));
    EXPECT_DOUBLE_EQ(first.value(AverageValue).toDouble(), double(0.3f));
    EXPECT_DOUBLE_EQ(first.value(PreAverage).toDouble(), 0.0);

    QVariantMap second = MinuteStats::calcMinuteStatsWithCache(history, QVariant::fromValue(0.5f), 20);
    EXPECT_EQ(second.value(LastValue), v);
    EXPECT_DOUBLE_EQ(second.value(AverageValue).toDouble(), (double(0.3f) + double(0.5f)) / 2);
    EXPECT_DOUBLE_EQ(second.value(PreAverage).toDouble(), double(0.3f));
    EXPECT_EQ(history.size(), 2);
}

TEST(MinuteStats, MinimumRestartsAfterAZero)
{
    struct Case {
        std::initializer_list<double> window;
        double min, max;
    };
    // A reading after a zero discards the minimum found so far: in 5, 0, 7 the result is 7,
    // neither 0 nor 5. A zero that comes last still counts, so 5, 0 gives 0.
    const Case cases[] = {
        {{5, 0, 7}, 7, 7},
        {{5, 0}, 0, 5},
        {{3, 5, 0, 7, 2}, 2, 7},
        {{4, 2, 9}, 2, 9},
        {{-3}, -3, 0}, // the maximum never goes below 0
    };
    for (const Case &c : cases) {
        QVariantList history;
        const QVariantMap record = feed(history, c.window);
        EXPECT_EQ(record.value(MinValue).toDouble(), c.min);
        EXPECT_EQ(record.value(MaxValue).toDouble(), c.max);
    }
}

TEST(MinuteStats, FullWindowDropsOneReadingPerUpdate)
{
    QVariantList history;
    for (int i = 1; i <= 20; ++i)
        feed(history, {double(i)});
    EXPECT_EQ(history.size(), 20);
    const QVariantMap record = feed(history, {21});
    EXPECT_EQ(history.size(), 20);
    EXPECT_EQ(history.first().toDouble(), 2.0);
    // Once full, PreAverage is the mean of the window before this update (1..20).
    EXPECT_DOUBLE_EQ(record.value(PreAverage).toDouble(), 10.5);
    // The 1 has left and 21 has entered, so the mean of 2..21 is 230 / 20 = 11.5.
    EXPECT_DOUBLE_EQ(record.value(AverageValue).toDouble(), 11.5);
}

TEST(MinuteStats, ShorterWindowKeepsItsLengthLongerOneGrows)
{
    QVariantList history;
    for (int i = 0; i < 60; ++i)
        MinuteStats::calcMinuteStatsWithCache(history, QVariant(1.0), 60);
    // From 1 s to 5 s: the window would be 12, but each update removes only one reading.
    for (int i = 0; i < 5; ++i)
        MinuteStats::calcMinuteStatsWithCache(history, QVariant(1.0), 12);
    EXPECT_EQ(history.size(), 60);

    QVariantList shortHistory;
    for (int i = 0; i < 12; ++i)
        MinuteStats::calcMinuteStatsWithCache(shortHistory, QVariant(1.0), 12);
    for (int i = 0; i < 3; ++i)
        MinuteStats::calcMinuteStatsWithCache(shortHistory, QVariant(1.0), 60);
    // A longer window drops nothing until it is full, so 12 + 3 readings remain.
    EXPECT_EQ(shortHistory.size(), 15);
}

TEST(MinuteStats, ReadingsAreSummedAtFloatPrecision)
{
    QVariantList history;
    const quint64 rate = (quint64(1) << 24) + 1; // not representable as a float
    const QVariantMap record = MinuteStats::calcMinuteStatsWithCache(history, QVariant(rate), 20);
    EXPECT_EQ(record.value(CurrentValue).toULongLong(), rate);
    // As a float, 16777217 rounds to 16777216, while CurrentValue above keeps the exact integer.
    EXPECT_EQ(record.value(AverageValue).toDouble(), double(1 << 24));
}

} // namespace
