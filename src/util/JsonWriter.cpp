/*
 * Serializes a QVariant tree by appending to a single QByteArray. append picks the JSON form from
 * the stored type and calls itself for the members of maps and lists, while strings and map keys
 * go through appendString and numbers through appendNumber. Objects list their keys in
 * QVariantMap's sorted order, so equal trees give equal text.
 */
#include "JsonWriter.h"

#include <QVariantList>
#include <QVariantMap>
#include <charconv>
#include <cmath>

namespace JsonWriter {

namespace {

// Works on UTF-8 bytes. The bytes of a multi-byte character are all 0x80 or above, so they match
// no case and pass through unescaped.
void appendString(QByteArray &out, const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    out.reserve(out.size() + utf8.size() + 2);
    out.append('"');
    for (const char ch : utf8) {
        // Where char is signed, those bytes would be negative and be taken for control characters
        // below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
            if (c < 0x20) {
                // The escape is six characters plus the terminator, which fits in eight.
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out.append(buf);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

// T selects the std::to_chars overload, so callers must pass the value in its own type; a float
// widened to double would show the double's extra digits.
template <typename T> void appendNumber(QByteArray &out, T value)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) { // JSON has no NaN or infinity
            out.append("null");
            return;
        }
    }
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr - buf);
}

} // namespace

// Keeps what out already holds and writes no separator of its own; commas come from the enclosing
// map or list.
void append(QByteArray &out, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        out.append("null");
        return;
    case QMetaType::Bool:
        out.append(value.toBool() ? "true" : "false");
        return;
    case QMetaType::Float:
        appendNumber(out, value.toFloat());
        return;
    case QMetaType::Double:
        appendNumber(out, value.toDouble());
        return;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        appendNumber(out, value.toLongLong());
        return;
    // Kept apart from the signed types so that values above the signed 64-bit maximum are written
    // exactly.
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        appendNumber(out, value.toULongLong());
        return;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        out.append('{');
        bool first = true;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!first)
                out.append(',');
            first = false;
            appendString(out, it.key());
            out.append(':');
            append(out, it.value());
        }
        out.append('}');
        return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        out.append('[');
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i)
                out.append(',');
            append(out, list[i]);
        }
        out.append(']');
        return;
    }
    // A type without a case becomes a JSON string, empty if QVariant cannot convert it to text.
    default:
        appendString(out, value.toString());
    }
}

QByteArray toJson(const QVariant &value)
{
    QByteArray out;
    append(out, value);
    return out;
}

} // namespace JsonWriter
