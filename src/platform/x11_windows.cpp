/*
 * Lists the desktop's visible top-level windows as rectangles by asking the X server for the root
 * window's children, then for each child's attributes and geometry. A build without xcb returns an
 * empty list.
 */
#include "platform/x11_windows.h"

#ifdef CORVALIN_HAS_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#endif

bool X11Windows::available()
{
#ifdef CORVALIN_HAS_XCB
    return true;
#else
    return false;
#endif
}

QList<QRect> X11Windows::stackedTopLevels()
{
    QList<QRect> out;
#ifdef CORVALIN_HAS_XCB
    // A connection of our own: a few round trips, once per pick.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        // xcb_connect hands back an object even when it fails, and that object still has to be
        // released.
        if (c)
            xcb_disconnect(c);
        return out;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) {
        xcb_disconnect(c);
        return out;
    }
    // xcb allocates replies with malloc and leaves them to the caller, hence free rather than
    // delete.
    const auto freeReply = [](void *p) { std::free(p); };
    std::unique_ptr<xcb_query_tree_reply_t, decltype(freeReply)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr), freeReply);
    if (tree) {
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const int n = xcb_query_tree_children_length(tree.get());
        // Children come bottom to top.
        for (int i = n - 1; i >= 0; --i) {
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(freeReply)> attr(
                xcb_get_window_attributes_reply(
                    c, xcb_get_window_attributes(c, children[i]), nullptr),
                freeReply);
            // A window can vanish after the tree was read; its reply is then null and it is
            // skipped. Input-only windows have no picture.
            if (!attr || attr->map_state != XCB_MAP_STATE_VIEWABLE
                || attr->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
                continue;
            std::unique_ptr<xcb_get_geometry_reply_t, decltype(freeReply)> geo(
                xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr), freeReply);
            if (!geo || geo->width < 2 || geo->height < 2)
                continue;
            // X reports the size without the border, but x and y at the border's outer corner:
            // width 100 with border 2 gives 104.
            out << QRect(geo->x, geo->y, geo->width + 2 * geo->border_width,
                geo->height + 2 * geo->border_width);
        }
    }
    xcb_disconnect(c);
#endif
    return out;
}
