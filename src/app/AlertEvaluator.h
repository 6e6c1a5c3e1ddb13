#pragma once

#include "AlertRule.h"

#include <QList>

#include <functional>
#include <optional>

// Decides when a rule notifies, from its reading at each snapshot: once when the condition
// has held for the whole duration, and again only after it has been false for the duration
// (a value that swings around the threshold does not notify at every swing). A snapshot
// without the reading interrupts both waits.
class AlertEvaluator final {
public:
    enum class Event { Fired, BackToNormal };
    struct Notice {
        qsizetype rule; // index into rules()
        Event event;
        double value;
    };

    void setRules(QList<AlertRule> rules);
    const QList<AlertRule> &rules() const { return m_rules; }
    // True when at least one rule is switched on and parsed.
    bool hasActiveRules() const;
    // True while the rule's notification stands (fired and not yet re-armed).
    bool isFiring(qsizetype rule) const { return m_states.value(rule).fired; }

    // One snapshot at nowMs (a steady clock), with each rule's reading as the source gives
    // it; returns what is to be notified. "Back to normal" is returned only for rules that
    // ask for it.
    QList<Notice> evaluate(const std::function<std::optional<double>(const AlertRule &)> &value, qint64 nowMs);

private:
    struct State {
        std::optional<qint64> holdingSince;
        std::optional<qint64> clearSince;
        bool fired = false;
    };

    QList<AlertRule> m_rules;
    QList<State> m_states;
};
