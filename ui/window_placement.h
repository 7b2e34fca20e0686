#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

class QMouseEvent;
class QWidget;

// How the game's two windows stand on the screen: their frame (a fixed
// single border with a caption and the close box only) and their place,
// with the outer frame centred on the full primary screen.
//
// Call order: a window is constructed with FixedWindowFlags(); its
// showEvent() calls CentreWhenShown(), which places it before its first map
// and then watches it for a while (the settling step).

// The window flags both windows share.
Qt::WindowFlags FixedWindowFlags();

// Where a window's outer frame goes to stand centred on a screen: half the
// difference of the sizes, truncated towards zero, so that a window larger
// than the screen gets negative coordinates and overhangs both sides evenly.
QPoint CenteredPosition(const QRect &screen, const QSize &frame);

// Centres the window's outer frame on the full primary screen, as far as Qt
// knows the frame.
void CenterForm(QWidget *window);

// Centres the window's outer frame when it is shown. Under X11 the window
// manager frames a window only after it is mapped, so Qt does not know the
// frame's size at first. The window therefore asks the window manager for its
// frame before the map (RequestFrameMargins), or else takes the frame of the
// last window of its kind, and is placed so that it is mapped where it stays.
// When nothing is known, and on every other platform, it is centred by
// CenterForm. Either way a short timer then looks at the frame again
// (NextSettlingStep) until it has stood centred a few times in a row.
void CentreWhenShown(QWidget *window);

// Keeps the window centred on the primary screen when that screen changes
// its geometry while the window is shown, and repaints it whole then and
// whenever it is about to be painted at a device pixel ratio other than the
// last. In a browser the screen is the page's canvas, which moves and
// changes size (and device pixel ratio) when the page is turned, zoomed or
// resized, and the backing store made anew at another ratio starts with
// whatever it held. Call it once, from the window's constructor.
void FollowScreenChanges(QWidget *window);

// Whether the mouse event is one that Qt made from a finger's touch.
bool FromFinger(const QMouseEvent *event);

// Whether a finger's event (a mouse event Qt made from a touch) is on the
// window's close box. In a browser Qt draws the frame itself, and hands a
// touch on it to the window as a mouse event above its client area, where
// the close box would not see it; the window closes itself on a tap there.
bool FingerOnCloseBox(const QWidget *window, const QMouseEvent *event);

// The frame the window manager is going to put around a top-level window,
// asked for before the window is first mapped, in the window's logical
// pixels. Only under X11, and only from a window manager that says it
// answers the request (_NET_REQUEST_FRAME_EXTENTS) and does so within a short
// wait; the wait is bounded, so a silent window manager costs at most that.
// Creates the native window (unmapped) if it does not exist yet. Nothing on
// every other platform.
std::optional<QMargins> RequestFrameMargins(QWidget *window);

// What the settling step has seen of one window so far.
struct SettlingSeen {
    bool placedWithFrame = false; // placed before its map with a frame known in advance
    int look = 0;                 // looks taken so far
    int centredLooks = 0;         // looks in a row with the frame where it belongs
};

// What one look decides.
struct SettlingStep {
    SettlingSeen seen;            // what has been seen, this look included
    std::optional<QPoint> moveTo; // where to move() the window, if anywhere
    bool frameCentred = false;    // a real frame stands centred: worth remembering
    bool done = false;            // no more looks are needed
};

// One look at a shown window: its client area and outer frame as Qt reports
// them now, the full primary screen (none when there is no screen), and
// whether a one-pixel move can make Qt learn a frame it has missed (X11: the
// move brings a fresh configure event).
SettlingStep NextSettlingStep(const SettlingSeen &before, const QRect &client, const QRect &frame,
                              const std::optional<QRect> &screen, bool canNudge);
