#pragma once

// The Qt side of the fuzz targets' support.

#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QEvent>

namespace corvane::fuzz {

// The Qt application the Qt-based targets need (settings, timers, object deletion).
inline void ensureQtApplication()
{
    privateHome();
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "corvane-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// Objects handed to deleteLater are deleted now: a fuzz loop has no event loop to do it.
inline void deletePostedObjects()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace corvane::fuzz
