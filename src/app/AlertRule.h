#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class TopMonitor;

// One alert rule as kept in the group [Alerts] of Corvane.conf: the rule's name as the key,
// the rule as the value,
//
//     hot=CPUTotalUsage > 90 for 60s
//     battery=BatteryRemain < 10 for 0s, back to normal
//     fan=off: FanMove__Fan0 > 4000 for 2min
//
// A reading (a graph window key, or BatteryRemain or MemoryUsed, both percent), a side, a
// threshold in the reading's graph unit (%, ℃, RPM, KB per second; the unit may be written
// after the number), and how long the condition must hold (s, min or h; 0s: at once).
// ", back to normal" asks for a second notification when it is over; "off:" switches the
// rule off without losing it. A value that does not parse is kept as it stands, with the
// reason, and never fires.
struct AlertRule {
    enum class Side { Above, Below };

    QString name;
    // The value as stored.
    QString text;
    bool enabled = true;
    // Empty when the rule parsed.
    QString error;

    QString reading;
    Side side = Side::Above;
    double threshold = 0;
    qint64 durationMs = 0;
    bool backToNormal = false;
    // From the reading's graph window key, worked out once when the rule is read.
    QString valueUnit;
    double scale = 1.0;

    bool isValid() const { return error.isEmpty(); }
    // Switched on and parsed.
    bool isActive() const { return enabled && isValid(); }

    static AlertRule parse(const QString &name, const QString &text);
    // The value to store: the rule's parts written out, or, for a rule that did not parse,
    // its text as it was, with the "off:" mark as the rule's switch says.
    QString toText() const;

    // True for the value on the rule's side of the threshold; a value equal to the
    // threshold, or no number, is not.
    bool holds(double value) const;

    // "%", "℃", "RPM" or "KB" (per second): what the threshold and the value are in.
    QString unit() const { return valueUnit; }
    // What the notification calls the reading: "CPU", "CPU3", "Battery", "CPU Die", ...
    QString readingTitle() const;
    // "CPU above 90% for 1 min"; without the duration for 0s.
    QString summary() const;
    // "CPU back to normal".
    QString normalSummary() const;
    // A value in the rule's unit: "93.5%", "86.0℃", "4100 RPM", "512.0 KB/s".
    QString valueText(double value) const;

    // The reading's value now, in the rule's unit; none when this machine has no such
    // reading or it has not been read yet.
    std::optional<double> currentValue(const TopMonitor &monitor) const;
};

namespace AlertDuration {
// "60s", "1.5min", "2h", "0s": milliseconds, or none.
std::optional<qint64> parse(const QString &text);
// The shortest exact form: "45s", "1min", "90s", "2h".
QString toText(qint64 ms);
// What a person reads: "45 s", "1 min", "1 min 30 s", "2 h".
QString humanText(qint64 ms);
} // namespace AlertDuration
