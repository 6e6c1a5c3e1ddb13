#include "SampleFramer.h"

namespace {
constexpr char Marker[] = "Processes:";
constexpr qsizetype MarkerLength = sizeof(Marker) - 1;
} // namespace

qsizetype SampleFramer::nextSampleStart(qsizetype from) const
{
    // A marker at offset 0 is the start of the current sample, not of the next one.
    qsizetype at = std::max<qsizetype>(from, 1);
    for (;;) {
        at = m_buffer.indexOf(Marker, at);
        if (at < 0)
            return -1;
        if (m_buffer[at - 1] == '\n')
            return at;
        ++at;
    }
}

QList<QByteArray> SampleFramer::append(const QByteArray &bytes)
{
    QList<QByteArray> complete;
    if (bytes.isEmpty())
        return complete;
    m_buffer.append(bytes);
    for (;;) {
        const qsizetype next = nextSampleStart(m_scanFrom);
        if (next < 0) {
            // Resume just before the tail that could still be the beginning of a marker.
            m_scanFrom = std::max<qsizetype>(1, m_buffer.size() - MarkerLength);
            break;
        }
        complete.append(m_buffer.left(next));
        m_buffer.remove(0, next);
        m_scanFrom = 1;
    }
    return complete;
}

QByteArray SampleFramer::flush()
{
    QByteArray pending;
    pending.swap(m_buffer);
    m_scanFrom = 0;
    return pending;
}

void SampleFramer::clear()
{
    m_buffer.clear();
    m_scanFrom = 0;
}
