#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtGlobal>

#include <optional>

// What a graph window key says about its window: the key names a reading, either as a plain
// name ("CPUTotalUsage") or as data type, "__" and subject ("CPUUsage__CPU3",
// "CPUUsage__412//Finder", "Network__NetworkInMinuteStats", "Temperature__CPU Die",
// "FanMove__Fan0"). Pure values; nothing here touches a window.
struct GraphWindowKey {
    // The key itself.
    QString windowKey;
    // The part after the first "__", else the whole key.
    QString title;
    // The part before the first "__"; absent for keys without one.
    std::optional<QString> dataType;
    // "℃", "RPM", "KB" or "%": the unit the threshold is entered in.
    QString dataUnit;
    // The printf-style format of the last-value text; empty for network readings, whose
    // text is the file-size string of the unscaled reading.
    QString dataFormat;
    // The factor from a reading to dataUnit (fractions to percent: 100).
    float dataScale = 100.0f;
    // The name the stored setting is filed under: the title, or for a process
    // ("412//Finder") the process name, so every process of that name shares one setting.
    QString settingsName;
    // What the window shows as its title, already through the translation tables (for a
    // temperature also the sensor names' table).
    QString displayTitle;
    // True for the two network throughput readings, plotted by NetworkGraphView.
    bool networkView = false;

    static GraphWindowKey fromKey(const QString &key);

    // The data type is "Network": thresholds are in kilobytes, the text is a file size.
    bool networkData() const { return dataType == QLatin1String("Network"); }

    // The last reading times dataScale, in single precision; 0 without a history, with an
    // empty one, or when the last entry is a missing reading.
    float lastValue(const std::optional<QVariantList> &history) const;
    // The text beside the title: dataFormat with lastValue ("45.6%", "0.0℃", "0RPM"), or for
    // network data the file size of the unscaled last entry; empty for a network window
    // without a usable last entry.
    QString lastValueText(const std::optional<QVariantList> &history) const;
};

// True when a value lies on the side of the threshold where the window hides: below it
// for a non-zero thresholdType, above it for 0. The threshold of network data
// (GraphWindowKey::networkData) is in kilobytes, the value in bytes. A value equal to the
// limit is never on the hiding side, nor is a value that is not a number.
bool onHidingSide(float value, float threshold, qint32 thresholdType, bool networkData);
