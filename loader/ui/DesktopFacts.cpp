/*
 * Answers questions about the desktop, mostly by asking the X server over the xcb connection Qt
 * already holds: whether a compositing manager runs, whether the server is XWayland, whether the
 * window manager can hide windows, and how much of a work area lies clear of panels. When Qt is
 * not on X11 (X11 returns null), each X query falls back to a fixed answer instead.
 * HasStatusNotifierHost asks the session D-Bus instead, and NoteOnce logs each keyed message at
 * most once per process. Atoms are looked up only if they exist, so a name no client ever interned
 * reads as absent.
 */
#include "DesktopFacts.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QGuiApplication>
#include <QScreen>

// general.h before Xlib.h, which defines None: the order below is kept as it stands.
// clang-format off
#include "general.h"

#include "XWaylandServer.h"

#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>
// clang-format on

namespace desktopfacts {

namespace {

// Null when no QGuiApplication exists or its platform is not X11; every caller treats null as "not
// on X11".
QNativeInterface::QX11Application* X11()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app != nullptr ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

// libxcb allocates replies with malloc and the caller releases them with free; this deleter lets a
// unique_ptr own them.
struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

// With bOnlyIfExists the server creates nothing and answers XCB_ATOM_NONE for an unknown name; a
// failed request also yields XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* connection, const std::string& name, bool bOnlyIfExists)
{
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, bOnlyIfExists ? 1 : 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Reads up to 1024 32-bit items; a missing reply, a missing property or one of another format
// gives an empty list. The value length is in bytes, so dividing by 4 counts the items.
std::vector<uint32_t> Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    const XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr));
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

} // namespace

// A compositing manager owns the selection _NET_WM_CM_Sn of its screen n, so on screen 0 the owner
// of _NET_WM_CM_S0 is asked. Off X11 the answer is true, which keeps the skin's soft alpha.
bool IsCompositing()
{
    QNativeInterface::QX11Application* native = X11();
    if (native == nullptr) {
        return true;
    }
    xcb_connection_t* connection = native->connection();
    const xcb_atom_t selection =
        Atom(connection, "_NET_WM_CM_S" + std::to_string(DefaultScreen(native->display())), true);
    // A selection atom that was never interned cannot have an owner.
    if (selection == XCB_ATOM_NONE) {
        return false;
    }
    const XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

bool IsXWayland()
{
    QNativeInterface::QX11Application* native = X11();
    if (native == nullptr) {
        return false;
    }
    // One X server per process: asked once.
    static const bool bXWayland = [native] {
        XServerTraits traits;
        xcb_connection_t* connection = native->connection();
        const char name[] = "XWAYLAND";
        const XcbReply<xcb_query_extension_reply_t> reply(
            xcb_query_extension_reply(connection, xcb_query_extension(connection, sizeof(name) - 1, name), nullptr));
        traits.bXWaylandExtension = reply && reply->present != 0;
        for (const QScreen* pScreen : QGuiApplication::screens()) {
            traits.outputNames.push_back(pScreen->name().toStdString());
        }
        return IsXWaylandServer(traits);
    }();
    return bXWayland;
}

// Any Qt platform whose name begins with wayland counts, and so does an X server that is itself
// XWayland.
bool IsWaylandSession()
{
    return QGuiApplication::platformName().startsWith(QStringLiteral("wayland")) || IsXWayland();
}

// Minimising counts as possible when _NET_WM_STATE_HIDDEN is among the atoms on the root window's
// _NET_SUPPORTED list. Off X11 it is assumed possible.
bool CanMinimise()
{
    QNativeInterface::QX11Application* native = X11();
    if (native == nullptr) {
        return true;
    }
    xcb_connection_t* connection = native->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t supported = Atom(connection, "_NET_SUPPORTED", true);
    const xcb_atom_t hidden = Atom(connection, "_NET_WM_STATE_HIDDEN", true);
    // If either atom was never interned, no window manager can have advertised the hidden state.
    if (supported == XCB_ATOM_NONE || hidden == XCB_ATOM_NONE) {
        return false;
    }
    const std::vector<uint32_t> atoms = Property(connection, root, supported, XCB_ATOM_ATOM);
    return std::find(atoms.begin(), atoms.end(), hidden) != atoms.end();
}

// Returns CanMinimise's answer; either outcome logs its own note, once per process.
bool MinimiseInsteadOfHiding()
{
    if (CanMinimise()) {
        NoteOnce("hide-minimises", "neither a system-wide F9 nor a tray on this desktop: hiding a window minimises "
                                   "it instead");
        return true;
    }
    NoteOnce("hide-stays", "neither a system-wide F9 nor a tray on this desktop, and its window manager does not "
                           "minimise: hiding a window leaves it shown");
    return false;
}

// False without a session bus, without the watcher service, or when the property cannot be read,
// since an invalid variant converts to false.
bool HasStatusNotifierHost()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.isConnected() || bus.interface() == nullptr || !bus.interface()->isServiceRegistered(watcher)) {
        return false;
    }
    QDBusInterface properties(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    return properties.property("IsStatusNotifierHostRegistered").toBool();
}

// Cuts from the work area each mapped dock-type window that still overlaps it, one panel after
// another. An empty area, or a program not on X11, returns the area unchanged.
QRect ClearOfUnreservedPanels(const QRect& work)
{
    QNativeInterface::QX11Application* native = X11();
    if (native == nullptr || work.isEmpty()) {
        return work;
    }
    xcb_connection_t* connection = native->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t clientList = Atom(connection, "_NET_CLIENT_LIST", true);
    const xcb_atom_t windowType = Atom(connection, "_NET_WM_WINDOW_TYPE", true);
    const xcb_atom_t dockType = Atom(connection, "_NET_WM_WINDOW_TYPE_DOCK", true);
    // Without the type atoms no window can be marked as a dock, so nothing is cut.
    if (windowType == XCB_ATOM_NONE || dockType == XCB_ATOM_NONE) {
        return work;
    }
    // The managed windows, and the top-level ones (a panel the window manager does not list).
    std::set<xcb_window_t> windows;
    // The set merges the two sources, so a window listed by both is examined once.
    if (clientList != XCB_ATOM_NONE) {
        for (const uint32_t window : Property(connection, root, clientList, XCB_ATOM_WINDOW)) {
            windows.insert(window);
        }
    }
    if (const XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
        tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        windows.insert(children, children + xcb_query_tree_children_length(tree.get()));
    }

    QRect area = work;
    for (const xcb_window_t window : windows) {
        const std::vector<uint32_t> types = Property(connection, window, windowType, XCB_ATOM_ATOM);
        if (std::find(types.begin(), types.end(), dockType) == types.end()) {
            continue;
        }
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
        const XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
        // The geometry's position is relative to the window's parent, so the origin is translated
        // to root coordinates instead.
        const XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr));
        // Unmapped windows, and windows gone before their replies came, are skipped.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry || !origin) {
            continue;
        }
        const QRect panel(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        const QRect overlap = area.intersected(panel);
        if (overlap.isEmpty()) {
            continue;
        }
        // Cut the side that keeps the largest area.
        const QRect cuts[] = {
            QRect(QPoint(area.left(), overlap.bottom() + 1), area.bottomRight()),
            QRect(area.topLeft(), QPoint(area.right(), overlap.top() - 1)),
            QRect(QPoint(overlap.right() + 1, area.top()), area.bottomRight()),
            QRect(area.topLeft(), QPoint(overlap.left() - 1, area.bottom())),
        };
        // Of the four strips left around the overlap (below, above, right, left), the largest
        // wins; ties keep the earlier one. Example: area 0,0 1920×1080 and a bottom panel at y
        // 1040, 40 high: the strip below is empty, the strips to the sides are empty, so the strip
        // above, 1920×1040, becomes the area.
        const QRect* best = &cuts[0];
        for (const QRect& cut : cuts) {
            // Invalid strips measure 0, so an empty side never wins; 64 bits keep width times
            // height from overflowing.
            const auto size = [](const QRect& r) { return r.isValid() ? qint64(r.width()) * r.height() : 0; };
            if (size(cut) > size(*best)) {
                best = &cut;
            }
        }
        // When the panel covers the whole area, every strip is empty and the area is left as it
        // was.
        if (best->isValid()) {
            area = *best;
        }
    }
    return area;
}

// The first call with a key logs its text; later calls with that key log nothing, even with other
// text.
void NoteOnce(const char* key, const char* text)
{
    static std::set<std::string> noted;
    if (noted.insert(key).second) {
        general::outputstring("desktop", "%s", text);
    }
}

} // namespace desktopfacts
