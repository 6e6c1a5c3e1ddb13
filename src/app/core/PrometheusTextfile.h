#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

// The readings as a Prometheus textfile (the text format node_exporter's textfile collector
// reads): DIR/corvane.prom, replaced whole (a new file renamed over it) at every snapshot so
// a scrape never sees half a file. Names begin corvane_, values are in base units (ratios 0-1, bytes, seconds, celsius).
class PrometheusTextfile final {
public:
    static constexpr const char *FileName = "corvane.prom";

    explicit PrometheusTextfile(QString directory);
    Q_DISABLE_COPY(PrometheusTextfile)

    // Why DIR cannot take the file (not there, not a directory), or nothing.
    static std::optional<QString> checkDirectory(const QString &directory);

    QString filePath() const { return m_path; }
    // Temperatures in the snapshot are in Fahrenheit; they are written in celsius.
    void setFahrenheit(bool on) { m_fahrenheit = on; }

    // Renders and replaces the file. A failure is said on stderr once until a write succeeds
    // again, and returns false; the old file stays as it was.
    bool write(const QVariantMap &topDict, const QVariantMap &nettop);
    QString lastError() const { return m_error; }

    // The exposition text of one snapshot and the network monitor's latest result.
    static QByteArray render(const QVariantMap &topDict, const QVariantMap &nettop, bool fahrenheit = false);
    // A label value with \, " and line feeds escaped as the text format wants them.
    static QByteArray escapeLabelValue(const QString &value);

private:
    QString m_directory;
    QString m_path;
    QString m_error;
    bool m_fahrenheit = false;
    bool m_warned = false;
};
