#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// Number helpers: arithmetic in double and the byte count shown with a unit.
namespace NumberUtility {

double add(double a, double b);
double subtract(double a, double b);
// Boxed operands; a missing or non-numeric operand counts as 0.
double add(const QVariant &a, const QVariant &b);
double subtract(const QVariant &a, const QVariant &b);

// A byte count with its unit: "512B", "1.5KB", "10KB", "3.0GB". Values below 10 in their
// unit keep one decimal; the decimal separator is the user's locale's. Exactly 1024 stays
// in bytes.
QString fileSizeString(double bytes);
// Absent when the value is no number (missing, or not numeric).
std::optional<QString> fileSizeString(const QVariant &bytes);

// A memory amount as the process sampler writes it, whole MiB with the suffix M ("3600M"): the
// number of MiB; absent for anything else.
std::optional<double> mebibytes(const QVariant &amount);

} // namespace NumberUtility
