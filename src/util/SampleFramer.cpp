#include "SampleFramer.h"

SampleFramer::SampleFramer(qsizetype maxSampleBytes, QByteArrayView marker)
    : m_marker(marker.isEmpty() ? QByteArray(TopMarker) : marker.toByteArray())
    , m_maxSampleBytes(std::max<qsizetype>(maxSampleBytes, m_marker.size()))
{
}

bool SampleFramer::isMarkerStart(QByteArrayView text) const
{
    return QByteArrayView(m_marker).startsWith(text);
}

qsizetype SampleFramer::nextSampleStart(qsizetype from) const
{
    // A marker at offset 0 is the start of the current sample, not of the next one.
    qsizetype at = std::max<qsizetype>(from, 1);
    for (;;) {
        at = m_buffer.indexOf(m_marker, at);
        if (at < 0)
            return -1;
        if (m_buffer[at - 1] == '\n')
            return at;
        ++at;
    }
}

void SampleFramer::skipFragment()
{
    // Candidates are the buffer's start (when it begins a line) and every line start after it.
    qsizetype at = m_atLineStart ? 0 : m_buffer.indexOf('\n') + 1;
    while (at > 0 || (at == 0 && m_atLineStart)) {
        const QByteArrayView rest = QByteArrayView(m_buffer).sliced(at);
        if (rest.size() >= m_marker.size() ? rest.startsWith(m_marker) : isMarkerStart(rest)) {
            // A whole marker starts a sample; a tail that may become one is kept for the next read.
            m_buffer.remove(0, at);
            m_atLineStart = true;
            m_inSample = rest.size() >= m_marker.size();
            m_scanFrom = 1;
            return;
        }
        if (at >= m_buffer.size())
            break;
        const qsizetype newline = m_buffer.indexOf('\n', at);
        at = newline < 0 ? -1 : newline + 1;
    }
    // No line start is left in the buffer (a final line end would have matched above).
    m_atLineStart = false;
    m_buffer.clear();
    m_scanFrom = 0;
}

void SampleFramer::dropOversizedSample()
{
    m_overflowed = true;
    m_inSample = false;
    // The marker at the start belongs to the dropped sample; only a later line start counts.
    m_atLineStart = false;
    skipFragment();
}

QList<QByteArray> SampleFramer::append(const QByteArray &bytes)
{
    QList<QByteArray> complete;
    if (bytes.isEmpty())
        return complete;
    m_buffer.append(bytes);
    if (!m_inSample)
        skipFragment();
    while (m_inSample) {
        const qsizetype next = nextSampleStart(m_scanFrom);
        if (next < 0) {
            // Resume just before the tail that could still be the beginning of a marker.
            m_scanFrom = std::max<qsizetype>(1, m_buffer.size() - m_marker.size());
            if (m_buffer.size() > m_maxSampleBytes)
                dropOversizedSample();
            break;
        }
        if (next > m_maxSampleBytes)
            m_overflowed = true;
        else
            complete.append(m_buffer.left(next));
        m_buffer.remove(0, next);
        m_scanFrom = 1;
    }
    return complete;
}

QByteArray SampleFramer::flush()
{
    if (!m_inSample)
        return {};
    QByteArray pending;
    pending.swap(m_buffer);
    // Whatever follows starts a sample only with a marker, even right after a sample whose
    // last line had no line end.
    m_inSample = false;
    m_atLineStart = true;
    m_scanFrom = 0;
    return pending;
}

void SampleFramer::clear()
{
    m_buffer.clear();
    m_scanFrom = 0;
    m_inSample = false;
    m_atLineStart = true;
    m_overflowed = false;
}
