#include "ui/frame_request.h"

#include <QGuiApplication>
#include <QWidget>

#if QT_CONFIG(xcb)

#include <QDeadlineTimer>
#include <QThread>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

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
