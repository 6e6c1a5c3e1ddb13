#include "DisplayProbe.h"

#include <xcb/xcb.h>

#include <dlfcn.h>

namespace DisplayProbe {

bool x11DisplayAnswers(const QByteArray &display)
{
    // Loaded for the question only: before Qt's platform plugin, nothing has loaded libxcb, and
    // this program needs no link dependency on it.
    void *library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    auto connect = reinterpret_cast<decltype(&xcb_connect)>(dlsym(library, "xcb_connect"));
    auto hasError = reinterpret_cast<decltype(&xcb_connection_has_error)>(dlsym(library, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<decltype(&xcb_disconnect)>(dlsym(library, "xcb_disconnect"));
    bool answers = false;
    if (connect && hasError && disconnect) {
        xcb_connection_t *connection = connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
        // A failed connection is still an object to free.
        answers = connection && hasError(connection) == 0;
        if (connection)
            disconnect(connection);
    }
    dlclose(library);
    return answers;
}

} // namespace DisplayProbe
