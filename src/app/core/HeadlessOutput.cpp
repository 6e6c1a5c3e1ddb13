/*
 * Prints one JSON line for each snapshot the monitor publishes, paired with the latest network
 * result, and emits finished() after the requested count.
 */
#include "HeadlessOutput.h"

#include "JsonWriter.h"
#include "LineOutput.h"
#include "TopMonitor.h"

HeadlessOutput::HeadlessOutput(TopMonitor &monitor, int samples, LineOutput &out, QObject *parent)
    : QObject(parent)
    , m_out(out)
    , m_remaining(samples)
{
    connect(&monitor, &TopMonitor::topDictChanged, this, [this](const QVariant &topDict) { onSnapshot(topDict); });
}

QByteArray HeadlessOutput::line(const QVariant &topDict, const QVariant &nettop)
{
    QByteArray out = "{\"topDict\":";
    JsonWriter::append(out, topDict);
    out.append(",\"nettop\":");
    JsonWriter::append(out, nettop);
    out.append("}\n");
    return out;
}

void HeadlessOutput::onSnapshot(const QVariant &topDict)
{
    if (m_remaining < 0)
        return;
    if (!m_out.write(line(topDict, m_nettop)))
        return;
    // Starting from 0 never counts down, so output continues; after the last sample -1 blocks
    // further lines, even during finished().
    if (m_remaining > 0 && --m_remaining == 0) {
        m_remaining = -1;
        Q_EMIT finished();
    }
}
