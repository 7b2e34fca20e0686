#include "ui/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#if QT_CONFIG(xcb)
#include <QDeadlineTimer>
#include <QThread>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#endif

Qt::WindowFlags FixedWindowFlags()
{
#ifdef Q_OS_WASM
    // In a page Qt shows every other top-level window full screen, without a
    // frame; a dialog gets Qt's own frame (icon, caption, close box) and
    // stands where it is placed.
    constexpr Qt::WindowFlags kind = Qt::Dialog;
#else
    constexpr Qt::WindowFlags kind = Qt::Window;
#endif
    return kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}

QPoint CenteredPosition(const QRect &screen, const QSize &frame)
{
    // Integer division truncates towards zero, negative differences included.
    return screen.topLeft()
        + QPoint((screen.width() - frame.width()) / 2, (screen.height() - frame.height()) / 2);
}

void CenterForm(QWidget *window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint frameTopLeft = CenteredPosition(screen->geometry(), window->frameGeometry().size());
    // move() places the outer frame of a top-level window.
    window->move(frameTopLeft);
}

// --- the settling step --------------------------------------------------------

namespace {

constexpr int kSettleInterval = 40;   // ms between two looks at the frame
constexpr int kSettledLooks = 3;      // looks in a row with the frame centred
constexpr int kNudgeEvery = 10;       // looks without a frame before a nudge
constexpr int kUnframedLooks = 50;    // looks to wait for a frame that may never come
constexpr int kMostLooks = 250;       // then it stops looking, centred or not

} // namespace

SettlingStep NextSettlingStep(const SettlingSeen &before, const QRect &client, const QRect &reported,
                              const std::optional<QRect> &screen, bool canNudge)
{
    SettlingStep step;
    step.seen = before;
    SettlingSeen &seen = step.seen;
    ++seen.look;
    const bool lastLook = seen.look >= kMostLooks;
    // While the window manager is still framing, Qt may report a frame that
    // does not even hold the client, or one of the right size that starts at
    // the client's own corner (it knows the frame's size a moment before its
    // offset); go by the client alone then.
    const bool frameKnown = reported.contains(client) && reported.topLeft() != client.topLeft();
    const QRect frame = frameKnown ? reported : client;
    const bool framed = frame != client;
    // A window placed with its frame already stands where it belongs; as long
    // as Qt does not know the frame, that is all there is to know, and moving
    // it would be the very jump the placement avoided.
    if (!framed && seen.placedWithFrame) {
        step.done = lastLook || seen.look >= kUnframedLooks;
        return step;
    }
    const QPoint target = screen ? CenteredPosition(*screen, frame.size()) : frame.topLeft();
    const bool waitingForFrame = !framed && seen.look < kUnframedLooks;
    if (waitingForFrame && seen.look % kNudgeEvery == 0 && canNudge) {
        step.moveTo = target + QPoint(1, 0);
        seen.centredLooks = 0;
    } else if (frame.topLeft() != target) {
        step.moveTo = target;
        seen.centredLooks = 0;
    } else if (!waitingForFrame) {
        step.frameCentred = framed;
        ++seen.centredLooks;
    }
    step.done = lastLook || seen.centredLooks >= kSettledLooks;
    return step;
}

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The frame last seen around a window of each kind (by class), under X11:
// the next window of that kind most likely gets the same one.
QHash<QByteArray, QMargins> lastFrames;

QByteArray kindOf(const QWidget *window)
{
    return window->metaObject()->className();
}

// The frame the window manager is going to put around the window, before it
// is mapped: its own answer, else the frame of the last window of the kind.
std::optional<QMargins> expectedFrame(QWidget *window)
{
    if (!onX11())
        return std::nullopt;
    if (const std::optional<QMargins> asked = RequestFrameMargins(window)) {
        lastFrames.insert(kindOf(window), *asked);
        return asked;
    }
    const auto last = lastFrames.constFind(kindOf(window));
    if (last == lastFrames.constEnd())
        return std::nullopt;
    return *last;
}

// Places the client area so that the frame to come stands centred. Until Qt
// knows the frame, move() would place the client where the frame belongs;
// setGeometry() always places the client.
void placeWithFrame(QWidget *window, const QMargins &frame)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint frameTopLeft = CenteredPosition(screen->geometry(), window->size().grownBy(frame));
    window->setGeometry(QRect(frameTopLeft + QPoint(frame.left(), frame.top()), window->size()));
}

void rememberFrame(const QWidget *window, const QRect &client, const QRect &frame)
{
    if (onX11()) {
        lastFrames.insert(kindOf(window), QMargins(client.left() - frame.left(), client.top() - frame.top(),
                                                   frame.right() - client.right(), frame.bottom() - client.bottom()));
    }
}

// One look of the settling step at the window, acted upon.
bool settle(QWidget *window, SettlingSeen &seen)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const std::optional<QRect> screenArea = screen ? std::optional<QRect>(screen->geometry()) : std::nullopt;
    // Under X11, Qt learns the frame's size only from the window's next
    // configure event; one that came before the window manager had finished
    // framing leaves it believing there is no frame, and a nudge brings a
    // fresh one.
    const SettlingStep step = NextSettlingStep(seen, window->geometry(), window->frameGeometry(), screenArea, onX11());
    seen = step.seen;
    if (step.moveTo)
        window->move(*step.moveTo);
    if (step.frameCentred)
        rememberFrame(window, window->geometry(), window->frameGeometry());
    return step.done;
}

} // namespace

void CentreWhenShown(QWidget *window)
{
    const std::optional<QMargins> frame = expectedFrame(window);
    if (frame)
        placeWithFrame(window, *frame);
    else
        CenterForm(window);
    auto *timer = new QTimer(window);
    timer->setInterval(kSettleInterval);
    QObject::connect(timer, &QTimer::timeout, window,
                     [window, timer, seen = SettlingSeen{frame.has_value()}]() mutable {
        if (settle(window, seen))
            timer->deleteLater();
    });
    timer->start();
}

namespace {

// A backing store made anew at another device pixel ratio starts with
// whatever the memory held, and Qt paints only the part asked for into it,
// so the rest would show as garbage until the next whole repaint. At the
// update request the pass has not painted yet, and marking the whole window
// then puts all of it into that same pass. A paint at a new ratio that
// comes some other way is followed by a whole one.
class WholeAtNewRatio : public QObject
{
public:
    explicit WholeAtNewRatio(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint)) {
            const qreal ratio = m_window->devicePixelRatioF();
            if (ratio != m_ratio && m_ratio != 0)
                m_window->update();
            m_ratio = ratio;
        }
        return false;
    }

private:
    QWidget *m_window;
    qreal m_ratio = 0;
};

} // namespace

void FollowScreenChanges(QWidget *window)
{
    new WholeAtNewRatio(window);
    const auto recentre = [window] {
        if (!window->isVisible())
            return;
        CenterForm(window);
        window->update();
    };
    const auto follow = [window, recentre](QScreen *screen) {
        if (screen)
            QObject::connect(screen, &QScreen::geometryChanged, window, recentre);
    };
    follow(QGuiApplication::primaryScreen());
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, window, [follow, recentre](QScreen *screen) {
        follow(screen);
        recentre();
    });
}

bool FromFinger(const QMouseEvent *event)
{
    const QPointingDevice *device = event->pointingDevice();
    return device && device->type() == QInputDevice::DeviceType::TouchScreen;
}

bool FingerOnCloseBox(const QWidget *window, const QMouseEvent *event)
{
    if (!FromFinger(event))
        return false;
    // The caption's height, in the window's own coordinates: above its top.
    const int caption = window->geometry().top() - window->frameGeometry().top();
    const int right = window->frameGeometry().right() - window->geometry().left();
    // The box is a square of the caption's height at its right end; a
    // fingertip gets half as much again.
    const QRect box(right - caption * 3 / 2, -caption, caption * 3 / 2 + 1, caption);
    return caption > 0 && box.contains(event->position().toPoint());
}

// --- the frame request under X11 ------------------------------------------------

#if QT_CONFIG(xcb)

namespace {

constexpr int kAnswerWait = 200; // ms the window manager gets to answer
constexpr int kPollInterval = 2; // ms between two looks for its answer

template <typename T>
std::unique_ptr<T, decltype(&std::free)> owned(T *reply)
{
    return {reply, &std::free};
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const auto reply = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, false, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The 32-bit values of a property, or an empty reply when it is not there.
auto property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    return owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, name, type, 0, 1024), nullptr));
}

const uint32_t *values(const xcb_get_property_reply_t *reply, int count)
{
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < count * 4)
        return nullptr;
    return static_cast<const uint32_t *>(xcb_get_property_value(reply));
}

// A window manager that runs now (its check window names itself) and lists
// the request among what it supports. A list left behind by one that has
// ended does not count.
bool windowManagerAnswers(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t request)
{
    const xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const auto onRoot = property(connection, root, check, XCB_ATOM_WINDOW);
    const uint32_t *wm = values(onRoot.get(), 1);
    if (!wm)
        return false;
    const auto onWm = property(connection, wm[0], check, XCB_ATOM_WINDOW);
    const uint32_t *self = values(onWm.get(), 1);
    if (!self || self[0] != wm[0])
        return false;
    const auto supported = property(connection, root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    const int count = supported ? xcb_get_property_value_length(supported.get()) / 4 : 0;
    const uint32_t *atoms = values(supported.get(), count);
    for (int i = 0; atoms && i < count; ++i) {
        if (atoms[i] == request)
            return true;
    }
    return false;
}

void sendRequest(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window, xcb_atom_t request)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = request;
    xcb_send_event(connection, false, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

// _NET_FRAME_EXTENTS holds left, right, top, bottom in device pixels.
std::optional<QMargins> frameExtents(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t extents,
                                     qreal ratio)
{
    const auto reply = property(connection, window, extents, XCB_ATOM_CARDINAL);
    const uint32_t *v = values(reply.get(), 4);
    if (!v)
        return std::nullopt;
    const auto logical = [ratio](uint32_t device) { return static_cast<int>(std::lround(device / ratio)); };
    return QMargins(logical(v[0]), logical(v[2]), logical(v[1]), logical(v[3]));
}

} // namespace

std::optional<QMargins> RequestFrameMargins(QWidget *window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return std::nullopt;
    xcb_connection_t *connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window->winId());
    const auto geometry = owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    if (!geometry)
        return std::nullopt;
    const xcb_atom_t request = atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    if (!windowManagerAnswers(connection, geometry->root, request))
        return std::nullopt;
    const xcb_atom_t extents = atom(connection, "_NET_FRAME_EXTENTS");
    sendRequest(connection, geometry->root, id, request);
    const QDeadlineTimer deadline(kAnswerWait);
    for (;;) {
        if (std::optional<QMargins> frame = frameExtents(connection, id, extents, window->devicePixelRatio()))
            return frame;
        if (deadline.hasExpired())
            return std::nullopt;
        QThread::msleep(kPollInterval);
    }
}

#else

std::optional<QMargins> RequestFrameMargins(QWidget *)
{
    return std::nullopt;
}

#endif
