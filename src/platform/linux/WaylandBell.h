#pragma once

#include <cstdint>
#include <memory>

class QWindow;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct xdg_system_bell_v1;

// The compositor's own bell (xdg_system_bell_v1), where a Wayland compositor offers one.
// Works on Qt's connection to the compositor, with an event queue of its own that only
// this class dispatches, and never waits for the compositor: the registry is asked for
// at start, and what it announced is taken up whenever the bell is wanted.
class WaylandBell
{
public:
    // Null unless the program is a Wayland client.
    static std::unique_ptr<WaylandBell> Create();
    ~WaylandBell();
    WaylandBell(const WaylandBell &) = delete;
    WaylandBell &operator=(const WaylandBell &) = delete;

    // Rings the compositor's bell for the window (for none when it is null or not
    // shown). False, and nothing sent, where the compositor has not offered a bell.
    bool Ring(QWindow *window);

private:
    explicit WaylandBell(wl_display *display);
    void Connect(wl_display *display);
    void Release();
    static void OnGlobal(void *data, wl_registry *registry, std::uint32_t name,
                         const char *interface, std::uint32_t version);
    static void OnGlobalRemove(void *data, wl_registry *registry, std::uint32_t name);

    wl_display *display_ = nullptr;
    wl_event_queue *queue_ = nullptr;
    wl_registry *registry_ = nullptr;
    xdg_system_bell_v1 *bell_ = nullptr;
    std::uint32_t bellName_ = 0;
};
