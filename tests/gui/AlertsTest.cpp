// Alert rules: reading them, deciding when they notify, the notifications on a bus of the
// test's own, the rules kept in the settings file and the Alerts window.

#include "AlertEvaluator.h"
#include "AlertMonitor.h"
#include "AlertNotifier.h"
#include "AlertRule.h"
#include "AlertsWindowController.h"
#include "GuiTestSupport.h"
#include "PrivateBus.h"
#include "TestSupport.h"
#include "TopMonitor.h"
#include "UserDefaults.h"

#include <QDBusMessage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using corvane::test::PrivateBus;

namespace {

// ---- reading rules ----------------------------------------------------------------------------

struct GoodRule {
    const char *text;
    const char *reading;
    AlertRule::Side side;
    double threshold;
    // Durations are kept in milliseconds whatever unit the rule was written in, so 1.5min is
    // expected as 90000 and 1h as 3600000.
    qint64 durationMs;
    bool enabled;
    bool backToNormal;
};

// Parses each line, compares the fields one by one, then sends the rule through toText and parse
// again. The second pass compares fields and not text, so toText is free to normalise spacing and
// units.
TEST(AlertRuleParse, GoodLines)
{
    using S = AlertRule::Side;
    // The cases vary what the grammar leaves open: spaces around the comparison, a doubled blank
    // before "for", a unit after the threshold or none, a fractional duration, a negative
    // threshold, the "off:" prefix and the "back to normal" suffix. In "Temperature__a > b for 1 >
    // 3 for 2s" the last "for" gives 2 s and the last ">" before it gives 3; what is left is the
    // reading's name.
    const GoodRule cases[] = {
        {"CPUTotalUsage > 90 for 60s", "CPUTotalUsage", S::Above, 90, 60000, true, false},
        {"Temperature__CPU Die > 85 for 10s", "Temperature__CPU Die", S::Above, 85, 10000, true, false},
        {"BatteryRemain < 10 for 0s", "BatteryRemain", S::Below, 10, 0, true, false},
        {"CPUUsage__CPU3>95.5%  for 2min", "CPUUsage__CPU3", S::Above, 95.5, 120000, true, false},
        {"FanMove__Fan0 > 4000 RPM for 1h", "FanMove__Fan0", S::Above, 4000, 3600000, true, false},
        {"Network__NetworkInMinuteStats > 512 KB/s for 1.5min", "Network__NetworkInMinuteStats", S::Above, 512, 90000,
         true, false},
        {"MemoryUsed > 80 for 30s, back to normal", "MemoryUsed", S::Above, 80, 30000, true, true},
        {"off: Temperature__GPU Die < -5 ℃ for 5s", "Temperature__GPU Die", S::Below, -5, 5000, false, false},
        // A sensor's name may hold the characters the rule is made of.
        {"Temperature__a > b for 1 > 3 for 2s", "Temperature__a > b for 1", S::Above, 3, 2000, true, false},
        {"CPUUsage__412//My Sync Tool > 50 for 5s", "CPUUsage__412//My Sync Tool", S::Above, 50, 5000, true, false},
    };
    for (const GoodRule &c : cases) {
        SCOPED_TRACE(c.text);
        // The text goes through fromUtf8 because a case holds ℃, which takes several bytes in the
        // source.
        const AlertRule rule = AlertRule::parse(QStringLiteral("r"), QString::fromUtf8(c.text));
        // An assertion that ends the test, because the fields compared below mean nothing when the
        // parse failed.
        ASSERT_TRUE(rule.isValid()) << qPrintable(rule.error);
        EXPECT_EQ(rule.reading, QString::fromUtf8(c.reading));
        EXPECT_EQ(rule.side, c.side);
        EXPECT_DOUBLE_EQ(rule.threshold, c.threshold);
        EXPECT_EQ(rule.durationMs, c.durationMs);
        EXPECT_EQ(rule.enabled, c.enabled);
        EXPECT_EQ(rule.backToNormal, c.backToNormal);
        // What is stored reads back as the same rule.
        const AlertRule again = AlertRule::parse(rule.name, rule.toText());
        EXPECT_EQ(again.reading, rule.reading);
        EXPECT_EQ(again.side, rule.side);
        EXPECT_DOUBLE_EQ(again.threshold, rule.threshold);
        EXPECT_EQ(again.durationMs, rule.durationMs);
        EXPECT_EQ(again.enabled, rule.enabled);
        EXPECT_EQ(again.backToNormal, rule.backToNormal);
    }
}

// A refused line must name its reason, stay inactive and still give back its own text, so that
// storing the rules again does not lose what the user typed. Outer blanks are the exception: " >
// 90 for 60s" comes back without its leading one.
TEST(AlertRuleParse, BadLinesSayWhyAndKeepTheirText)
{
    struct Bad {
        const char *text;
        const char *why;
    };
    // Several cases look almost right. "for 60" lacks its unit, 9999h is a well-formed number but
    // refused as a duration, and CPUUsage__CPU0 is unknown although CPUUsage__CPU3 is accepted
    // above. "nan" matters because Qt's number conversion accepts it, while no value compares as
    // above or below NaN. 85% for a temperature has a known unit that belongs to another kind of
    // reading, so the error names the right one.
    const Bad cases[] = {
        {"", "empty"},
        {"off:", "empty"},
        {"CPUTotalUsage > 90", "no duration"},
        {"CPUTotalUsage > 90 for ever", "no duration"},
        {"CPUTotalUsage > 90 for 60", "no duration"},
        {"CPUTotalUsage > 90 for -5s", "no duration"},
        {"CPUTotalUsage > 90 for 9999h", "no duration"},
        {"CPUTotalUsage = 90 for 60s", "no comparison"},
        {" > 90 for 60s", "no reading"},
        {"CPUTotal > 90 for 60s", "unknown reading"},
        {"CPUUsage__CPU0 > 90 for 60s", "unknown reading"},
        {"Temperature__ > 90 for 60s", "unknown reading"},
        {"CPUTotalUsage > ninety for 60s", "no threshold"},
        {"CPUTotalUsage > nan for 60s", "no threshold"},
        {"CPUTotalUsage > 90 apples for 60s", "no unit"},
        {"Temperature__CPU Die > 85% for 10s", "measured in ℃"},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.text);
        const AlertRule rule = AlertRule::parse(QStringLiteral("bad"), QString::fromUtf8(c.text));
        EXPECT_FALSE(rule.isValid());
        // None of these lines except "off:" is switched off, so it is the failed parse that has to
        // keep them inactive.
        EXPECT_FALSE(rule.isActive());
        // Looks for a fragment, so the rest of the message can be reworded without touching the
        // table.
        EXPECT_TRUE(rule.error.contains(QString::fromUtf8(c.why))) << qPrintable(rule.error);
        // Stored again, the line is what the user wrote.
        EXPECT_EQ(rule.toText(), QString::fromUtf8(c.text).trimmed());
    }
}

// Checks the wording users see. Durations are split into units, so 90 s reads "1 min 30 s", and a
// duration of zero drops the "for" part altogether. Values get one decimal, 93.46 becoming
// "93.5%", except fan speeds, where 4100.4 becomes "4100 RPM".
TEST(AlertRuleText, SummaryAndValueInTheReadingsUnit)
{
    struct Case {
        const char *rule;
        const char *summary;
        double value;
        const char *valueText;
    };
    const Case cases[] = {
        {"CPUTotalUsage > 90 for 60s", "CPU above 90% for 1 min", 93.46, "93.5%"},
        {"Temperature__CPU Die > 85 for 90s", "CPU Die above 85℃ for 1 min 30 s", 86, "86.0℃"},
        {"BatteryRemain < 10 for 0s", "Battery below 10%", 9, "9.0%"},
        {"FanMove__Fan0 > 4000 for 2h", "Fan0 above 4000 RPM for 2 h", 4100.4, "4100 RPM"},
        {"Network__NetworkOutMinuteStats > 100 for 5s", "Network out above 100 KB/s for 5 s", 120, "120.0 KB/s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        const AlertRule rule = AlertRule::parse(QStringLiteral("r"), QString::fromUtf8(c.rule));
        ASSERT_TRUE(rule.isValid());
        EXPECT_EQ(rule.summary(), QString::fromUtf8(c.summary));
        EXPECT_EQ(rule.valueText(c.value), QString::fromUtf8(c.valueText));
    }
}

// ---- when a rule notifies ---------------------------------------------------------------------

// A reading at a time (seconds); NaN stands for a snapshot without the reading.
struct Step {
    double seconds;
    double value;
};
struct Expected {
    double seconds;
    AlertEvaluator::Event event;
};

// Plays one rule through a fresh evaluator and returns the notices with the time of the step that
// caused them. The evaluator is handed the time with each call, so two minutes of history run
// without waiting; the steps have to be in rising order of time.
std::vector<Expected> run(const QString &ruleText, const std::vector<Step> &steps)
{
    AlertEvaluator evaluator;
    evaluator.setRules({AlertRule::parse(QStringLiteral("r"), ruleText)});
    std::vector<Expected> seen;
    for (const Step &step : steps) {
        // The evaluator asks for a reading through this callback. There is a single rule, so the
        // argument is ignored, and NaN is turned into an empty optional, the form in which a
        // missing reading is reported.
        const auto value = [&](const AlertRule &) {
            return std::isnan(step.value) ? std::nullopt : std::optional<double>(step.value);
        };
        // Seconds become milliseconds here, the unit the rules keep their durations in.
        for (const AlertEvaluator::Notice &notice : evaluator.evaluate(value, qint64(step.seconds * 1000)))
            seen.push_back({step.seconds, notice.event});
    }
    return seen;
}

// Every second from `from` to `to` inclusive at one value.
void hold(std::vector<Step> &steps, int from, int to, double value)
{
    // Both ends are included, so 0 to 120 adds 121 steps; a `from` greater than `to` adds none.
    for (int t = from; t <= to; ++t)
        steps.push_back({double(t), value});
}

// Each case builds a history and lists the notices it must give, with their exact times. An empty
// list means that silence is the expected result.
TEST(AlertEvaluator, PreparedHistories)
{
    using E = AlertEvaluator::Event;
    const double missing = std::nan("");
    struct Case {
        const char *name;
        const char *rule;
        std::vector<Step> steps;
        std::vector<Expected> expected;
    };
    std::vector<Case> cases;
    {
        // The wait begins with the first step above the threshold, at 0, and is complete when 60 s
        // have passed, at step 60. Steps 61 to 120 belong to the same episode and must stay
        // silent.
        Case c{"held for the whole minute: one notification, at its end", "CPUTotalUsage > 90 for 60s", {}, {{60, E::Fired}}};
        hold(c.steps, 0, 120, 95);
        cases.push_back(c);
    }
    {
        // The 39 s gathered before the dip at 40 count for nothing. The wait starts over at 41,
        // and 41 + 60 = 101.
        Case c{"a dip resets the wait", "CPUTotalUsage > 90 for 60s", {}, {{101, E::Fired}}};
        hold(c.steps, 0, 39, 95);
        c.steps.push_back({40, 50});
        hold(c.steps, 41, 110, 95);
        cases.push_back(c);
    }
    {
        // The comparison is strict: 90 > 90 is false, so the wait never starts even though the
        // value is held for three times the duration.
        Case c{"the threshold itself is not above it", "CPUTotalUsage > 90 for 10s", {}, {}};
        hold(c.steps, 0, 30, 90);
        cases.push_back(c);
    }
    {
        // The gap at 6 ends the first wait after 5 s; the next begins at 7, and 7 + 10 = 17. A
        // missing reading therefore cannot be bridged by the values on either side of it.
        Case c{"a snapshot without the reading resets the wait", "CPUTotalUsage > 90 for 10s", {}, {{17, E::Fired}}};
        hold(c.steps, 0, 5, 95);
        c.steps.push_back({6, missing});
        hold(c.steps, 7, 20, 95);
        cases.push_back(c);
    }
    {
        // Fired at 60; false for 30 s only, so the return above the line is the same episode;
        // then false for a whole minute re-arms it, and it fires a minute after it rose again.
        Case c{"no second notification until false for the duration", "CPUTotalUsage > 90 for 60s, back to normal",
               {}, {{60, E::Fired}, {200, E::BackToNormal}, {261, E::Fired}}};
        hold(c.steps, 0, 99, 95);
        hold(c.steps, 100, 129, 50);
        hold(c.steps, 130, 139, 95);
        // This second fall starts at 140, so the condition has been false for the full 60 s at
        // 200, which gives the BackToNormal notice. The earlier fall, 100 to 129, was too short to
        // count.
        hold(c.steps, 140, 200, 50);
        // Above again from 201, so 201 + 60 = 261. The steps run on to 270 to show that nothing
        // follows.
        hold(c.steps, 201, 270, 95);
        cases.push_back(c);
    }
    {
        // Re-arming does not depend on the suffix. The value is low from 10 to 15, which is the 5
        // s needed, so the rule is ready again without a notice and fires at 16 + 5 = 21.
        Case c{"back to normal only when asked for", "CPUTotalUsage > 90 for 5s", {}, {{5, E::Fired}, {21, E::Fired}}};
        hold(c.steps, 0, 9, 95);
        hold(c.steps, 10, 15, 50);
        hold(c.steps, 16, 21, 95);
        cases.push_back(c);
    }
    {
        Case c{"for 0s: at the first reading below, once, again after one above",
               "BatteryRemain < 10 for 0s, back to normal", {},
               {{2, E::Fired}, {5, E::BackToNormal}, {6, E::Fired}}};
        // 10 at second 1 is not below 10, so the first notice is for the 9 at second 2. With no
        // duration to wait out, the single 11 at second 5 both reports normal and re-arms, and the
        // 9 at second 6 fires at once. The repeat at second 7 is silent.
        c.steps = {{0, 12}, {1, 10}, {2, 9}, {3, 8}, {4, 7}, {5, 11}, {6, 9}, {7, 9}};
        cases.push_back(c);
    }
    {
        // 99 is above 90 and there is no wait, so the "off:" prefix alone keeps this rule quiet.
        Case c{"a rule switched off never fires", "off: CPUTotalUsage > 90 for 0s", {}, {}};
        hold(c.steps, 0, 5, 99);
        cases.push_back(c);
    }
    {
        // Rules with errors are handed to the evaluator along with the others, so it has to pass
        // over them itself.
        Case c{"a rule that does not parse never fires", "CPUTotalUsage > 90", {}, {}};
        hold(c.steps, 0, 5, 99);
        cases.push_back(c);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Expected> seen = run(QString::fromUtf8(c.rule), c.steps);
        // Must hold before the loop below, which indexes both lists with the same counter.
        ASSERT_EQ(seen.size(), c.expected.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            // Exact comparison of doubles is fine here: the times are whole seconds copied from
            // the steps.
            EXPECT_EQ(seen[i].seconds, c.expected[i].seconds) << "notice " << i;
            EXPECT_EQ(seen[i].event, c.expected[i].event) << "notice " << i;
        }
    }
}

// Setting the rules again after an edit must keep the progress of a rule that did not change;
// otherwise saving one rule would restart the waits of the others.
TEST(AlertEvaluator, EditingOneRuleLeavesTheOthersWait)
{
    AlertEvaluator evaluator;
    const AlertRule hot = AlertRule::parse(QStringLiteral("hot"), QStringLiteral("CPUTotalUsage > 90 for 10s"));
    evaluator.setRules({hot, AlertRule::parse(QStringLiteral("b"), QStringLiteral("BatteryRemain < 5 for 0s"))});
    // The battery stays at 50, far above both 5 and 6, so any notice in this test comes from
    // `hot`.
    const auto high = [](const AlertRule &r) -> std::optional<double> {
        return r.reading == QLatin1String("CPUTotalUsage") ? 95.0 : 50.0;
    };
    EXPECT_TRUE(evaluator.evaluate(high, 0).isEmpty());
    EXPECT_EQ(evaluator.evaluate(high, 10000).size(), 1);
    evaluator.setRules({hot, AlertRule::parse(QStringLiteral("b"), QStringLiteral("BatteryRemain < 6 for 0s"))});
    // Still the same episode: no second notification.
    EXPECT_TRUE(evaluator.evaluate(high, 11000).isEmpty());
    // Silence at 11000 would also follow if the state had been dropped, since a new 10 s wait
    // would just have begun. The firing flag tells the two apart.
    EXPECT_TRUE(evaluator.isFiring(0));
}

// ---- notifications ---------------------------------------------------------------------------

// The desktop's notification service as far as Corvane uses it, recording each call.
class RecordingNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString app, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    // Grows when the bus delivers a call, not when notify returns, so tests wait for it before
    // reading it.
    QList<Call> calls;

public Q_SLOTS:
    // The parameter types and their order form the D-Bus signature callers are matched against, so
    // the two unnamed ones, the id to replace and the timeout, have to stay although nothing here
    // uses them.
    uint Notify(const QString &app, uint, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int)
    {
        calls.append({app, icon, summary, body, actions, hints});
        // Ids start at 41 because the call has already been appended: 1 + 40. The tests send that
        // number back as the id of their first notification.
        return uint(calls.size() + 40);
    }
};

// Plays both ends of the conversation in one process: one connection stands for the desktop's
// service, the other is the one the notifier uses. The service is not registered by default, so a
// test can also run without it.
class AlertNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because bus messages and signals are delivered by the application's event
        // loop.
        corvane::test::ensureGuiApplication();
        ASSERT_TRUE(m_bus.start());
        m_service = m_bus.connect(QStringLiteral("service"));
        m_client = m_bus.connect(QStringLiteral("client"));
        ASSERT_TRUE(m_service.isConnected() && m_client.isConnected());
    }

    void startService()
    {
        // The object is registered before the name, so whoever sees the service appear can already
        // call it.
        ASSERT_TRUE(m_service.registerObject(QLatin1String(AlertNotifier::Path), &m_notifications,
                                             QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_service.registerService(QLatin1String(AlertNotifier::Service)));
    }

    // Sends what a desktop sends when a button on a notification is clicked. The sending
    // connection is a parameter so that a test can also send it from a stranger. The service's
    // name is passed as the interface, since both are called the same.
    static void sendActionInvoked(QDBusConnection &from, uint id, const QString &action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(AlertNotifier::Path),
                                                         QLatin1String(AlertNotifier::Service),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << action;
        from.send(signal);
    }

    // Declared first so that it is destroyed last, after the connections and the recorder that use
    // it.
    PrivateBus m_bus;
    // QDBusConnection has no default constructor, so both members begin as placeholders until
    // SetUp assigns the real connections.
    QDBusConnection m_service{QString()};
    QDBusConnection m_client{QString()};
    RecordingNotifications m_notifications;
};

TEST_F(AlertNotifierTest, NotifiesAndOpensTheGraphFromItsAction)
{
    startService();
    AlertNotifier notifier(m_client);
    QSignalSpy shown(&notifier, &AlertNotifier::showGraphRequested);
    QSignalSpy unavailable(&notifier, &AlertNotifier::unavailable);
    notifier.notify(QStringLiteral("CPU above 90% for 1 min"), QStringLiteral("Now 93.5%"), QStringLiteral("CPUTotalUsage"));
    ASSERT_TRUE(corvane::test::waitUntil([&] { return !m_notifications.calls.isEmpty(); }, 5000));
    const RecordingNotifications::Call call = m_notifications.calls.first();
    EXPECT_EQ(call.app, QStringLiteral("Corvane"));
    EXPECT_EQ(call.icon, QStringLiteral("corvane"));
    EXPECT_EQ(call.summary, QStringLiteral("CPU above 90% for 1 min"));
    EXPECT_EQ(call.body, QStringLiteral("Now 93.5%"));
    // Actions travel as a flat list of pairs: the key that comes back in ActionInvoked, then the
    // label shown to the user.
    EXPECT_EQ(call.actions, (QStringList{QStringLiteral("show-graph"), QStringLiteral("Show graph")}));

    // Let the reply (the id) arrive before the user clicks.
    QCoreApplication::processEvents();
    // The click is repeated every 200 ms because the notifier can match an id only once the reply
    // that carries it has been handled. A click sent too early is lost, and a later round
    // succeeds.
    ASSERT_TRUE(corvane::test::waitUntil([&] {
        sendActionInvoked(m_service, 41, QStringLiteral("show-graph"));
        return shown.wait(200);
    }, 5000));
    // The signal on the bus carries just the id and the action's key, so the reading has to come
    // from what the notifier remembered for id 41.
    EXPECT_EQ(shown.first().first().toString(), QStringLiteral("CPUTotalUsage"));
    EXPECT_TRUE(unavailable.isEmpty());
}

// Each of the three signals differs from a valid click in one respect: sender, id or action. Any
// of them getting through would open a graph nobody asked for.
TEST_F(AlertNotifierTest, IgnoresOtherNotificationsAndOtherSenders)
{
    startService();
    AlertNotifier notifier(m_client);
    QSignalSpy shown(&notifier, &AlertNotifier::showGraphRequested);
    notifier.notify(QStringLiteral("s"), QStringLiteral("b"), QStringLiteral("CPUTotalUsage"));
    ASSERT_TRUE(corvane::test::waitUntil([&] { return !m_notifications.calls.isEmpty(); }, 5000));
    // Gives the reply with id 41 time to arrive. Without it the signals could be ignored merely
    // because no id was known yet.
    QTest::qWait(50);

    QDBusConnection intruder = m_bus.connect(QStringLiteral("intruder"));
    sendActionInvoked(intruder, 41, QStringLiteral("show-graph")); // ours, but not from the service
    sendActionInvoked(m_service, 7, QStringLiteral("show-graph"));  // another program's notification
    sendActionInvoked(m_service, 41, QStringLiteral("default"));    // an action we did not offer
    EXPECT_FALSE(shown.wait(300));
}

// No service is started, so the call fails on the bus, and summary and body must come back through
// `unavailable` for the caller to show in another way.
TEST_F(AlertNotifierTest, WithoutAServiceTheTextComesBackAtOnce)
{
    AlertNotifier notifier(m_client);
    QSignalSpy unavailable(&notifier, &AlertNotifier::unavailable);
    QElapsedTimer timer;
    timer.start();
    notifier.notify(QStringLiteral("Battery below 10%"), QStringLiteral("Now 9.0%"), QString());
    // The call returns before the bus answers.
    EXPECT_LT(timer.elapsed(), 1000);
    // The spy's wait counts signals that arrive while it runs, so this also requires that notify
    // did not emit before returning.
    ASSERT_TRUE(unavailable.wait(5000));
    EXPECT_EQ(unavailable.first().at(0).toString(), QStringLiteral("Battery below 10%"));
    EXPECT_EQ(unavailable.first().at(1).toString(), QStringLiteral("Now 9.0%"));
}

// ---- the rules in the settings and at every snapshot --------------------------------------------

QByteArray sample(int usedMiB, int freeMiB)
{
    // One snapshot in the form the monitor parses, with memory as the variable part. Used and free
    // add up to 1000 in these tests, so 600 and 400 read as 60 %. The literal percent signs
    // survive arg() because no digit follows them.
    return QStringLiteral("Processes: 10 total, 1 running, 9 sleeping, 20 threads\n"
                          "2026/12/18 10:00:00\n"
                          "Load Avg: 0.12, 0.08, 0.01\n"
                          "CPU usage: 5.00% user, 5.00% sys, 90.00% idle\n"
                          "PhysMem: 100M wired, 200M active, 50M inactive, %1M used, %2M free.\n\n"
                          "PID    COMMAND          %CPU TIME     #TH  USER     #MSGSENT #MSGRECV #SYSBSD  #SYSMACH POWER\n"
                          "1      systemd          0.0  00:04.10 1    root     N/A      N/A      N/A      N/A      0.1\n")
        .arg(usedMiB)
        .arg(freeMiB)
        .toUtf8();
}

// Adds a monitor and a settings file to the private bus, so a test covers the whole path from a
// loaded snapshot through the rules to the notification.
class AlertMonitorTest : public AlertNotifierTest {
protected:
    void SetUp() override
    {
        AlertNotifierTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        // An empty directory stands in for procfs and sysfs, so the sensors and battery of the
        // machine running the tests cannot influence a rule.
        QDir().mkpath(m_dir.filePath(QStringLiteral("empty")));
        m_monitor.setProcfsRoot(m_dir.filePath(QStringLiteral("empty")));
        m_monitor.setSysfsRoot(m_dir.filePath(QStringLiteral("empty")));
    }

    QString settingsFile() const { return m_dir.filePath(QStringLiteral("Corvane.conf")); }

    // The rules of this settings text in force, notified on the test's bus.
    AlertMonitor &open(const QByteArray &iniText)
    {
        // The file has to exist before UserDefaults opens it. EXPECT is used because ASSERT needs
        // a function that returns void.
        EXPECT_TRUE(corvane::test::writeFile(settingsFile(), iniText));
        m_defaults = std::make_unique<UserDefaults>(settingsFile());
        m_notifier = std::make_unique<AlertNotifier>(m_client);
        // Works on the objects created just above by reference. Call open once per test: a second
        // call would replace them while the earlier monitor still refers to them.
        m_alerts = std::make_unique<AlertMonitor>(*m_defaults, m_monitor, *m_notifier);
        return *m_alerts;
    }

    QTemporaryDir m_dir;
    TopMonitor m_monitor;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<AlertNotifier> m_notifier;
    // Declared last, so it is destroyed before the notifier, the settings and the monitor it works
    // with.
    std::unique_ptr<AlertMonitor> m_alerts;
};

TEST_F(AlertMonitorTest, ReadsTheRulesKeepsBadLinesAndNotifiesOnce)
{
    startService();
    // The battery rule would hold for any charge, as 100 is below 101. Its silence shows that a
    // missing reading is not taken for a low one.
    AlertMonitor &alerts = open("[Alerts]\n"
                                         "full=MemoryUsed > 50 for 0s, back to normal\n"
                                         "typo=MemoryUsd > 50 for 0s\n"
                                         "nobattery=BatteryRemain < 101 for 0s\n");
    UserDefaults &defaults = *m_defaults;
    ASSERT_EQ(alerts.rules().size(), 3);
    EXPECT_TRUE(alerts.rules()[0].isActive());
    EXPECT_TRUE(alerts.rules()[0].backToNormal); // the comma did not split the rule
    // Rules come back in order of their names, not of the file: full, nobattery, typo.
    EXPECT_EQ(alerts.rules()[2].name, QStringLiteral("typo"));
    EXPECT_FALSE(alerts.rules()[2].isValid());
    EXPECT_TRUE(alerts.isFollowing());

    m_monitor.loadTopInfo(sample(600, 400)); // 60 %
    m_monitor.loadTopInfo(sample(700, 300)); // still above: no second notification
    ASSERT_TRUE(corvane::test::waitUntil([&] { return !m_notifications.calls.isEmpty(); }, 5000));
    // Leaves time for a wrong second notification to arrive before the count is checked.
    QTest::qWait(50);
    ASSERT_EQ(m_notifications.calls.size(), 1);
    EXPECT_EQ(m_notifications.calls[0].summary, QStringLiteral("Memory above 50%"));
    EXPECT_EQ(m_notifications.calls[0].body, QStringLiteral("Now 60.0%"));
    // Memory has no graph window to open.
    EXPECT_TRUE(m_notifications.calls[0].actions.isEmpty());

    // 300 of 1000 is 30 %, and with a duration of zero the first reading below the line ends the
    // episode.
    m_monitor.loadTopInfo(sample(300, 700));
    ASSERT_TRUE(corvane::test::waitUntil([&] { return m_notifications.calls.size() == 2; }, 5000));
    EXPECT_EQ(m_notifications.calls[1].summary, QStringLiteral("Memory back to normal"));

    // Stored again, the bad line is still there as the user wrote it.
    alerts.setRules(alerts.rules());
    // Writes the changes out, so that the second UserDefaults below reads them from the file and
    // not from memory.
    ASSERT_TRUE(defaults.synchronize());
    UserDefaults reread(settingsFile());
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Alerts/typo")).toString(), QStringLiteral("MemoryUsd > 50 for 0s"));
}

// Neither a broken rule nor one switched off is a reason to follow the snapshots. Switching one on
// through setRules must start it at once and also drop the "off:" prefix from the stored text.
TEST_F(AlertMonitorTest, FollowsTheSnapshotsOnlyWithARuleSwitchedOn)
{
    AlertMonitor &alerts = open("[Alerts]\nbad=nonsense\nquiet=off: MemoryUsed > 1 for 0s\n");
    UserDefaults &defaults = *m_defaults;
    EXPECT_FALSE(alerts.isFollowing());
    QList<AlertRule> rules = alerts.rules();
    rules[1].enabled = true;
    alerts.setRules(rules);
    EXPECT_TRUE(alerts.isFollowing());
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("Alerts/quiet")).toString(), QStringLiteral("MemoryUsed > 1 for 0s"));
}

// With no service on the bus the text takes the long way round: the notifier reports it as
// unavailable and the alert monitor turns it into its own notice.
TEST_F(AlertMonitorTest, NoServiceSaysItOnTheNoticeInstead)
{
    AlertMonitor &alerts = open("[Alerts]\nfull=MemoryUsed > 50 for 0s\n");
    QSignalSpy notice(&alerts, &AlertMonitor::noticeChanged);
    m_monitor.loadTopInfo(sample(600, 400));
    ASSERT_TRUE(notice.wait(5000));
    EXPECT_TRUE(notice.first().first().toString().contains(QStringLiteral("Memory above 50%")));
    EXPECT_TRUE(notice.first().first().toString().contains(QStringLiteral("Now 60.0%")));
}

// ---- the window ----------------------------------------------------------------------------------

TEST_F(AlertMonitorTest, WindowAddsChangesSwitchesOffAndRemoves)
{
    AlertMonitor &alerts = open("[Alerts]\nbroken=CPUTotalUsage > 90\n");
    UserDefaults &defaults = *m_defaults;
    int saves = 0;
    // The window calls this after a change. Counting shows whether a refused rule was saved, and
    // synchronizing lets a fresh UserDefaults see the result.
    AlertsWindowController window(alerts, m_monitor, [&] { ++saves; defaults.synchronize(); });
    m_monitor.loadTopInfo(sample(600, 400));
    window.refresh();
    QTableWidget *table = window.ruleTable();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_TRUE(table->item(0, 4)->text().contains(QStringLiteral("Not used")));

    // A rule that does not parse is refused with its reason, and nothing is stored.
    window.nameEdit()->setText(QStringLiteral("mem"));
    window.ruleEdit()->setText(QStringLiteral("MemoryUsed > lots for 1s"));
    EXPECT_FALSE(window.addRule());
    EXPECT_TRUE(window.messageLabel()->text().contains(QStringLiteral("no threshold")));
    EXPECT_EQ(saves, 0);
    // Names become keys of the file.
    window.nameEdit()->setText(QStringLiteral("a/b"));
    window.ruleEdit()->setText(QStringLiteral("MemoryUsed > 50 for 1s"));
    // A slash separates groups in a settings key, so "a/b" would not be stored as a plain entry
    // under Alerts.
    EXPECT_FALSE(window.addRule());

    // The rule field still holds the valid text from the refused attempt, so changing the name is
    // enough.
    window.nameEdit()->setText(QStringLiteral("mem"));
    ASSERT_TRUE(window.addRule());
    ASSERT_EQ(table->rowCount(), 2);
    // Table rows follow the order of rules(), so the row is looked up there and not assumed.
    const int row = alerts.rules()[0].name == QLatin1String("mem") ? 0 : 1;
    // The value comes from the snapshot loaded earlier; a new rule does not have to wait for the
    // next one.
    EXPECT_EQ(table->item(row, 3)->text(), QStringLiteral("60.0%"));
    // The same name twice is refused.
    EXPECT_FALSE(window.addRule());

    table->setCurrentCell(row, 1);
    window.ruleEdit()->setText(QStringLiteral("MemoryUsed > 70 for 1s"));
    ASSERT_TRUE(window.changeRule());
    // Clearing the check box is itself the edit: it stores the rule with its "off:" prefix without
    // a further call.
    table->item(row, 0)->setCheckState(Qt::Unchecked);
    {
        UserDefaults reread(settingsFile());
        EXPECT_EQ(reread.objectForKey(QStringLiteral("Alerts/mem")).toString(),
                  QStringLiteral("off: MemoryUsed > 70 for 1s"));
        EXPECT_EQ(reread.objectForKey(QStringLiteral("Alerts/broken")).toString(), QStringLiteral("CPUTotalUsage > 90"));
    }
    // Removal acts on the current row, so it is selected again in case the edits above moved the
    // selection.
    table->setCurrentCell(row, 1);
    ASSERT_TRUE(window.removeRule());
    UserDefaults reread(settingsFile());
    EXPECT_FALSE(reread.contains(QStringLiteral("Alerts/mem")));
    EXPECT_TRUE(reread.contains(QStringLiteral("Alerts/broken")));
}

// Follows the path of a menu click: the action's name reaches the controller, which opens the
// window. The single row shows that the window has the rules from the controller's own settings.
TEST(AlertsMenu, PreferenceEntryOpensTheWindow)
{
    corvane::test::ControllerHarness harness("[Alerts]\nhot=CPUTotalUsage > 90 for 60s\n");
    Controller &controller = harness.controller();
    controller.awakeFromNib();
    // The test owns the menu entry and merely lends it to performAction.
    std::unique_ptr<QAction> entry(MenuUtility::newItem(QStringLiteral("Alerts…"), QStringLiteral("showAlertsWindow")));
    controller.performAction(entry.get());
    ASSERT_NE(controller.alertsWindow(), nullptr);
    EXPECT_TRUE(controller.alertsWindow()->window()->isVisible());
    EXPECT_EQ(controller.alertsWindow()->ruleTable()->rowCount(), 1);
}

} // namespace

#include "AlertsTest.moc"
