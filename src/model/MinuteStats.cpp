#include "MinuteStats.h"

#include "SnapshotKeys.h"

namespace MinuteStats {

int windowLength(int refreshSec)
{
    return refreshSec > 0 ? 60 / refreshSec : 60;
}

// Every reading is reduced to float precision before it is summed, as all records are.
static double asFloat(const QVariant &v)
{
    return static_cast<double>(v.toFloat());
}

QVariantMap calcMinuteStatsWithCache(QVariantList &history, const QVariant &newValue, int windowLength)
{
    QVariantMap record;
    record.insert(SnapshotKeys::CurrentValue, newValue);
    if (!history.isEmpty())
        record.insert(SnapshotKeys::LastValue, history.last());
    const double first = history.isEmpty() ? 0.0 : asFloat(history.first());

    // Only one reading leaves per update, so a window that shrank keeps its length.
    if (history.size() >= windowLength && !history.isEmpty())
        history.removeFirst();
    history.append(newValue);

    double sum = 0.0;
    double max = 0.0;
    double min = 0.0;
    for (const QVariant &element : std::as_const(history)) {
        const double x = asFloat(element);
        sum += x;
        max = std::max(x, max);
        // A zero restarts the minimum, so it is the smallest reading after the last zero.
        min = (min == 0.0) ? x : std::min(x, min);
    }
    const double count = static_cast<double>(history.size());
    record.insert(SnapshotKeys::MaxValue, max);
    record.insert(SnapshotKeys::MinValue, min);
    record.insert(SnapshotKeys::AverageValue, sum / count);
    record.insert(SnapshotKeys::PreAverage, (first + sum - asFloat(newValue)) / count);
    return record;
}

} // namespace MinuteStats
