#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

class LineOutput;
class StatusItem;
class TopMonitor;

// --bar: one line per snapshot for the bars of tiling window managers. "waybar" writes the
// custom module's JSON ({"text", "tooltip", "class", "percentage"}), "plain" the title text
// alone (polybar's and i3blocks' persistent scripts). The title comes from the controller,
// so the chosen title types hold here as in the tray.
class BarOutput final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(BarOutput)

public:
    enum class Format { Waybar, Plain };

    // Total CPU at or above this share (percent) adds the class "high".
    static constexpr double HighUsage = 80.0;
    // Processes named in the tooltip.
    static constexpr int TooltipProcesses = 3;

    // Connect after the controller has connected to the monitor, so the title is current.
    BarOutput(Format format, const StatusItem &item, TopMonitor &monitor, int samples, LineOutput &out,
              QObject *parent = nullptr);

    static std::optional<Format> formatNamed(const QString &name);
    static QByteArray line(Format format, const QString &title, const QVariantMap &snapshot);
    // Total CPU of the snapshot as a whole percentage, 0 to 100; nothing without a reading.
    static std::optional<int> percentage(const QVariantMap &snapshot);

Q_SIGNALS:
    void finished();

private:
    void onSnapshot(const QVariant &topDict);

    Format m_format;
    const StatusItem &m_item;
    LineOutput &m_out;
    int m_remaining;
};
