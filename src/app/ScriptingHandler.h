#pragma once

#include "ScriptingProperties.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class Controller;

// What scripts may read and change of the running application: the accessors behind the
// D-Bus interface (ScriptingService), which reach the controller and its engine. Values come
// out in types every D-Bus peer can read: numbers as double (NaN for a reading that does not
// exist yet), dictionaries as QVariantMap, process rows as QList<QVariantMap>, fan speeds as
// QList<double>, and nothing Qt-only inside them.
class ScriptingHandler final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(ScriptingHandler)

public:
    using Property = ScriptingProperties::Property;

    explicit ScriptingHandler(Controller &controller, QObject *parent = nullptr);

    QVariant value(Property property) const;
    // Changes a setting as the preference menu would, saving it; refused (with the reason,
    // nothing changed) when the value lies outside what the setting takes. An empty result
    // means the value was taken.
    QString write(Property property, qint64 value);

    int titleTypeToDisplay() const;
    QString setTitleTypeToDisplay(qint64 code);
    QString setListMax(qint64 count);
    QString setRefreshSec(qint64 seconds);

    QVariantMap informationDictionary() const;
    double CPUTotalUsage() const;
    double networkIn() const;
    double networkOut() const;
    QList<QVariantMap> processes() const;
    double batteryRemain() const;
    QVariantMap temperatures() const;
    QList<double> fanMoves() const;

    // Empty when done; the reason otherwise.
    QString showGraphWindow(const QString &key);
    QString closeGraphWindow(const QString &key);
    void showManual();
    // Quits as the menu's Quit does, once the event loop runs again (so the caller's answer
    // goes out first).
    void quit();

    // The value in a form D-Bus can carry: float becomes double, nested maps and lists are
    // converted through, a map entry without a value is left out, a list entry without one
    // is NaN, and any other type becomes its text (or is left out when it has none).
    static QVariant busValue(const QVariant &value);
    // A number, or NaN when there is none.
    static double number(const QVariant &value);

Q_SIGNALS:
    // Some of the three settings changed, by a script or in the menu: their names and values.
    void settingsChanged(const QVariantMap &changed);
    // Once per published snapshot.
    void snapshotPublished();

private:
    QString setEngineSetting(Property property, const char *key, qint64 value, int min, int max);
    void noteSettings();

    Controller &m_controller;
    QVariantMap m_settings; // as last announced
};
