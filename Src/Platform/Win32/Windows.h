#pragma once  // Src/Platform/Win32/Windows.h
#include "Platform/Win32/Messages.h"
#include "Platform/Win32/Win32Types.h"

#include <cstdint>

struct SDL_Window;

// Windows over SDL2, shaped like the Win32 calls that make, show and paint them, as far as the game uses them.
//
// Threads: a window belongs to the thread that made it. The calls that touch the SDL window (creating,
// showing, painting, layering, moving, destroying, pumping) must come from that thread and fail with
// ERROR_ACCESS_DENIED from any other; the queries, GetWindowLongA/SetWindowLongA and the message calls of
// Messages.h work from any thread. Two threads may have windows at once (the splash on the main thread while the
// render thread makes and pumps the game window): every SDL video call of this layer runs under its one video
// lock (VideoLock), which is never held while a window procedure, the input sink or a message box runs.
// SDL video is started by the first window (or GetSystemMetrics) and stopped when the last window goes.
//
// Headless runs (see IsHeadless) make windows as zero-size windows are: no SDL window and no SDL video, but the
// window exists, takes its messages and runs its procedure as in a windowed run.
//
// Sizes are client sizes: windows have no frame of their own here (SDL's window manager draws any), so
// AdjustWindowRect leaves a rectangle as it is and GetWindowRect gives the client area's screen rectangle.
namespace Win32
{
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The module instance. The process is one module here, so the value is only carried along.
struct InstanceTag;
using HINSTANCE = InstanceTag*;
// There are no icons and no menus in this layer: these are always null.
struct IconTag;
using HICON = const IconTag*;
struct MenuTag;
using HMENU = MenuTag*;

// A system cursor (LoadCursorA) and a stock brush (GetStockBrush); both are process-wide constants.
struct Cursor;
using HCURSOR = const Cursor*;
struct Brush;
using HBRUSH = const Brush*;

// A bitmap loaded from a file: a 32-bit id, 0 for none; ids are not reused in a run.
using HBITMAP = std::uint32_t;

// A colour as 0x00BBGGRR.
using COLORREF = DWORD;
constexpr COLORREF RGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return COLORREF(red) | (COLORREF(green) << 8) | (COLORREF(blue) << 16);
}

using ATOM = std::uint16_t;

// Class styles. The redraw styles are kept with the class and change nothing here.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_BYTEALIGNCLIENT = 0x1000;
constexpr UINT CS_BYTEALIGNWINDOW = 0x2000;

// Window styles and extended styles.
constexpr DWORD WS_POPUP = 0x80000000u;     // borderless
constexpr DWORD WS_CAPTION = 0x00C00000u;   // framed (SDL's decorations), as is WS_SYSMENU
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_DISABLED = 0x08000000u;
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020u;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080u;
constexpr DWORD WS_EX_LAYERED = 0x00080000u;

// CreateWindowExA's position that lets SDL place the window.
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// SetWindowPos's insert-after values and flags.
constexpr HWND HWND_TOPMOST = static_cast<HWND>(-1);
constexpr HWND HWND_NOTOPMOST = static_cast<HWND>(-2);
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;

// SetThreadExecutionState flags.
using EXECUTION_STATE = DWORD;
constexpr EXECUTION_STATE ES_CONTINUOUS = 0x80000000u;

// MessageBoxA styles and answers.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_TOPMOST = 0x00040000;
constexpr int IDOK = 1;

// GetWindowLongA / SetWindowLongA indices; 0 and up address the window's extra bytes.
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// GetSystemMetrics indices.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;

// SetLayeredWindowAttributes flags.
constexpr DWORD LWA_COLORKEY = 0x1;

// System cursor ids and stock brush indices.
constexpr int IDC_ARROW = 32512;
constexpr int IDC_WAIT = 32514;
constexpr int LTGRAY_BRUSH = 1;
constexpr int BLACK_BRUSH = 4;

constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_INVALID_INDEX = 1413;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

struct WNDCLASSEXA
{
    UINT cbSize = sizeof(WNDCLASSEXA);
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;  // extra bytes per window, zeroed, reached through GetWindowLongA [Limit: 0..40]
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;  // what DefWindowProcA paints a window with
    const char* lpszMenuName = nullptr;
    const char* lpszClassName = nullptr;
    HICON hIconSm = nullptr;
};

// What WM_CREATE's lParam points at, for the duration of the call.
struct CREATESTRUCTA
{
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = 0;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    LONG style = 0;
    const char* lpszName = nullptr;
    const char* lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

struct RECT
{
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

// Holds the window layer's video lock for its lifetime; recursive. Code outside this layer that calls SDL's video
// for a window of this layer (the device layer's OpenGL context, swaps, full screen) holds it around those calls,
// and never while it calls a window procedure or shows a message box.
class VideoLock
{
public:
    VideoLock();
    ~VideoLock();
    VideoLock(const VideoLock&) = delete;
    VideoLock& operator=(const VideoLock&) = delete;
};

// True when windows must not be shown: VARNHOLD_HEADLESS is "1", or neither DISPLAY nor WAYLAND_DISPLAY is set
// and SDL_VIDEODRIVER does not name a driver (set it, e.g. to "offscreen", to get windows without a display).
// Read from the environment on every call. Any thread.
bool IsHeadless();

// Registers a window class; names are compared ignoring ASCII case and are process-wide (the instance does not
// take part). Returns a non-zero atom, or 0 with ERROR_INVALID_PARAMETER (null record, procedure or name, a
// wrong cbSize, negative or too many extra bytes) or ERROR_CLASS_ALREADY_EXISTS. Class bytes are not kept.
// Any thread.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
// False with ERROR_CLASS_DOES_NOT_EXIST, or ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
bool UnregisterClassA(const char* className, HINSTANCE instance);

// Makes a top-level window of a registered class and sends it WM_CREATE (lParam a CREATESTRUCTA* holding
// createParam) before returning; a procedure answering -1 cancels the window. The window starts hidden.
// CW_USEDEFAULT for x or y lets SDL place it (headless: at (0, 0)); GetWindowRect then reports where it is.
// Styles map to SDL where SDL has them: WS_POPUP is borderless, WS_EX_TOPMOST stays on top, WS_EX_TOOLWINDOW
// keeps out of the task bar. SDL has no click-through or disabled windows; input is not read from these windows
// here, so WS_EX_TRANSPARENT and WS_DISABLED change nothing visible. A window with a width or height of 0 has no
// SDL window (SDL cannot make one): it exists for the message calls and shows and paints nothing.
// Returns 0 with ERROR_NOT_READY when SDL video cannot start (logged), ERROR_INVALID_PARAMETER
// for a parent, a menu or a negative size (child windows and menus do not exist here), or
// ERROR_CANNOT_FIND_WND_CLASS. Calling thread becomes the window's thread.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
    int height, HWND parent, HMENU menu, HINSTANCE instance, void* createParam);

// Sends WM_DESTROY, then removes the window and its SDL window; an SDL window pinned by a device stays until
// unpinned. False with ERROR_INVALID_WINDOW_HANDLE or ERROR_ACCESS_DENIED (not the window's thread).
bool DestroyWindow(HWND window);

// True while the window exists. Any thread.
bool IsWindow(HWND window);

// WM_PAINT: fills the window with its class brush and shows it (not an OpenGL window: its device draws it);
// WM_CLOSE: destroys the window. 0 for all.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// SW_HIDE hides the window, any other command shows it; SDL's events are then pumped so the display maps it.
// True when the window was visible before. False also for a window that does not exist or is not the caller's.
bool ShowWindow(HWND window, int command);

// Sends WM_PAINT at once. False (ERROR_INVALID_WINDOW_HANDLE) when the window does not exist.
bool UpdateWindow(HWND window);

// The window's style (GWL_STYLE), extended style (GWL_EXSTYLE) or the 32-bit value at a byte offset of its extra
// bytes. SetWindowLongA returns the previous value. 0 with ERROR_INVALID_WINDOW_HANDLE or ERROR_INVALID_INDEX
// (an offset past the extra bytes). Any thread. A GWL_STYLE change on the window's own thread restyles the SDL
// window at once: WS_POPUP borderless, any other style framed (from another thread it waits for the next
// SetWindowPos with SWP_FRAMECHANGED). Other styles are only stored (layering is set through
// SetLayeredWindowAttributes).
LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);

// Screen position and size of the window (right and bottom exclusive): as made or last set, and as SDL reports it
// moved (seen by the window's pump). False, rect zeroed, with ERROR_INVALID_WINDOW_HANDLE or
// ERROR_INVALID_PARAMETER (null rect). Any thread.
bool GetWindowRect(HWND window, RECT* outRect);

// Windows here have no frame of their own and sizes are client sizes, so the rectangle stays as it is. True;
// false with ERROR_INVALID_PARAMETER for a null rectangle. Any thread.
bool AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);

// Moves and sizes the window (a width or height of 0 keeps the SDL window's size), HWND_TOPMOST or
// HWND_NOTOPMOST keeps it above others or not (any other value leaves that), SWP_SHOWWINDOW shows it and
// SWP_FRAMECHANGED applies the style's frame. False as ShowWindow, or with ERROR_INVALID_PARAMETER for a negative
// size.
bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);

// The SDL window behind a window; null for a zero-size window or one that does not exist. Use it on the window's
// thread only; it changes when a colour key is set.
SDL_Window* GetSdlWindow(HWND window);

// SM_CXSCREEN and SM_CYSCREEN: the first display's current mode (Displays.h; headless 1280 x 720). The usable size
// of the primary display in pixels (SM_CXFULLSCREEN width, SM_CYFULLSCREEN height), 0 headless. 0 for other
// indices or when SDL video cannot start. Calling thread must be the one that makes windows.
int GetSystemMetrics(int index);

// Makes the window's SDL window OpenGL-capable (made again as one; it stays so when SetLayeredWindowAttributes
// makes it again). True at once for a window that already is. False with ERROR_NOT_READY for a window without
// an SDL window (headless, size 0) or when SDL cannot make it, or as ShowWindow. Window's thread.
bool MakeWindowOpenGl(HWND window);

// Pins the window's SDL window for a device drawing into it: it is neither made again nor destroyed (the window
// itself may go) until every pin is undone. Null with ERROR_INVALID_WINDOW_HANDLE or ERROR_NOT_READY (no SDL
// window). Any thread; unpin on the thread that pinned.
SDL_Window* PinSdlWindow(HWND window);
void UnpinSdlWindow(SDL_Window* sdlWindow);

// The game window's pump, on the thread whose windows it serves, after PumpInputEvents: the keyboard and mouse
// events that pump took become messages of this thread's windows (key presses and releases posted as WM_KEYDOWN
// and WM_KEYUP, or WM_SYSKEYDOWN and WM_SYSKEYUP while Alt is held, with virtual-key codes, to their window or,
// naming none of ours, to the foreground window when it is this thread's; pointer motion over a window sent as
// WM_SETCURSOR with hit-test HTCLIENT); a window's close button, and SDL_QUIT, post WM_CLOSE to it
// (SDL_QUIT: to every window of the thread); moves are noted for GetWindowRect. Events of other threads' windows
// are dropped: once a game window exists only its thread takes SDL's events.
void PumpWindowEvents();

// Keeps the state asked for and returns the previous one (ES_CONTINUOUS at start). SDL already keeps the screen
// awake while its video runs. Any thread.
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags);

// Writes "MessageBox <title>: <text>" to the debugger output, then, unless headless, shows an SDL message box
// and waits for it to be closed (MB_TOPMOST and MB_SETFOREGROUND are SDL's own behaviour). Always IDOK: MB_OK is
// the only style. Any thread; never under the video lock.
int MessageBoxA(HWND window, const char* text, const char* caption, UINT type);

// With LWA_COLORKEY, pixels painted in colorKey become see-through; alpha is not used. The window must have
// WS_EX_LAYERED. The key needs an SDL shaped window, so the SDL window is made again as one (hidden windows
// stay hidden, shown ones are shown and repainted); when the video driver has no shaped windows the window stays
// a plain borderless one (logged once per run) and the call still succeeds. False with ERROR_INVALID_PARAMETER
// (not layered, flags other than LWA_COLORKEY) or as ShowWindow.
bool SetLayeredWindowAttributes(HWND window, COLORREF colorKey, std::uint8_t alpha, DWORD flags);

// A system cursor; IDC_ARROW and IDC_WAIT with no instance exist. Null with ERROR_RESOURCE_NAME_NOT_FOUND
// otherwise.
// SDL has one cursor for the whole program, set by the pump of the window that takes the mouse; the class cursor
// is kept with the class, and a colour-keyed click-through window such as the splash never shows its own.
HCURSOR LoadCursorA(HINSTANCE instance, int cursorId);
// A stock brush; LTGRAY_BRUSH (192, 192, 192) and BLACK_BRUSH exist here. Null otherwise.
HBRUSH GetStockBrush(int brushIndex);

// Loads a BMP file at its own size (the path goes through ResolvePath). Works headless. 0 with
// ERROR_FILE_NOT_FOUND when there is no such file or ERROR_INVALID_DATA when it is not a readable BMP (logged
// with the path). The caller owns the bitmap until DeleteObject. Any thread.
HBITMAP LoadBitmapFromFile(const char* path);
// Width and height in pixels. False, both 0, with ERROR_INVALID_HANDLE for an unknown bitmap or null outputs.
bool GetBitmapSize(HBITMAP bitmap, int* outWidth, int* outHeight);
// False with ERROR_INVALID_HANDLE for an unknown bitmap. Any thread, but not while a paint uses it.
bool DeleteObject(HBITMAP bitmap);

// Stands for the whole GDI paint of a bitmap: begin painting, a memory device context with the bitmap selected,
// a plain copy of width x height pixels from (0, 0) of the bitmap to (0, 0) of the window, end painting. The
// copy is clipped to the bitmap and the window, written to the window's surface and shown (with the colour key
// applied). A window without an SDL window paints nothing and succeeds. False with ERROR_INVALID_HANDLE (bitmap),
// ERROR_INVALID_PARAMETER (negative size), as ShowWindow, or when SDL fails (logged).
bool PaintBitmap(HWND window, HBITMAP bitmap, int width, int height);
}
