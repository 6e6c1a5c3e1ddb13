#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// Small pieces every kernel-file parser here needs: fields split at blanks, values with
// their blanks and line end trimmed, and whole-field numbers (a field with anything else in
// it is no number, so a malformed line is skipped rather than misread). Nothing here
// allocates but nonEmptyText: the samplers parse in place from the buffer they read into.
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

// Digits with at most one decimal point among them ("0.12", "3521.07"), as the kernel prints
// a fixed-point figure; no sign, no exponent.
inline bool isDecimal(std::string_view field)
{
    bool digit = false;
    bool point = false;
    for (char c : field) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

// The whole of text, blanks and line end around it allowed, as a number: a sysfs attribute.
template <typename T>
std::optional<T> trimmedNumber(std::string_view text, int base = 10)
{
    return wholeNumber<T>(trimmed(text), base);
}

// A text attribute without blanks and line end around it; nothing when that leaves nothing.
inline std::optional<std::string> nonEmptyText(std::string_view text)
{
    text = trimmed(text);
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

// Up to N blank-separated whole numbers of line into values, line advanced past them; the
// count read, fewer at the line's end. Nothing when a field is no number.
template <typename T, std::size_t N>
std::optional<std::size_t> numberFields(std::string_view &line, T (&values)[N])
{
    std::size_t count = 0;
    for (; count < N; ++count) {
        const std::string_view field = nextField(line);
        if (field.empty())
            break;
        const auto value = wholeNumber<T>(field);
        if (!value)
            return std::nullopt;
        values[count] = *value;
    }
    return count;
}

// A "Key:  value" line (status, meminfo): the key before the first colon and the value after
// it, its leading blanks removed. Nothing for a line without a colon.
inline std::optional<std::pair<std::string_view, std::string_view>> keyAndValue(std::string_view line)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    return std::pair{line.substr(0, colon), value};
}

// The unsigned decimal number text starts with; text is moved past it. Nothing when text
// does not start with a digit or the number overflows 64 bits. For fields followed by a
// unit or packed tight, where a whole field is not the number ("16318412 kB").
inline std::optional<std::uint64_t> takeUnsigned(std::string_view &text)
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

// Sums and products of kernel counters that stop at the largest value instead of wrapping:
// a tree of made-up numbers must not turn into small ones.
inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
inline std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

} // namespace corvane::text_fields
