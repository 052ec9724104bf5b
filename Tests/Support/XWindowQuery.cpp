// Xlib's macros (None, Status, Bool, True, ...) clash with other headers: this source is compiled on its own and
// includes nothing else of the project's but its header.
#include "Support/XWindowQuery.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace TestSupport
{
// Looks only at the root's direct children, which XQueryTree lists from the bottom of the stack to
// the top, so of two matching windows the lower one is returned.
std::optional<WindowArea> FindTopLevelWindow(const std::string& display, const std::string& title)
{
    ::Display* connection = ::XOpenDisplay(display.c_str());
    if (connection == nullptr)
        return std::nullopt;
    std::optional<WindowArea> found;
    const ::Window root = DefaultRootWindow(connection);
    ::Window rootReturn = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (::XQueryTree(connection, root, &rootReturn, &parent, &children, &count) != 0)
    {
        for (unsigned i = 0; i < count && !found; ++i)
        {
            char* name = nullptr;
            // A window without a name is skipped before the comparison, which needs a non-null
            // string.
            if (::XFetchName(connection, children[i], &name) == 0 || name == nullptr)
                continue;
            ::XWindowAttributes attributes{};
            // The attributes are requested only for a matching title. A window that is unmapped
            // does not count, and the search goes on.
            if (title == name && ::XGetWindowAttributes(connection, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable)
            {
                // The attributes give a position relative to the parent and outside the border;
                // translating the window's own (0, 0) gives its drawable corner on the root.
                int x = 0;
                int y = 0;
                ::Window child = 0;
                ::XTranslateCoordinates(connection, children[i], root, 0, 0, &x, &y, &child);
                found = WindowArea{x, y, attributes.width, attributes.height};
            }
            ::XFree(name);
        }
        if (children != nullptr)
            ::XFree(children);
    }
    ::XCloseDisplay(connection);
    return found;
}

// XOpenDisplay returns a connection only after the server has answered the setup request, so
// non-null proves it was accepted.
bool ConnectBriefly(const std::string& display)
{
    ::Display* connection = ::XOpenDisplay(display.c_str());
    if (connection == nullptr)
        return false;
    ::XCloseDisplay(connection);
    return true;
}
}
