#include "proc_pid_stat.h"

#include "text_fields.h"

namespace corvane::linux_sources {

namespace {

using text_fields::takeUnsigned;

// Signed field whose negative values the samplers treat as 0 (rss of a zombie, say).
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

// comm may hold blanks, parentheses and line breaks: it runs from the first "(" to the
// last ")" of the line.
bool findComm(std::string_view text, std::size_t &open, std::size_t &close)
{
    open = text.find('(');
    close = text.rfind(')');
    return open != std::string_view::npos && close != std::string_view::npos && close > open;
}

} // namespace

std::optional<std::string_view> parseProcPidStatComm(std::string_view text)
{
    std::size_t open = 0, close = 0;
    if (!findComm(text, open, close))
        return std::nullopt;
    return text.substr(open + 1, close - open - 1);
}

std::optional<ProcPidStat> parseProcPidStat(std::string_view line)
{
    ProcPidStat st;
    std::size_t open = 0, close = 0;
    if (!findComm(line, open, close))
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

} // namespace corvane::linux_sources
