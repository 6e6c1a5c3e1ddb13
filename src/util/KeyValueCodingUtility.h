#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

class QObject;

// Typed reads of keyed values: a QVariantMap or QVariantHash answers by its entries, a
// QVariant holding a QObject* by its Qt properties. A missing value reads as false, 0 or 0.0.
// Numbers convert as C does (truncation toward zero, saturated to the target's range); a
// string converts by the number at its start, so "12.5abc" reads 12.5 and "abc" reads 0.
namespace KeyValueCodingUtility {

// The value for key, or an invalid QVariant when the object has none.
QVariant valueForKey(const QVariant &object, const QString &key);
QVariant valueForKey(const QObject *object, const QString &key);
// The value for a dotted key path ("delegate.monitor.listMax"); invalid when any step is missing.
QVariant valueForKeyPath(const QVariant &object, const QString &keyPath);

// Conversions of one value, with the rules above.
bool boolValue(const QVariant &value);
int intValue(const QVariant &value);
float floatValue(const QVariant &value);
qint64 longValue(const QVariant &value);
double doubleValue(const QVariant &value);
// True when the value is a number, or a string that starts with one.
bool isNumeric(const QVariant &value);

bool boolValueForKey(const QVariant &object, const QString &key);
int intValueForKey(const QVariant &object, const QString &key);
float floatValueForKey(const QVariant &object, const QString &key);
qint64 longValueForKey(const QVariant &object, const QString &key);
double doubleValueForKey(const QVariant &object, const QString &key);
float floatValueForKeyPath(const QVariant &object, const QString &keyPath);

} // namespace KeyValueCodingUtility
