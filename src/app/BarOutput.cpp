#include "BarOutput.h"

#include "Format.h"
#include "JsonWriter.h"
#include "LineOutput.h"
#include "SnapshotKeys.h"
#include "StatusItem.h"
#include "TopMonitor.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// A process name may hold a newline or a tab; in a line-based protocol it would split the
// record, so control characters become spaces.
QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return text;
}

// waybar reads text and tooltip as Pango markup: an "&" or "<" in a process name would make
// the whole module fail to draw.
QString markupEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

QString tooltip(const QString &title, const QVariantMap &snapshot)
{
    QStringList lines;
    if (!title.isEmpty())
        lines << oneLine(title);
    const QVariantList processes = snapshot.value(SnapshotKeys::ProcessList).toList();
    int listed = 0;
    for (const QVariant &entry : processes) {
        if (listed == BarOutput::TooltipProcesses)
            break;
        const QVariantMap row = entry.toMap();
        // The sampler's last line may leave a row without a process.
        const QString name = oneLine(row.value(SnapshotKeys::ProcessName).toString());
        if (name.isEmpty())
            continue;
        ++listed;
        // CPU usage is a fraction of one core in the snapshot.
        const double percent = row.value(SnapshotKeys::CPUUsage).toDouble() * 100.0;
        lines << Format::localizedFormat(QStringLiteral("%@ %.1f%%"), name, percent);
    }
    return lines.join(u'\n');
}

} // namespace

BarOutput::BarOutput(Format format, const StatusItem &item, TopMonitor &monitor, int samples, LineOutput &out,
                     QObject *parent)
    : QObject(parent)
    , m_format(format)
    , m_item(item)
    , m_out(out)
    , m_remaining(samples)
{
    connect(&monitor, &TopMonitor::topDictChanged, this, [this](const QVariant &topDict) { onSnapshot(topDict); });
}

std::optional<BarOutput::Format> BarOutput::formatNamed(const QString &name)
{
    if (name == QLatin1String("waybar"))
        return Format::Waybar;
    if (name == QLatin1String("plain"))
        return Format::Plain;
    return std::nullopt;
}

std::optional<int> BarOutput::percentage(const QVariantMap &snapshot)
{
    const std::optional<double> usage = TopMonitor::totalCPUPercent(snapshot);
    if (!usage)
        return std::nullopt;
    return static_cast<int>(std::lround(std::clamp(*usage, 0.0, 100.0)));
}

QByteArray BarOutput::line(Format format, const QString &title, const QVariantMap &snapshot)
{
    if (format == Format::Plain)
        return oneLine(title).toUtf8() + '\n';

    const std::optional<int> percent = percentage(snapshot);
    const std::optional<double> usage = TopMonitor::totalCPUPercent(snapshot);
    QVariantList classes{QStringLiteral("corvane")};
    if (usage && *usage >= HighUsage)
        classes << QStringLiteral("high");

    QByteArray out = "{\"text\":";
    JsonWriter::append(out, markupEscaped(oneLine(title)));
    out.append(",\"tooltip\":");
    JsonWriter::append(out, markupEscaped(tooltip(title, snapshot)));
    out.append(",\"class\":");
    JsonWriter::append(out, classes);
    // Without a CPU reading the bar draws no gauge rather than an empty one.
    if (percent) {
        out.append(",\"percentage\":");
        out.append(QByteArray::number(*percent));
    }
    out.append("}\n");
    return out;
}

void BarOutput::onSnapshot(const QVariant &topDict)
{
    if (m_remaining < 0)
        return;
    if (!m_out.write(line(m_format, m_item.title(), topDict.toMap())))
        return;
    if (m_remaining > 0 && --m_remaining == 0) {
        m_remaining = -1;
        Q_EMIT finished();
    }
}
