#include "app/window_system.h"

#include <QtGlobal>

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
    const SessionFacts session{
        qgetenv("QT_QPA_PLATFORM"),
        qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland",
        !qEnvironmentVariableIsEmpty("DISPLAY"),
    };
    const QByteArray platform = QtPlatformFor(session, WaylandCompositorDrawsFrames);
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}
