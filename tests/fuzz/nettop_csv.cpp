// The network sampler's CSV as the network monitor reads it, two runs in a row (the second
// one's deltas come from the first), and the result as --headless prints it.
//
// Input: the first run's output, a NUL byte, the second run's output.
// Checked: every process entry carries its counters, deltas and connection list; the
// printed line is one line of valid JSON that holds every process by its name.

#include "FuzzQtSupport.h"

#include "HeadlessOutput.h"
#include "NettopMonitor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace corvane::fuzz;

namespace {

void checkResult(const QVariantMap &result)
{
    for (auto it = result.constBegin(); it != result.constEnd(); ++it) {
        const QVariantMap entry = it->toMap();
        for (const char *key : {"name", "bytes_in", "bytes_out", "bytes_in_delta", "bytes_out_delta", "subprocess"})
            FUZZ_CHECK(entry.contains(QLatin1StringView(key)), "process '%s' has no %s", qPrintable(it.key()), key);
        FUZZ_CHECK(entry.value(QStringLiteral("name")).toString() == it.key(), "process '%s' is filed as '%s'",
                   qPrintable(entry.value(QStringLiteral("name")).toString()), qPrintable(it.key()));
    }

    const QByteArray line = HeadlessOutput::line(QVariant(), QVariant(result));
    FUZZ_CHECK(line.endsWith('\n') && line.indexOf('\n') == line.size() - 1, "the printed result is not one line");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && document.isObject(), "invalid JSON (%s) in: %s",
               qPrintable(error.errorString()), line.constData());
    const QJsonObject nettop = document.object().value(QStringLiteral("nettop")).toObject();
    const QStringList printed = nettop.keys();
    const QStringList kept = result.keys();
    FUZZ_CHECK(QSet<QString>(printed.begin(), printed.end()) == QSet<QString>(kept.begin(), kept.end()),
               "%lld processes kept, %lld printed", static_cast<long long>(kept.size()),
               static_cast<long long>(printed.size()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ensureQtApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto [first, second] = splitAtNul(data, size);
    NettopMonitor monitor;
    // Decoded the way the monitor decodes a finished run's output.
    for (const std::string_view run : {first, second}) {
        monitor.readNettopData(QString::fromUtf8(run.data(), static_cast<qsizetype>(run.size())));
        FUZZ_CHECK(monitor.hasTopDict(), "a run's output was read without a result");
        checkResult(monitor.topDict());
    }
    return 0;
}
