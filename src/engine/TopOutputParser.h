#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// Reads the memory figures, CPU percentages, process table and energy figures out of one
// sample of the process sampler's text. Whatever it cannot find is left out; it never fails.
// A figure the hardware could not have produced (not a number, infinite, negative, a CPU
// share above what every core together can give ...) is left out too, so nothing
// downstream shows or averages it.
namespace TopOutputParser {

// Processors this machine is configured with (at least 1).
int machineCores();

// "PhysMem: " figures: name -> amount as printed (for example used -> 4659M).
QVariantMap parseMemoryStats(const QString &chunk);

// The process rows of the table after the first "%CPU", at most listMax of them. A CPU
// share is plausible up to cores times one core; cores 0 stands for machineCores().
QVariantList parseProcessList(const QString &chunk, int listMax, int cores = 0);

// One table line: the requested columns, a command name possibly with single spaces.
QVariantMap parseProcessLine(const QString &line, int cores = 0);

// The number at the start of text after leading blanks (sign, digits, point, exponent);
// absent when text does not start with one.
std::optional<double> leadingNumber(QStringView text);

// Fills "topResult", "MemoryStats", "CPUUserUsage", "CPUSysUsage", "CPUIdle",
// "CPUTotalUsage", "ProcessList", "EnergyUsageDict" and "EnergyConsumption" into snapshot.
// The CPU figures come from the "CPU usage: " line only; without it, or without a usable
// idle figure, there is no "CPUTotalUsage". A chunk that is absent (undecodable bytes)
// still yields the empty containers.
void parseInto(QVariantMap &snapshot, const std::optional<QString> &chunk, int listMax, int cores = 0);

} // namespace TopOutputParser
