#pragma once

// What this test process holds, from /proc: for tests that check that children are reaped
// and that starts cost no descriptor.

#include <QChar>
#include <QDir>
#include <QFile>
#include <QMap>
#include <unistd.h>

namespace corvane::test {

inline int openDescriptors()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// Children of this process by state letter (R, S, Z ...).
inline QMap<QChar, int> childrenByState()
{
    QMap<QChar, int> states;
    const QByteArray self = QByteArray::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...; comm may hold anything, so read after its last ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self)
            ++states[QChar::fromLatin1(fields[0].at(0))];
    }
    return states;
}

} // namespace corvane::test
