#include "TestSupport.h"

namespace corvane::test {

QString fixturePath(const QString &relative)
{
    return QStringLiteral(CORVANE_FIXTURES "/") + relative;
}

QString binPath(const QString &program)
{
    return QStringLiteral(CORVANE_BIN_DIR "/") + program;
}

} // namespace corvane::test
