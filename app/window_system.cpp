/*
 * Decides from the environment, and at most one query to the compositor, whether Qt should try X11
 * before Wayland. ChooseWindowSystem() gathers the facts, QtPlatformFor() judges them, and the
 * answer reaches Qt through the environment. The query uses a connection of its own, closed before
 * it returns.
 */
#include "app/window_system.h"

#include <QtGlobal>

// Wayland's client library is there on the desktops that have Wayland; without
// it there is no compositor to ask.
#if __has_include(<wayland-client.h>)
#include <wayland-client.h>

#include <cstring>

namespace {

void noteGlobal(void *data, wl_registry *, uint32_t, const char *interface, uint32_t)
{
    // Runs once per announced global; the flag is only ever raised, so later globals cannot undo a
    // match.
    if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
        *static_cast<bool *>(data) = true;
}

void ignoreRemoval(void *, wl_registry *, uint32_t) {}

constexpr wl_registry_listener kRegistryListener{noteGlobal, ignoreRemoval};

} // namespace

bool WaylandCompositorDrawsFrames()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return false;
    bool offered = false;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &offered);
    // Blocks until the server has announced its globals and noteGlobal() has seen them; without it
    // `offered` would still be false below.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offered;
}
#else
bool WaylandCompositorDrawsFrames()
{
    return false;
}
#endif

QByteArray QtPlatformFor(const SessionFacts &session,
                         const std::function<bool()> &compositorDrawsFrames)
{
    if (!session.chosenPlatform.isEmpty() || !session.wayland || !session.x11)
        return {};
    if (compositorDrawsFrames())
        return {};
    // Wayland stays as the fallback should XWayland refuse the connection.
    return QByteArrayLiteral("xcb;wayland");
}

void ChooseWindowSystem()
{
    // A WAYLAND_DISPLAY that is set but empty still counts as Wayland, while an empty DISPLAY does
    // not count as X11.
    const SessionFacts session{
        qgetenv("QT_QPA_PLATFORM"),
        qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland",
        !qEnvironmentVariableIsEmpty("DISPLAY"),
    };
    const QByteArray platform = QtPlatformFor(session, WaylandCompositorDrawsFrames);
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}
