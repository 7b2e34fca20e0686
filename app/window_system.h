#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// What the session offers when the program starts, before Qt picks its
// platform plugin.
struct SessionFacts
{
    QByteArray chosenPlatform; // QT_QPA_PLATFORM, empty when the user chose none
    bool wayland = false;      // a Wayland compositor to talk to
    bool x11 = false;          // an X server, XWayland included, on DISPLAY
};

// The Qt platform plugins to try, in order, or an empty array to leave the
// choice to Qt. The windows need the window system's own frame with a close
// button only: a Wayland compositor that leaves the decorations to the
// program gets Qt's title bar with minimise and maximise buttons, so there the
// game goes through XWayland. `compositorDrawsFrames` is asked only when the
// answer depends on it, since it talks to the compositor.
QByteArray QtPlatformFor(const SessionFacts &session,
                         const std::function<bool()> &compositorDrawsFrames);

// Whether the Wayland compositor of this session offers to draw the frames of
// the program's windows itself (xdg-decoration).
bool WaylandCompositorDrawsFrames();

// Sets QT_QPA_PLATFORM for this process from the session it runs in; call it
// before the application object exists.
void ChooseWindowSystem();
