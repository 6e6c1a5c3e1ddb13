#include "NettopParser.h"

#include "NumberUtility.h"

#include <QHash>
#include <QString>
#include <QVariantList>
#include <algorithm>
#include <array>
#include <optional>

namespace {

using NettopParser::MaxByteCount;

struct Counters {
    qint64 in = 0;
    qint64 out = 0;

    // Both sides are at most MaxByteCount, so the sum cannot overflow before it is capped.
    void add(Counters other)
    {
        in = std::min(in + other.in, MaxByteCount);
        out = std::min(out + other.out, MaxByteCount);
    }
};

// A connection is known again in the next run by its kind and address pair.
struct ConnectionKey {
    bool v6 = false;
    QString address;

    friend bool operator==(const ConnectionKey &, const ConnectionKey &) = default;
};

size_t qHash(const ConnectionKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.v6, key.address);
}

// A byte count: digits only (blanks around them aside), at most MaxByteCount. A sign, a
// fraction or text after the digits makes it unreadable rather than read in part.
std::optional<qint64> byteCount(QStringView field)
{
    field = field.trimmed();
    // Nineteen digits always fit in 64 unsigned bits; a longer count is no counter anyway.
    if (field.isEmpty() || field.size() > 19)
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : field) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > quint64(MaxByteCount))
        return std::nullopt;
    return qint64(value);
}

std::optional<Counters> byteCounts(QStringView in, QStringView out)
{
    const std::optional<qint64> received = byteCount(in);
    const std::optional<qint64> sent = byteCount(out);
    if (!received || !sent)
        return std::nullopt;
    return Counters{*received, *sent};
}

// The first six fields of a line that has at least seven; false for a shorter line.
bool leadingFields(QStringView line, std::array<QStringView, 6> &fields)
{
    qsizetype start = 0;
    for (QStringView &field : fields) {
        const qsizetype comma = line.indexOf(u',', start);
        if (comma < 0)
            return false;
        field = line.sliced(start, comma - start);
        start = comma + 1;
    }
    return true;
}

// Whether a second field names a connection: "tcp4 " or "tcp6 " and an address pair.
// Anything else is a process's name, also one that merely begins with tcp ("tcpserver.12",
// "tcp4.55").
bool isConnection(QStringView second)
{
    return (second.startsWith(QLatin1StringView("tcp4 ")) || second.startsWith(QLatin1StringView("tcp6 ")))
           && second.sliced(5).contains(QLatin1StringView("<->"));
}

struct Connection {
    ConnectionKey key;
    Counters bytes;
};

// A connection entry of the previous result, read in one pass over its few keys.
Connection connectionBefore(const QVariant &item)
{
    const auto counter = [](const QVariant &value) { return std::clamp<qint64>(value.toLongLong(), 0, MaxByteCount); };
    Connection was;
    const QVariantMap connection = item.toMap();
    for (auto it = connection.cbegin(); it != connection.cend(); ++it) {
        const QString &key = it.key();
        if (key == QLatin1StringView("address"))
            was.key.address = it->toString();
        else if (key == QLatin1StringView("type"))
            was.key.v6 = it->toString() == QLatin1StringView("tcp6");
        else if (key == QLatin1StringView("bytes_in"))
            was.bytes.in = counter(*it);
        else if (key == QLatin1StringView("bytes_out"))
            was.bytes.out = counter(*it);
    }
    return was;
}

// What one process's connections moved since the run before. Each is compared with the
// connection of the same kind and address pair then: its counters' growth, or its whole
// counts when it was not there (or they are lower than then: a new connection on the same
// address pair). The sampler lists a process's connections in much the same order at every
// run, so they are paired by position up to the first that differs, and the rest by address.
class ConnectionChanges {
public:
    void reset(const QVariantList &before)
    {
        m_before = before;
        m_next = 0;
        m_inOrder = true;
        m_byKey.clear();
        m_in = 0;
        m_out = 0;
    }

    void add(bool v6, const QString &address, Counters now)
    {
        if (m_inOrder) {
            if (m_next < m_before.size()) {
                const Connection was = connectionBefore(m_before[m_next]);
                if (was.key.v6 == v6 && was.key.address == address) {
                    ++m_next;
                    count(now, was.bytes);
                    return;
                }
            }
            m_inOrder = false;
            // Address pairs that occur more than once in a process (listeners sharing a
            // port) are taken together.
            m_byKey.reserve(m_before.size() - m_next);
            for (qsizetype i = m_next; i < m_before.size(); ++i) {
                const Connection was = connectionBefore(m_before[i]);
                m_byKey[was.key].before.add(was.bytes);
            }
        }
        m_byKey[ConnectionKey{v6, address}].now.add(now);
    }

    std::pair<double, double> moved()
    {
        for (const Pairing &p : std::as_const(m_byKey))
            count(p.now, p.before);
        m_byKey.clear();
        return {m_in, m_out};
    }

private:
    struct Pairing {
        Counters before;
        Counters now;
    };

    void count(Counters now, Counters before)
    {
        m_in += double(now.in >= before.in ? now.in - before.in : now.in);
        m_out += double(now.out >= before.out ? now.out - before.out : now.out);
    }

    QVariantList m_before;
    qsizetype m_next = 0;
    bool m_inOrder = true;
    QHash<ConnectionKey, Pairing> m_byKey;
    double m_in = 0;
    double m_out = 0;
};

// Collects one process's lines and stores its entry once all of them are read, so that each
// connection costs the same however many the process has.
class ResultBuilder {
public:
    explicit ResultBuilder(const QVariantMap &previous)
        : m_previous(previous)
    {
    }

    void beginProcess(QStringView name, Counters totals)
    {
        endProcess();
        m_name = name.toString();
        m_totals = totals;
        m_open = true;
        const auto before = m_previous.constFind(m_name);
        m_hasBefore = before != m_previous.constEnd();
        if (m_hasBefore) {
            m_before = before->toMap();
            const QVariantList connections = m_before.value(QStringLiteral("subprocess")).toList();
            // Most processes keep about as many connections from one run to the next.
            m_connections.reserve(connections.size());
            m_changes.reset(connections);
        }
    }

    // The lines that follow a process line that could not be read are not credited to the
    // process before it.
    void skipProcess()
    {
        endProcess();
    }

    void addConnection(const std::array<QStringView, 6> &fields, Counters bytes)
    {
        if (!m_open)
            return;
        const QStringView second = fields[1];
        const bool v6 = second.startsWith(QLatin1StringView("tcp6"));
        const QString address = second.sliced(5).toString();
        // A copy of a map that holds the keys already costs no key searches; its values are
        // set in the keys' order.
        static const QVariantMap keys{{QStringLiteral("address"), {}},   {QStringLiteral("bytes_in"), {}},
                                      {QStringLiteral("bytes_out"), {}}, {QStringLiteral("interface"), {}},
                                      {QStringLiteral("state"), {}},     {QStringLiteral("type"), {}}};
        QVariantMap connection = keys;
        auto value = connection.begin();
        *value = address;
        *++value = bytes.in;
        *++value = bytes.out;
        *++value = shared(fields[2]);
        *++value = shared(fields[3]);
        *++value = v6 ? QStringLiteral("tcp6") : QStringLiteral("tcp4");
        m_connections.append(connection);
        if (m_hasBefore)
            m_changes.add(v6, address, bytes);
    }

    QVariantMap finish()
    {
        endProcess();
        return std::move(m_result);
    }

private:
    void endProcess()
    {
        if (!m_open)
            return;
        m_open = false;
        QVariantMap entry{{QStringLiteral("name"), m_name},
                          {QStringLiteral("bytes_in"), m_totals.in},
                          {QStringLiteral("bytes_out"), m_totals.out}};
        if (m_hasBefore) {
            const auto [in, out] = changes();
            entry.insert(QStringLiteral("bytes_in_delta"), in);
            entry.insert(QStringLiteral("bytes_out_delta"), out);
        } else {
            entry.insert(QStringLiteral("bytes_in_delta"), 0);
            entry.insert(QStringLiteral("bytes_out_delta"), 0);
        }
        entry.insert(QStringLiteral("subprocess"), std::exchange(m_connections, {}));
        // A later line of the same name replaces the earlier one.
        m_result.insert(m_name, entry);
        m_before.clear();
    }

    // Interfaces and states are a handful of words repeated on every line: one string each.
    QString shared(QStringView word)
    {
        for (const QString &known : std::as_const(m_words))
            if (known == word)
                return known;
        const QString text = word.toString();
        if (m_words.size() < 32)
            m_words.append(text);
        return text;
    }

    // What the process moved since the run before. Its totals are either a sum over its open
    // sockets, which drops when one closes, or a running total, which also counts
    // connections that came and went between two runs. The connections' changes and the
    // totals' difference are both lower bounds of what moved, so the larger one is taken;
    // neither is ever negative.
    std::pair<double, double> changes()
    {
        const auto [in, out] = m_changes.moved();
        return {std::max(in, NumberUtility::subtract(QVariant(m_totals.in), m_before.value(QStringLiteral("bytes_in")))),
                std::max(out, NumberUtility::subtract(QVariant(m_totals.out), m_before.value(QStringLiteral("bytes_out"))))};
    }

    const QVariantMap &m_previous;
    QVariantMap m_result;

    bool m_open = false;
    QString m_name;
    Counters m_totals;
    QVariantList m_connections;
    bool m_hasBefore = false;
    QVariantMap m_before;
    ConnectionChanges m_changes; // only while there is an entry to compare with
    QList<QString> m_words;
};

} // namespace

namespace NettopParser {

QVariantMap parse(QStringView text, const QVariantMap &previous)
{
    ResultBuilder builder(previous);
    std::array<QStringView, 6> fields;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        const QStringView line = text.sliced(start, end - start);
        start = end + 1;
        if (line.startsWith(QLatin1StringView("time")) || !leadingFields(line, fields))
            continue;
        const std::optional<Counters> bytes = byteCounts(fields[4], fields[5]);
        if (isConnection(fields[1])) {
            if (bytes)
                builder.addConnection(fields, *bytes);
        } else if (bytes) {
            builder.beginProcess(fields[1], *bytes);
        } else {
            builder.skipProcess();
        }
    }
    return builder.finish();
}

} // namespace NettopParser
