// Cost on the event thread of one network run's output: decoding it and turning it into the
// per-process result, for one process holding many connections (a busy server) and for many
// processes holding a few each. "Next" runs are measured against a previous result holding
// the same connections with smaller counters, as every run after the first is.
#include "NettopMonitor.h"

#include <QByteArray>
#include <QString>
#include <benchmark/benchmark.h>

namespace {

QByteArray output(int processes, int connectionsEach, qint64 grown)
{
    QByteArray text = "time,name,interface,state,bytes_in,bytes_out,retransmits,rtt_avg\n";
    const QByteArray clock = "10:00:00.000001";
    int port = 0;
    for (int p = 0; p < processes; ++p) {
        const qint64 in = (1000 + grown) * connectionsEach;
        const qint64 out = (2000 + grown) * connectionsEach;
        text += clock + ",server." + QByteArray::number(100 + p) + ",,," + QByteArray::number(in) + ','
                + QByteArray::number(out) + ",0,\n";
        for (int c = 0; c < connectionsEach; ++c, ++port)
            text += clock + ",tcp4 10.0." + QByteArray::number(port / 60000) + ".1:443<->192.168."
                    + QByteArray::number(port / 250 % 256) + '.' + QByteArray::number(port % 250)
                    + ':' + QByteArray::number(1024 + port % 60000) + ",eth0,Established,"
                    + QByteArray::number(1000 + grown) + ',' + QByteArray::number(2000 + grown) + ",0,1.250\n";
    }
    return text;
}

// The first run: nothing to compare with. Dropping its result is left out of the time.
void firstRun(benchmark::State &state)
{
    const QByteArray text = output(int(state.range(0)), int(state.range(1)), 0);
    NettopMonitor monitor;
    for (auto _ : state) {
        monitor.readNettopData(QString::fromUtf8(text));
        benchmark::DoNotOptimize(monitor.topDict());
        state.PauseTiming();
        monitor.setTopDict(QVariantMap());
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(text.size());
}

// Every later run, as the event thread does it: each result is compared with the one before
// and then replaces it. The runs alternate between two outputs of the same connections.
void nextRun(benchmark::State &state)
{
    const QByteArray texts[] = {output(int(state.range(0)), int(state.range(1)), 0),
                                output(int(state.range(0)), int(state.range(1)), 500)};
    NettopMonitor monitor;
    monitor.readNettopData(QString::fromUtf8(texts[0]));
    int turn = 1;
    for (auto _ : state) {
        monitor.readNettopData(QString::fromUtf8(texts[turn]));
        benchmark::DoNotOptimize(monitor.topDict());
        turn ^= 1;
    }
    state.counters["bytes"] = double(texts[0].size());
}

} // namespace

BENCHMARK(firstRun)->Args({1, 4000})->Args({1, 30000})->Args({1000, 30})->Unit(benchmark::kMillisecond);
BENCHMARK(nextRun)->Args({1, 4000})->Args({1, 30000})->Args({1000, 30})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
