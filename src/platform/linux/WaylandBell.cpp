#include "WaylandBell.h"

#include "xdg-system-bell-v1-client-protocol.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cstring>

namespace {

wl_display *QtDisplay()
{
    // "wayland", or a variant of the plugin such as "wayland-egl".
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!native)
        return nullptr;
    return static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"));
}

} // namespace

std::unique_ptr<WaylandBell> WaylandBell::Create()
{
    wl_display *display = QtDisplay();
    if (!display)
        return nullptr;
    return std::unique_ptr<WaylandBell>(new WaylandBell(display));
}

WaylandBell::WaylandBell(wl_display *display)
{
    Connect(display);
}

WaylandBell::~WaylandBell()
{
    // Only while Qt's connection is the one these objects live on: after a reconnect
    // the old one is gone, and with it everything that was made on it.
    if (display_ && display_ == QtDisplay())
        Release();
}

void WaylandBell::Connect(wl_display *display)
{
    static const wl_registry_listener listener = {&WaylandBell::OnGlobal,
                                                  &WaylandBell::OnGlobalRemove};
    display_ = display;
    queue_ = wl_display_create_queue(display);
    // The registry is made on our queue through a wrapper of the display, so that no
    // event of it can reach Qt's queue before the queue is set.
    auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), queue_);
    registry_ = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(registry_, &listener, this);
    // Sent now; the answer is read by Qt's own reading of the connection and waits in
    // our queue until the bell is wanted.
    wl_display_flush(display);
}

void WaylandBell::Release()
{
    if (bell_)
        xdg_system_bell_v1_destroy(bell_);
    if (registry_)
        wl_registry_destroy(registry_);
    if (queue_)
        wl_event_queue_destroy(queue_);
    bell_ = nullptr;
    registry_ = nullptr;
    queue_ = nullptr;
    bellName_ = 0;
}

bool WaylandBell::Ring(QWindow *window)
{
    wl_display *display = QtDisplay();
    if (!display)
        return false;
    if (display != display_) {
        // Qt reconnected to a new compositor; the old objects went with the old
        // connection and are not touched. The new registry's answer comes later.
        bell_ = nullptr;
        registry_ = nullptr;
        queue_ = nullptr;
        bellName_ = 0;
        Connect(display);
        return false;
    }
    // Takes up what has arrived; never reads the connection or waits.
    if (wl_display_dispatch_queue_pending(display_, queue_) < 0 || !bell_)
        return false;
    wl_surface *surface = nullptr;
    if (window && window->isVisible() && window->handle()) {
        surface = static_cast<wl_surface *>(
            QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", window));
    }
    xdg_system_bell_v1_ring(bell_, surface);
    wl_display_flush(display_);
    return true;
}

void WaylandBell::OnGlobal(void *data, wl_registry *registry, std::uint32_t name,
                           const char *interface, std::uint32_t)
{
    auto *self = static_cast<WaylandBell *>(data);
    if (self->bell_ || std::strcmp(interface, xdg_system_bell_v1_interface.name) != 0)
        return;
    self->bell_ = static_cast<xdg_system_bell_v1 *>(
        wl_registry_bind(registry, name, &xdg_system_bell_v1_interface, 1));
    self->bellName_ = name;
}

void WaylandBell::OnGlobalRemove(void *data, wl_registry *, std::uint32_t name)
{
    auto *self = static_cast<WaylandBell *>(data);
    if (self->bell_ && name == self->bellName_) {
        xdg_system_bell_v1_destroy(self->bell_);
        self->bell_ = nullptr;
        self->bellName_ = 0;
    }
}
