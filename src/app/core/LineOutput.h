#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdio>

class QSocketNotifier;

// Standard output of the modes that only print, read by a bar or a pipeline. When the reader
// goes away, the mode has nobody left to print for: a write that fails with EPIPE, or a pipe
// or socket that reports its other end closed between two writes, ends the output with
// readerGone(). Any other write error ends it with failed().
class LineOutput final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(LineOutput)

public:
    explicit LineOutput(std::FILE *out = stdout, QObject *parent = nullptr);

    // Writes text and flushes it at once: a bar reads line by line. False once the output
    // has ended; nothing is written then.
    bool write(const QByteArray &text);
    bool isOpen() const { return m_open; }

    // Makes a write to a closed pipe fail with EPIPE instead of killing the process. A handler
    // rather than SIG_IGN: an ignored signal would be inherited by the samplers and every
    // other program started, a handler is reset when they start.
    static void catchBrokenPipe();

Q_SIGNALS:
    void readerGone();
    void failed(const QString &error);

private:
    void checkOtherEnd();
    void end();

    std::FILE *m_out;
    QSocketNotifier *m_watch = nullptr;
    bool m_open = true;
};
