#include "TopOutputParser.h"

#include "SnapshotKeys.h"
#include "StringUtility.h"

#include <QVarLengthArray>
#include <QVariantList>
#include <array>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace TopOutputParser {

namespace {

// Row keys by column of the requested statistics list; column 13 (vsize) is never read.
constexpr int LastColumn = 12;
constexpr int NameColumn = 1;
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

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

qsizetype skipDigits(QStringView text, qsizetype i)
{
    while (i < text.size() && isDigit(text[i]))
        ++i;
    return i;
}

// Largest PID the kernel hands out (PID_MAX_LIMIT); 0 and negative ones would make a
// process action signal a whole group.
constexpr qint64 MaxPid = 4194304;
// POWER is the CPU share plus wake-ups per second / 50: a process waking a million times a
// second scores 20,000, so this is far beyond anything real.
constexpr double MaxPower = 1e6;
// More than any address space holds (resident and virtual sizes, physical memory).
constexpr double MaxMemoryBytes = 4611686018427387904.0; // 2^62

// Digits with at most one decimal point or comma inside: a non-negative figure as a
// sampler prints it. Anything else ("nan", "-1", "1e9", "12abc") is no figure.
std::optional<double> plainDecimal(QStringView text)
{
    // No real figure needs this many characters; longer ones are no figure either.
    char buf[64];
    if (text.isEmpty() || text.size() >= qsizetype(sizeof buf))
        return std::nullopt;
    qsizetype i = skipDigits(text, 0);
    if (i == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == u'.' || text[i] == u',')) {
        const qsizetype fraction = i + 1;
        const qsizetype end = skipDigits(text, fraction);
        if (end == fraction)
            return std::nullopt;
        i = end;
    }
    if (i != text.size())
        return std::nullopt;
    for (qsizetype k = 0; k < i; ++k)
        buf[k] = text[k] == u',' ? '.' : static_cast<char>(text[k].unicode());
    buf[i] = '\0';
    const double value = std::strtod(buf, nullptr);
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// A share of the whole machine in percent, as the CPU line prints it.
std::optional<double> machinePercent(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const std::optional<double> value = plainDecimal(QStringView(*text).trimmed());
    if (!value || *value > 100.0)
        return std::nullopt;
    return value;
}

bool isPid(QStringView word)
{
    if (word.isEmpty() || word.size() > 7 || skipDigits(word, 0) != word.size())
        return false;
    const qint64 pid = word.toLongLong();
    return pid > 0 && pid <= MaxPid;
}

// A counter as top prints it: digits, perhaps "/running" (threads) and a trailing "+" or
// "-" for a change since the previous sample.
bool isCount(QStringView word)
{
    if (!word.isEmpty() && (word.back() == u'+' || word.back() == u'-'))
        word.chop(1);
    qsizetype i = skipDigits(word, 0);
    if (i == 0 || i > 19)
        return false;
    if (i < word.size() && word[i] == u'/') {
        const qsizetype running = i + 1;
        i = skipDigits(word, running);
        if (i == running || i - running > 19)
            return false;
    }
    return i == word.size();
}

// Accumulated CPU time: MM:SS.hh or H:MM:SS, that is digit groups joined by colons, the
// last one perhaps with a fraction.
bool isCPUTime(QStringView word)
{
    qsizetype i = 0;
    int groups = 0;
    for (;;) {
        const qsizetype start = i;
        i = skipDigits(word, i);
        if (i == start)
            return false;
        ++groups;
        if (i < word.size() && word[i] == u':') {
            ++i;
            continue;
        }
        break;
    }
    if (groups < 2)
        return false;
    if (i < word.size() && word[i] == u'.') {
        const qsizetype fraction = ++i;
        i = skipDigits(word, i);
        if (i == fraction)
            return false;
    }
    return i == word.size();
}

std::optional<double> power(QStringView word)
{
    const std::optional<double> value = plainDecimal(word);
    if (!value || *value > MaxPower)
        return std::nullopt;
    return value;
}

// A memory amount: a figure with an optional unit letter (B, K, M, G, T, P), as top prints
// sizes, perhaps followed by "+" or "-".
bool isMemoryAmount(QStringView word)
{
    if (!word.isEmpty() && (word.back() == u'+' || word.back() == u'-'))
        word.chop(1);
    double unit = 1.0;
    if (!word.isEmpty()) {
        static constexpr char16_t Units[] = u"BKMGTP";
        const qsizetype at = QStringView(Units).indexOf(word.back().toUpper());
        if (at >= 0) {
            unit = std::pow(1024.0, static_cast<double>(at));
            word.chop(1);
        }
    }
    const std::optional<double> value = plainDecimal(word);
    return value && *value * unit <= MaxMemoryBytes;
}

// Columns whose words are numbers: a word that is none is left out (its column still
// counts, so the columns after it stay in place).
bool isPlausible(int column, QStringView word)
{
    switch (column) {
    case 0: return isPid(word);
    case 3: return isCPUTime(word);
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
    case 11: return isCount(word);
    case 10: return power(word).has_value();
    case 12: return isMemoryAmount(word);
    default: return true;
    }
}

} // namespace

int machineCores()
{
    static const int cores = static_cast<int>(std::clamp<long>(::sysconf(_SC_NPROCESSORS_CONF), 1, 1L << 20));
    return cores;
}

std::optional<double> leadingNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    const qsizetype start = i;
    const auto isSign = [&](qsizetype k) { return k < text.size() && (text[k] == u'+' || text[k] == u'-'); };
    if (isSign(i))
        ++i;
    if (isSign(i))
        return std::nullopt;
    const qsizetype integer = i;
    i = skipDigits(text, i);
    bool hasDigits = i > integer;
    if (i < text.size() && text[i] == u'.') {
        const qsizetype fraction = i + 1;
        i = skipDigits(text, fraction);
        hasDigits = hasDigits || i > fraction;
    }
    if (!hasDigits)
        return std::nullopt;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype exponent = i + 1;
        if (isSign(exponent))
            ++exponent;
        const qsizetype end = skipDigits(text, exponent);
        if (end > exponent) // "12e" is the number 12 followed by text
            i = end;
    }
    // Only the characters of the number, copied out for strtod; on the stack unless the
    // text holds a number longer than any figure.
    QVarLengthArray<char, 64> buf(i - start + 1);
    for (qsizetype k = start; k < i; ++k)
        buf[k - start] = static_cast<char>(text[k].unicode());
    buf[i - start] = '\0';
    return std::strtod(buf.data(), nullptr);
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
        if (amount && name && isMemoryAmount(*amount))
            stats.insert(*name, *amount);
    }
    return stats;
}

QVariantMap parseProcessLine(const QString &line, int cores)
{
    const float maxCPUPercent = 100.0f * static_cast<float>(cores > 0 ? cores : machineCores());
    QVariantMap row;
    int column = 0;
    qsizetype i = 0;
    const qsizetype size = line.size();
    // Where the word last added to the name at the CPU column begins, to take it back.
    qsizetype lastNameWord = -1;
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
            // A sampler may print the share as "12.3%"; a name word keeps its "%" signs.
            const QString figure = QString(word).remove(u'%');
            if (!isCPUTime(figure)) {
                const float value = leadingFloat(figure);
                const bool looksDecimal = figure.contains(u'.') || figure.contains(u',');
                const bool isCPU = (value != 0.0f && looksDecimal) || (value == 0.0f && figure == u"0.0");
                if (isCPU) {
                    // The column is read either way; only a share the cores can give is kept.
                    if (std::isfinite(value) && value >= 0.0f && value <= maxCPUPercent)
                        row.insert(SnapshotKeys::CPUUsage, formatF(value / 100.0f));
                    column = CPUColumn + 1;
                } else {
                    // A command name with blanks: the word belongs to the name.
                    auto name = row.find(SnapshotKeys::ProcessName);
                    if (name == row.end()) {
                        lastNameWord = 0;
                        row.insert(SnapshotKeys::ProcessName, word);
                    } else {
                        const QString before = name->toString();
                        lastNameWord = before.size();
                        *name = before + u' ' + word;
                    }
                }
                continue;
            }
            // The time column where the CPU share belongs: the share was no number ("nan",
            // "-") and went to the name. It is taken back, so nothing after it shifts.
            if (lastNameWord >= 0) {
                QString name = row.value(SnapshotKeys::ProcessName).toString();
                name.truncate(lastNameWord);
                if (name.isEmpty())
                    row.remove(SnapshotKeys::ProcessName);
                else
                    row.insert(SnapshotKeys::ProcessName, name);
            }
            word = figure;
            column = CPUColumn + 1;
        }
        // N/A stands for a figure the sampler has not got; a command is always printed, so
        // there it is the name of the process.
        if ((column == NameColumn || word != u"N/A") && isPlausible(column, word))
            row.insert(ColumnKeys[column], word);
        ++column;
    }
    return row;
}

QVariantList parseProcessList(const QString &chunk, int listMax, int cores)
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
        rows.append(parseProcessLine(lines[i], cores));
    return rows;
}

void parseInto(QVariantMap &snapshot, const std::optional<QString> &chunk, int listMax, int cores)
{
    const QString text = chunk.value_or(QString());
    if (chunk)
        snapshot.insert(SnapshotKeys::topResult, *chunk);

    // The machine's figures come from the lines above the process table: a process may name
    // itself "PhysMem: ..." or "CPU usage: ...", and its row must not stand in for a line the
    // sample lacks.
    const qsizetype tableAt = text.indexOf(QStringLiteral("%CPU"));
    const QString header = tableAt < 0 ? text : text.left(text.lastIndexOf(u'\n', tableAt) + 1);

    snapshot.insert(SnapshotKeys::MemoryStats, parseMemoryStats(header));

    // All three figures come from the CPU line, so a sample without one has none of them
    // (rather than an idle figure of 0, which would read as a fully busy machine).
    std::optional<QString> cpuLine = StringUtility::substringFrom(header, QStringLiteral("CPU usage: "));
    if (cpuLine) {
        const qsizetype end = cpuLine->indexOf(u'\n');
        if (end >= 0)
            cpuLine->truncate(end);
    }
    const QString line = cpuLine.value_or(QString());
    const std::optional<QString> user = StringUtility::substringTo(line, QStringLiteral("%"));
    const std::optional<QString> sys = StringUtility::substringFromTo(line, QStringLiteral("user, "), QStringLiteral("%"));
    const std::optional<QString> idle = StringUtility::substringFromTo(line, QStringLiteral("sys, "), QStringLiteral("%"));
    if (machinePercent(user))
        snapshot.insert(SnapshotKeys::CPUUserUsage, user->trimmed());
    if (machinePercent(sys))
        snapshot.insert(SnapshotKeys::CPUSysUsage, sys->trimmed());
    if (const std::optional<double> idleShare = machinePercent(idle)) {
        snapshot.insert(SnapshotKeys::CPUIdle, idle->trimmed());
        const float total = 100.0f - static_cast<float>(*idleShare);
        snapshot.insert(SnapshotKeys::CPUTotalUsage, formatF(total));
    }

    const QVariantList rows = parseProcessList(text, listMax, cores);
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
        energyTotal += static_cast<float>(power(figure).value_or(0.0));
    }
    if (!energy.isEmpty()) {
        snapshot.insert(SnapshotKeys::EnergyUsageDict, energy);
        snapshot.insert(SnapshotKeys::EnergyConsumption, QVariant::fromValue(energyTotal));
    }
}

} // namespace TopOutputParser
