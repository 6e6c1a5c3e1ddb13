#pragma once

#include <QByteArray>
#include <QList>

// Cuts the sampler's output stream into whole samples. A sample begins with a line that
// starts with "Processes:"; it is complete when the next one begins, or when the caller
// decides the stream has gone quiet and flushes. Works on bytes, so a UTF-8 sequence split
// across two reads is joined before it is decoded.
class SampleFramer final {
public:
    // Adds bytes and returns the samples they completed, in order.
    QList<QByteArray> append(const QByteArray &bytes);
    // The pending (possibly incomplete) sample, which is then forgotten.
    QByteArray flush();
    void clear();
    bool hasPending() const { return !m_buffer.isEmpty(); }
    bool pendingEndsWithNewline() const { return m_buffer.endsWith('\n'); }

private:
    qsizetype nextSampleStart(qsizetype from) const;

    QByteArray m_buffer;
    // Where the search for the next sample's start resumes, so a sample that arrives byte
    // by byte is not scanned from its beginning at every byte.
    qsizetype m_scanFrom = 0;
};
