#pragma once

#include <QString>
#include <functional>

namespace corvane::test {

// Absolute path of a file or folder under tests/fixtures.
QString fixturePath(const QString &relative);
// Absolute path of a program built into the build tree's bin folder.
QString binPath(const QString &program);

// Copies a fixture tree (symlinks kept as links) into destination, for tests that rewrite
// its files between readings. False when the copy failed.
bool copyFixtureTree(const QString &fixture, const QString &destination);
// Replaces a file's contents; false when it cannot be written.
bool writeFile(const QString &path, const QByteArray &text);

// A QCoreApplication for tests that need an event loop; made on first use.
void ensureApplication();

// Runs the event loop until done() holds or timeoutMs passed; returns done().
bool waitUntil(const std::function<bool()> &done, int timeoutMs);

} // namespace corvane::test
