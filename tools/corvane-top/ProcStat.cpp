#include "ProcStat.h"

namespace corvane::top {

std::optional<std::uint64_t> takeUnsigned(std::string_view &text)
{
    std::size_t i = 0;
    std::uint64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
        ++i;
    }
    if (i == 0)
        return std::nullopt;
    text.remove_prefix(i);
    return value;
}

namespace {

// Signed field whose negative values the sampler treats as 0 (rss of a zombie, say).
std::optional<std::uint64_t> takeNonNegative(std::string_view &text)
{
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
        if (!takeUnsigned(text))
            return std::nullopt;
        return 0;
    }
    return takeUnsigned(text);
}

// Skips one field of any content up to the next space.
bool skipField(std::string_view &text)
{
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos)
        return false;
    text.remove_prefix(space);
    return true;
}

bool takeSpace(std::string_view &text)
{
    if (text.empty() || text.front() != ' ')
        return false;
    text.remove_prefix(1);
    return true;
}

} // namespace

std::optional<ProcStat> parseProcStat(std::string_view line)
{
    ProcStat st;
    // comm may hold spaces, parentheses and line breaks: it runs from the first "(" to
    // the last ")" of the line.
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;

    std::string_view head = line.substr(0, open);
    while (!head.empty() && head.back() == ' ')
        head.remove_suffix(1);
    /* (1) pid - %d */
    auto pid = takeUnsigned(head);
    if (!pid || !head.empty() || *pid > INT32_MAX)
        return std::nullopt;
    st.pid = static_cast<std::int64_t>(*pid);
    /* (2) comm - %s */
    st.comm = line.substr(open + 1, close - open - 1);

    std::string_view rest = line.substr(close + 1);
    if (!takeSpace(rest) || rest.empty())
        return std::nullopt;
    /* (3) state - %c */
    st.state = rest.front();
    rest.remove_prefix(1);

    // Fields 4 to 24, in order. Those not listed are skipped.
    for (int field = 4; field <= 24; ++field) {
        if (!takeSpace(rest))
            return std::nullopt;
        std::optional<std::uint64_t> value;
        switch (field) {
        case 12: /* (12) majflt - %lu */
        case 14: /* (14) utime - %lu */
        case 15: /* (15) stime - %lu */
        case 20: /* (20) num_threads - %ld */
        case 22: /* (22) starttime - %llu */
        case 23: /* (23) vsize - %lu */
            value = takeUnsigned(rest);
            break;
        case 24: /* (24) rss - %ld */
            value = takeNonNegative(rest);
            break;
        default:
            /* (4) ppid, (5) pgrp, (6) session, (7) tty_nr, (8) tpgid, (9) flags,
               (10) minflt, (11) cminflt, (13) cmajflt, (16) cutime, (17) cstime,
               (18) priority, (19) nice, (21) itrealvalue */
            if (!skipField(rest))
                return std::nullopt;
            continue;
        }
        if (!value)
            return std::nullopt;
        switch (field) {
        case 12: st.majflt = *value; break;
        case 14: st.utime = *value; break;
        case 15: st.stime = *value; break;
        case 20: st.numThreads = *value; break;
        case 22: st.starttime = *value; break;
        case 23: st.vsize = *value; break;
        case 24: st.rssPages = *value; break;
        default: break;
        }
    }
    // Field 24 must end at a separator or the line end (a stat without a trailing newline).
    if (!rest.empty() && rest.front() != ' ' && rest.front() != '\n')
        return std::nullopt;
    return st;
}

} // namespace corvane::top
