#pragma once

// Widget tests need a QApplication (a QCoreApplication cannot host menus,
// widgets or tray icons). Every suite in test_gui calls ensureGuiApplication()
// before touching a widget; the first call makes the one application object.

#include <QApplication>

namespace corvane::test {

inline QApplication *ensureGuiApplication()
{
    static int argc = 1;
    static char name[] = "test_gui";
    static char *argv[] = {name, nullptr};
    if (!qApp)
        new QApplication(argc, argv);
    return qobject_cast<QApplication *>(qApp);
}

} // namespace corvane::test
