/*
 * Expands printf-style templates over boxed arguments into one string. formatImpl scans the
 * template once from left to right, copies plain text through, and fills one Directive for each
 * '%' sequence before handing it to the formatter for its conversion. Numeric directives take
 * their value from KeyValueCodingUtility, so text and absent values are coerced there and not
 * here. Width is applied last, by pad or padNumber, after sign, digits and decimal separator are
 * settled. The localized flag reaches only the separator, and calls share no state of their own.
 */
#include "Format.h"

#include "KeyValueCodingUtility.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace Format {

namespace {

// Caps on width and precision, so a malformed translation cannot ask for megabytes.
constexpr int maxField = 1024;

// One parsed directive, filled in the order the syntax has: flags, width, precision, length,
// conversion. Width and precision hold the number as read, which can exceed maxField; the code
// that turns them into padding or digits caps them.
struct Directive
{
    bool left = false;   // '-'
    bool plus = false;   // '+'
    bool space = false;  // ' '
    bool alt = false;    // '#'
    bool zero = false;   // '0'
    int width = 0;
    int precision = -1;  // -1: none given
    int lengthBits = 32; // for the unsigned conversions: hh 8, h 16, none 32, l/ll/q/j/z/t 64
    QChar conversion;
};

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Leaves i on the first character that is not a digit. With no digits it returns 0 and does not
// move i, which is how "%.f" gets precision 0 and how formatImpl can tell that no position was
// written.
int readNumber(const QString &fmt, qsizetype &i)
{
    int value = 0;
    while (i < fmt.size() && isAsciiDigit(fmt.at(i))) {
        // The value stops growing here, but the digits are still consumed, so a long run neither
        // overflows int nor leaks into the output. "999999" reads as 99999.
        if (value < maxField * 10)
            value = value * 10 + (fmt.at(i).unicode() - '0');
        ++i;
    }
    return value;
}

// Pads with blanks only and never cuts: a body longer than the width comes back whole. With width
// 5, "ab" becomes three blanks and "ab", or "ab" and three blanks under '-'.
QString pad(const QString &body, const Directive &dir)
{
    const qsizetype width = std::min(dir.width, maxField);
    if (body.size() >= width)
        return body;
    const QString fill(width - body.size(), QLatin1Char(' '));
    return dir.left ? body + fill : fill + body;
}

// Sign, then digits; zero padding goes between them.
QString padNumber(const QString &sign, const QString &digits, const Directive &dir, bool zeroAllowed)
{
    const qsizetype width = std::min(dir.width, maxField);
    if (sign.isEmpty() && digits.size() >= width)
        return digits; // the common case: nothing to put before the digits
    // "%06d" with -42 has sign "-" and digits "42", so 6 - 1 - 2 = 3 zeros go between them:
    // "-00042". The '-' flag overrides '0', as in C.
    if (dir.zero && !dir.left && zeroAllowed && sign.size() + digits.size() < width)
        return sign + QString(width - sign.size() - digits.size(), QLatin1Char('0')) + digits;
    return pad(sign + digits, dir);
}

// A minus wins over both flags, and '+' wins over the blank.
QString signFor(bool negative, const Directive &dir)
{
    if (negative)
        return QStringLiteral("-");
    if (dir.plus)
        return QStringLiteral("+");
    if (dir.space)
        return QStringLiteral(" ");
    return {};
}

QString decimalPoint(bool localized)
{
    return localized ? QLocale().decimalPoint() : QStringLiteral(".");
}

// Runs before padding, because the locale's separator need not be one character long and the width
// must count what is really shown.
QString withDecimalPoint(std::string_view text, bool localized)
{
    QString out = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    if (localized && text.find('.') != std::string_view::npos) {
        const QString point = decimalPoint(true);
        if (point != QLatin1String("."))
            out.replace(QLatin1Char('.'), point);
    }
    return out;
}

bool isFloating(const QVariant &v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// Bool is not listed; objectText turns it into "1" or "0" before it asks here.
bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// A number shown by "%@": whole values without a fraction, others in their shortest form
// (a float as the float it is, so 0.123f shows 0.123).
QString numberText(const QVariant &v, bool localized)
{
    // The unsigned types go first because the upper half of the 64-bit range does not fit the
    // signed reading below.
    if (v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong
        || v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::UShort
        || v.typeId() == QMetaType::UChar)
        return QString::number(v.toULongLong());
    if (isInteger(v))
        return QString::number(v.toLongLong());
    const double d = v.toDouble();
    // The 1e15 bound keeps the cast to qint64 defined and the integer exact. 3.0 shows as "3";
    // larger values and fractions take the shortest form below.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
        return QString::number(static_cast<qint64>(d));
    char buf[64];
    std::to_chars_result r;
    if (v.typeId() == QMetaType::Float)
        r = std::to_chars(buf, buf + sizeof buf, v.toFloat(), std::chars_format::general);
    else
        r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general);
    return withDecimalPoint(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), localized);
}

// The null test comes first so that a typed but null variant shows as "(null)" and not as its
// type's default value. Types without a branch of their own rely on QVariant::toString().
QString objectText(const QVariant &v, bool localized)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("(null)");
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (isInteger(v) || isFloating(v))
        return numberText(v, localized);
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

// Builds the number in three parts that padNumber joins: a magnitude without sign, its digits, and
// a prefix. Signed conversions put the sign in the prefix, hexadecimal ones "0x" or "0X".
QString formatInteger(const QVariant &arg, const Directive &dir)
{
    const char conv = static_cast<char>(dir.conversion.unicode());
    bool negative = false;
    quint64 magnitude = 0;
    int base = 10;
    if (conv == 'd' || conv == 'i') {
        // longValue saturates at the signed maximum, so unsigned 64-bit arguments are read
        // directly and keep their full value even under "%d".
        const bool unsignedArg = arg.typeId() == QMetaType::ULongLong || arg.typeId() == QMetaType::ULong;
        if (unsignedArg) {
            magnitude = arg.toULongLong();
        } else {
            const qint64 v = KeyValueCodingUtility::longValue(arg);
            negative = v < 0;
            // Negate in unsigned arithmetic: the most negative value has no positive twin.
            magnitude = negative ? 0 - static_cast<quint64>(v) : static_cast<quint64>(v);
        }
    } else {
        const bool unsignedArg = arg.typeId() == QMetaType::ULongLong || arg.typeId() == QMetaType::ULong
            || arg.typeId() == QMetaType::UInt;
        magnitude = unsignedArg ? arg.toULongLong()
                                : static_cast<quint64>(KeyValueCodingUtility::longValue(arg));
        // Cuts the value to the size the length modifier names: -1 gives "ffffffff" for "%x" and
        // "ff" for "%hhx". A large value needs "l" or a like modifier, since 4294967296 under a
        // plain "%u" becomes 0. The test also avoids a shift by 64, which is undefined.
        if (dir.lengthBits < 64)
            magnitude &= (quint64(1) << dir.lengthBits) - 1;
        base = (conv == 'o') ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
    }

    QString digits;
    // As in C, zero with an explicit precision of 0 has no digits at all; a width still pads the
    // empty result.
    if (!(magnitude == 0 && dir.precision == 0)) {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, magnitude, base);
        digits = QString::fromLatin1(buf, r.ptr - buf);
        if (conv == 'X')
            digits = digits.toUpper();
    }
    // Precision is a minimum count of digits: "%.5d" with 42 gives "00042". The digits number at
    // most 22 at this point, so the capped precision never makes the count negative.
    if (dir.precision > digits.size())
        digits.prepend(QString(std::min(dir.precision, maxField) - digits.size(), QLatin1Char('0')));

    QString prefix = (conv == 'd' || conv == 'i') ? signFor(negative, dir) : QString();
    // "0x" travels as the prefix so that zero padding lands after it: "%#06x" with 255 gives
    // "0x00ff". The octal zero belongs to the digits instead, and is left out when precision
    // already supplied one.
    if (dir.alt && magnitude != 0) {
        if (conv == 'x')
            prefix = QStringLiteral("0x");
        else if (conv == 'X')
            prefix = QStringLiteral("0X");
        else if (conv == 'o' && !digits.startsWith(QLatin1Char('0')))
            digits.prepend(QLatin1Char('0'));
    }
    // With a precision, C ignores the zero flag for integers.
    return padNumber(prefix, digits, dir, dir.precision < 0);
}

// Formats the absolute value and adds the sign at the end, so that padNumber can place zeros
// between the two.
QString formatFloating(const QVariant &arg, const Directive &dir, bool localized)
{
    const double value = KeyValueCodingUtility::doubleValue(arg);
    const char conv = static_cast<char>(dir.conversion.toLower().unicode());
    const int precision = dir.precision < 0 ? 6 : std::min(dir.precision, maxField);
    // signbit also catches negative zero and small values that round to it: "%.1f" with -0.04
    // gives "-0.0". NaN gets no minus.
    const bool negative = std::signbit(value) && !std::isnan(value);
    const double magnitude = std::fabs(value);

    // Fixed notation of the largest double needs 309 digits before the point; one more for
    // the point the '#' flag may add. On the stack: menus format hundreds of figures a build.
    char buffer[maxField + 400 + 1];
    std::string_view text;
    if (std::isnan(value)) {
        text = "nan";
    } else if (std::isinf(value)) {
        text = "inf";
    } else {
        const std::chars_format style = conv == 'f' ? std::chars_format::fixed
            : conv == 'e'                           ? std::chars_format::scientific
                                                    : std::chars_format::general;
        // At the largest precision this end lies one byte before the end of the buffer, which
        // leaves room for the point that may be inserted below.
        char *const end = buffer + precision + 400;
        // C reads "%.0g" as one significant digit.
        const auto r = std::to_chars(buffer, end, magnitude, style, conv == 'g' && precision == 0 ? 1 : precision);
        std::size_t length = static_cast<std::size_t>(r.ptr - buffer);
        const std::string_view written(buffer, length);
        // The '#' flag demands a point even with no decimals. It goes before the exponent if there
        // is one: 3 becomes "3." under "%#.0f" and "3.e+00" under "%#.0e". The moved ranges
        // overlap, hence memmove.
        if (dir.alt && precision == 0 && conv != 'g' && written.find('.') == std::string_view::npos) {
            const std::size_t e = written.find('e');
            const std::size_t at = e == std::string_view::npos ? length : e;
            std::memmove(buffer + at + 1, buffer + at, length - at);
            buffer[at] = '.';
            ++length;
        }
        text = std::string_view(buffer, length);
    }
    QString body = withDecimalPoint(text, localized);
    if (dir.conversion.isUpper())
        body = body.toUpper();
    // Infinity and NaN are padded with blanks even under the zero flag: "%05f" with infinity gives
    // two blanks and "inf".
    return padNumber(signFor(negative, dir), body, dir, std::isfinite(value));
}

// A string supplies its first UTF-16 unit; anything else is read as a Unicode code point, so 65
// gives "A". Zero, negative numbers and numbers above 0x10FFFF give an empty body, which is still
// padded to the width.
QString formatCharacter(const QVariant &arg, const Directive &dir)
{
    QString body;
    if (arg.typeId() == QMetaType::QString) {
        body = arg.toString().left(1);
    } else {
        const qint64 code = KeyValueCodingUtility::longValue(arg);
        if (code > 0 && code <= 0x10FFFF) {
            const char32_t point = static_cast<char32_t>(code);
            body = QString::fromUcs4(&point, 1);
        }
    }
    return pad(body, dir);
}

// i is the first character not yet handled, and each pass moves it forward or leaves the loop, so
// scanning ends for any template. start stays on the directive's '%', so that a directive that
// cannot be filled is copied back exactly as written.
QString formatImpl(const QString &fmt, const QVariantList &args, bool localized)
{
    QString out;
    // Room for the usual figure or name each argument becomes: growing costs a copy.
    out.reserve(fmt.size() + 16 + 24 * args.size());
    // Counts only directives without a position: "%2$@ %@" with a and b gives "b a", because the
    // positional one leaves the counter at 0.
    qsizetype nextArg = 0;
    const qsizetype n = fmt.size();
    qsizetype i = 0;
    while (i < n) {
        if (fmt.at(i) != QLatin1Char('%')) {
            // Plain text up to the next directive, at once.
            qsizetype end = fmt.indexOf(QLatin1Char('%'), i);
            if (end < 0)
                end = n;
            out.append(QStringView(fmt).mid(i, end - i));
            i = end;
            continue;
        }
        const qsizetype start = i;
        qsizetype j = i + 1;
        if (j < n && fmt.at(j) == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            i = j + 1;
            continue;
        }

        // Positional argument: "%2$@".
        qsizetype position = -1;
        {
            // Reads ahead with its own index. Without a '$' after the digits they are flags or a
            // width, as in "%05d", and are read again from j below.
            qsizetype k = j;
            const int number = readNumber(fmt, k);
            if (k > j && k < n && fmt.at(k) == QLatin1Char('$')) {
                // Positions start at 1, so "%0$" is copied through and the rest of the directive
                // follows as plain text.
                if (number == 0) {
                    out.append(fmt.mid(start, k + 1 - start));
                    i = k + 1;
                    continue;
                }
                position = number - 1;
                j = k + 1;
            }
        }

        Directive dir;
        // Flags may come in any order and repeat. A '0' is taken here, so a width never starts
        // with one.
        for (; j < n; ++j) {
            const QChar f = fmt.at(j);
            if (f == QLatin1Char('-'))
                dir.left = true;
            else if (f == QLatin1Char('+'))
                dir.plus = true;
            else if (f == QLatin1Char(' '))
                dir.space = true;
            else if (f == QLatin1Char('#'))
                dir.alt = true;
            else if (f == QLatin1Char('0'))
                dir.zero = true;
            else
                break;
        }
        dir.width = readNumber(fmt, j);
        if (j < n && fmt.at(j) == QLatin1Char('.')) {
            ++j;
            dir.precision = readNumber(fmt, j);
        }
        // Length modifiers: the values are boxed, so only the unsigned conversions use them.
        if (j < n) {
            const QChar l = fmt.at(j);
            const QChar next = j + 1 < n ? fmt.at(j + 1) : QChar();
            if (l == QLatin1Char('h')) {
                const bool twice = next == QLatin1Char('h');
                dir.lengthBits = twice ? 8 : 16;
                j += twice ? 2 : 1;
            } else if (l == QLatin1Char('l')) {
                dir.lengthBits = 64;
                j += next == QLatin1Char('l') ? 2 : 1;
            } else if (l == QLatin1Char('q') || l == QLatin1Char('j') || l == QLatin1Char('z')
                       || l == QLatin1Char('t')) {
                dir.lengthBits = 64;
                ++j;
            } else if (l == QLatin1Char('L')) {
                // "L" is accepted and has no effect, as the argument is already boxed.
                ++j;
            }
        }
        if (j >= n) {
            out.append(fmt.mid(start)); // a directive cut off by the end of the text
            break;
        }
        dir.conversion = fmt.at(j);
        // Characters outside ASCII must not be narrowed: U+0164 would lose its high byte and pass
        // for 'd'.
        const char conv = dir.conversion.unicode() < 128 ? static_cast<char>(dir.conversion.unicode()) : '\0';
        // '*' is not among the conversions, so "%*d" stays in the text and takes no argument.
        const bool known = conv != '\0' && std::string_view("@sdiuxXocfFeEgG%").find(conv) != std::string_view::npos;
        if (!known) {
            // Keep what was read; the unknown character follows as plain text.
            out.append(fmt.mid(start, j - start));
            i = j;
            continue;
        }
        i = j + 1;
        // Reached by forms such as "%5%", which are padded but use up no argument.
        if (conv == '%') {
            out.append(pad(QStringLiteral("%"), dir));
            continue;
        }
        // The counter advances even when no argument is left, so each later directive without a
        // position also stays as written.
        const qsizetype index = position >= 0 ? position : nextArg++;
        if (index >= args.size()) {
            out.append(fmt.mid(start, i - start));
            continue;
        }
        const QVariant &arg = args.at(index);
        switch (conv) {
        case '@':
        case 's': {
            QString text = objectText(arg, localized);
            // Precision is a maximum length for text, applied before the width: "%.3s" with
            // "abcdef" gives "abc". It shortens "(null)" in the same way.
            if (dir.precision >= 0)
                text.truncate(dir.precision);
            out.append(pad(text, dir));
            break;
        }
        case 'c':
            out.append(formatCharacter(arg, dir));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            out.append(formatFloating(arg, dir, localized));
            break;
        // Only d, i, u, x, X and o get here, since unknown conversions were turned away above.
        default:
            out.append(formatInteger(arg, dir));
            break;
        }
    }
    return out;
}

} // namespace

QString format(const QString &fmt, const QVariantList &args)
{
    return formatImpl(fmt, args, false);
}

QString localizedFormat(const QString &fmt, const QVariantList &args)
{
    return formatImpl(fmt, args, true);
}

} // namespace Format
