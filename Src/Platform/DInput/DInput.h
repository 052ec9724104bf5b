#pragma once  // Src/Platform/DInput/DInput.h
#include "Platform/Win32/Messages.h"
#include "Platform/Win32/Win32Types.h"
#include "Platform/Win32/Windows.h"

#include <cstdint>
#include <span>

union SDL_Event;

// Buffered keyboard and mouse devices shaped like the DirectInput 8 calls the game makes, fed by SDL's input
// events through the window layer (Win32::PumpInputEvents, on the render thread) and read by the game on its
// main thread. Codes, flags, offsets and results keep their documented values.
//
// Differences from the platform, on purpose:
// - A buffered device never drops an event because a frame read too few: what a read does not take stays queued
//   in the device (up to MAX_QUEUED_EVENTS) and comes with the next read; one read hands out at most the buffer
//   size set with DIPROP_BUFFERSIZE. The platform keeps only the buffer size and drops the rest, releases
//   included. Events queued while the device was acquired are still handed out after it has been lost.
// - A keyboard press carries what the keyboard layout made of it at the press (layoutCharacter,
//   layoutDeadAccent), since SDL only tells the layout's view of a key with its event. Text the window gives
//   that no known key made (an input method's, or a symbol mapped to a spare key) comes as a press and a release
//   at offset TEXT_ONLY_OFFSET, the press carrying one character.
// - Exclusive access is not enforced against other readers, the Windows key is not suppressed (DISCL_NOWINKEY
//   is accepted and has no effect) and the mouse's immediate state is not kept (GetDeviceState answers
//   DIERR_UNSUPPORTED for it). The foreground is the window layer's foreground window.
namespace DInput
{
using ::Win32::BOOL;
using ::Win32::DWORD;
using ::Win32::HINSTANCE;
using ::Win32::HWND;
using ::Win32::LONG;
using BYTE = std::uint8_t;
using ULONG = std::uint32_t;
using HRESULT = std::int32_t;

constexpr bool SUCCEEDED(HRESULT result)
{
    return result >= 0;
}
constexpr bool FAILED(HRESULT result)
{
    return result < 0;
}

constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

constexpr HRESULT DI_OK = 0;
constexpr HRESULT DI_NOEFFECT = 1;  // S_FALSE: nothing to do (already acquired, not acquired)
constexpr HRESULT DI_BUFFEROVERFLOW = 1;  // S_FALSE: events were dropped since the last read
constexpr HRESULT DIERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DIERR_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT DIERR_NOTBUFFERED = static_cast<HRESULT>(0x80040207u);
constexpr HRESULT DIERR_OBJECTNOTFOUND = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015u);
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT DIERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AAu);
constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = static_cast<HRESULT>(0x8007047Eu);
constexpr HRESULT DIERR_BETADIRECTINPUTVERSION = static_cast<HRESULT>(0x80070481u);

// Cooperative levels.
constexpr DWORD DISCL_EXCLUSIVE = 0x01;
constexpr DWORD DISCL_NONEXCLUSIVE = 0x02;
constexpr DWORD DISCL_FOREGROUND = 0x04;
constexpr DWORD DISCL_BACKGROUND = 0x08;
constexpr DWORD DISCL_NOWINKEY = 0x10;

// Property headers, properties and how an object is named.
constexpr DWORD DIPH_DEVICE = 0;
constexpr DWORD DIPH_BYOFFSET = 1;
using REFDIPROP = std::uintptr_t;
constexpr REFDIPROP DIPROP_BUFFERSIZE = 1;

// Device classes and types of EnumDevices.
constexpr DWORD DI8DEVCLASS_ALL = 0;
constexpr DWORD DI8DEVCLASS_POINTER = 2;
constexpr DWORD DI8DEVCLASS_KEYBOARD = 3;
constexpr DWORD DI8DEVTYPE_MOUSE = 0x12;
constexpr DWORD DI8DEVTYPE_KEYBOARD = 0x13;
constexpr DWORD DIEDFL_ALLDEVICES = 0;
constexpr DWORD DIEDFL_ATTACHEDONLY = 1;
constexpr BOOL DIENUM_STOP = 0;
constexpr BOOL DIENUM_CONTINUE = 1;

// Offsets of the mouse's buffered events; a keyboard event's offset is its DIK code.
constexpr DWORD DIMOFS_X = 0;
constexpr DWORD DIMOFS_Y = 4;
constexpr DWORD DIMOFS_Z = 8;
constexpr DWORD DIMOFS_BUTTON0 = 12;  // buttons 0 ... 7 at 12 ... 19
constexpr DWORD MOUSE_BUTTON_COUNT = 8;
// The wheel moves by this much per notch.
constexpr LONG WHEEL_DELTA = 120;

// A buffered device keeps at most this many unread events (see above).
constexpr DWORD MAX_QUEUED_EVENTS = 1024;

struct GUID
{
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};
    bool operator==(const GUID&) const = default;
};
using REFGUID = const GUID&;

inline constexpr GUID GUID_SysMouse{0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_SysKeyboard{0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// A data format is known by its address: use the predefined ones.
struct DIDATAFORMAT
{
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize;  // bytes of the immediate state
    DWORD dwNumObjs;
};
extern const DIDATAFORMAT c_dfDIKeyboard;  // 256 keys, state bytes 0x80 while held
extern const DIDATAFORMAT c_dfDIMouse;  // 3 axes, buttons 0 ... 3
extern const DIDATAFORMAT c_dfDIMouse2;  // 3 axes, buttons 0 ... 7

struct DIDEVICEOBJECTDATA
{
    DWORD dwOfs = 0;  // DIK code, or DIMOFS_*
    DWORD dwData = 0;  // key or button: 0x80 pressed, 0 released; axis: the signed movement
    DWORD dwTimeStamp = 0;  // milliseconds, SDL's clock
    DWORD dwSequence = 0;  // grows by one with every event of every device
    std::uintptr_t uAppData = 0;  // no action maps here: always 0
    // This platform's additions, set on keyboard presses only (0 otherwise): the character the layout in use at
    // the press gave (a Unicode code point, 0 for none: a key without one, or a shifted symbol SDL sent no text
    // for), and for a dead key its combining accent (U+0300 ... U+036F) instead.
    std::uint32_t layoutCharacter = 0;
    std::uint32_t layoutDeadAccent = 0;
};

// The keyboard offset of a character that came as text without a key of its own: no key has it.
constexpr DWORD TEXT_ONLY_OFFSET = 0;

struct DIPROPHEADER
{
    DWORD dwSize = 0;
    DWORD dwHeaderSize = 0;
    DWORD dwObj = 0;
    DWORD dwHow = 0;
};

struct DIPROPDWORD
{
    DIPROPHEADER diph;
    DWORD dwData = 0;
};

constexpr std::size_t MAX_PATH = 260;

struct DIDEVICEOBJECTINSTANCEA
{
    DWORD dwSize = sizeof(DIDEVICEOBJECTINSTANCEA);
    DWORD dwOfs = 0;
    char tszName[MAX_PATH] = {};
};

struct DIDEVICEINSTANCEA
{
    DWORD dwSize = sizeof(DIDEVICEINSTANCEA);
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType = 0;
    char tszInstanceName[MAX_PATH] = {};
    char tszProductName[MAX_PATH] = {};
};
using LPDIENUMDEVICESCALLBACKA = BOOL (*)(const DIDEVICEINSTANCEA* instance, void* reference);

// A keyboard or mouse. Any thread; each device guards its state with its own lock, so the main thread reads while
// the render thread feeds. Parameter errors are logged; results that tell a state (DIERR_OTHERAPPHASPRIO,
// DIERR_INPUTLOST, DIERR_NOTACQUIRED) are not.
class IDirectInputDevice8A
{
public:
    // Only while not acquired (else DIERR_ACQUIRED). DIERR_INVALIDPARAM for another device kind's format.
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    // Exactly one of DISCL_EXCLUSIVE and DISCL_NONEXCLUSIVE and one of DISCL_FOREGROUND and DISCL_BACKGROUND,
    // optionally DISCL_NOWINKEY; window must exist. A device never set uses non-exclusive background access.
    // E_HANDLE (no such window), DIERR_INVALIDPARAM (flags), DIERR_UNSUPPORTED (an exclusive background
    // keyboard), DIERR_ACQUIRED.
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    // DIPROP_BUFFERSIZE with a DIPROPDWORD for the device (DIPH_DEVICE): 0 makes the device unbuffered, more than
    // MAX_QUEUED_EVENTS counts as MAX_QUEUED_EVENTS. DIERR_UNSUPPORTED for other properties, DIERR_INVALIDPARAM,
    // DIERR_ACQUIRED.
    virtual HRESULT SetProperty(REFDIPROP property, const DIPROPHEADER* header) = 0;
    // Starts queueing events. DI_NOEFFECT when already acquired; DIERR_INVALIDPARAM without a data format;
    // DIERR_OTHERAPPHASPRIO for a foreground device whose window is not the foreground window.
    virtual HRESULT Acquire() = 0;
    // Stops queueing (queued events stay). DI_NOEFFECT when not acquired.
    virtual HRESULT Unacquire() = 0;
    // Keyboard: the 256 state bytes (0x80 held), size must be 256. DIERR_INPUTLOST from the time the device was
    // lost (a foreground device whose window stopped being the foreground one) until it is acquired again,
    // DIERR_NOTACQUIRED when not acquired.
    virtual HRESULT GetDeviceState(DWORD size, void* outState) = 0;
    // Takes the oldest queued events, at most *inOutCount and at most the buffer size, and sets *inOutCount to
    // the number taken. objectSize must be sizeof(DIDEVICEOBJECTDATA), flags 0. DI_BUFFEROVERFLOW when events had
    // to be dropped since the last read (the queue was full). With nothing queued: DIERR_INPUTLOST while lost,
    // DIERR_NOTACQUIRED when not acquired. DIERR_NOTBUFFERED without a buffer size. Any thread.
    virtual HRESULT GetDeviceData(DWORD objectSize, DIDEVICEOBJECTDATA* outData, DWORD* inOutCount, DWORD flags) = 0;
    // The name of a key (object: its DIK code) or a mouse object (its DIMOFS_ offset), how DIPH_BYOFFSET, in the
    // names of a US keyboard whatever the layout. DIERR_OBJECTNOTFOUND for an object the device does not have.
    virtual HRESULT GetObjectInfo(DIDEVICEOBJECTINSTANCEA* outInfo, DWORD object, DWORD how) = 0;
    // Frees the device (there is one reference); returns 0.
    virtual ULONG Release() = 0;

protected:
    virtual ~IDirectInputDevice8A() = default;
};

// The DirectInput object. Any thread.
class IDirectInput8A
{
public:
    // GUID_SysKeyboard or GUID_SysMouse; the caller owns the new device (Release). DIERR_DEVICENOTREG for other
    // devices, DIERR_NOAGGREGATION for an outer object, DIERR_INVALIDPARAM for a null output.
    virtual HRESULT CreateDevice(REFGUID device, IDirectInputDevice8A** outDevice, void* outer) = 0;
    // Calls back with the system keyboard and mouse (both always attached) of the class, until it answers
    // DIENUM_STOP. DIERR_INVALIDPARAM for a null callback or another class.
    virtual HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, void* reference, DWORD flags) = 0;
    // Frees the object (there is one reference; its devices live on); returns 0.
    virtual ULONG Release() = 0;

protected:
    virtual ~IDirectInput8A() = default;
};

// Makes a DirectInput object and registers FeedInputEvents as the window layer's input receiver. The caller owns
// the object (Release). DIERR_OLDDIRECTINPUTVERSION or DIERR_BETADIRECTINPUTVERSION for a version other than
// DIRECTINPUT_VERSION, DIERR_INVALIDPARAM for a null output (both logged). Any thread.
HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, IDirectInput8A** outObject);

// Hands SDL keyboard, text and mouse events to every existing device: each keyboard takes the keyboard and text
// events, each mouse the mouse events, while it is acquired (foreground devices while their window is the
// foreground one). Other events are ignored. Called by the window layer's pump on the render thread; tests call
// it directly. Any thread, one batch at a time per device.
void FeedInputEvents(std::span<const SDL_Event> events);
}
