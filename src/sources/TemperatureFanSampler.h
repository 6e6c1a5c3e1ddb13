#pragma once

#include "HwmonSmcClient.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// Temperature and fan readings through the SMC client, with the failure counts that drop
// sensors that keep failing, and the one-minute histories of every sensor and fan.
class TemperatureFanSampler final {
    Q_DISABLE_COPY(TemperatureFanSampler)

public:
    // The sensor and fan lists and the key map from the embedded resources "Temperature",
    // "Fan" and "HwmonKeys"; hwmon under sysRoot (empty: CORVANE_SYSFS, else /sys).
    explicit TemperatureFanSampler(const QString &sysRoot = QString());
    TemperatureFanSampler(const QString &sysRoot, QVariantList temperatureKeys, QVariantList fanKeys,
                          corvane::HwmonKeyMap keyMap);

    // The key map of the resource "HwmonKeys"; entries without what they need are skipped.
    static corvane::HwmonKeyMap hwmonKeyMap(const QVariant &propertyList);

    const QVariantList &temperatureKeys() const { return m_temperatureKeys; }
    const QVariantList &fanKeys() const { return m_fanKeys; }
    // A new root for the next reading; counts and histories stay.
    void setSysRoot(const QString &sysRoot);
    bool fahrenheit() const { return m_fahrenheit; }
    void setFahrenheit(bool on) { m_fahrenheit = on; }

    // Sensor name → degrees (Celsius, or Fahrenheit when set), only sensors above 0.
    QVariantMap SMCGetTemperatures();
    // {"DataArray": one map per fan, "AverageSpeed"}; none when the fan count cannot be read.
    std::optional<QVariantMap> SMCGetFanMove();
    // Sensor name → one-minute record; feeds each sensor's history.
    QVariantMap processTemperatureStats(const QVariantMap &temperatures, int refreshSec);
    // One record per fan, then the average's; feeds the fan histories.
    QVariantList processFanMoveStats(const QVariantMap &fanMove, int refreshSec);

    // Sensor name → failed readings in a row.
    const QMap<QString, int> &smcErrorCheckDict() const { return m_smcErrorCheckDict; }
    // Null until the first temperature statistics.
    const QMap<QString, QVariantList> *temperatureCacheDict() const;
    // One history per fan, the average's last; null until the first fan statistics.
    const QList<QVariantList> *fanMoveCacheArray() const;
    // Replace the histories as a whole (the engine's tests seed them).
    void setTemperatureCacheDict(QMap<QString, QVariantList> histories) { m_temperatureCacheDict = std::move(histories); }
    void setFanMoveCacheArray(QList<QVariantList> histories) { m_fanMoveCacheArray = std::move(histories); }

private:
    corvane::HwmonSmcService m_service;
    QVariantList m_temperatureKeys;
    QVariantList m_fanKeys;
    bool m_fahrenheit = false;
    QMap<QString, int> m_smcErrorCheckDict;
    std::optional<QMap<QString, QVariantList>> m_temperatureCacheDict;
    std::optional<QList<QVariantList>> m_fanMoveCacheArray;
};
