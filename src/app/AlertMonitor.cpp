/*
 * Ties the stored rules to the snapshots: the settings are parsed into rules, the evaluator keeps
 * them with their waits, and each topDictChanged runs check(), which passes the evaluator's
 * notices on to the notifier. Whatever replaces the rules must call follow() afterwards, since it
 * makes or drops that connection. A notification that cannot be shown comes back through
 * onUnavailable() and goes to standard error and noticeChanged().
 */
#include "AlertMonitor.h"

#include "AlertNotifier.h"
#include "LocalizedString.h"
#include "TopMonitor.h"
#include "UserDefaults.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

QString groupKey(const QString &name) { return QLatin1String(AlertMonitor::Group) + u'/' + name; }

} // namespace

AlertMonitor::AlertMonitor(UserDefaults &defaults, const TopMonitor &monitor, AlertNotifier &notifier,
                           QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_monitor(monitor)
    , m_notifier(notifier)
{
    m_steady.start();
    m_clock = [this] { return m_steady.elapsed(); };
    connect(&m_notifier, &AlertNotifier::unavailable, this, &AlertMonitor::onUnavailable);
    m_evaluator.setRules(loadRules(defaults));
    // A rule that does not parse is reported but stays in the list, so rules() still shows it.
    for (const AlertRule &rule : m_evaluator.rules()) {
        if (!rule.isValid())
            std::fprintf(stderr, "corvane: the alert %s (%s) is not used: %s\n", qPrintable(rule.name),
                         qPrintable(rule.text), qPrintable(rule.error));
    }
    follow();
}

QList<AlertRule> AlertMonitor::loadRules(const UserDefaults &defaults)
{
    QList<AlertRule> rules;
    for (const QString &name : defaults.keysInGroup(QLatin1String(Group))) {
        const QVariant value = defaults.objectForKey(groupKey(name));
        // An unquoted value with a comma comes back from the file as a list.
        const QString text = value.metaType().id() == QMetaType::QStringList
                                 ? value.toStringList().join(QStringLiteral(", "))
                                 : value.toString();
        rules.append(AlertRule::parse(name, text));
    }
    return rules;
}

void AlertMonitor::setRules(const QList<AlertRule> &rules)
{
    // The evaluator holds the old rules until the end, and both this removal and the comparison
    // below read them; putting the new ones in force earlier would leave removed names in the
    // settings. A renamed rule loses its old key here and is written under the new one below.
    for (const AlertRule &old : m_evaluator.rules()) {
        if (std::none_of(rules.cbegin(), rules.cend(), [&](const AlertRule &r) { return r.name == old.name; }))
            m_defaults.removeObject(groupKey(old.name));
    }
    QList<AlertRule> stored;
    for (const AlertRule &rule : rules) {
        // A rule left as it was keeps its text as the user wrote it.
        const auto same = std::find_if(m_evaluator.rules().cbegin(), m_evaluator.rules().cend(), [&](const AlertRule &r) {
            return r.name == rule.name && r.text == rule.text && r.enabled == rule.enabled;
        });
        if (same != m_evaluator.rules().cend()) {
            stored.append(*same);
            continue;
        }
        // Read back from what is stored, so what runs is what the file will say.
        AlertRule again = AlertRule::parse(rule.name, rule.toText());
        m_defaults.setObject(groupKey(rule.name), again.text);
        stored.append(std::move(again));
    }
    m_evaluator.setRules(std::move(stored));
    follow();
}

void AlertMonitor::follow()
{
    // Connecting only when not yet connected keeps check() at one run per snapshot however often
    // the rules change; the exchange leaves m_following empty, so a later call can connect again.
    const bool wanted = m_evaluator.hasActiveRules();
    if (wanted && !m_following)
        m_following = connect(&m_monitor, &TopMonitor::topDictChanged, this, &AlertMonitor::check);
    else if (!wanted && m_following)
        disconnect(std::exchange(m_following, {}));
}

void AlertMonitor::check()
{
    // The clock is read once, so all rules of a snapshot are judged at the same time.
    const QList<AlertEvaluator::Notice> notices =
        m_evaluator.evaluate([this](const AlertRule &rule) { return rule.currentValue(m_monitor); }, m_clock());
    for (const AlertEvaluator::Notice &notice : notices) {
        const AlertRule &rule = m_evaluator.rules()[notice.rule];
        const QString body = LocalizedString::localized(QStringLiteral("Now %1")).arg(rule.valueText(notice.value));
        const QString summary =
            notice.event == AlertEvaluator::Event::Fired ? rule.summary() : rule.normalSummary();
        // Battery and memory readings get an empty key, which leaves the notification without its
        // graph action.
        const bool graph = rule.reading != QLatin1String("BatteryRemain") && rule.reading != QLatin1String("MemoryUsed");
        m_notifier.notify(summary, body, graph ? rule.reading : QString());
    }
}

void AlertMonitor::onUnavailable(const QString &summary, const QString &body, const QString &why)
{
    std::fprintf(stderr, "corvane: alert: %s (%s)\n", qPrintable(summary), qPrintable(body));
    // The reason is told once per monitor, the alert's own text every time.
    if (!m_toldUnavailable) {
        std::fprintf(stderr, "corvane: alerts go to standard error and the tooltip: no notification service (%s)\n",
                     qPrintable(why));
        m_toldUnavailable = true;
    }
    Q_EMIT noticeChanged(summary + QStringLiteral(" — ") + body);
}
