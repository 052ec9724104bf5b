#include "Platform/Win32/Windows.h"

#include "Platform/Win32/DebugOutput.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/Threads.h"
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

struct Brush
{
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

namespace
{
constexpr Cursor WAIT_CURSOR{IDC_WAIT};
constexpr Brush LIGHT_GREY_BRUSH{192, 192, 192};
constexpr int MAX_EXTRA_BYTES = 40;
constexpr ATOM FIRST_CLASS_ATOM = 0xC000;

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

struct Window
{
    HWND id = 0;
    DWORD thread = 0;
    std::shared_ptr<const WindowClass> windowClass;
    std::string title;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    Uint32 sdlFlags = 0;
    // Under the table's lock: read and written from any thread.
    DWORD style = 0;
    DWORD exStyle = 0;
    std::vector<std::uint8_t> extraBytes;
    SDL_Window* sdl = nullptr;  // written under the lock, used on the window's thread
    // Window's thread only.
    bool visible = false;
    bool destroying = false;
    bool colourKeyed = false;
    COLORREF colourKey = 0;
};

struct WindowTable
{
    std::mutex mutex;
    std::map<HWND, std::shared_ptr<Window>> windows;
    std::map<std::string, std::shared_ptr<const WindowClass>> classes;  // by lower-case name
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

std::mutex& VideoMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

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

// SDL counts its own subsystem users; the lock only keeps two threads from starting it at once.
bool AcquireVideo(const char* caller)
{
    std::lock_guard<std::mutex> lock(VideoMutex());
    // Painted windows draw into the video driver's own framebuffer. Without this SDL would back each window
    // surface with a GPU renderer, loading OpenGL for a splash picture (the environment may still override it).
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        OutputDebugFormat("%s: SDL video cannot start (driver %s): %s\n", caller,
            driver != nullptr ? driver : "default", SDL_GetError());
        return false;
    }
    return true;
}

void ReleaseVideo()
{
    std::lock_guard<std::mutex> lock(VideoMutex());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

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
    if (found->thread != GetCurrentThreadId())
    {
        OutputDebugFormat("%s: window %u belongs to thread %u, not to thread %u\n", caller, window, found->thread,
            GetCurrentThreadId());
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return found;
}

SurfacePtr FindBitmap(HBITMAP bitmap)
{
    BitmapTable& table = Bitmaps();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.bitmaps.find(bitmap);
    return found != table.bitmaps.end() ? found->second : nullptr;
}

Uint32 SdlFlagsFor(DWORD style, DWORD exStyle)
{
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if ((style & WS_POPUP) != 0)
        flags |= SDL_WINDOW_BORDERLESS;
    if ((exStyle & WS_EX_TOPMOST) != 0)
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if ((exStyle & WS_EX_TOOLWINDOW) != 0)
        flags |= SDL_WINDOW_SKIP_TASKBAR;
    return flags;
}

void SetSdlWindow(Window& window, SDL_Window* sdl)
{
    WindowTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    window.sdl = sdl;
}

// Shows what the window's surface holds. A colour-keyed shaped window first takes its shape from the same
// pixels, so the key follows whatever was painted last.
bool Present(Window& window, const char* caller)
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

// A colour key needs a shaped window, which SDL only makes from scratch: the window is made again as one.
void MakeShaped(Window& window)
{
    static std::atomic<bool> reportedUnsupported{false};
    SDL_Window* shaped = SDL_CreateShapedWindow(window.title.c_str(), static_cast<unsigned>(window.x),
        static_cast<unsigned>(window.y), static_cast<unsigned>(window.width), static_cast<unsigned>(window.height),
        window.sdlFlags);
    if (shaped == nullptr)
    {
        if (!reportedUnsupported.exchange(true))
            OutputDebugFormat(
                "SetLayeredWindowAttributes: the video driver %s has no shaped windows (%s); colour-keyed "
                "windows are shown as plain borderless windows\n",
                SDL_GetCurrentVideoDriver(), SDL_GetError());
        return;
    }
    SDL_Window* old = window.sdl;
    SetSdlWindow(window, shaped);
    SDL_DestroyWindow(old);
    if (window.visible)
    {
        SDL_ShowWindow(shaped);
        SendMessageA(window.id, WM_PAINT, 0, 0);
    }
}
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
    for (const auto& [id, window] : table.windows)
    {
        if (window->sdl != nullptr && SDL_GetWindowID(window->sdl) == sdlWindowId)
            return id;
    }
    return 0;
}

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

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass)
{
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
    table.nextAtom = table.nextAtom == 0xFFFF ? FIRST_CLASS_ATOM : static_cast<ATOM>(table.nextAtom + 1);
    return atom;
}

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
    if (IsHeadless())
    {
        OutputDebugFormat("CreateWindowExA: headless run, no window of class \"%s\"\n", className);
        SetLastError(ERROR_NOT_READY);
        return 0;
    }
    if (!AcquireVideo("CreateWindowExA"))
    {
        SetLastError(ERROR_NOT_READY);
        return 0;
    }

    auto window = std::make_shared<Window>();
    window->thread = GetCurrentThreadId();
    window->windowClass = windowClass;
    window->title = title != nullptr ? title : "";
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    window->sdlFlags = SdlFlagsFor(style, exStyle);
    window->style = style;
    window->exStyle = exStyle;
    window->extraBytes.assign(static_cast<std::size_t>(windowClass->windowBytes), 0);
    // SDL turns a zero size into 1 x 1; a window that cannot show anything gets no SDL window at all.
    if (width > 0 && height > 0)
    {
        window->sdl = SDL_CreateWindow(window->title.c_str(), x, y, width, height, window->sdlFlags);
        if (window->sdl == nullptr)
        {
            OutputDebugFormat("CreateWindowExA: SDL cannot make a %d x %d window of class \"%s\": %s\n", width, height,
                className, SDL_GetError());
            ReleaseVideo();
            SetLastError(ERROR_NOT_READY);
            return 0;
        }
    }
    {
        WindowTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        window->id = table.nextWindow++;
        table.windows.emplace(window->id, window);
    }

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
    if (created == -1)
    {
        OutputDebugFormat("CreateWindowExA: the procedure of class \"%s\" refused window %u\n", className, window->id);
        DestroyWindow(window->id);
        return 0;
    }
    return window->id;
}

bool DestroyWindow(HWND window)
{
    const std::shared_ptr<Window> found = FindOwnWindow(window, "DestroyWindow");
    if (!found)
        return false;
    if (found->destroying)
        return true;  // called again from its own WM_DESTROY
    found->destroying = true;
    SendMessageA(window, WM_DESTROY, 0, 0);
    {
        WindowTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.windows.erase(window);
    }
    if (found->sdl != nullptr)
    {
        SDL_DestroyWindow(found->sdl);
        SetSdlWindow(*found, nullptr);
    }
    ReleaseVideo();
    return true;
}

bool IsWindow(HWND window)
{
    return FindWindow(window) != nullptr;
}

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
    if (brush == nullptr || found->sdl == nullptr)
        return 0;
    SDL_Surface* surface = SDL_GetWindowSurface(found->sdl);
    if (surface == nullptr)
    {
        OutputDebugFormat("DefWindowProcA: window %u has no surface: %s\n", window, SDL_GetError());
        return 0;
    }
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, brush->red, brush->green, brush->blue));
    Present(*found, "DefWindowProcA");
    return 0;
}

bool ShowWindow(HWND window, int command)
{
    const std::shared_ptr<Window> found = FindOwnWindow(window, "ShowWindow");
    if (!found)
        return false;
    const bool wasVisible = found->visible;
    found->visible = command != SW_HIDE;
    if (found->sdl != nullptr)
    {
        if (found->visible)
            SDL_ShowWindow(found->sdl);
        else
            SDL_HideWindow(found->sdl);
        SDL_PumpEvents();
    }
    return wasVisible;
}

bool UpdateWindow(HWND window)
{
    if (!FindOwnWindow(window, "UpdateWindow"))
        return false;
    SendMessageA(window, WM_PAINT, 0, 0);
    return true;
}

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
    LONG previous = 0;
    if (index == GWL_STYLE)
    {
        previous = static_cast<LONG>(w.style);
        w.style = static_cast<DWORD>(value);
    }
    else if (index == GWL_EXSTYLE)
    {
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
    const std::shared_ptr<Window> found = FindWindow(window);
    if (!found)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    *outRect = RECT{found->x, found->y, found->x + found->width, found->y + found->height};
    return true;
}

SDL_Window* GetSdlWindow(HWND window)
{
    WindowTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.windows.find(window);
    return found != table.windows.end() ? found->second->sdl : nullptr;
}

int GetSystemMetrics(int index)
{
    if ((index != SM_CXFULLSCREEN && index != SM_CYFULLSCREEN) || IsHeadless())
        return 0;
    if (!AcquireVideo("GetSystemMetrics"))
        return 0;
    SDL_Rect bounds{};
    int result = 0;
    if (SDL_GetDisplayUsableBounds(0, &bounds) == 0)
        result = index == SM_CXFULLSCREEN ? bounds.w : bounds.h;
    else
        OutputDebugFormat("GetSystemMetrics: no size for the primary display: %s\n", SDL_GetError());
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
    found->colourKeyed = true;
    found->colourKey = colorKey & 0x00FFFFFFu;
    if (found->sdl != nullptr && !SDL_IsShapedWindow(found->sdl))
        MakeShaped(*found);
    return true;
}

HCURSOR LoadCursorA(HINSTANCE instance, int cursorId)
{
    if (instance == nullptr && cursorId == IDC_WAIT)
        return &WAIT_CURSOR;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HBRUSH GetStockBrush(int brushIndex)
{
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
    if (found->sdl == nullptr)
        return true;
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
    return Present(*found, "PaintBitmap");
}
}
