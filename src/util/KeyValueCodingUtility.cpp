/*
 * Looks values up in variant maps, hashes and QObject properties, and coerces them to plain
 * numbers and booleans. A failed lookup yields an invalid QVariant, which the conversions read as
 * 0 or false, so lookup and conversion can be chained without a check between them. Conversions
 * start from classify, which reduces a value to one Number kind; floatValue and intValue build on
 * doubleValue and longValue and then narrow the result.
 */
#include "KeyValueCodingUtility.h"

#include <QByteArray>
#include <QObject>
#include <QVariantHash>
#include <QVariantMap>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace KeyValueCodingUtility {

namespace {

// A value reduced to the one numeric reading it supports.
struct Number
{
    // kind says which field below holds the reading; the others keep their defaults. None stands
    // for absent values and for types with no numeric meaning.
    enum Kind { None, Boolean, Signed, Unsigned, Floating, Text };
    Kind kind = None;
    bool b = false;
    qint64 s = 0;
    quint64 u = 0;
    double d = 0.0;
    QString text;
};

// A typed but null variant counts as absent here, whatever its type. Lists, maps and other
// unlisted types also end as None, so a type missing from this switch reads as 0 everywhere.
Number classify(const QVariant &v)
{
    Number n;
    if (!v.isValid() || v.isNull())
        return n;
    switch (v.typeId()) {
    case QMetaType::Bool:
        n.kind = Number::Boolean;
        n.b = v.toBool();
        break;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::Char:
        n.kind = Number::Signed;
        n.s = v.toLongLong();
        break;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        n.kind = Number::Unsigned;
        n.u = v.toULongLong();
        break;
    case QMetaType::Double:
        n.kind = Number::Floating;
        n.d = v.toDouble();
        break;
    case QMetaType::Float:
        n.kind = Number::Floating;
        n.d = static_cast<double>(v.toFloat());
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        n.kind = Number::Text;
        n.text = v.toString();
        break;
    default:
        break;
    }
    return n;
}

qsizetype skipSpace(QStringView s, qsizetype i)
{
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    return i;
}

// Checks the bound first, so callers may ask about the position just past the end. Only ASCII
// digits count, because callers narrow them to char.
bool isDigit(QStringView s, qsizetype i)
{
    return i < s.size() && s.at(i) >= QLatin1Char('0') && s.at(i) <= QLatin1Char('9');
}

// The floating-point number at the start of s, after blanks, as strtod reads it in the C
// locale (no hexadecimal, infinity or NaN forms); nothing when s does not start with one.
// Overflow gives an infinity, underflow 0.
std::optional<double> leadingDouble(QStringView s)
{
    qsizetype i = skipSpace(s, 0);
    // Collects the digits without the sign: from_chars rejects a leading '+', and the sign is
    // applied to the result at the end.
    std::string text;
    bool negative = false;
    if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-')))
        negative = s.at(i++) == QLatin1Char('-');
    bool any = false;
    bool nonZero = false;
    // Needed only to tell overflow from underflow later. "250" gives 3 and "0.002" gives -2.
    qint64 magnitude = 0; // decimal exponent of the first significant digit, roughly
    bool seenSignificant = false;
    while (isDigit(s, i)) {
        const char digit = static_cast<char>(s.at(i++).unicode());
        text.push_back(digit);
        any = true;
        if (digit != '0')
            seenSignificant = nonZero = true;
        if (seenSignificant)
            ++magnitude;
    }
    if (i < s.size() && s.at(i) == QLatin1Char('.')) {
        text.push_back('.');
        ++i;
        while (isDigit(s, i)) {
            const char digit = static_cast<char>(s.at(i++).unicode());
            text.push_back(digit);
            any = true;
            if (digit != '0' && !seenSignificant)
                seenSignificant = nonZero = true;
            else if (!seenSignificant)
                --magnitude;
        }
    }
    // Digits on either side of the point are enough: ".5" and "5." are numbers, while "." or a
    // sign alone is not.
    if (!any)
        return std::nullopt;
    // An exponent counts only when digits follow it ("2e" reads as 2).
    if (i < s.size() && (s.at(i) == QLatin1Char('e') || s.at(i) == QLatin1Char('E'))) {
        // Looks ahead with j so that "2e" or "2e+" leaves text untouched.
        qsizetype j = i + 1;
        bool negativeExponent = false;
        if (j < s.size() && (s.at(j) == QLatin1Char('+') || s.at(j) == QLatin1Char('-')))
            negativeExponent = s.at(j++) == QLatin1Char('-');
        if (isDigit(s, j)) {
            qint64 exponent = 0;
            text.push_back('e');
            if (negativeExponent)
                text.push_back('-');
            while (isDigit(s, j)) {
                const char digit = static_cast<char>(s.at(j++).unicode());
                text.push_back(digit);
                // Stops growing before it could overflow; text still receives all the digits.
                if (exponent < 100000)
                    exponent = exponent * 10 + (digit - '0');
            }
            magnitude += negativeExponent ? -exponent : exponent;
        }
    }
    double value = 0.0;
    // from_chars reads in the C locale whatever setlocale() says.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports the same error at both ends of the range. For "1e400" magnitude is 1 +
    // 400 = 401, so the result is infinity; for "1e-400" it is -399, so the result is 0. nonZero
    // keeps a zero mantissa at 0 whatever its exponent.
    if (r.ec == std::errc::result_out_of_range)
        value = (nonZero && magnitude > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (r.ec != std::errc())
        value = 0.0;
    return negative ? -value : value;
}

// The integer at the start of s, after blanks, as strtoll reads it (base 10, saturated).
std::optional<qint64> leadingInteger(QStringView s)
{
    qsizetype i = skipSpace(s, 0);
    bool negative = false;
    if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-')))
        negative = s.at(i++) == QLatin1Char('-');
    if (!isDigit(s, i))
        return std::nullopt;
    // Accumulate as a negative number: its range holds the most negative value.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 acc = 0;
    bool overflow = false;
    while (isDigit(s, i)) {
        const int digit = s.at(i++).unicode() - '0';
        // Tests before multiplying, since signed overflow is undefined. The division rounds toward
        // zero, so the limit is exact: after -922337203685477580 the digit 8 still fits and 9 does
        // not. Once set, overflow stays set while the remaining digits are skipped.
        if (acc < (lowest + digit) / 10)
            overflow = true;
        else
            acc = acc * 10 - digit;
    }
    if (overflow)
        return negative ? lowest : std::numeric_limits<qint64>::max();
    if (negative)
        return acc;
    // Reached by 9223372036854775808 without a minus, whose negation would not fit.
    if (acc == lowest)
        return std::numeric_limits<qint64>::max();
    return -acc;
}

// Drops the fraction, so -3.7 gives -3. Converting an out-of-range double or NaN to an integer is
// undefined, so those cases are settled first. The limit is 2^63 because a double holds it
// exactly, unlike the signed maximum one below it.
qint64 truncateToInt64(double d)
{
    if (std::isnan(d))
        return 0;
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (d >= limit)
        return std::numeric_limits<qint64>::max();
    if (d <= -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

int clampToInt(qint64 v)
{
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

qint64 clampToInt64(quint64 v)
{
    if (v > static_cast<quint64>(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(v);
}

float toFloat(double d)
{
    // Out-of-range conversion to float is undefined; make it the infinity C gives in practice.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

} // namespace

// Returns an invalid QVariant for an empty key, a missing entry or a type that has no members to
// look up.
QVariant valueForKey(const QVariant &object, const QString &key)
{
    if (key.isEmpty() || !object.isValid())
        return {};
    switch (object.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = object.toMap();
        const auto it = map.constFind(key);
        return it == map.constEnd() ? QVariant() : it.value();
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = object.toHash();
        const auto it = hash.constFind(key);
        return it == hash.constEnd() ? QVariant() : it.value();
    }
    default:
        break;
    }
    // The flag is also set for pointers to QObject subclasses, so these need no case of their own.
    // A null pointer is caught by the overload below.
    if (object.metaType().flags().testFlag(QMetaType::PointerToQObject))
        return valueForKey(object.value<QObject *>(), key);
    return {};
}

QVariant valueForKey(const QObject *object, const QString &key)
{
    if (!object || key.isEmpty())
        return {};
    // property() finds declared and dynamic properties alike and gives an invalid QVariant for an
    // unknown name.
    return object->property(key.toUtf8().constData());
}

// Resolves one key at a time, each within the result of the last, and stops at the first that is
// missing. Each dot separates, so a key that itself contains a dot cannot be reached this way, and
// an empty segment as in "a..b" finds nothing.
QVariant valueForKeyPath(const QVariant &object, const QString &keyPath)
{
    if (keyPath.isEmpty())
        return {};
    QVariant current = object;
    for (const QString &key : keyPath.split(QLatin1Char('.'))) {
        current = valueForKey(current, key);
        if (!current.isValid())
            return {};
    }
    return current;
}

// Text counts by its leading number: "12 KB" gives 12 and "abc" gives 0. 64-bit integers beyond
// 2^53 may be rounded.
double doubleValue(const QVariant &value)
{
    const Number n = classify(value);
    switch (n.kind) {
    case Number::Boolean:
        return n.b ? 1.0 : 0.0;
    case Number::Signed:
        return static_cast<double>(n.s);
    case Number::Unsigned:
        return static_cast<double>(n.u);
    case Number::Floating:
        return n.d;
    case Number::Text:
        return leadingDouble(n.text).value_or(0.0);
    case Number::None:
        break;
    }
    return 0.0;
}

float floatValue(const QVariant &value)
{
    return toFloat(doubleValue(value));
}

// Saturates instead of wrapping. Text is read as an integer and not by way of doubleValue, so
// "1e3" gives 1 here but 1000 there.
qint64 longValue(const QVariant &value)
{
    const Number n = classify(value);
    switch (n.kind) {
    case Number::Boolean:
        return n.b ? 1 : 0;
    case Number::Signed:
        return n.s;
    case Number::Unsigned:
        return clampToInt64(n.u);
    case Number::Floating:
        return truncateToInt64(n.d);
    case Number::Text:
        return leadingInteger(n.text).value_or(0);
    case Number::None:
        break;
    }
    return 0;
}

// Clamps a second time after longValue, so 3000000000 gives 2147483647 and does not wrap to a
// negative number.
int intValue(const QVariant &value)
{
    return clampToInt(longValue(value));
}

bool boolValue(const QVariant &value)
{
    const Number n = classify(value);
    switch (n.kind) {
    case Number::Boolean:
        return n.b;
    case Number::Signed:
        return n.s != 0;
    case Number::Unsigned:
        return n.u != 0;
    case Number::Floating:
        // NaN compares unequal to zero and so reads as true.
        return n.d != 0.0;
    case Number::Text: {
        // Stored settings come back as "true"/"false"; "YES" and "T" read as true as well.
        const QStringView s(n.text);
        const qsizetype i = skipSpace(s, 0);
        if (i < s.size()) {
            const QChar c = s.at(i);
            if (c == QLatin1Char('t') || c == QLatin1Char('T') || c == QLatin1Char('y')
                || c == QLatin1Char('Y'))
                return true;
        }
        // Other words have no leading number and read as false, "no" and "on" included. Fractions
        // count, so "0.5" is true although intValue gives 0 for it.
        return leadingDouble(s).value_or(0.0) != 0.0;
    }
    case Number::None:
        break;
    }
    return false;
}

// Tells a real zero from a value that merely reads as 0. Text needs only a leading number, so "12
// KB" passes, while "true" does not, although boolValue accepts it.
bool isNumeric(const QVariant &value)
{
    const Number n = classify(value);
    if (n.kind == Number::Text)
        return leadingDouble(n.text).has_value();
    return n.kind != Number::None;
}

// A missing key gives false, the same as a stored false; callers that must tell them apart need
// valueForKey.
bool boolValueForKey(const QVariant &object, const QString &key)
{
    return boolValue(valueForKey(object, key));
}

int intValueForKey(const QVariant &object, const QString &key)
{
    return intValue(valueForKey(object, key));
}

float floatValueForKey(const QVariant &object, const QString &key)
{
    return floatValue(valueForKey(object, key));
}

qint64 longValueForKey(const QVariant &object, const QString &key)
{
    return longValue(valueForKey(object, key));
}

double doubleValueForKey(const QVariant &object, const QString &key)
{
    return doubleValue(valueForKey(object, key));
}

// A path broken at any step gives 0, as a missing key does.
float floatValueForKeyPath(const QVariant &object, const QString &keyPath)
{
    return floatValue(valueForKeyPath(object, keyPath));
}

} // namespace KeyValueCodingUtility
