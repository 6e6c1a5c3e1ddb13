#include "TopOutputParser.h"

#include "SnapshotKeys.h"
#include "StringUtility.h"

#include <QVariantList>
#include <array>
#include <cstdlib>

namespace TopOutputParser {

namespace {

// Row keys by column of the requested statistics list; column 13 (vsize) is never read.
constexpr int LastColumn = 12;
constexpr int CPUColumn = 2;
const std::array<QLatin1StringView, LastColumn + 1> ColumnKeys = {
    SnapshotKeys::PID,             // 0  pid
    SnapshotKeys::ProcessName,     // 1  command
    SnapshotKeys::CPUUsage,        // 2  cpu
    SnapshotKeys::CPUTime,         // 3  time
    SnapshotKeys::Thread,          // 4  threads
    SnapshotKeys::User,            // 5  user
    SnapshotKeys::MachMessageSent, // 6  msgsent
    SnapshotKeys::MachMessageRecieve, // 7 msgrecv
    SnapshotKeys::UNIXSystemCall,  // 8  sysbsd
    SnapshotKeys::MachSystemCall,  // 9  sysmach
    SnapshotKeys::EnergyUsage,     // 10 power
    SnapshotKeys::PageIns,         // 11 pageins
    SnapshotKeys::RealMemorySize,  // 12 rsize
};

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

QString formatF(float value)
{
    return QString::asprintf("%f", static_cast<double>(value));
}

float leadingFloat(QStringView text)
{
    return static_cast<float>(leadingNumber(text).value_or(0.0));
}

} // namespace

std::optional<double> leadingNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    // Only the characters a decimal number can hold, copied out for strtod.
    char buf[64];
    int n = 0;
    auto take = [&](auto pred) {
        while (i < text.size() && n < int(sizeof buf) - 1 && pred(text[i].unicode()))
            buf[n++] = static_cast<char>(text[i++].unicode());
    };
    auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    take([](char16_t c) { return c == u'+' || c == u'-'; });
    if (n > 1)
        return std::nullopt;
    const int signEnd = n;
    take(digit);
    const int intDigits = n - signEnd;
    int fracDigits = 0;
    if (i < text.size() && text[i] == u'.') {
        buf[n++] = '.';
        ++i;
        const int before = n;
        take(digit);
        fracDigits = n - before;
    }
    if (intDigits == 0 && fracDigits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        const qsizetype save = i;
        const int saveN = n;
        buf[n++] = 'e';
        ++i;
        take([](char16_t c) { return c == u'+' || c == u'-'; });
        const int before = n;
        take(digit);
        if (n == before) { // "12e" is the number 12 followed by text
            i = save;
            n = saveN;
        }
    }
    buf[n] = '\0';
    return std::strtod(buf, nullptr);
}

QVariantMap parseMemoryStats(const QString &chunk)
{
    QVariantMap stats;
    std::optional<QString> text = StringUtility::substringFromTo(chunk, QStringLiteral("PhysMem: "), QStringLiteral("."));
    if (!text)
        return stats;
    QString memory = *text;
    // Fixed replacements, each one pass over the whole text: long runs of blanks are only
    // collapsed as far as these reach.
    memory = StringUtility::replaceStringFromTo(memory, QStringLiteral("    "), QStringLiteral(" "));
    memory = StringUtility::replaceStringFromTo(memory, QStringLiteral("   "), QStringLiteral(" "));
    memory = StringUtility::replaceStringFromTo(memory, QStringLiteral("  "), QStringLiteral(" "));
    memory = StringUtility::replaceStringFromTo(memory, QStringLiteral(" ("), QStringLiteral(", "));
    memory = StringUtility::removeString(memory, QStringLiteral(")"));
    memory = StringUtility::removeString(memory, QStringLiteral("."));
    if (memory.startsWith(u' '))
        memory.remove(0, 1);
    const QStringList items = memory.split(QStringLiteral(", "));
    for (const QString &item : items) {
        const std::optional<QString> amount = StringUtility::substringTo(item, QStringLiteral(" "));
        const std::optional<QString> name = StringUtility::substringFrom(item, QStringLiteral(" "));
        if (amount && name)
            stats.insert(*name, *amount);
    }
    return stats;
}

QVariantMap parseProcessLine(const QString &line)
{
    QVariantMap row;
    int column = 0;
    qsizetype i = 0;
    const qsizetype size = line.size();
    while (column <= LastColumn) {
        while (i < size && isBlank(line[i]))
            ++i;
        if (i >= size)
            break;
        const qsizetype start = i;
        while (i < size && line[i] != u' ')
            ++i;
        QString word = line.mid(start, i - start);
        while (i < size && line[i] == u' ')
            ++i;

        if (column == CPUColumn) {
            word.remove(u'%');
            const float value = leadingFloat(word);
            const bool looksDecimal = word.contains(u'.') || word.contains(u',');
            const bool isCPU = (value != 0.0f && looksDecimal) || (value == 0.0f && word == u"0.0");
            if (isCPU) {
                row.insert(SnapshotKeys::CPUUsage, formatF(value / 100.0f));
                column = CPUColumn + 1;
            } else {
                // A command name with blanks: the word belongs to the name.
                auto name = row.find(SnapshotKeys::ProcessName);
                if (name == row.end())
                    row.insert(SnapshotKeys::ProcessName, word);
                else
                    *name = name->toString() + u' ' + word;
            }
            continue;
        }
        if (word != u"N/A")
            row.insert(ColumnKeys[column], word);
        ++column;
    }
    return row;
}

QVariantList parseProcessList(const QString &chunk, int listMax)
{
    QVariantList rows;
    if (listMax <= 0)
        return rows;
    const std::optional<QString> table = StringUtility::substringFrom(chunk, QStringLiteral("%CPU"));
    if (!table)
        return rows;
    const QStringList lines = table->split(u'\n');
    rows.reserve(std::min<qsizetype>(listMax, lines.size()));
    for (qsizetype i = 1; i < lines.size() && i <= listMax; ++i)
        rows.append(parseProcessLine(lines[i]));
    return rows;
}

void parseInto(QVariantMap &snapshot, const std::optional<QString> &chunk, int listMax)
{
    const QString text = chunk.value_or(QString());
    if (chunk)
        snapshot.insert(SnapshotKeys::topResult, *chunk);

    snapshot.insert(SnapshotKeys::MemoryStats, parseMemoryStats(text));

    const std::optional<QString> userLine = StringUtility::substringFromTo(text, QStringLiteral("CPU usage: "), QStringLiteral("\n"));
    const std::optional<QString> user = userLine ? StringUtility::substringTo(*userLine, QStringLiteral("%")) : std::nullopt;
    const std::optional<QString> sys = StringUtility::substringFromTo(text, QStringLiteral("user, "), QStringLiteral("%"));
    const std::optional<QString> idle = StringUtility::substringFromTo(text, QStringLiteral("sys, "), QStringLiteral("%"));
    if (user)
        snapshot.insert(SnapshotKeys::CPUUserUsage, *user);
    if (sys)
        snapshot.insert(SnapshotKeys::CPUSysUsage, *sys);
    if (idle)
        snapshot.insert(SnapshotKeys::CPUIdle, *idle);
    const float total = 100.0f - (idle ? leadingFloat(*idle) : 0.0f);
    snapshot.insert(SnapshotKeys::CPUTotalUsage, formatF(total));

    const QVariantList rows = parseProcessList(text, listMax);
    snapshot.insert(SnapshotKeys::ProcessList, rows);

    QVariantMap energy;
    float energyTotal = 0.0f;
    for (const QVariant &r : rows) {
        const QVariantMap row = r.toMap();
        const auto usage = row.constFind(SnapshotKeys::EnergyUsage);
        const auto name = row.constFind(SnapshotKeys::ProcessName);
        if (usage == row.constEnd() || name == row.constEnd())
            continue;
        const QString figure = usage->toString();
        energy.insert(name->toString(), figure);
        energyTotal += leadingFloat(figure);
    }
    if (!energy.isEmpty()) {
        snapshot.insert(SnapshotKeys::EnergyUsageDict, energy);
        snapshot.insert(SnapshotKeys::EnergyConsumption, QVariant::fromValue(energyTotal));
    }
}

} // namespace TopOutputParser
