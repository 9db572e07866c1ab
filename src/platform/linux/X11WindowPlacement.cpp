/*
 * Finds out over Qt's own xcb connection how a window manager will frame a window, and where
 * window and frame end up on the screen. Before mapping, one call checks that a manager runs and
 * takes the request, then sends it; a second polls the property in which the answer arrives, so
 * the caller can work in between. After mapping, Geometry measures both rectangles from the
 * server's side. Atoms are cached in static data without a lock, so calls belong on one thread.
 */
#include "platform/linux/X11WindowPlacement.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace X11WindowPlacement {
namespace {

// xcb allocates replies with malloc and leaves them to the caller, so they must go through free,
// not delete.
struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

xcb_connection_t *Connection()
{
    if (!qGuiApp)
        return nullptr;
    // Null on any platform but xcb. The connection stays Qt's: it is borrowed here and must not be
    // closed.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Indexes into the atom table: the order must match the names in InternAtoms.
enum AtomIndex
{
    NetSupported,
    NetSupportingWmCheck,
    NetRequestFrameExtents,
    NetFrameExtents,
    AtomCount
};

// Atoms stay the same for the life of the server: asked once per connection.
std::array<xcb_atom_t, AtomCount> InternAtoms(xcb_connection_t *c)
{
    static xcb_connection_t *askedOn = nullptr;
    static std::array<xcb_atom_t, AtomCount> atoms{};
    if (c == askedOn)
        return atoms;
    static constexpr std::array<const char *, AtomCount> names = {
        "_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_REQUEST_FRAME_EXTENTS",
        "_NET_FRAME_EXTENTS"};
    // Send all requests first: one round trip instead of four.
    std::array<xcb_intern_atom_cookie_t, AtomCount> cookies{};
    // The 0 has the server create a missing atom, so a name unknown so far still gets a valid one.
    for (std::size_t i = 0; i < names.size(); ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    bool all = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        all = all && reply;
    }
    // After a failed reply the cache stays unclaimed and the next call asks again; this call still
    // returns the table, with XCB_ATOM_NONE in the gaps.
    askedOn = all ? c : nullptr;
    return atoms;
}

// A 32-bit property as a list; nothing when it is absent or of another type.
std::optional<std::vector<uint32_t>> Property32(xcb_connection_t *c,
                                                xcb_get_property_cookie_t cookie, xcb_atom_t type)
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    // An absent property comes back as a reply with type none and format 0, so a reply alone
    // proves nothing.
    if (!reply || reply->type != type || reply->format != 32)
        return std::nullopt;
    const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 16 bytes make 4 items. They are copied because the reply is freed on
    // return.
    return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

std::optional<std::vector<uint32_t>> Property32(xcb_connection_t *c, xcb_window_t window,
                                                xcb_atom_t property, xcb_atom_t type,
                                                uint32_t maxItems)
{
    return Property32(c, xcb_get_property(c, 0, window, property, type, 0, maxItems), type);
}

std::optional<FrameExtents> ReadExtents(xcb_connection_t *c, xcb_window_t window, xcb_atom_t atom)
{
    const auto values = Property32(c, window, atom, XCB_ATOM_CARDINAL, 4);
    if (!values || values->size() != 4)
        return std::nullopt;
    const auto &v = *values;
    // The property's order is left, right, top, bottom: 1, 1, 24, 1 means a title bar 24 pixels
    // high.
    return FrameExtents{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
}

// The EWMH way to tell a running manager from a stale property left by a dead one:
// the check window must exist and name itself.
bool WindowManagerRuns(xcb_connection_t *c, const std::optional<std::vector<uint32_t>> &onRoot,
                       xcb_atom_t check)
{
    if (!onRoot || onRoot->empty())
        return false;
    // If the check window died with its manager, the server answers with an error, the reply is
    // null and the result is false.
    const auto onChild = Property32(c, onRoot->front(), check, XCB_ATOM_WINDOW, 1);
    return onChild && !onChild->empty() && onChild->front() == onRoot->front();
}

} // namespace

FrameRequest SendFrameExtentsRequest(WId window)
{
    xcb_connection_t *c = Connection();
    const auto client = static_cast<xcb_window_t>(window);
    if (!c || client == XCB_WINDOW_NONE)
        return FrameRequest::Unanswerable;
    // Requests sent together are answered in one round trip.
    const auto geometryCookie = xcb_get_geometry(c, client);
    const auto atoms = InternAtoms(c);
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    if (!geometry)
        return FrameRequest::Unanswerable;
    // The root of the window's own screen, where its manager publishes what it supports.
    const xcb_window_t root = geometry->root;
    const auto checkCookie =
        xcb_get_property(c, 0, root, atoms[NetSupportingWmCheck], XCB_ATOM_WINDOW, 0, 1);
    const auto supportedCookie =
        xcb_get_property(c, 0, root, atoms[NetSupported], XCB_ATOM_ATOM, 0, 4096);
    // Both replies are fetched before any return, or the unread one would stay queued in the
    // connection.
    const auto onRoot = Property32(c, checkCookie, XCB_ATOM_WINDOW);
    const auto supported = Property32(c, supportedCookie, XCB_ATOM_ATOM);

    if (!WindowManagerRuns(c, onRoot, atoms[NetSupportingWmCheck]))
        return FrameRequest::NoWindowManager;
    // A manager that does not list the request would leave the caller waiting out the whole
    // timeout.
    if (!supported || std::find(supported->begin(), supported->end(),
                                atoms[NetRequestFrameExtents]) == supported->end())
        return FrameRequest::Unanswerable;

    // Only an answer to this request counts, not extents left from an earlier mapping.
    xcb_delete_property(c, client, atoms[NetFrameExtents]);

    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = client;
    request.type = atoms[NetRequestFrameExtents];
    // Goes to the root with the masks a window manager listens on there; the event's window field
    // says which client is meant.
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&request));
    // xcb buffers its output: without the flush the request could sit here while the caller does
    // its other work.
    xcb_flush(c);
    return FrameRequest::Sent;
}

std::optional<FrameExtents> AwaitFrameExtents(WId window, std::chrono::milliseconds timeout)
{
    xcb_connection_t *c = Connection();
    const auto client = static_cast<xcb_window_t>(window);
    if (!c || client == XCB_WINDOW_NONE)
        return std::nullopt;
    const xcb_atom_t atom = InternAtoms(c)[NetFrameExtents];
    // Poll the property rather than wait for its PropertyNotify: Qt's event reader
    // owns the connection's events, and the main loop must not run before the
    // window is placed (it would map it). The answer usually comes within a
    // millisecond or two.
    const QDeadlineTimer deadline(timeout);
    // Reads before looking at the deadline, so even a zero timeout picks up an answer that is
    // already there.
    for (;;) {
        if (auto extents = ReadExtents(c, client, atom))
            return extents;
        if (deadline.hasExpired())
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Zero extents are a real answer, no frame; an empty result means that the frame is unknown.
std::optional<FrameExtents> RequestFrameExtents(WId window, std::chrono::milliseconds timeout)
{
    switch (SendFrameExtentsRequest(window)) {
    case FrameRequest::Sent:
        return AwaitFrameExtents(window, timeout);
    case FrameRequest::NoWindowManager:
        return FrameExtents{}; // nobody will put a frame around it
    case FrameRequest::Unanswerable:
        break;
    }
    return std::nullopt;
}

std::optional<OnScreen> Geometry(WId window)
{
    xcb_connection_t *c = Connection();
    const auto client = static_cast<xcb_window_t>(window);
    if (!c || client == XCB_WINDOW_NONE)
        return std::nullopt;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, client), nullptr));
    if (!geometry)
        return std::nullopt;
    const xcb_window_t root = geometry->root;
    // The geometry's own x and y are relative to the parent, which is the frame once the manager
    // has reparented the window, so the client's corner is translated to the root.
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, client, root, 0, 0), nullptr));
    if (!origin)
        return std::nullopt;
    const QRect clientRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);

    const auto atoms = InternAtoms(c);
    // A client at 100,124 sized 800x600 with extents 1, 1, 24, 1 gives a frame at 99,100 sized
    // 802x625.
    if (const auto e = ReadExtents(c, client, atoms[NetFrameExtents]))
        return OnScreen{clientRect, clientRect.adjusted(-e->left, -e->top, e->right, e->bottom)};

    // No extents published: the frame is the ancestor that is a child of the root.
    xcb_window_t top = client;
    for (;;) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr));
        if (!tree)
            return std::nullopt;
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            break;
        top = tree->parent;
    }
    // Not reparented: only the X border surrounds the client.
    if (top == client) {
        const int border = geometry->border_width;
        return OnScreen{clientRect, clientRect.adjusted(-border, -border, border, border)};
    }
    Reply<xcb_get_geometry_reply_t> frame(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr));
    if (!frame)
        return std::nullopt;
    // This window's parent is the root, so x and y are already screen coordinates of the border's
    // outer corner. Width and height leave the border out: 800 with a border of 2 makes 804.
    return OnScreen{clientRect, QRect(frame->x, frame->y, frame->width + 2 * frame->border_width,
                                      frame->height + 2 * frame->border_width)};
}

} // namespace X11WindowPlacement
