// Watches the X server for the game's top-level windows and prints, in the
// order the server reports them, every change of what a player could see of
// each: whether it is viewable, where its client area stands and where its
// outer frame stands, all in root coordinates.
//
//   window_watch WM_CLASS_PART
//
// It prints "ready" once it watches, then one line per change:
//   MS ID viewable|hidden client X Y W H frame X Y W H
// MS counts milliseconds from the start, ID is the client window. A window
// counts as the game's when its WM_CLASS contains WM_CLASS_PART. It runs until
// it is stopped or the server goes away.
//
// The positions come from the server's own structure events (creation,
// reparenting, configuration, mapping), applied in order, not from queries
// made later: a window that is mapped in one place and moved a moment after
// shows up in both. Only where a window already stood when the watch on it
// began is learnt by asking the server, and events older than its answer are
// left out.
#include <xcb/xcb.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

struct Node {
    xcb_window_t parent = XCB_NONE;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int border = 0;
    bool mapped = false;
};

struct Seen {
    bool viewable = false;
    int cx = 0, cy = 0, cw = 0, ch = 0;
    int fx = 0, fy = 0, fw = 0, fh = 0;
    bool operator==(const Seen &) const = default;
};

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T *raw) { return Reply<T>(raw, &std::free); }

class Watcher
{
public:
    Watcher(xcb_connection_t *connection, xcb_window_t root, std::string classPart)
        : m_connection(connection), m_root(root), m_classPart(std::move(classPart))
    {
        watch(root);
    }

    void handle(const xcb_generic_event_t *event);

private:
    void watch(xcb_window_t window);
    void sync(xcb_window_t window);
    bool stale(xcb_window_t window, const xcb_generic_event_t *event) const;
    void track(xcb_window_t window);
    bool isGameWindow(xcb_window_t window);
    std::optional<Seen> seen(xcb_window_t window) const;
    void report();

    xcb_connection_t *m_connection;
    xcb_window_t m_root;
    std::string m_classPart;
    std::map<xcb_window_t, Node> m_nodes;
    std::map<xcb_window_t, bool> m_isGame;
    std::map<xcb_window_t, Seen> m_reported;
    std::map<xcb_window_t, unsigned int> m_answeredAt;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// Sees the window itself and its children change from now on, then learns
// where it and its children stand already: a window manager may have
// reparented, moved or mapped it before the selection took hold.
void Watcher::watch(xcb_window_t window)
{
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    sync(window);
}

void Watcher::sync(xcb_window_t window)
{
    const xcb_query_tree_cookie_t treeAsked = xcb_query_tree(m_connection, window);
    const xcb_get_geometry_cookie_t geometryAsked = xcb_get_geometry(m_connection, window);
    const xcb_get_window_attributes_cookie_t attributesAsked = xcb_get_window_attributes(m_connection, window);
    auto tree = reply(xcb_query_tree_reply(m_connection, treeAsked, nullptr));
    auto geometry = reply(xcb_get_geometry_reply(m_connection, geometryAsked, nullptr));
    auto attributes = reply(xcb_get_window_attributes_reply(m_connection, attributesAsked, nullptr));
    if (!tree || !geometry || !attributes)
        return;
    m_answeredAt[window] = attributesAsked.sequence;
    const bool mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    if (window != m_root) {
        m_nodes[window] = Node{tree->parent, geometry->x, geometry->y, geometry->width, geometry->height,
                               geometry->border_width, mapped};
    }
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        if (!m_nodes.count(children[i]))
            watch(children[i]);
    }
    if (mapped)
        track(window);
}

// An event the server sent before it answered what we asked about the window
// is older than the answer.
bool Watcher::stale(xcb_window_t window, const xcb_generic_event_t *event) const
{
    const auto answered = m_answeredAt.find(window);
    return answered != m_answeredAt.end() && event->full_sequence < answered->second;
}

void Watcher::track(xcb_window_t window)
{
    if (m_nodes.count(window) && !m_reported.count(window))
        isGameWindow(window);
}

bool Watcher::isGameWindow(xcb_window_t window)
{
    const auto known = m_isGame.find(window);
    if (known != m_isGame.end())
        return known->second;
    auto property = reply(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, false, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    // WM_CLASS is set before the window is first mapped; until then, ask again.
    if (!property || property->value_len == 0)
        return false;
    std::string wmClass(static_cast<const char *>(xcb_get_property_value(property.get())),
                        xcb_get_property_value_length(property.get()));
    for (char &c : wmClass)
        c = c == '\0' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return m_isGame[window] = wmClass.find(m_classPart) != std::string::npos;
}

// Where the window stands now by the events so far; nothing once it is gone.
std::optional<Seen> Watcher::seen(xcb_window_t window) const
{
    Seen result;
    result.viewable = true;
    int x = 0;
    int y = 0;
    xcb_window_t at = window;
    const Node *frame = nullptr;
    while (at != m_root) {
        const auto node = m_nodes.find(at);
        if (node == m_nodes.end())
            return std::nullopt;
        const Node &n = node->second;
        result.viewable = result.viewable && n.mapped;
        x += n.x + n.border;
        y += n.y + n.border;
        if (at == window) {
            result.cw = n.width;
            result.ch = n.height;
        }
        frame = &n;
        at = n.parent;
    }
    if (!frame)
        return std::nullopt;
    result.cx = x;
    result.cy = y;
    // The frame is the window's ancestor right under the root, border included.
    result.fx = frame->x;
    result.fy = frame->y;
    result.fw = frame->width + 2 * frame->border;
    result.fh = frame->height + 2 * frame->border;
    return result;
}

void Watcher::report()
{
    for (const auto &[window, isGame] : m_isGame) {
        if (!isGame)
            continue;
        const std::optional<Seen> now = seen(window);
        if (!now)
            continue;
        const auto last = m_reported.find(window);
        if (last != m_reported.end() && last->second == *now)
            continue;
        if (last == m_reported.end() && !now->viewable)
            continue;
        m_reported[window] = *now;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - m_start).count();
        std::printf("%lld 0x%x %s client %d %d %d %d frame %d %d %d %d\n", static_cast<long long>(ms), window,
                    now->viewable ? "viewable" : "hidden", now->cx, now->cy, now->cw, now->ch, now->fx, now->fy,
                    now->fw, now->fh);
        std::fflush(stdout);
    }
}

void Watcher::handle(const xcb_generic_event_t *event)
{
    // Events that other clients send are claims, not what the server did.
    if (event->response_type & 0x80)
        return;
    switch (event->response_type) {
    case XCB_CREATE_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_create_notify_event_t *>(event);
        if (stale(e->window, event))
            break;
        m_nodes[e->window] = Node{e->parent, e->x, e->y, e->width, e->height, e->border_width, false};
        watch(e->window);
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        if (stale(e->window, event))
            break;
        m_nodes.erase(e->window);
        m_isGame.erase(e->window);
        m_reported.erase(e->window);
        m_answeredAt.erase(e->window);
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        if (stale(e->window, event))
            break;
        const auto node = m_nodes.find(e->window);
        if (node == m_nodes.end()) {
            watch(e->window);
            break;
        }
        node->second.parent = e->parent;
        node->second.x = e->x;
        node->second.y = e->y;
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (stale(e->window, event))
            break;
        const auto node = m_nodes.find(e->window);
        if (node == m_nodes.end())
            break;
        node->second.x = e->x;
        node->second.y = e->y;
        node->second.width = e->width;
        node->second.height = e->height;
        node->second.border = e->border_width;
        break;
    }
    case XCB_GRAVITY_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_gravity_notify_event_t *>(event);
        if (stale(e->window, event))
            break;
        const auto node = m_nodes.find(e->window);
        if (node != m_nodes.end()) {
            node->second.x = e->x;
            node->second.y = e->y;
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        if (stale(e->window, event))
            break;
        const auto node = m_nodes.find(e->window);
        if (node != m_nodes.end())
            node->second.mapped = true;
        track(e->window);
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_unmap_notify_event_t *>(event);
        if (stale(e->window, event))
            break;
        const auto node = m_nodes.find(e->window);
        if (node != m_nodes.end())
            node->second.mapped = false;
        break;
    }
    default:
        return;
    }
    report();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WM_CLASS_PART\n", argv[0]);
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "window_watch: cannot reach the X server\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    std::string classPart = argv[1];
    for (char &c : classPart)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Watcher watcher(connection, screens.data->root, classPart);
    xcb_flush(connection);
    std::printf("ready\n");
    std::fflush(stdout);
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        watcher.handle(event);
        std::free(event);
    }
    xcb_disconnect(connection);
    return 0;
}
