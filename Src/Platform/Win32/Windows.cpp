/*
 * Keeps the process's windows, window classes and bitmaps in locked tables and gives a window with
 * a size and a display an SDL window to show it. CreateWindowExA looks up the class, starts SDL
 * video, makes the SDL window and sends WM_CREATE; painting fills the SDL window's surface and
 * ends in PresentUnsafe; DestroyWindow takes it all down. Showing, moving, painting and destroying
 * pass through FindOwnWindow, which admits only the thread that made the window. The video lock is
 * taken before a table's lock, not while one is held, and the code lets go of both before it calls
 * a window procedure.
 */
#include "Platform/Win32/Windows.h"

#include "Platform/Win32/DebugOutput.h"
#include "Platform/Win32/Displays.h"
#include "Platform/Win32/InputEvents.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/Threads.h"
#include "Platform/Win32/VideoStart.h"
#include "Platform/Win32/WindowLayer.h"

#include <SDL.h>
#include <SDL_shape.h>
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace Win32
{
struct Cursor
{
    int id;
};

// A solid colour, one byte a channel. Brush handles are pointers to the constants below, so a
// class can keep its brush without owning it.
struct Brush
{
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

namespace
{
constexpr Cursor WAIT_CURSOR{IDC_WAIT};
constexpr Cursor ARROW_CURSOR{IDC_ARROW};
constexpr Brush LIGHT_GREY_BRUSH{192, 192, 192};
constexpr Brush BLACK{0, 0, 0};
constexpr int MAX_EXTRA_BYTES = 40;
constexpr ATOM FIRST_CLASS_ATOM = 0xC000;

// The registered record, shared as const by the table and the windows made from it. It doesn't
// change after registration, and it outlives its removal from the table while a window still
// refers to it.
struct WindowClass
{
    std::string name;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    int windowBytes = 0;
    HINSTANCE instance = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH brush = nullptr;
};

// State of one window. Shared pointers hold it, so a caller that looked it up may go on using it
// after DestroyWindow has taken it out of the table, for instance when a procedure destroys its
// own window.
struct Window
{
    // 0 until the window enters the table; handles start at 1, so 0 can stand for no window.
    HWND id = 0;
    DWORD thread = 0;
    std::shared_ptr<const WindowClass> windowClass;
    std::string title;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // The flags the SDL window is made with, brought up to date by later calls so that Remake can
    // build a matching window.
    Uint32 sdlFlags = 0;
    // Under the table's lock: read and written from any thread.
    DWORD style = 0;
    DWORD exStyle = 0;
    std::vector<std::uint8_t> extraBytes;
    SDL_Window* sdl = nullptr;  // written under the lock, used on the window's thread
    bool usesVideo = false;     // holds a reference on SDL video (never headless)
    int pins = 0;               // under the table's lock: devices drawing into the SDL window
    bool destroyed = false;     // under the table's lock: gone from the table, SDL window kept while pinned
    // Window's thread only.
    bool visible = false;
    bool openGl = false;
    bool destroying = false;
    bool colourKeyed = false;
    COLORREF colourKey = 0;
};

struct WindowTable
{
    std::mutex mutex;
    std::map<HWND, std::shared_ptr<Window>> windows;
    std::map<std::string, std::shared_ptr<const WindowClass>> classes;  // by lower-case name
    std::map<SDL_Window*, std::shared_ptr<Window>> pinned;  // SDL windows a device draws into
    // Counts up and isn't turned back when a window goes, so an old handle doesn't soon name a new
    // window.
    HWND nextWindow = 1;
    ATOM nextAtom = FIRST_CLASS_ATOM;
};

// Never destroyed, so windows and bitmaps can still be reached by code that runs during exit.
WindowTable& Table()
{
    static WindowTable* table = new WindowTable;
    return *table;
}

using SurfacePtr = std::shared_ptr<SDL_Surface>;

// Has a mutex of its own, so bitmap calls don't wait for window calls. Handles count up from 1.
struct BitmapTable
{
    std::mutex mutex;
    std::map<HBITMAP, SurfacePtr> bitmaps;
    HBITMAP nextBitmap = 1;
};

BitmapTable& Bitmaps()
{
    static BitmapTable* table = new BitmapTable;
    return *table;
}

// Recursive, so a thread that holds a VideoLock can call functions here that take one of their
// own. Never destroyed, like the tables.
std::recursive_mutex& VideoMutex()
{
    static std::recursive_mutex* mutex = new std::recursive_mutex;
    return *mutex;
}

// Folds only A to Z, by adding 32 ('A' 65 becomes 'a' 97), so class names match the same way in
// any locale; other bytes pass unchanged. The text must not be null.
std::string LowerCase(const char* text)
{
    std::string lower(text);
    for (char& c : lower)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return lower;
}

// Returns a shared pointer copied under the lock, so the window can't be freed while the caller
// works on it. The lock is gone by then: fields marked as under it need it taken again.
std::shared_ptr<Window> FindWindow(HWND window)
{
    WindowTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.windows.find(window);
    return found != table.windows.end() ? found->second : nullptr;
}

// The window when it exists and belongs to the calling thread; else null, with the last error set and logged.
std::shared_ptr<Window> FindOwnWindow(HWND window, const char* caller)
{
    std::shared_ptr<Window> found = FindWindow(window);
    if (!found)
    {
        OutputDebugFormat("%s: no window %u\n", caller, window);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Past this check the caller may use the fields kept for the window's thread without a lock.
    if (found->thread != GetCurrentThreadId())
    {
        OutputDebugFormat("%s: window %u belongs to thread %u, not to thread %u\n", caller, window, found->thread,
            GetCurrentThreadId());
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return found;
}

// The caller's copy keeps the surface alive, so DeleteObject on another thread can't pull it away
// in the middle of a paint.
SurfacePtr FindBitmap(HBITMAP bitmap)
{
    BitmapTable& table = Bitmaps();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.bitmaps.find(bitmap);
    return found != table.bitmaps.end() ? found->second : nullptr;
}

Uint32 SdlFlagsFor(DWORD style, DWORD exStyle)
{
    // Starts hidden whatever the style says: ShowWindow, or SetWindowPos with SWP_SHOWWINDOW,
    // shows it. The other flags add up, so a topmost popup tool window gets all four.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if ((style & WS_POPUP) != 0)
        flags |= SDL_WINDOW_BORDERLESS;
    if ((exStyle & WS_EX_TOPMOST) != 0)
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if ((exStyle & WS_EX_TOOLWINDOW) != 0)
        flags |= SDL_WINDOW_SKIP_TASKBAR;
    return flags;
}

// Takes the table's lock itself, and that mutex isn't recursive, so a caller must not hold it.
// Other threads read the pointer through GetSdlWindow and FindWindowFromSdlId.
void SetSdlWindow(Window& window, SDL_Window* sdl)
{
    WindowTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    window.sdl = sdl;
}

// Shows what the window's surface holds. A colour-keyed shaped window first takes its shape from the same
// pixels, so the key follows whatever was painted last. Caller holds the video lock.
bool PresentUnsafe(Window& window, const char* caller)
{
    SDL_Surface* surface = SDL_GetWindowSurface(window.sdl);
    if (surface == nullptr)
    {
        OutputDebugFormat("%s: window %u has no surface: %s\n", caller, window.id, SDL_GetError());
        return false;
    }
    if (window.colourKeyed && SDL_IsShapedWindow(window.sdl))
    {
        SDL_WindowShapeMode mode{};
        mode.mode = ShapeModeColorKey;
        // A COLORREF holds red in its lowest byte: 0x00C08040 gives red 64, green 128, blue 192.
        mode.parameters.colorKey = SDL_Color{static_cast<Uint8>(window.colourKey & 0xFF),
            static_cast<Uint8>((window.colourKey >> 8) & 0xFF), static_cast<Uint8>((window.colourKey >> 16) & 0xFF),
            255};
        if (SDL_SetWindowShape(window.sdl, surface, &mode) != 0)
            OutputDebugFormat("%s: window %u: the colour key 0x%06X cannot be applied: %s\n", caller, window.id,
                window.colourKey, SDL_GetError());
        // SDL parks a shaped window off screen until its first shape and only moves it back for a non-zero
        // position, so put it where it was made every time.
        SDL_SetWindowPosition(window.sdl, window.x, window.y);
    }
    if (SDL_UpdateWindowSurface(window.sdl) != 0)
    {
        OutputDebugFormat("%s: window %u cannot be shown: %s\n", caller, window.id, SDL_GetError());
        return false;
    }
    SDL_PumpEvents();  // lets the display server map and draw the window now
    return true;
}

bool IsPinned(const Window& window)
{
    WindowTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    return window.pins > 0;
}

// A colour key needs a shaped window and OpenGL an OpenGL window, which SDL only makes from scratch: the window is
// made again with what it needs now. A window a device draws into is not remade. False when SDL cannot make it
// (the old window then stays). Window's thread; takes the video lock itself and sends WM_PAINT outside it.
bool Remake(Window& window, const char* caller)
{
    static std::atomic<bool> reportedUnsupported{false};
    if (IsPinned(window))
    {
        OutputDebugFormat("%s: window %u is in use by a device and is not made again\n", caller, window.id);
        return false;
    }
    bool repaint = false;
    {
        const VideoLock lock;
        const bool shaped = window.colourKeyed;
        SDL_Window* made = shaped
            ? SDL_CreateShapedWindow(window.title.c_str(), static_cast<unsigned>(window.x),
                  static_cast<unsigned>(window.y), static_cast<unsigned>(window.width),
                  static_cast<unsigned>(window.height), window.sdlFlags)
            : SDL_CreateWindow(window.title.c_str(), window.x, window.y, window.width, window.height, window.sdlFlags);
        if (made == nullptr)
        {
            // Missing shaped windows are a trait of the driver, so exchange lets just the first
            // report through; a plain window that fails is logged each time.
            if (!shaped)
                OutputDebugFormat("%s: SDL cannot make window %u again: %s\n", caller, window.id, SDL_GetError());
            else if (!reportedUnsupported.exchange(true))
                OutputDebugFormat(
                    "SetLayeredWindowAttributes: the video driver %s has no shaped windows (%s); colour-keyed "
                    "windows are shown as plain borderless windows\n",
                    SDL_GetCurrentVideoDriver(), SDL_GetError());
            return false;
        }
        // The new pointer goes into the window before the old SDL window is destroyed. Otherwise
        // FindWindowFromSdlId on another thread could hand a freed window to SDL.
        SDL_Window* old = window.sdl;
        SetSdlWindow(window, made);
        SDL_DestroyWindow(old);
        // New SDL windows are hidden, so a visible one must be shown again, and its picture went
        // with the old surface. An OpenGL window is left to its device.
        if (window.visible)
        {
            SDL_ShowWindow(made);
            repaint = !window.openGl;
        }
    }
    if (repaint)
        SendMessageA(window.id, WM_PAINT, 0, 0);
    return true;
}

// The SDL window of a window that has gone; SDL video is released with it. Caller holds the video lock.
void DestroySdlWindowUnsafe(Window& window)
{
    // The callers have the window out of the table, or not yet in it, so no lookup can meet the
    // freed pointer. Both parts are cleared as they go, and a second call does nothing.
    if (window.sdl != nullptr)
    {
        SDL_DestroyWindow(window.sdl);
        SetSdlWindow(window, nullptr);
    }
    if (window.usesVideo)
    {
        window.usesVideo = false;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

// Where SDL has put the window (SDL may place it, or a window manager move it). Caller holds the video lock.
void ReadPositionUnsafe(Window& window)
{
    int x = window.x;
    int y = window.y;
    SDL_GetWindowPosition(window.sdl, &x, &y);
    WindowTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    window.x = x;
    window.y = y;
}
}

VideoLock::VideoLock()
{
    VideoMutex().lock();
}

VideoLock::~VideoLock()
{
    VideoMutex().unlock();
}

// SDL counts its own subsystem users; the lock keeps two threads from starting or stopping it at once.
bool AcquireVideo(const char* caller)
{
    const VideoLock lock;
    // Painted windows draw into the video driver's own framebuffer. Without this SDL would back each window
    // surface with a GPU renderer, loading OpenGL for a splash picture (the environment may still override it).
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    // Only the first user picks the driver; the others count on the one running.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return StartSdlVideoUnsafe(caller);
    // Raises SDL's count of users, to be matched by one ReleaseVideo or, for a window, by
    // DestroySdlWindowUnsafe. A false result needs no release.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        OutputDebugFormat("%s: SDL video cannot start: %s\n", caller, SDL_GetError());
        return false;
    }
    return true;
}

// The last release shuts the video driver down, so call it once for each AcquireVideo that
// returned true.
void ReleaseVideo()
{
    const VideoLock lock;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool FindWindowThread(HWND window, DWORD* outThreadId)
{
    *outThreadId = 0;
    const std::shared_ptr<Window> found = FindWindow(window);
    if (!found)
        return false;
    *outThreadId = found->thread;
    return true;
}

bool CallWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* outResult)
{
    *outResult = 0;
    // The shared pointer keeps the window and its class alive even when the procedure destroys the
    // window.
    const std::shared_ptr<Window> found = FindWindow(window);
    if (!found)
        return false;
    *outResult = found->windowClass->procedure(window, message, wParam, lParam);
    return true;
}

HWND FindWindowFromSdlId(std::uint32_t sdlWindowId)
{
    if (sdlWindowId == 0)
        return 0;
    WindowTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    // The ids aren't stored but asked of SDL each time, since Remake gives a window a new one.
    for (const auto& [id, window] : table.windows)
    {
        if (window->sdl != nullptr && SDL_GetWindowID(window->sdl) == sdlWindowId)
            return id;
    }
    return 0;
}

// Headless when VARNHOLD_HEADLESS is exactly 1, or when none of the three variables below holds a
// value. Naming just a driver is enough to get SDL windows, even with an offscreen one.
bool IsHeadless()
{
    const auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] != '\0';
    };
    const char* headless = std::getenv("VARNHOLD_HEADLESS");
    if (headless != nullptr && std::strcmp(headless, "1") == 0)
        return true;
    return !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("SDL_VIDEODRIVER");
}

// Checks the whole record before touching the table, then files the class under its lower-case
// name. Names that differ only in case collide, and the second registration fails without changing
// the first.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass)
{
    // The order of the tests matters: the record pointer before its fields, the name pointer
    // before its first character.
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXA) || windowClass->lpfnWndProc == nullptr
        || windowClass->lpszClassName == nullptr || windowClass->lpszClassName[0] == '\0'
        || windowClass->cbClsExtra < 0 || windowClass->cbClsExtra > MAX_EXTRA_BYTES || windowClass->cbWndExtra < 0
        || windowClass->cbWndExtra > MAX_EXTRA_BYTES)
    {
        OutputDebugFormat("RegisterClassExA: invalid class record (class \"%s\")\n",
            windowClass != nullptr && windowClass->lpszClassName != nullptr ? windowClass->lpszClassName : "");
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto registered = std::make_shared<WindowClass>();
    registered->name = windowClass->lpszClassName;
    registered->style = windowClass->style;
    registered->procedure = windowClass->lpfnWndProc;
    registered->windowBytes = windowClass->cbWndExtra;
    registered->instance = windowClass->hInstance;
    registered->cursor = windowClass->hCursor;
    registered->brush = windowClass->hbrBackground;

    WindowTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto [it, inserted] = table.classes.emplace(LowerCase(windowClass->lpszClassName), registered);
    if (!inserted)
    {
        OutputDebugFormat("RegisterClassExA: class \"%s\" already exists\n", windowClass->lpszClassName);
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    const ATOM atom = table.nextAtom;
    // Atoms run from 0xC000 to 0xFFFF and then start over. The table is keyed by name, so a
    // repeated atom mixes up no entries.
    table.nextAtom = table.nextAtom == 0xFFFF ? FIRST_CLASS_ATOM : static_cast<ATOM>(table.nextAtom + 1);
    return atom;
}

// Refuses while a window in the table still uses the class. A destroyed window whose SDL window is
// pinned no longer counts, but holds its own reference to the record.
bool UnregisterClassA(const char* className, HINSTANCE)
{
    if (className == nullptr)
    {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return false;
    }
    WindowTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.classes.find(LowerCase(className));
    if (found == table.classes.end())
    {
        OutputDebugFormat("UnregisterClassA: no class \"%s\"\n", className);
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return false;
    }
    for (const auto& [id, window] : table.windows)
    {
        if (window->windowClass == found->second)
        {
            OutputDebugFormat("UnregisterClassA: class \"%s\" still has window %u\n", className, id);
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return false;
        }
    }
    table.classes.erase(found);
    return true;
}

// Makes only top-level windows without a menu. The class is found first, then SDL video and the
// SDL window, and just a complete window enters the table and gets its handle. WM_CREATE comes
// last, when calls made by the procedure can already find the window by that handle.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
    int height, HWND parent, HMENU menu, HINSTANCE instance, void* createParam)
{
    if (className == nullptr || width < 0 || height < 0 || parent != 0 || menu != nullptr)
    {
        OutputDebugFormat("CreateWindowExA: refused (class \"%s\", size %d x %d, parent %u, menu %s)\n",
            className != nullptr ? className : "", width, height, parent, menu != nullptr ? "set" : "none");
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::shared_ptr<const WindowClass> windowClass;
    {
        WindowTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        const auto found = table.classes.find(LowerCase(className));
        if (found != table.classes.end())
            windowClass = found->second;
    }
    if (!windowClass)
    {
        OutputDebugFormat("CreateWindowExA: no class \"%s\"\n", className);
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return 0;
    }
    // One default coordinate leaves both to SDL: x 100 with y CW_USEDEFAULT drops the 100.
    const bool placedBySdl = x == CW_USEDEFAULT || y == CW_USEDEFAULT;
    auto window = std::make_shared<Window>();
    window->thread = GetCurrentThreadId();
    window->windowClass = windowClass;
    window->title = title != nullptr ? title : "";
    window->x = placedBySdl ? 0 : x;
    window->y = placedBySdl ? 0 : y;
    window->width = width;
    window->height = height;
    window->sdlFlags = SdlFlagsFor(style, exStyle);
    window->style = style;
    window->exStyle = exStyle;
    window->extraBytes.assign(static_cast<std::size_t>(windowClass->windowBytes), 0);
    // Headless windows are made as zero-size ones are: no SDL window (SDL cannot make one of size 0, and headless
    // there is no display), but the window exists for its messages.
    if (width > 0 && height > 0 && !IsHeadless())
    {
        if (!AcquireVideo("CreateWindowExA"))
        {
            SetLastError(ERROR_NOT_READY);
            return 0;
        }
        // Set before the SDL window is made, so that on failure DestroySdlWindowUnsafe gives the
        // video reference back.
        window->usesVideo = true;
        const VideoLock lock;
        window->sdl = SDL_CreateWindow(window->title.c_str(), placedBySdl ? int(SDL_WINDOWPOS_UNDEFINED) : x,
            placedBySdl ? int(SDL_WINDOWPOS_UNDEFINED) : y, width, height, window->sdlFlags);
        if (window->sdl == nullptr)
        {
            OutputDebugFormat("CreateWindowExA: SDL cannot make a %d x %d window of class \"%s\": %s\n", width, height,
                className, SDL_GetError());
            DestroySdlWindowUnsafe(*window);
            SetLastError(ERROR_NOT_READY);
            return 0;
        }
        // Until here the stored corner is a mere 0, 0; GetWindowRect and a later Remake need the
        // real one.
        if (placedBySdl)
            ReadPositionUnsafe(*window);
    }
    {
        WindowTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        window->id = table.nextWindow++;
        table.windows.emplace(window->id, window);
    }

    // Lives on this stack, so the procedure may read it only during WM_CREATE. It carries x and y
    // as the caller gave them, CW_USEDEFAULT included.
    CREATESTRUCTA create;
    create.lpCreateParams = createParam;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parent;
    create.cy = height;
    create.cx = width;
    create.y = y;
    create.x = x;
    create.style = static_cast<LONG>(style);
    create.lpszName = window->title.c_str();
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    LRESULT created = 0;
    CallWindowProcedure(window->id, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create), &created);
    // An answer of -1 vetoes the window. It is in the table by now, so DestroyWindow has to take
    // it down, and the procedure gets a WM_DESTROY too.
    if (created == -1)
    {
        OutputDebugFormat("CreateWindowExA: the procedure of class \"%s\" refused window %u\n", className, window->id);
        DestroyWindow(window->id);
        return 0;
    }
    return window->id;
}

// Sends WM_DESTROY while the handle still works, then takes the window out of the table, and frees
// the SDL window last.
bool DestroyWindow(HWND window)
{
    const std::shared_ptr<Window> found = FindOwnWindow(window, "DestroyWindow");
    if (!found)
        return false;
    if (found->destroying)
        return true;  // called again from its own WM_DESTROY
    found->destroying = true;
    SendMessageA(window, WM_DESTROY, 0, 0);
    bool pinned = false;
    {
        // Removal, the destroyed mark and the look at the pins share one lock, so exactly one of
        // this call and the last UnpinSdlWindow frees the SDL window.
        WindowTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.windows.erase(window);
        found->destroyed = true;
        pinned = found->pins > 0;
    }
    // A device still drawing into the SDL window keeps it until it lets go (UnpinSdlWindow).
    if (!pinned)
    {
        const VideoLock lock;
        DestroySdlWindowUnsafe(*found);
    }
    return true;
}

bool IsWindow(HWND window)
{
    return FindWindow(window) != nullptr;
}

// WM_CLOSE destroys the window and WM_PAINT fills it with the class brush; the answer is 0 for
// every message. For a class without a brush nothing is painted.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message == WM_CLOSE)
    {
        DestroyWindow(window);
        return 0;
    }
    if (message != WM_PAINT)
        return 0;
    const std::shared_ptr<Window> found = FindOwnWindow(window, "DefWindowProcA");
    const HBRUSH brush = found ? found->windowClass->brush : nullptr;
    // An OpenGL window shows what its device presents; its surface is never painted.
    if (brush == nullptr || found->sdl == nullptr || found->openGl)
        return 0;
    const VideoLock lock;
    SDL_Surface* surface = SDL_GetWindowSurface(found->sdl);
    if (surface == nullptr)
    {
        OutputDebugFormat("DefWindowProcA: window %u has no surface: %s\n", window, SDL_GetError());
        return 0;
    }
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, brush->red, brush->green, brush->blue));
    PresentUnsafe(*found, "DefWindowProcA");
    return 0;
}

// Returns whether the window was visible before, so false doesn't have to mean failure. A window
// without an SDL window keeps track of its state all the same.
bool ShowWindow(HWND window, int command)
{
    const std::shared_ptr<Window> found = FindOwnWindow(window, "ShowWindow");
    if (!found)
        return false;
    const bool wasVisible = found->visible;
    found->visible = command != SW_HIDE;
    if (found->sdl != nullptr)
    {
        const VideoLock lock;
        if (found->visible)
            SDL_ShowWindow(found->sdl);
        else
            SDL_HideWindow(found->sdl);
        SDL_PumpEvents();
    }
    return wasVisible;
}

// Sends WM_PAINT each time, as no record is kept of what needs painting.
bool UpdateWindow(HWND window)
{
    if (!FindOwnWindow(window, "UpdateWindow"))
        return false;
    SendMessageA(window, WM_PAINT, 0, 0);
    return true;
}

// Serves the two styles by their named indexes and otherwise the four extra bytes at the given
// offset. A result of 0 may be a value or a failure, and success doesn't clear the last error.
LONG GetWindowLongA(HWND window, int index)
{
    WindowTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.windows.find(window);
    if (found == table.windows.end())
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const Window& w = *found->second;
    if (index == GWL_STYLE)
        return static_cast<LONG>(w.style);
    if (index == GWL_EXSTYLE)
        return static_cast<LONG>(w.exStyle);
    // The sign is tested first: -1 cast to size_t plus 4 wraps to 3 and would pass the size test.
    // With 40 extra bytes, 36 is the last offset that fits a LONG.
    if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG) > w.extraBytes.size())
    {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG value = 0;
    std::memcpy(&value, w.extraBytes.data() + index, sizeof(value));
    return value;
}

LONG SetWindowLongA(HWND window, int index, LONG value)
{
    // Set only when GWL_STYLE was written, and keeps the window alive past the table's lock. The
    // SDL work waits until that lock is gone, as the video lock comes first in the order.
    std::shared_ptr<Window> restyled;
    LONG previous = 0;
    {
        WindowTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        const auto found = table.windows.find(window);
        if (found == table.windows.end())
        {
            OutputDebugFormat("SetWindowLongA: no window %u\n", window);
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        Window& w = *found->second;
        if (index == GWL_STYLE)
        {
            previous = static_cast<LONG>(w.style);
            w.style = static_cast<DWORD>(value);
            restyled = found->second;
        }
        else if (index == GWL_EXSTYLE)
        {
            // Only the stored value changes here. SetLayeredWindowAttributes looks in it for
            // WS_EX_LAYERED, so that style has to be there before that call.
            previous = static_cast<LONG>(w.exStyle);
            w.exStyle = static_cast<DWORD>(value);
        }
        else if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG) <= w.extraBytes.size())
        {
            std::memcpy(&previous, w.extraBytes.data() + index, sizeof(previous));
            std::memcpy(w.extraBytes.data() + index, &value, sizeof(value));
        }
        else
        {
            OutputDebugFormat("SetWindowLongA: window %u has no index %d (%zu extra bytes)\n", window, index,
                w.extraBytes.size());
            SetLastError(ERROR_INVALID_INDEX);
        }
    }
    // The frame follows the style at once on the window's own thread; from another thread it follows at the
    // window's next SetWindowPos with SWP_FRAMECHANGED.
    if (restyled && restyled->thread == GetCurrentThreadId())
    {
        const VideoLock lock;
        const bool popup = (static_cast<DWORD>(value) & WS_POPUP) != 0;
        // Kept in step so that a later Remake makes a window with the same border.
        restyled->sdlFlags = popup ? (restyled->sdlFlags | SDL_WINDOW_BORDERLESS)
                                   : (restyled->sdlFlags & ~Uint32(SDL_WINDOW_BORDERLESS));
        if (restyled->sdl != nullptr)
            SDL_SetWindowBordered(restyled->sdl, popup ? SDL_FALSE : SDL_TRUE);
    }
    return previous;
}

bool GetWindowRect(HWND window, RECT* outRect)
{
    if (outRect == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *outRect = RECT{};
    WindowTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.windows.find(window);
    if (found == table.windows.end())
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Right and bottom lie one past the last pixel: a 640 x 480 window at 100, 50 gives 100, 50,
    // 740, 530.
    const Window& w = *found->second;
    *outRect = RECT{w.x, w.y, w.x + w.width, w.y + w.height};
    return true;
}

// Leaves the rectangle as it is: sizes given to SDL are those of the area inside the frame, so no
// border has to be added.
bool AdjustWindowRect(RECT* rect, DWORD, BOOL)
{
    if (rect == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// Records the new place, size and topmost state first, so a window without an SDL window has them
// too, then passes them to SDL. The position and size are applied on each call, so a caller must
// pass the values it wants kept.
bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    const std::shared_ptr<Window> found = FindOwnWindow(window, "SetWindowPos");
    if (!found)
        return false;
    if (width < 0 || height < 0)
    {
        OutputDebugFormat("SetWindowPos: negative size %d x %d\n", width, height);
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    {
        WindowTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        found->x = x;
        found->y = y;
        found->width = width;
        found->height = height;
        if (insertAfter == HWND_TOPMOST)
            found->exStyle |= WS_EX_TOPMOST;
        else if (insertAfter == HWND_NOTOPMOST)
            found->exStyle &= ~WS_EX_TOPMOST;
    }
    if ((flags & SWP_SHOWWINDOW) != 0)
        found->visible = true;
    if (found->sdl == nullptr)
        return true;
    const VideoLock lock;
    if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)
        SDL_SetWindowAlwaysOnTop(found->sdl, insertAfter == HWND_TOPMOST ? SDL_TRUE : SDL_FALSE);
    if ((flags & SWP_FRAMECHANGED) != 0)
        SDL_SetWindowBordered(found->sdl, (found->style & WS_POPUP) != 0 ? SDL_FALSE : SDL_TRUE);
    // SDL takes no size below 1, so a size with a 0 in it is only recorded and the SDL window
    // keeps its former one.
    if (width > 0 && height > 0)
        SDL_SetWindowSize(found->sdl, width, height);
    SDL_SetWindowPosition(found->sdl, x, y);
    if ((flags & SWP_SHOWWINDOW) != 0)
        SDL_ShowWindow(found->sdl);
    return true;
}

// Lends the pointer without pinning it: Remake or DestroyWindow may free it afterwards.
// PinSdlWindow is the call for holding on to it.
SDL_Window* GetSdlWindow(HWND window)
{
    WindowTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.windows.find(window);
    return found != table.windows.end() ? found->second->sdl : nullptr;
}

bool MakeWindowOpenGl(HWND window)
{
    const std::shared_ptr<Window> found = FindOwnWindow(window, "MakeWindowOpenGl");
    if (!found)
        return false;
    if (found->sdl == nullptr)
    {
        OutputDebugFormat("MakeWindowOpenGl: window %u has no SDL window (headless or of size 0)\n", window);
        SetLastError(ERROR_NOT_READY);
        return false;
    }
    if (found->openGl)
        return true;
    // Both must be set before Remake, which builds from sdlFlags and reads openGl to decide on
    // repainting. They are put back on failure, as the old SDL window then stays in use.
    found->openGl = true;
    found->sdlFlags |= SDL_WINDOW_OPENGL;
    if (!Remake(*found, "MakeWindowOpenGl"))
    {
        found->openGl = false;
        found->sdlFlags &= ~Uint32(SDL_WINDOW_OPENGL);
        SetLastError(ERROR_NOT_READY);
        return false;
    }
    return true;
}

// Counts one more user of the SDL window. While the count is above 0, Remake refuses to replace it
// and DestroyWindow leaves it alone, so the pointer stays valid until the matching UnpinSdlWindow.
SDL_Window* PinSdlWindow(HWND window)
{
    WindowTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.windows.find(window);
    if (found == table.windows.end() || found->second->sdl == nullptr)
    {
        SetLastError(found == table.windows.end() ? ERROR_INVALID_WINDOW_HANDLE : ERROR_NOT_READY);
        return nullptr;
    }
    ++found->second->pins;
    // Filed by SDL pointer, because the user gives back just that, and by then the handle may be
    // gone from the table. A second pin writes the same entry again.
    table.pinned[found->second->sdl] = found->second;
    return found->second->sdl;
}

void UnpinSdlWindow(SDL_Window* sdlWindow)
{
    // Carries the window out of the locked block: DestroySdlWindowUnsafe locks the table again
    // through SetSdlWindow, and one thread must not lock that mutex twice.
    std::shared_ptr<Window> gone;
    {
        WindowTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        const auto found = table.pinned.find(sdlWindow);
        if (found == table.pinned.end())
            return;
        if (--found->second->pins > 0)
            return;
        if (found->second->destroyed)
            gone = found->second;
        table.pinned.erase(found);
    }
    if (gone)
    {
        const VideoLock lock;
        DestroySdlWindowUnsafe(*gone);
    }
}

// The screen size comes from the current display mode, the full-screen size from the part of the
// first display that the desktop leaves free. Video is held just for that question. An index
// outside these four gives 0.
int GetSystemMetrics(int index)
{
    if (index == SM_CXSCREEN || index == SM_CYSCREEN)
    {
        DEVMODEA mode;
        if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode))
            return 0;
        return static_cast<int>(index == SM_CXSCREEN ? mode.dmPelsWidth : mode.dmPelsHeight);
    }
    if ((index != SM_CXFULLSCREEN && index != SM_CYFULLSCREEN) || IsHeadless())
        return 0;
    if (!AcquireVideo("GetSystemMetrics"))
        return 0;
    int result = 0;
    {
        const VideoLock lock;
        SDL_Rect bounds{};
        if (SDL_GetDisplayUsableBounds(0, &bounds) == 0)
            result = index == SM_CXFULLSCREEN ? bounds.w : bounds.h;
        else
            OutputDebugFormat("GetSystemMetrics: no size for the primary display: %s\n", SDL_GetError());
    }
    ReleaseVideo();
    return result;
}

bool SetLayeredWindowAttributes(HWND window, COLORREF colorKey, std::uint8_t, DWORD flags)
{
    const std::shared_ptr<Window> found = FindOwnWindow(window, "SetLayeredWindowAttributes");
    if (!found)
        return false;
    DWORD exStyle = 0;
    {
        WindowTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        exStyle = found->exStyle;
    }
    if (flags != LWA_COLORKEY || (exStyle & WS_EX_LAYERED) == 0)
    {
        OutputDebugFormat(
            "SetLayeredWindowAttributes: window %u (extended style 0x%X), flags 0x%X: needs a layered window "
            "and LWA_COLORKEY\n",
            window, exStyle, flags);
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Only the first key remakes the window; later calls store the new colour, which PresentUnsafe
    // applies at the next paint. Without an SDL window shaped stays true, so Remake isn't called
    // with nothing to replace.
    const bool wasKeyed = found->colourKeyed;
    found->colourKeyed = true;
    found->colourKey = colorKey & 0x00FFFFFFu;
    bool shaped = true;
    if (found->sdl != nullptr)
    {
        const VideoLock lock;
        shaped = SDL_IsShapedWindow(found->sdl);
    }
    // Without shaped windows in the driver the window stays as it is and the call still succeeds.
    if (!shaped && !wasKeyed)
        Remake(*found, "SetLayeredWindowAttributes");
    return true;
}

HCURSOR LoadCursorA(HINSTANCE instance, int cursorId)
{
    if (instance == nullptr && cursorId == IDC_WAIT)
        return &WAIT_CURSOR;
    if (instance == nullptr && cursorId == IDC_ARROW)
        return &ARROW_CURSOR;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HBRUSH GetStockBrush(int brushIndex)
{
    if (brushIndex == BLACK_BRUSH)
        return &BLACK;
    return brushIndex == LTGRAY_BRUSH ? &LIGHT_GREY_BRUSH : nullptr;
}

HBITMAP LoadBitmapFromFile(const char* path)
{
    if (path == nullptr)
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    const std::string resolved = ResolvePath(path);
    struct stat info{};
    // Tested first so that a missing file or a directory reports ERROR_FILE_NOT_FOUND, while a
    // file SDL can't read reports ERROR_INVALID_DATA.
    if (::stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        OutputDebugFormat("LoadBitmapFromFile: no file \"%s\"\n", path);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    SurfacePtr surface(SDL_LoadBMP(resolved.c_str()), &SDL_FreeSurface);
    if (!surface)
    {
        OutputDebugFormat("LoadBitmapFromFile: \"%s\" is not a readable BMP: %s\n", path, SDL_GetError());
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    // A plain copy when painted: no blending of an alpha channel, no colour key of the loader's.
    SDL_SetSurfaceBlendMode(surface.get(), SDL_BLENDMODE_NONE);
    SDL_SetColorKey(surface.get(), SDL_FALSE, 0);

    BitmapTable& table = Bitmaps();
    std::lock_guard<std::mutex> lock(table.mutex);
    const HBITMAP bitmap = table.nextBitmap++;
    table.bitmaps.emplace(bitmap, std::move(surface));
    return bitmap;
}

bool GetBitmapSize(HBITMAP bitmap, int* outWidth, int* outHeight)
{
    if (outWidth != nullptr)
        *outWidth = 0;
    if (outHeight != nullptr)
        *outHeight = 0;
    const SurfacePtr surface = FindBitmap(bitmap);
    if (!surface || outWidth == nullptr || outHeight == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    *outWidth = surface->w;
    *outHeight = surface->h;
    return true;
}

bool DeleteObject(HBITMAP bitmap)
{
    BitmapTable& table = Bitmaps();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (table.bitmaps.erase(bitmap) == 0)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

// Copies the top left part of the bitmap, unscaled, to the window's top left corner and shows it
// at once. Asking for 640 x 480 of a 320 x 200 bitmap changes at most 320 x 200 pixels.
bool PaintBitmap(HWND window, HBITMAP bitmap, int width, int height)
{
    const SurfacePtr source = FindBitmap(bitmap);
    if (!source)
    {
        OutputDebugFormat("PaintBitmap: no bitmap %u\n", bitmap);
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (width < 0 || height < 0)
    {
        OutputDebugFormat("PaintBitmap: negative size %d x %d\n", width, height);
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::shared_ptr<Window> found = FindOwnWindow(window, "PaintBitmap");
    if (!found)
        return false;
    // With no surface to paint on there is nothing to do, and that counts as success, so headless
    // callers need no path of their own.
    if (found->sdl == nullptr || found->openGl)
        return true;
    const VideoLock lock;
    SDL_Surface* target = SDL_GetWindowSurface(found->sdl);
    if (target == nullptr)
    {
        OutputDebugFormat("PaintBitmap: window %u has no surface: %s\n", window, SDL_GetError());
        return false;
    }
    // SDL clips both rectangles to their surfaces, as BitBlt clips to the bitmap and the window.
    SDL_Rect from{0, 0, width, height};
    SDL_Rect to{0, 0, width, height};
    if (SDL_BlitSurface(source.get(), &from, target, &to) != 0)
    {
        OutputDebugFormat("PaintBitmap: bitmap %u cannot be copied to window %u: %s\n", bitmap, window, SDL_GetError());
        return false;
    }
    return PresentUnsafe(*found, "PaintBitmap");
}
}

namespace Win32
{
namespace
{
std::atomic<EXECUTION_STATE> g_executionState{ES_CONTINUOUS};
}

// Stores the flags and returns those they replace, ES_CONTINUOUS at first. There is one value for
// the process, and exchange swaps it in a single step.
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags)
{
    return g_executionState.exchange(flags);
}

namespace
{
// SDL's offscreen and dummy drivers have no screen to put a box on; asked anyway, SDL falls back to starting a
// helper program, which forks this process from whatever thread asked.
bool HasNoScreen()
{
    // Null while no video driver is running; the variable then tells which one SDL would be asked
    // for.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr)
        driver = std::getenv("SDL_VIDEODRIVER");
    return driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// A run driven by an input script (VARNHOLD_INPUT_SCRIPT) has nobody to press a box's button: a modal box would
// hold the asking thread, a loading one too, for good.
bool IsScripted()
{
    const char* script = std::getenv("VARNHOLD_INPUT_SCRIPT");
    return script != nullptr && script[0] != '\0';
}
}

// The text goes to the log first, so it isn't lost when no box is shown. The answer is IDOK in
// each case, even when SDL fails, so callers can't learn from it whether anybody saw the box.
int MessageBoxA(HWND, const char* text, const char* caption, UINT)
{
    OutputDebugFormat("MessageBox %s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    if (IsHeadless() || HasNoScreen() || IsScripted())
        return IDOK;
    // SDL's box is modal and runs its own event loop: no lock of this layer may be held here.
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption != nullptr ? caption : "", text != nullptr ? text : "",
            nullptr)
        != 0)
        OutputDebugFormat("MessageBoxA: SDL cannot show the box: %s\n", SDL_GetError());
    return IDOK;
}

// Returns a copy of the handles, so the caller can message the windows without the table's lock
// held.
std::vector<HWND> WindowsOfThread(DWORD threadId)
{
    std::vector<HWND> windows;
    WindowTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (const auto& [id, window] : table.windows)
    {
        if (window->thread == threadId)
            windows.push_back(id);
    }
    return windows;
}

void NoteWindowMoved(HWND window, int x, int y)
{
    WindowTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.windows.find(window);
    // A move event can arrive after its window was destroyed, so this is no error.
    if (found == table.windows.end())
        return;
    found->second->x = x;
    found->second->y = y;
}
}
