#pragma once

#include <QByteArray>
#include <QVariant>

// Writes a snapshot tree as compact JSON on one line. Unlike QJsonDocument it keeps 64-bit
// integers exact and prints a 32-bit float in its shortest form (3.4, not 3.4000000953674316).
namespace JsonWriter {

QByteArray toJson(const QVariant &value);
void append(QByteArray &out, const QVariant &value);

} // namespace JsonWriter
