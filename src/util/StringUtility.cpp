/*
 * Cuts pieces out of strings and rewrites them without touching the caller's copy. The three
 * cutting functions share one pattern: refuse an empty marker, search without regard to case, and
 * return nothing where the piece would be empty. Removal and replacement match case exactly
 * instead, and give the input back for an empty search text.
 */
#include "StringUtility.h"

namespace StringUtility {

std::optional<QString> substringTo(const QString &s, const QString &separator)
{
    if (separator.isEmpty())
        return std::nullopt;
    const qsizetype at = s.indexOf(separator, 0, Qt::CaseInsensitive);
    if (at <= 0)
        return std::nullopt;
    return s.left(at);
}

std::optional<QString> substringFrom(const QString &s, const QString &separator)
{
    if (separator.isEmpty())
        return std::nullopt;
    const qsizetype at = s.indexOf(separator, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + separator.size();
    if (start >= s.size())
        return std::nullopt;
    return s.mid(start);
}

std::optional<QString> substringFromTo(const QString &s, const QString &from, const QString &to)
{
    if (from.isEmpty() || to.isEmpty())
        return std::nullopt;
    const qsizetype at = s.indexOf(from, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + from.size();
    if (start >= s.size())
        return std::nullopt;
    // The end mark is searched for once, right after the first mark: "[][x]" with "[" and "]"
    // gives nothing, not "x".
    const qsizetype end = s.indexOf(to, start, Qt::CaseInsensitive);
    if (end < 0 || end == start)
        return std::nullopt;
    return s.mid(start, end - start);
}

QString removeString(const QString &s, const QString &text)
{
    if (text.isEmpty())
        return s;
    QString out = s;
    out.remove(text, Qt::CaseSensitive);
    return out;
}

QString replaceStringFromTo(const QString &s, const QString &find, const QString &replacement)
{
    if (find.isEmpty())
        return s;
    QString out = s;
    out.replace(find, replacement, Qt::CaseSensitive);
    return out;
}

QString replaceReturnCode(const QString &s)
{
    QString out = s;
    // Pairs go first: "a\r\nb" becomes "a\nb", whereas replacing each "\r" first would leave two
    // line breaks.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

} // namespace StringUtility
