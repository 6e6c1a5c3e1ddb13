#pragma once

#include <QCoreApplication>

namespace corvane::test {

// Translators need an application object; gtest_main does not make one.
inline void ensureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_util";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

} // namespace corvane::test
