#pragma once

#include <QMargins>

#include <optional>

class QWidget;

// The frame the window manager is going to put around a top-level window,
// asked for before the window is first mapped, in the window's logical
// pixels.
//
// Only under X11, and only from a window manager that says it answers the
// request (_NET_REQUEST_FRAME_EXTENTS) and does so within a short wait; the
// wait is bounded, so a silent window manager costs at most that. Creates the
// native window (unmapped) if it does not exist yet. Nothing on every other
// platform.
std::optional<QMargins> RequestFrameMargins(QWidget *window);
