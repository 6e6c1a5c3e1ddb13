/*
 * Keeps one State beside each rule, at the same index in m_rules and m_states, and steps it once
 * per call of evaluate(). A rule waits with holdingSince set, fires, then waits with clearSince
 * set until it may fire again; at most one of the two times is set. setRules() replaces both lists
 * together, carrying over the state of unchanged rules.
 */
#include "AlertEvaluator.h"

#include <algorithm>

void AlertEvaluator::setRules(QList<AlertRule> rules)
{
    // A rule that stays as it was keeps its wait and whether it fired: editing another rule
    // must not make this one notify again.
    QList<State> states(rules.size());
    for (qsizetype i = 0; i < rules.size(); ++i) {
        for (qsizetype j = 0; j < m_rules.size(); ++j) {
            if (m_rules[j].name == rules[i].name && m_rules[j].text == rules[i].text
                && m_rules[j].enabled == rules[i].enabled) {
                states[i] = m_states[j];
                break;
            }
        }
    }
    m_rules = std::move(rules);
    m_states = std::move(states);
}

bool AlertEvaluator::hasActiveRules() const
{
    return std::any_of(m_rules.cbegin(), m_rules.cend(), [](const AlertRule &r) { return r.isActive(); });
}

QList<AlertEvaluator::Notice> AlertEvaluator::evaluate(
    const std::function<std::optional<double>(const AlertRule &)> &value, qint64 nowMs)
{
    QList<Notice> notices;
    for (qsizetype i = 0; i < m_rules.size(); ++i) {
        const AlertRule &rule = m_rules[i];
        State &state = m_states[i];
        if (!rule.isActive())
            continue;
        const std::optional<double> v = value(rule);
        if (!v) {
            // fired stays as it is: a fired rule without a reading remains fired and starts its
            // clear wait anew.
            state.holdingSince.reset();
            state.clearSince.reset();
            continue;
        }
        if (rule.holds(*v)) {
            state.clearSince.reset();
            if (!state.holdingSince)
                state.holdingSince = nowMs;
            // With durationMs 5000 and the condition first seen at 1000, the first snapshot at
            // 6000 or later fires; with 0 the same snapshot does.
            if (!state.fired && nowMs - *state.holdingSince >= rule.durationMs) {
                state.fired = true;
                notices.append({i, Event::Fired, *v});
            }
        } else {
            state.holdingSince.reset();
            if (!state.fired)
                continue;
            if (!state.clearSince)
                state.clearSince = nowMs;
            if (nowMs - *state.clearSince >= rule.durationMs) {
                // Re-armed even when the rule wants no notice of it.
                state.fired = false;
                state.clearSince.reset();
                if (rule.backToNormal)
                    notices.append({i, Event::BackToNormal, *v});
            }
        }
    }
    return notices;
}
