#pragma once

#include <QStringView>
#include <QVariantMap>

// The comma-separated output of one network sampler run: per process a line
// `time,NAME.PID,,,BYTES_IN,BYTES_OUT,...`, followed by its connections
// `time,tcp4 LOCAL<->REMOTE,IFACE,STATE,BYTES_IN,BYTES_OUT,...` (or tcp6).
namespace NettopParser {

// Largest byte count taken from the output; a larger one is no real counter.
inline constexpr qint64 MaxByteCount = (qint64(1) << 62) - 1;

// One run's output as traffic entries by process name ("name", "bytes_in", "bytes_out",
// "bytes_in_delta", "bytes_out_delta", "subprocess"). The changes are measured against
// previous, the result of the run before; they are never negative. Lines that cannot be
// read are left out: the header, short lines, lines whose byte counts are no plain
// non-negative numbers (with a process line, its connections too), connections before
// any process.
QVariantMap parse(QStringView text, const QVariantMap &previous);

} // namespace NettopParser
