#pragma once  // Tests/Support/XWindowQuery.h
#include <optional>
#include <string>

namespace TestSupport
{
struct WindowArea
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The first viewable top-level window of exactly that title on the X display (":N"), in root coordinates; nothing
// when there is none or the display cannot be opened.
std::optional<WindowArea> FindTopLevelWindow(const std::string& display, const std::string& title);

// Opens a connection to the X display and closes it again, as a short-lived client (a screenshot tool, xdotool)
// does; false when the server did not take it.
bool ConnectBriefly(const std::string& display);
}
