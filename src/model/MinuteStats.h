#pragma once

#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// The last minute of one reading: a history of at most windowLength readings, oldest
// first, and the record of current, previous, largest, smallest and mean values.
namespace MinuteStats {

// Readings a history holds so that it covers one minute at this refresh interval.
int windowLength(int refreshSec);

// Appends newValue to history (dropping the oldest reading once the window is full) and
// returns the statistics record. newValue is kept as the very number object it is, so a
// float stays a float in "CurrentValue" and in the history.
QVariantMap calcMinuteStatsWithCache(QVariantList &history, const QVariant &newValue, int windowLength);

} // namespace MinuteStats
