#pragma once

#include <charconv>
#include <optional>
#include <string_view>

// Small pieces every kernel-file parser here needs: fields split at blanks, values with
// their blanks and line end trimmed, and whole-field numbers (a field with anything else in
// it is no number, so a malformed line is skipped rather than misread).
namespace corvane::text_fields {

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Splits the next line (without its newline) off text; the last line needs no newline.
inline std::string_view nextLine(std::string_view &text)
{
    const size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    return line;
}

// The next blank-separated field of line, which is advanced past it; empty at the end.
inline std::string_view nextField(std::string_view &line)
{
    size_t start = 0;
    while (start < line.size() && isBlank(line[start]))
        ++start;
    size_t end = start;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    const std::string_view field = line.substr(start, end - start);
    line.remove_prefix(end);
    return field;
}

inline std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The whole of field as a number; absent when it is empty or holds anything else.
template <typename T>
std::optional<T> wholeNumber(std::string_view field, int base = 10)
{
    if (field.empty())
        return std::nullopt;
    T value = 0;
    std::from_chars_result result;
    if constexpr (std::is_integral_v<T>)
        result = std::from_chars(field.data(), field.data() + field.size(), value, base);
    else
        result = std::from_chars(field.data(), field.data() + field.size(), value);
    if (result.ec != std::errc() || result.ptr != field.data() + field.size())
        return std::nullopt;
    return value;
}

} // namespace corvane::text_fields
