#pragma once

#include <QApplication>

namespace corvane::test {

// The widget application the desktop tests need, made once for the test program (a plain
// QCoreApplication made first would leave widgets without one).
inline QApplication *ensureGuiApplication()
{
    static int argc = 1;
    static char name[] = "corvane-test";
    static char *argv[] = {name, nullptr};
    if (!qApp)
        new QApplication(argc, argv);
    return qobject_cast<QApplication *>(qApp);
}

} // namespace corvane::test
