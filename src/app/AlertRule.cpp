/*
 * Turns one stored line of text into an alert rule and back, words it for people, and reads the
 * value it is compared with. Parsing peels the text from the outside in: the switch mark in front,
 * the closing mark at the end, the duration, and then the comparison that splits the reading from
 * its threshold. The first part that does not fit leaves its reason in the error field, which the
 * writing and reading methods test through isValid(). The unit and scale found while parsing are
 * used again later, so a current value comes out in the same unit as the threshold.
 */
#include "AlertRule.h"

#include "GraphView.h"
#include "GraphWindowKey.h"
#include "LocalizedString.h"
#include "NumberUtility.h"
#include "SnapshotKeys.h"
#include "TopMonitor.h"

#include <QRegularExpression>

#include <cmath>

namespace {

const QString BatteryRemain = QStringLiteral("BatteryRemain");
const QString MemoryUsed = QStringLiteral("MemoryUsed");
// Has no trailing blank, so "off:X" and "off: X" are both recognised; the text after it is
// trimmed.
const QString OffMark = QStringLiteral("off:");
const QString NormalMark = QStringLiteral(", back to normal");

// Keys are decoded as UTF-8 because some hold characters outside ASCII, such as the "…" in the
// duration message.
QString tr(const char *key) { return LocalizedString::localized(QString::fromUtf8(key)); }

// The kinds of reading a rule may name; anything else is refused when the rule is read.
bool knownReading(const QString &key)
{
    // Built once and anchored at both ends, so a known name with extra text around it is refused.
    // CPU numbers start at 1 and take no leading zero, while fans may be numbered 0.
    static const QRegularExpression forms(QStringLiteral(
        "^(CPUTotalUsage|BatteryRemain|MemoryUsed|CPUUsage__CPU[1-9][0-9]*|CPUUsage__[0-9]+//.+"
        "|Network__Network(In|Out)MinuteStats|Temperature__.+|FanMove__Fan([0-9]+|Average))$"),
        QRegularExpression::DotMatchesEverythingOption);
    return forms.match(key).hasMatch();
}

// The units a threshold may be written with, by the unit they mean.
std::optional<QString> unitNamed(const QString &text)
{
    if (text == QLatin1String("%"))
        return QStringLiteral("%");
    // The letter C must be a capital here, whereas RPM below is taken in either case.
    if (text == u"℃" || text == u"°C" || text == u"C")
        return QStringLiteral("℃");
    if (text.compare(QLatin1String("RPM"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("RPM");
    if (text == QLatin1String("KB") || text == QLatin1String("KB/s"))
        return QStringLiteral("KB");
    return std::nullopt;
}

// Twelve significant digits without trailing zeros: 90.50 becomes "90.5" and 90 stays "90".
QString thresholdText(double value)
{
    return QString::number(value, 'g', 12);
}

} // namespace

namespace AlertDuration {

std::optional<qint64> parse(const QString &text)
{
    // The unit is required and no sign is allowed, so a parsed duration is never negative.
    static const QRegularExpression form(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)\\s*(s|sec|min|m|h)$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const double amount = match.captured(1).toDouble();
    const QString unit = match.captured(2);
    // Testing the first letter covers both "m" and "min"; "s" and "sec" fall through to 1000.
    // "1.5min" gives 1.5 * 60000 = 90000 ms.
    const double factor = unit == QLatin1String("h") ? 3600e3 : (unit.startsWith(u'm') ? 60e3 : 1e3);
    const double ms = amount * factor;
    // A week is longer than any session waits for; beyond it the rule is a typing error.
    if (!std::isfinite(ms) || ms > 7 * 24 * 3600e3)
        return std::nullopt;
    return static_cast<qint64>(std::llround(ms));
}

QString toText(qint64 ms)
{
    // Zero divides evenly by everything, so without the test for ms > 0 it would be written "0h"
    // instead of "0s". 90000 is no whole number of minutes and becomes "90s"; 5400000 becomes
    // "90min".
    if (ms > 0 && ms % 3600000 == 0)
        return QStringLiteral("%1h").arg(ms / 3600000);
    if (ms > 0 && ms % 60000 == 0)
        return QStringLiteral("%1min").arg(ms / 60000);
    if (ms % 1000 == 0)
        return QStringLiteral("%1s").arg(ms / 1000);
    return QStringLiteral("%1s").arg(QString::number(double(ms) / 1000.0, 'g', 12));
}

QString humanText(qint64 ms)
{
    // Rounds to the nearest second before splitting: 90500 ms counts as 91 s and reads "1 min 31
    // s".
    const qint64 seconds = (ms + 500) / 1000;
    const qint64 h = seconds / 3600, m = seconds % 3600 / 60, s = seconds % 60;
    QStringList parts;
    if (h)
        parts << tr("%1 h").arg(h);
    if (m)
        parts << tr("%1 min").arg(m);
    // Zero seconds are left out after hours or minutes, but kept when there is nothing else, so
    // the text is never empty.
    if (s || parts.isEmpty())
        parts << tr("%1 s").arg(s);
    return parts.join(u' ');
}

} // namespace AlertDuration

AlertRule AlertRule::parse(const QString &name, const QString &text)
{
    AlertRule rule;
    rule.name = name;
    // Kept untrimmed and before any check, so that toText() can give back a rule that fails below.
    rule.text = text;
    QString rest = text.trimmed();
    // Read before anything can fail, so a rule that does not parse still keeps its switch.
    if (rest.startsWith(OffMark)) {
        rule.enabled = false;
        rest = rest.mid(OffMark.size()).trimmed();
    }
    auto fail = [&](const QString &why) {
        rule.error = why;
        return rule;
    };
    if (rest.isEmpty())
        return fail(tr("empty rule"));
    if (rest.endsWith(NormalMark)) {
        rule.backToNormal = true;
        rest.chop(NormalMark.size());
    }

    // Searched from the end because a temperature key may itself contain " for ". The 5 below is
    // the length of this separator.
    const qsizetype forAt = rest.lastIndexOf(QLatin1String(" for "));
    if (forAt < 0)
        return fail(tr("no duration (… for 60s)"));
    const QString duration = rest.mid(forAt + 5).trimmed();
    const std::optional<qint64> ms = AlertDuration::parse(duration);
    if (!ms)
        return fail(tr("'%1' is no duration (60s, 5min, 1h)").arg(duration));
    rule.durationMs = *ms;
    rest.truncate(forAt);

    // The later of the two signs splits the rule, so a reading whose key contains one of them
    // stays whole.
    const qsizetype sideAt = std::max(rest.lastIndexOf(u'>'), rest.lastIndexOf(u'<'));
    if (sideAt < 0)
        return fail(tr("no comparison (> or <)"));
    rule.side = rest[sideAt] == u'>' ? Side::Above : Side::Below;
    rule.reading = rest.left(sideAt).trimmed();
    if (rule.reading.isEmpty())
        return fail(tr("no reading"));
    if (!knownReading(rule.reading))
        return fail(tr("unknown reading '%1'").arg(rule.reading));
    // These two are not graph window keys; their scale stays at 1 because currentValue() already
    // yields a percentage.
    if (rule.reading == BatteryRemain || rule.reading == MemoryUsed) {
        rule.valueUnit = QStringLiteral("%");
    } else {
        const GraphWindowKey key = GraphWindowKey::fromKey(rule.reading);
        rule.valueUnit = key.dataUnit;
        // Network histories are in bytes per second, their graph unit KB.
        rule.scale = key.networkData() ? 1.0 / 1024.0 : key.dataScale;
    }

    // Accepts a sign and forms such as "5." and ".5", but no exponent. What follows the number is
    // captured as the unit.
    static const QRegularExpression number(QStringLiteral("^([-+]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+))\\s*(.*)$"));
    const QString limit = rest.mid(sideAt + 1).trimmed();
    const QRegularExpressionMatch match = number.match(limit);
    if (!match.hasMatch())
        return fail(tr("'%1' is no threshold").arg(limit));
    rule.threshold = match.captured(1).toDouble();
    const QString unitText = match.captured(2).trimmed();
    if (!unitText.isEmpty()) {
        const std::optional<QString> unit = unitNamed(unitText);
        if (!unit)
            return fail(tr("'%1' is no unit").arg(unitText));
        // A written unit is only checked, never converted, and may be left out. "KB/s" has become
        // "KB" by now and so matches a network reading.
        if (*unit != rule.unit())
            return fail(tr("%1 is measured in %2, not %3").arg(rule.reading, rule.unit(), unitText));
    }
    return rule;
}

// A valid rule is rebuilt from its fields in one fixed form, without the unit:
// "off:CPUTotalUsage>90% for 1m" becomes "off: CPUTotalUsage > 90 for 1min".
QString AlertRule::toText() const
{
    QString body;
    if (isValid()) {
        body = QStringLiteral("%1 %2 %3 for %4")
                   .arg(reading, side == Side::Above ? QStringLiteral(">") : QStringLiteral("<"),
                        thresholdText(threshold), AlertDuration::toText(durationMs));
        if (backToNormal)
            body += NormalMark;
    } else {
        body = text.trimmed();
        // The old mark is removed first and added again below according to enabled, which may have
        // changed since parsing; otherwise it could be doubled or outlive the switch.
        if (body.startsWith(OffMark))
            body = body.mid(OffMark.size()).trimmed();
    }
    if (enabled)
        return body;
    return body.isEmpty() ? OffMark : OffMark + u' ' + body;
}

bool AlertRule::holds(double value) const
{
    // Both comparisons are false for a NaN.
    return side == Side::Above ? value > threshold : value < threshold;
}

QString AlertRule::readingTitle() const
{
    if (reading == QLatin1String("CPUTotalUsage"))
        return tr("CPU");
    if (reading == BatteryRemain)
        return tr("Battery");
    if (reading == MemoryUsed)
        return tr("Memory");
    if (reading == QLatin1String("Network__NetworkInMinuteStats"))
        return tr("Network in");
    if (reading == QLatin1String("Network__NetworkOutMinuteStats"))
        return tr("Network out");
    return GraphWindowKey::fromKey(reading).displayTitle;
}

// Expects a value that is already scaled, as currentValue() returns it; nothing is converted here.
QString AlertRule::valueText(double value) const
{
    const QString u = unit();
    if (u == QLatin1String("RPM"))
        return QStringLiteral("%1 RPM").arg(value, 0, 'f', 0);
    if (u == QLatin1String("KB"))
        return QStringLiteral("%1 KB/s").arg(value, 0, 'f', 1);
    return QStringLiteral("%1%2").arg(value, 0, 'f', 1).arg(u);
}

QString AlertRule::summary() const
{
    const QString u = unit();
    // Uses the threshold's own digits rather than valueText(), which would round 90.25 to one
    // decimal.
    QString limit = thresholdText(threshold);
    limit += u == QLatin1String("RPM") ? QStringLiteral(" RPM") : (u == QLatin1String("KB") ? QStringLiteral(" KB/s") : u);
    const QString sideText = side == Side::Above ? tr("above") : tr("below");
    if (durationMs == 0)
        return QStringLiteral("%1 %2 %3").arg(readingTitle(), sideText, limit);
    return tr("%1 %2 %3 for %4").arg(readingTitle(), sideText, limit, AlertDuration::humanText(durationMs));
}

QString AlertRule::normalSummary() const
{
    return tr("%1 back to normal").arg(readingTitle());
}

// The result can be passed straight to holds() and valueText(). No value covers a rule that did
// not parse as well as data that is absent or not a number.
std::optional<double> AlertRule::currentValue(const TopMonitor &monitor) const
{
    if (!isValid())
        return std::nullopt;
    const QVariantMap &topDict = monitor.topDict();
    auto number = [](const QVariant &v) -> std::optional<double> {
        bool ok = false;
        const double d = v.toDouble(&ok);
        return ok && !std::isnan(d) ? std::optional<double>(d) : std::nullopt;
    };
    if (reading == BatteryRemain) {
        const QVariantMap battery = topDict.value(SnapshotKeys::BatteryStats).toMap();
        if (!battery.value(QStringLiteral("BatteryEnabled")).toBool())
            return std::nullopt;
        return number(battery.value(SnapshotKeys::BatteryRemainPercent));
    }
    if (reading == MemoryUsed) {
        const QVariantMap memory = topDict.value(SnapshotKeys::MemoryStats).toMap();
        const std::optional<double> used = NumberUtility::mebibytes(memory.value(QStringLiteral("used")));
        const std::optional<double> free = NumberUtility::mebibytes(memory.value(QStringLiteral("free")));
        // A sum of zero would make the division below meaningless. With 6144 used and 2048 free
        // the result is 75.
        if (!used || !free || *used + *free <= 0)
            return std::nullopt;
        return *used / (*used + *free) * 100.0;
    }
    // The average is let through because its key has no fan number to compare with the count.
    if (reading.startsWith(QLatin1String("FanMove__Fan")) && reading != QLatin1String("FanMove__FanAverage")) {
        // The engine answers an unknown fan with the average; a rule on a fan this machine
        // does not have must not watch another reading.
        const qsizetype fans =
            topDict.value(SnapshotKeys::FanMove).toMap().value(SnapshotKeys::DataArray).toList().size();
        // The prefix "FanMove__Fan" is 12 characters long, so mid(12) is the number. Fans count
        // from 0: with two fans, 0 and 1 pass and 2 yields nothing.
        if (reading.mid(12).toLongLong() >= fans)
            return std::nullopt;
    }
    const std::optional<QVariantList> history = monitor.cacheDataForKey(reading);
    // The test for an empty history has to come before last(), which needs at least one element.
    if (!history || history->isEmpty() || GraphPlot::isMissingReading(history->last()))
        return std::nullopt;
    const std::optional<double> last = number(history->last());
    if (!last)
        return std::nullopt;
    // Brings the raw reading to the threshold's unit: 524288 bytes per second / 1024 = 512 KB per
    // second.
    return *last * scale;
}
