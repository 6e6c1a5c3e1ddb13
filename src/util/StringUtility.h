#pragma once

#include <QString>
#include <optional>

// String helpers used by the tool-output parsers and the graph window keys. An absent
// result (std::nullopt) is not the same as an empty string: callers test for absence.
namespace StringUtility {

// Text before the first occurrence of separator (case-insensitive); absent when the
// separator does not occur or occurs at the very start.
std::optional<QString> substringTo(const QString &s, const QString &separator);
// Text after the first occurrence of separator (case-insensitive); absent when it does not
// occur or nothing follows it.
std::optional<QString> substringFrom(const QString &s, const QString &separator);
// Text between the first `from` and the first `to` after it (case-insensitive); absent when
// either is missing, nothing follows `from`, or the text between is empty.
std::optional<QString> substringFromTo(const QString &s, const QString &from, const QString &to);
// Every exact occurrence removed, scanning left to right without overlaps.
QString removeString(const QString &s, const QString &text);
// Every exact occurrence of find replaced; s itself when find is empty.
QString replaceStringFromTo(const QString &s, const QString &find, const QString &replacement);
// "\r\n", then every remaining "\r", become "\n".
QString replaceReturnCode(const QString &s);

} // namespace StringUtility
