/*
 * Does arithmetic on plain and boxed numbers and converts memory amounts between numbers and text.
 * Boxed values are read through KeyValueCodingUtility first, and the finished byte text is put
 * together by Format. Nothing here keeps state, so the calls need no order.
 */
#include "NumberUtility.h"

#include "Format.h"
#include "KeyValueCodingUtility.h"

#include <cmath>

namespace NumberUtility {

double add(double a, double b)
{
    return a + b;
}

double subtract(double a, double b)
{
    return a - b;
}

double add(const QVariant &a, const QVariant &b)
{
    return KeyValueCodingUtility::doubleValue(a) + KeyValueCodingUtility::doubleValue(b);
}

double subtract(const QVariant &a, const QVariant &b)
{
    return KeyValueCodingUtility::doubleValue(a) - KeyValueCodingUtility::doubleValue(b);
}

QString fileSizeString(double bytes)
{
    constexpr double kilo = 1024.0;
    constexpr double mega = 1048576.0;
    constexpr double giga = 1073741824.0;
    double value = bytes;
    QString unit;
    // The tests are strict, so exactly 1048576 reads "1024KB", and a negative count falls through
    // to bytes.
    if (value > giga) {
        value /= giga;
        unit = QStringLiteral("GB");
    } else if (value > mega) {
        value /= mega;
        unit = QStringLiteral("MB");
    } else if (value > kilo) {
        value /= kilo;
        unit = QStringLiteral("KB");
    } else {
        unit = QStringLiteral("B");
    }
    // The test is on the unrounded value: 9.999 shows as "10.0".
    const QString fmt = value < 10.0 ? QStringLiteral("%.1f%@") : QStringLiteral("%.0f%@");
    return Format::localizedFormat(fmt, QVariantList{value, unit});
}

std::optional<QString> fileSizeString(const QVariant &bytes)
{
    // Without this test doubleValue() would turn "abc" into 0, which would then show as a real
    // size.
    if (!KeyValueCodingUtility::isNumeric(bytes))
        return std::nullopt;
    return fileSizeString(KeyValueCodingUtility::doubleValue(bytes));
}

std::optional<double> mebibytes(const QVariant &amount)
{
    const QString text = amount.toString().trimmed();
    if (!text.endsWith(u'M'))
        return std::nullopt;
    bool ok = false;
    const double count = text.chopped(1).toDouble(&ok);
    return ok && std::isfinite(count) ? std::optional<double>(count) : std::nullopt;
}

} // namespace NumberUtility
