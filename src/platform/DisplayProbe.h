#pragma once

#include <QByteArray>

// Whether an X server answers, asked before Qt is: Qt's xcb platform aborts the program when
// it cannot connect, with a message that says nothing about what is missing.
namespace DisplayProbe {

// True when a connection to display (as in DISPLAY; empty: DISPLAY itself) can be opened.
// False also when libxcb cannot be loaded, since Qt's xcb platform needs it as well.
bool x11DisplayAnswers(const QByteArray &display = {});

} // namespace DisplayProbe
