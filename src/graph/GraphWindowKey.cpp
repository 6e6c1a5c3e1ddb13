#include "GraphWindowKey.h"

#include "Format.h"
#include "GraphView.h"
#include "LocalizedString.h"
#include "NumberUtility.h"
#include "StringUtility.h"

#include <cmath>

namespace {

const QString separator = QStringLiteral("__");
const QString processSeparator = QStringLiteral("//");

// The last entry as a number, or absent when there is none or it is a missing reading.
std::optional<QVariant> lastEntry(const std::optional<QVariantList> &history)
{
    if (!history || history->isEmpty() || GraphPlot::isMissingReading(history->last()))
        return std::nullopt;
    return history->last();
}

} // namespace

GraphWindowKey GraphWindowKey::fromKey(const QString &key)
{
    using StringUtility::substringFrom;
    using StringUtility::substringTo;

    GraphWindowKey k;
    k.windowKey = key;
    k.title = substringFrom(key, separator).value_or(key);
    k.dataType = substringTo(key, separator);

    // A process key with nothing after "//" keeps its whole title, so that it is not filed
    // under an empty name shared with every other such key.
    k.settingsName = k.title;
    if (k.title.contains(processSeparator))
        k.settingsName = substringFrom(k.title, processSeparator).value_or(k.title);

    QString shown = k.title;
    if (shown.contains(processSeparator))
        shown = substringFrom(shown, processSeparator).value_or(shown);
    if (shown.contains(separator))
        shown = substringFrom(shown, separator).value_or(shown);
    k.displayTitle = LocalizedString::localized(shown);
    // Sensor names are translated in their own table, as the temperature menu shows them.
    if (k.dataType == QLatin1String("Temperature") && k.displayTitle == shown)
        k.displayTitle = LocalizedString::localized(shown, QString::fromLatin1(LocalizedString::temperatureTable));

    const QString type = k.dataType.value_or(QString());
    if (type == QLatin1String("Temperature")) {
        k.dataUnit = QStringLiteral("℃");
        k.dataFormat = QStringLiteral("%0.1f℃");
        k.dataScale = 1.0f;
    } else if (type == QLatin1String("FanMove")) {
        k.dataUnit = QStringLiteral("RPM");
        k.dataFormat = QStringLiteral("%.0fRPM");
        k.dataScale = 1.0f;
    } else if (type == QLatin1String("Network")) {
        k.dataUnit = QStringLiteral("KB");
        k.dataScale = 1.0f;
    } else {
        k.dataUnit = QStringLiteral("%");
        k.dataFormat = QStringLiteral("%0.1f%%");
        k.dataScale = 100.0f;
    }
    k.networkView = k.title == QLatin1String("NetworkInMinuteStats") || k.title == QLatin1String("NetworkOutMinuteStats");
    return k;
}

float GraphWindowKey::lastValue(const std::optional<QVariantList> &history) const
{
    const std::optional<QVariant> last = lastEntry(history);
    return last ? last->toFloat() * dataScale : 0.0f;
}

QString GraphWindowKey::lastValueText(const std::optional<QVariantList> &history) const
{
    if (networkData()) {
        const std::optional<QVariant> last = lastEntry(history);
        if (!last)
            return {};
        return NumberUtility::fileSizeString(*last).value_or(QString());
    }
    return Format::localizedFormat(dataFormat, double(lastValue(history)));
}

bool onHidingSide(float value, float threshold, qint32 thresholdType, bool networkData)
{
    const float limit = networkData ? threshold * 1024.0f : threshold;
    // Both comparisons are false for a NaN, and for a value equal to the limit.
    return thresholdType != 0 ? limit > value : value > limit;
}
