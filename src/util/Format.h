#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <type_traits>

// The printf-style formatter for every format text the system shows: "%@" (any value as
// text), "%d" "%i" "%u" "%x" "%o" "%c" with the length modifiers h, hh, l, ll, q, z, j, t,
// "%f" "%e" "%g" with flags, width and precision ("%.1f", "%0.1f", "%5.2f"), "%s", "%%",
// and positional forms ("%2$@"). Arguments are taken in order unless positional.
//
// A directive without an argument, or one the formatter does not know, stays in the text as
// written, so a bad translation shows up instead of crashing. An absent value (an invalid
// QVariant) prints as "(null)" in "%@" and as 0 in numeric directives.
namespace Format {

// C locale: "." as decimal separator.
QString format(const QString &fmt, const QVariantList &args);
// The user's locale (QLocale()) for the decimal separator; no digit grouping is added.
QString localizedFormat(const QString &fmt, const QVariantList &args);

namespace detail {
template <typename T>
QVariant toVariant(const T &value)
{
    if constexpr (std::is_convertible_v<const T &, const char *>)
        return QString::fromUtf8(value);
    else
        return QVariant::fromValue(value);
}
} // namespace detail

// Convenience: Format::format(fmt, 3, QStringLiteral("KB")).
template <typename... Args>
QString format(const QString &fmt, const Args &...args)
{
    return format(fmt, QVariantList{detail::toVariant(args)...});
}

template <typename... Args>
QString localizedFormat(const QString &fmt, const Args &...args)
{
    return localizedFormat(fmt, QVariantList{detail::toVariant(args)...});
}

} // namespace Format
