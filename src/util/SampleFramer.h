#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Cuts a sampler's output stream into whole samples. A sample begins with a line that
// starts with its marker ("Processes:" for the process sampler, the CSV header "time," for
// the network sampler); it is complete when the next one begins, or when the caller
// decides the stream has gone quiet and flushes. Works on bytes, so a UTF-8 sequence split
// across two reads is joined before it is decoded.
//
// Text that does not begin at a sample's first line is a fragment and is dropped up to the
// next marker: the first bytes of a stream that start elsewhere, and whatever follows a
// flushed sample before the next marker (the rest of a sample cut in two). A sample larger
// than the cap is dropped too; overflowed() tells the caller, who should restart the
// sampler rather than wait for it to find its way back.
class SampleFramer final {
public:
    // Far above a real sample (a few KiB with hundreds of rows), far below what would hurt.
    static constexpr qsizetype DefaultMaxSampleBytes = 4 * 1024 * 1024;

    static constexpr char TopMarker[] = "Processes:";

    explicit SampleFramer(qsizetype maxSampleBytes = DefaultMaxSampleBytes, QByteArrayView marker = TopMarker);

    // Adds bytes and returns the samples they completed, in order.
    QList<QByteArray> append(const QByteArray &bytes);
    // The pending (possibly incomplete) sample, which is then forgotten; what arrives next
    // must begin with a marker.
    QByteArray flush();
    // Forgets everything, as for a new stream.
    void clear();
    bool hasPending() const { return m_inSample && !m_buffer.isEmpty(); }
    bool pendingEndsWithNewline() const { return m_buffer.endsWith('\n'); }
    // A sample went over the cap since the last clear(); its bytes were dropped.
    bool overflowed() const { return m_overflowed; }

private:
    qsizetype nextSampleStart(qsizetype from) const;
    bool isMarkerStart(QByteArrayView text) const;
    void skipFragment();
    void dropOversizedSample();

    QByteArray m_marker;
    qsizetype m_maxSampleBytes;
    QByteArray m_buffer;
    // Where the search for the next sample's start resumes, so a sample that arrives byte
    // by byte is not scanned from its beginning at every byte.
    qsizetype m_scanFrom = 0;
    // m_buffer holds a sample from its marker on; otherwise at most the start of a marker.
    bool m_inSample = false;
    // The first byte of m_buffer begins a line (a marker there counts).
    bool m_atLineStart = true;
    bool m_overflowed = false;
};
