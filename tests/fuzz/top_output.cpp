// The process sampler's output stream as the engine takes it in: bytes arrive in chunks of
// any size, the framer cuts them into samples, each sample is parsed and published.
//
// Checked beyond "no crash": the framer loses and duplicates nothing from the first sample's
// start on (the text before it is a fragment and dropped); every sample begins at its first
// line and holds no second sample's start; the framer cuts the same samples however the
// bytes were chunked; the published process list is never longer than the list size asked
// for.

#include "FuzzQtSupport.h"

#include "SampleFramer.h"
#include "SnapshotKeys.h"
#include "TopMonitor.h"
#include "TopOutputParser.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QDir>

using namespace corvane::fuzz;

namespace {

QList<QByteArray> frameAtOnce(const QByteArray &bytes)
{
    SampleFramer framer;
    QList<QByteArray> samples = framer.append(bytes);
    if (framer.hasPending())
        samples.append(framer.flush());
    return samples;
}

// Chunk sizes from a small generator, so the input's own bytes stay text: mostly short
// reads, sometimes a single byte, sometimes a pipe's worth.
QList<QByteArray> frameInChunks(const QByteArray &bytes, std::uint32_t seed)
{
    SampleFramer framer;
    QList<QByteArray> samples;
    qsizetype at = 0;
    while (at < bytes.size()) {
        seed = seed * 1103515245u + 12345u;
        const std::uint32_t pick = (seed >> 16) & 0xff;
        const qsizetype length = pick < 32 ? 1 : pick < 224 ? qsizetype(pick % 23) + 1 : qsizetype(pick) * 16;
        samples.append(framer.append(bytes.mid(at, length)));
        at += length;
    }
    if (framer.hasPending())
        samples.append(framer.flush());
    return samples;
}

// What framing keeps of a stream that is flushed only at its end: everything from the first
// sample's start on; the text before it is a fragment of a sample that began earlier.
QByteArray fromFirstSample(const QByteArray &input)
{
    if (input.startsWith("Processes:"))
        return input;
    const qsizetype first = input.indexOf("\nProcesses:");
    return first < 0 ? QByteArray() : input.mid(first + 1);
}

void checkFraming(const QByteArray &input, const QList<QByteArray> &samples)
{
    QByteArray joined;
    for (const QByteArray &sample : samples) {
        FUZZ_CHECK(sample.startsWith("Processes:"), "a sample does not begin at its first line");
        // Only a marker at a line start begins a sample; the first byte is this one's own.
        FUZZ_CHECK(sample.indexOf("\nProcesses:") < 0, "a sample holds the start of another");
        joined += sample;
    }
    const QByteArray kept = fromFirstSample(input);
    FUZZ_CHECK(joined == kept, "framing lost or duplicated bytes (%lld kept of %lld, %lld out)",
               static_cast<long long>(kept.size()), static_cast<long long>(input.size()),
               static_cast<long long>(joined.size()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ensureQtApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    const int listMax = provider.ConsumeIntegralInRange<int>(-1, 40);
    const auto seed = provider.ConsumeIntegral<std::uint32_t>();
    const std::string rest = provider.ConsumeRemainingBytesAsString();
    const QByteArray input(rest.data(), static_cast<qsizetype>(rest.size()));

    const QList<QByteArray> whole = frameAtOnce(input);
    checkFraming(input, whole);
    const QList<QByteArray> chunked = frameInChunks(input, seed);
    checkFraming(input, chunked);
    FUZZ_CHECK(whole == chunked, "chunking changed the samples (%lld at once, %lld in chunks)",
               static_cast<long long>(whole.size()), static_cast<long long>(chunked.size()));

    // The engine with every hardware section off and no readable tree: only the sample's
    // own text goes into the snapshot, and no sampler is started.
    static const QString emptyRoot = [] {
        const QString root = QString::fromStdString(privateHome()) + QStringLiteral("/empty-root");
        QDir().mkpath(root);
        return root;
    }();
    TopMonitor monitor(listMax < 0 ? 0 : listMax, 1);
    monitor.setListMax(listMax);
    monitor.setProcfsRoot(emptyRoot);
    monitor.setSysfsRoot(emptyRoot);
    for (const char *section : {"monitorCPU", "monitorNetwork", "monitorBattery", "monitorTemperature",
                                "monitorFanMove"})
        monitor.setProperty(section, false);

    for (const QByteArray &sample : whole) {
        monitor.loadTopInfo(sample);
        const QVariantList rows = monitor.topDict().value(SnapshotKeys::ProcessList).toList();
        FUZZ_CHECK(rows.size() <= std::max(listMax, 0), "%lld rows for a list of %d",
                   static_cast<long long>(rows.size()), listMax);
        // What the engine does with the rows when the process section is on.
        monitor.calcMinuteAppUsage(rows);
    }

    // The parser's pieces on their own, with an undecodable chunk as well.
    QVariantMap snapshot;
    TopOutputParser::parseInto(snapshot, std::nullopt, listMax);
    const QString text = QString::fromUtf8(input);
    TopOutputParser::parseMemoryStats(text);
    for (const QString &line : text.split(u'\n'))
        TopOutputParser::parseProcessLine(line);
    deletePostedObjects();
    return 0;
}
