#include "app/window_system.h"

// Without Wayland there is no compositor to ask.
bool WaylandCompositorDrawsFrames()
{
    return false;
}
