/* A pointer click in a wlroots compositor that has no input devices (headless sway), through
 * a virtual pointer: wayland-click X Y [BUTTON [HOLD_S]] moves to X,Y of a 1280x800 output,
 * presses and releases BUTTON (Linux code, default 0x110, the left one), then keeps the
 * pointer HOLD_S seconds, since a menu may close when its pointer device goes away. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "virtual-pointer-client.h"

static struct zwlr_virtual_pointer_manager_v1 *manager;
static struct wl_seat *seat;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (!strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name))
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (!strcmp(interface, wl_seat_interface.name) && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener listener = {global, global_remove};

static void pause_ms(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 5) {
        fprintf(stderr, "usage: wayland-click X Y [BUTTON [HOLD_S]]\n");
        return 2;
    }
    const unsigned x = (unsigned)strtoul(argv[1], NULL, 10);
    const unsigned y = (unsigned)strtoul(argv[2], NULL, 10);
    const unsigned button = argc > 3 ? (unsigned)strtoul(argv[3], NULL, 0) : 0x110;
    const long hold = argc > 4 ? strtol(argv[4], NULL, 10) : 0;

    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "wayland-click: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, NULL);
    wl_display_roundtrip(display);
    if (!manager) {
        fprintf(stderr, "wayland-click: the compositor offers no virtual pointer\n");
        return 1;
    }
    struct zwlr_virtual_pointer_v1 *pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);
    zwlr_virtual_pointer_v1_motion_absolute(pointer, 1, x, y, 1280, 800);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
    /* The surface under the pointer hears of it before the press. */
    pause_ms(200);
    zwlr_virtual_pointer_v1_button(pointer, 2, button, 1);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
    pause_ms(100);
    zwlr_virtual_pointer_v1_button(pointer, 3, button, 0);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
    if (hold > 0)
        pause_ms(hold * 1000);
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
