#pragma once

#include <QString>

namespace corvane::test {

// Absolute path of a file or folder under tests/fixtures.
QString fixturePath(const QString &relative);
// Absolute path of a program built into the build tree's bin folder.
QString binPath(const QString &program);

} // namespace corvane::test
