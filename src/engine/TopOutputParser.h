#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// Reads the memory figures, CPU percentages, process table and energy figures out of one
// sample of the process sampler's text. Whatever it cannot find is left out; it never fails.
namespace TopOutputParser {

// "PhysMem: " figures: name -> amount as printed (for example used -> 4659M).
QVariantMap parseMemoryStats(const QString &chunk);

// The process rows of the table after the first "%CPU", at most listMax of them.
QVariantList parseProcessList(const QString &chunk, int listMax);

// One table line: the requested columns, a command name possibly with single spaces.
QVariantMap parseProcessLine(const QString &line);

// The number at the start of text after leading blanks (sign, digits, point, exponent);
// absent when text does not start with one.
std::optional<double> leadingNumber(QStringView text);

// Fills "topResult", "MemoryStats", "CPUUserUsage", "CPUSysUsage", "CPUIdle",
// "CPUTotalUsage", "ProcessList", "EnergyUsageDict" and "EnergyConsumption" into snapshot.
// A chunk that is absent (undecodable bytes) still yields the empty containers.
void parseInto(QVariantMap &snapshot, const std::optional<QString> &chunk, int listMax);

} // namespace TopOutputParser
