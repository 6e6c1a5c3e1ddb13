#pragma once

#include <QObject>
#include <QVariant>

class LineOutput;
class TopMonitor;

// --headless: one JSON object per published snapshot on standard output,
// {"topDict": {...}, "nettop": {...} or null}, and the end after a given count.
class HeadlessOutput final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(HeadlessOutput)

public:
    HeadlessOutput(TopMonitor &monitor, int samples, LineOutput &out, QObject *parent = nullptr);

    // The latest result of the network monitor, printed beside each snapshot.
    void setNettop(const QVariant &nettop) { m_nettop = nettop; }
    static QByteArray line(const QVariant &topDict, const QVariant &nettop);

Q_SIGNALS:
    void finished();

private:
    void onSnapshot(const QVariant &topDict);

    LineOutput &m_out;
    int m_remaining;
    QVariant m_nettop;
};
