// Reads network sampler outputs, one file a run in the order given, as the network monitor
// reads its runs (each measured against the run before), and prints each run's result as one
// JSON line: the network side of the golden check, without live sockets.
//
//   corvane-test-nettop-replay RUN.csv...
#include "JsonWriter.h"
#include "NettopParser.h"

#include <QFile>
#include <QString>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s RUN.csv...\n", argv[0]);
        return 2;
    }
    QVariantMap previous;
    for (int i = 1; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
        previous = NettopParser::parse(QString::fromUtf8(file.readAll()), previous);
        QByteArray line = JsonWriter::toJson(previous);
        line.append('\n');
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
