#pragma once

#include "AlertEvaluator.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>

#include <functional>

class AlertNotifier;
class TopMonitor;
class UserDefaults;

// The alert rules in force: read from the group [Alerts] of the settings, checked at every
// snapshot while at least one of them is switched on, and notified through an AlertNotifier.
// Without such a rule it does not follow the snapshots at all.
class AlertMonitor final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(AlertMonitor)

public:
    static constexpr const char *Group = "Alerts";

    AlertMonitor(UserDefaults &defaults, const TopMonitor &monitor, AlertNotifier &notifier,
                 QObject *parent = nullptr);

    // The rules as the settings hold them, in the order of their names.
    static QList<AlertRule> loadRules(const UserDefaults &defaults);
    const QList<AlertRule> &rules() const { return m_evaluator.rules(); }
    // Stores the rules (each under its name; names no longer there are removed) and puts
    // them in force. The caller writes the settings file.
    void setRules(const QList<AlertRule> &rules);
    bool isFiring(qsizetype rule) const { return m_evaluator.isFiring(rule); }
    // True while it follows the snapshots: only with a rule switched on.
    bool isFollowing() const { return bool(m_following); }

    // The clock the durations are measured with (tests step it); by default a steady one.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // One snapshot's check; run on every snapshot while a rule is in force.
    void check();

Q_SIGNALS:
    // A notification could not be shown: what it said, for the tooltip.
    void noticeChanged(const QString &notice);

private:
    void follow();
    void onUnavailable(const QString &summary, const QString &body, const QString &why);

    UserDefaults &m_defaults;
    const TopMonitor &m_monitor;
    AlertNotifier &m_notifier;
    AlertEvaluator m_evaluator;
    QMetaObject::Connection m_following;
    QElapsedTimer m_steady;
    std::function<qint64()> m_clock;
    bool m_toldUnavailable = false;
};
