#pragma once

#include "PrometheusTextfile.h"

#include <QObject>

#include <optional>

class NettopMonitor;
class TopMonitor;
class UserDefaults;

// Writes the Prometheus textfile after every snapshot the engine publishes. It exists only
// while a directory is set, so without one a snapshot costs nothing more.
class TextfileExport final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(TextfileExport)

public:
    // The setting that names the directory (empty: no textfile).
    static constexpr const char *DirectoryKey = "textfileDir";

    TextfileExport(const QString &directory, const TopMonitor &monitor, const NettopMonitor *netMonitor,
                   QObject *parent = nullptr);

    // The directory to write into: the option's when given (already checked), else the
    // setting's, which is passed over with a message when it names no directory.
    static std::optional<QString> directoryToUse(const QString &option, const UserDefaults &defaults);

    const PrometheusTextfile &textfile() const { return m_file; }

private:
    PrometheusTextfile m_file;
    const TopMonitor &m_monitor;
    const NettopMonitor *m_netMonitor;
};
