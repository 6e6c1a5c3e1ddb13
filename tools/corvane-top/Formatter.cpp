#include "Formatter.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace corvane::top {

namespace {

constexpr std::size_t kWidths[] = {
    7,  // PID
    17, // COMMAND
    5,  // %CPU
    9,  // TIME
    5,  // #TH
    9,  // USER
    9,  // #MSGSENT
    9,  // #MSGRECV
    9,  // #SYSBSD
    9,  // #SYSMACH
    6,  // POWER
    9,  // #PAGEINS
    7,  // RSIZE
    7,  // VSIZE
};

void appendf(std::string &out, const char *format, auto... args)
{
    char buffer[160];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    if (n > 0)
        out.append(buffer, std::min(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// Length of a valid UTF-8 sequence at text[i], 0 when there is none.
std::size_t utf8Sequence(std::string_view text, std::size_t i, std::uint32_t &codePoint)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    std::uint32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) || cp > 0x10FFFF
        || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    codePoint = cp;
    return length;
}

// Would a column reader, looking for the %CPU figure after the name's first word, take this
// word for it, or for the TIME figure that follows it? It drops every "%" and looks for a
// leading number in a word holding ".", "," or ":". Erring on the side of yes only costs a
// no-break space.
bool looksLikeFigure(std::string_view word)
{
    if (word.find_first_of(".,:") == std::string_view::npos)
        return false;
    std::size_t i = 0;
    const auto skipPercents = [&] {
        while (i < word.size() && word[i] == '%')
            ++i;
    };
    skipPercents();
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
        ++i;
        skipPercents();
    }
    if (i == word.size())
        return false;
    const char c = word[i];
    if ((c >= '0' && c <= '9') || c == '.' || c == ',')
        return true;
    const auto lower = [](char ch) { return static_cast<char>(ch | 0x20); };
    if (word.size() - i >= 3) {
        const char a = lower(word[i]), b = lower(word[i + 1]), d = lower(word[i + 2]);
        if ((a == 'i' && b == 'n' && d == 'f') || (a == 'n' && b == 'a' && d == 'n'))
            return true;
    }
    return false;
}

std::size_t codePoints(std::string_view text)
{
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u)
            ++n;
    return n;
}

void pad(std::string &out, std::size_t cellStart, Column column)
{
    const std::size_t used = codePoints(std::string_view(out).substr(cellStart));
    const std::size_t width = kWidths[static_cast<std::size_t>(column)];
    out.append(used + 1 <= width ? width - used : 1, ' ');
}

} // namespace

void appendSafeName(std::string &out, std::string_view raw, bool glueNumbers)
{
    // First the characters, then the words, so that the word test sees the final text.
    std::string clean;
    clean.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const auto c = static_cast<unsigned char>(raw[i]);
        if (c < 0x80) {
            clean += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t length = utf8Sequence(raw, i, cp);
        if (length == 0) {
            clean += '?';
            ++i;
            continue;
        }
        // C1 controls and the Unicode line and paragraph separators break lines too.
        if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029)
            clean += '?';
        else
            clean.append(raw.substr(i, length));
        i += length;
    }

    std::string_view text = clean;
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty()) {
        out += '?';
        return;
    }
    if (!glueNumbers) {
        for (char c : text)
            out += c == ' ' ? '?' : c;
        return;
    }
    // The reader takes the first word for the name and each later space-separated run that
    // is no figure for more of it. A run is judged as a whole, so gluing can spoil it: in
    // "gcc 4 1.5", "1.5" is glued to "4", and "4<no-break space>1.5" starts like a figure,
    // so it is glued to "gcc" in turn.
    constexpr std::string_view glue = "\xC2\xA0"; // U+00A0, which no column reader splits at
    struct Run {
        std::size_t separator; // where in out the blanks before it start
        std::size_t start;
    };
    std::vector<Run> runs;
    while (!text.empty()) {
        std::size_t spaces = 0;
        while (spaces < text.size() && text[spaces] == ' ')
            ++spaces;
        text.remove_prefix(spaces);
        const std::size_t end = std::min(text.find(' '), text.size());
        runs.push_back({out.size(), out.size() + spaces});
        out.append(spaces, ' ');
        out.append(text.substr(0, end));
        text.remove_prefix(end);
        while (runs.size() > 1 && looksLikeFigure(std::string_view(out).substr(runs.back().start))) {
            const Run last = runs.back();
            runs.pop_back();
            out.replace(last.separator, last.start - last.separator, glue);
        }
    }
}

void appendSize(std::string &out, std::uint64_t bytes)
{
    constexpr std::uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024, TiB = GiB * 1024;
    // Rounded to the nearest unit without adding to bytes, which may be near 2^64.
    const auto rounded = [bytes](std::uint64_t unit) { return bytes / unit + (bytes % unit >= unit / 2 ? 1 : 0); };
    if (bytes < KiB)
        appendf(out, "%lluB", static_cast<unsigned long long>(bytes));
    else if (bytes < MiB)
        appendf(out, "%lluK", static_cast<unsigned long long>(rounded(KiB)));
    else if (bytes < 10000 * MiB)
        appendf(out, "%lluM", static_cast<unsigned long long>(rounded(MiB)));
    else if (bytes < 10000 * GiB)
        appendf(out, "%lluG", static_cast<unsigned long long>(rounded(GiB)));
    else
        appendf(out, "%lluT", static_cast<unsigned long long>(rounded(TiB)));
}

void appendCpuTime(std::string &out, std::uint64_t ticks, std::uint64_t ticksPerSecond)
{
    if (ticksPerSecond == 0)
        ticksPerSecond = 100;
    // Divided before multiplied, so a counter near 2^64 cannot wrap.
    const std::uint64_t seconds = ticks / ticksPerSecond;
    const std::uint64_t hundredths = ticks % ticksPerSecond * 100 / ticksPerSecond;
    if (seconds < 3600) {
        appendf(out, "%02llu:%02llu.%02llu", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60),
                static_cast<unsigned long long>(hundredths));
    } else {
        appendf(out, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60),
                static_cast<unsigned long long>(seconds % 60));
    }
}

void formatSample(const Sample &s, const Options &options, std::string &out)
{
    appendf(out, "Processes: %u total, %u running, %u sleeping, %llu threads\n", s.total,
            s.running, s.sleeping, static_cast<unsigned long long>(s.threads));

    std::tm local{};
    localtime_r(&s.wallTime, &local);
    char date[32];
    const std::size_t dateLength = std::strftime(date, sizeof date, "%Y/%m/%d %H:%M:%S\n", &local);
    out.append(date, dateLength);

    // Lines whose source file is missing are left out rather than filled with zeros.
    if (s.load) {
        out += "Load Avg: ";
        out += s.load->one;
        out += ", ";
        out += s.load->five;
        out += ", ";
        out += s.load->fifteen;
        out += '\n';
    }
    if (s.hasCpu)
        appendf(out, "CPU usage: %.2f%% user, %.2f%% sys, %.2f%% idle\n", s.userPercent,
                s.systemPercent, s.idlePercent);
    if (s.memory) {
        // Whole MiB, derived from each other so that they add up.
        const std::uint64_t total = s.memory->totalKiB / 1024;
        const std::uint64_t free = std::min(s.memory->freeKiB / 1024, total);
        const std::uint64_t used = total - free;
        const std::uint64_t active = s.memory->activeKiB / 1024;
        const std::uint64_t inactive = s.memory->inactiveKiB / 1024;
        const std::uint64_t wired = used > active + inactive ? used - active - inactive : 0;
        appendf(out, "PhysMem: %lluM wired, %lluM active, %lluM inactive, %lluM used, %lluM free.\n",
                static_cast<unsigned long long>(wired), static_cast<unsigned long long>(active),
                static_cast<unsigned long long>(inactive), static_cast<unsigned long long>(used),
                static_cast<unsigned long long>(free));
    }
    out += '\n';

    const std::size_t columns = options.columns.size();
    for (std::size_t i = 0; i < columns; ++i) {
        const std::size_t start = out.size();
        out += columnTitle(options.columns[i]);
        if (i + 1 < columns)
            pad(out, start, options.columns[i]);
    }
    out += '\n';

    for (const ProcessRow &row : s.rows) {
        for (std::size_t i = 0; i < columns; ++i) {
            const Column column = options.columns[i];
            const std::size_t start = out.size();
            switch (column) {
            case Column::Pid: appendf(out, "%d", row.pid); break;
            case Column::Command: appendSafeName(out, row.command, true); break;
            case Column::Cpu: appendf(out, "%.1f", row.cpuPercent); break;
            case Column::Time: appendCpuTime(out, row.cpuTicks, s.ticksPerSecond); break;
            case Column::Threads:
                appendf(out, "%llu", static_cast<unsigned long long>(row.threads));
                break;
            case Column::User:
                if (row.user.empty())
                    out += "N/A";
                else
                    appendSafeName(out, row.user, false);
                break;
            case Column::MsgSent:
            case Column::MsgRecv:
            case Column::SysBsd:
            case Column::SysMach: out += "N/A"; break;
            case Column::Power:
                if (row.power)
                    appendf(out, "%.1f", *row.power);
                else
                    out += "N/A";
                break;
            case Column::PageIns:
                appendf(out, "%llu", static_cast<unsigned long long>(row.pageIns));
                break;
            case Column::RSize: appendSize(out, row.residentBytes); break;
            case Column::VSize: appendSize(out, row.virtualBytes); break;
            }
            if (i + 1 < columns)
                pad(out, start, column);
        }
        out += '\n';
    }
}

} // namespace corvane::top
