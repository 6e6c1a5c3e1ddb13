/*
 * Turns the text of four /proc files into plain values, without reading the files itself. Each
 * parser works on its own string_view copy, which the helpers shorten from the front as they
 * consume it, so the order of calls decides which field comes out. Input that doesn't fit yields
 * nullopt, not a partly filled result.
 */
#include "SystemStats.h"

#include "ProcStat.h"

#include <text_fields.h>

#include <charconv>

namespace corvane::top {

namespace {

void skipSpaces(std::string_view &text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
}

// Stops at a newline without consuming it, so once a line is used up further calls return an empty
// word.
std::string_view takeWord(std::string_view &text)
{
    skipSpaces(text);
    std::size_t i = 0;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n')
        ++i;
    std::string_view word = text.substr(0, i);
    text.remove_prefix(i);
    return word;
}

// Accepts "0.52", "5." and ".5", but not an empty word, a lone ".", a sign, an exponent or "nan".
bool isDecimal(std::string_view word)
{
    if (word.empty())
        return false;
    bool digit = false;
    bool point = false;
    for (char c : word) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

} // namespace

std::optional<CpuTicks> parseCpuTicks(std::string_view text)
{
    // The aggregate line comes first; "cpu0" and the others follow.
    if (text.substr(0, 4) != "cpu ")
        return std::nullopt;
    text.remove_prefix(4);
    // Cut at the line end so that a short line fails below and can't borrow numbers from the next
    // one.
    const std::size_t end = text.find('\n');
    if (end != std::string_view::npos)
        text = text.substr(0, end);
    // user nice system idle iowait irq softirq [steal guest guest_nice]; steal is left
    // out so the three shares add up to 100%, and guest time is already part of user.
    std::uint64_t v[7] = {};
    for (auto &field : v) {
        skipSpaces(text);
        auto n = takeUnsigned(text);
        if (!n)
            return std::nullopt;
        field = *n;
    }
    CpuTicks ticks;
    // For "cpu  10 5 20 100 4 1 2" this gives user 15, system 20 + 1 + 2 = 23 and idle 104.
    ticks.user = saturatingAdd(v[0], v[1]);
    ticks.system = saturatingAdd(saturatingAdd(v[2], v[5]), v[6]);
    ticks.idle = saturatingAdd(v[3], v[4]);
    return ticks;
}

std::optional<MemInfo> parseMemInfo(std::string_view text)
{
    MemInfo info;
    // One bit per required key, so a repeated line can't stand in for a missing one.
    unsigned found = 0;
    while (!text.empty()) {
        const std::string_view line = text_fields::nextLine(text);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        // Compared whole, so "Active(anon)" doesn't count as "Active".
        const std::string_view key = line.substr(0, colon);
        std::uint64_t *target = nullptr;
        unsigned bit = 0;
        if (key == "MemTotal") { target = &info.totalKiB; bit = 1; }
        else if (key == "MemFree") { target = &info.freeKiB; bit = 2; }
        else if (key == "Active") { target = &info.activeKiB; bit = 4; }
        else if (key == "Inactive") { target = &info.inactiveKiB; bit = 8; }
        else continue;
        std::string_view value = line.substr(colon + 1);
        skipSpaces(value);
        auto n = takeUnsigned(value);
        if (!n)
            continue;
        *target = *n; // in kB, which the kernel means as KiB
        found |= bit;
    }
    // 1 + 2 + 4 + 8: all four keys had a readable number.
    if (found != 15)
        return std::nullopt;
    return info;
}

std::optional<LoadAvg> parseLoadAvg(std::string_view text)
{
    LoadAvg load;
    load.one = takeWord(text);
    load.five = takeWord(text);
    load.fifteen = takeWord(text);
    if (!isDecimal(load.one) || !isDecimal(load.five) || !isDecimal(load.fifteen))
        return std::nullopt;
    return load;
}

std::optional<double> parseUptime(std::string_view text)
{
    // Only the first figure is used; isDecimal keeps out the "inf" and "nan" that from_chars would
    // accept.
    const std::string_view word = takeWord(text);
    if (!isDecimal(word))
        return std::nullopt;
    double seconds = 0;
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), seconds);
    if (ec != std::errc() || ptr != word.data() + word.size())
        return std::nullopt;
    return seconds;
}

} // namespace corvane::top
