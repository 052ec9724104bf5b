/*
 * Turns batches of SDL events into the key states and buffered events that DirectInput 8 callers
 * poll. FeedInputEvents, set as the input sink when the DirectInput object is created, hands each
 * batch to every registered device, and each device translates what concerns its kind and queues
 * it while it is acquired. Callers set a data format, acquire the device and then read its state
 * or drain its queue. Feeding takes the registry's lock and then the device's, while the polling
 * methods take the device's alone. Typed characters travel with the key presses, so a small state
 * tracks which press the next SDL text belongs to.
 */
#include "Platform/DInput/DInput.h"

#include "Platform/DInput/KeyboardLayout.h"
#include "Platform/Win32/DebugOutput.h"
#include "Platform/Win32/InputEvents.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace DInput
{
// Data sizes of the immediate states: 256 key bytes; 3 axes of 4 bytes and 4 or 8 button bytes.
const DIDATAFORMAT c_dfDIKeyboard{sizeof(DIDATAFORMAT), 16, 2, 256, 256};
// The last number counts the objects: 3 axes and 4 buttons make 7 here, 3 axes and 8 buttons make
// 11 below.
const DIDATAFORMAT c_dfDIMouse{sizeof(DIDATAFORMAT), 16, 2, 16, 7};
const DIDATAFORMAT c_dfDIMouse2{sizeof(DIDATAFORMAT), 16, 2, 20, 11};

namespace
{
enum class Kind
{
    Keyboard,
    Mouse,
};

// Lost differs from Unacquired in the error that reads return, so a caller can tell that it has to
// acquire the device again.
enum class Access
{
    Unacquired,
    Acquired,
    Lost,
};

constexpr BYTE KEY_DOWN = 0x80;

// Shared by all devices, so events from the keyboard and the mouse can be put in one order.
std::atomic<DWORD> g_sequence{0};

// Unread events, oldest first, in storage that is made once.
class EventQueue
{
public:
    EventQueue() : m_slots(MAX_QUEUED_EVENTS) {}

    bool IsFull() const { return m_count == m_slots.size(); }
    bool IsEmpty() const { return m_count == 0; }
    std::size_t Count() const { return m_count; }

    // The queue must not be full, or the oldest event would be overwritten and the count would
    // pass the capacity. With 4 slots, head 3 and count 2, the event goes to slot (3 + 2) % 4 = 1.
    void Push(const DIDEVICEOBJECTDATA& event)
    {
        m_slots[(m_head + m_count) % m_slots.size()] = event;
        ++m_count;
    }
    // The queue must not be empty: the count is unsigned and would wrap.
    DIDEVICEOBJECTDATA Pop()
    {
        const DIDEVICEOBJECTDATA event = m_slots[m_head];
        m_head = (m_head + 1) % m_slots.size();
        --m_count;
        return event;
    }
    // position 0 is the newest.
    DIDEVICEOBJECTDATA& FromNewest(std::size_t position)
    {
        // The position must be below Count(), or the subtraction wraps. With 4 slots, head 3 and
        // count 2, position 0 is slot 0 and position 1 is slot 3.
        return m_slots[(m_head + m_count - 1 - position) % m_slots.size()];
    }

private:
    std::vector<DIDEVICEOBJECTDATA> m_slots;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

// SDL numbers the middle button before the right one, while DirectInput puts the right one second,
// so the order is mapped by name. -1 means a button without a place in the mouse's state.
int MouseButtonIndex(Uint8 sdlButton)
{
    switch (sdlButton)
    {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    case SDL_BUTTON_X1:
        return 3;
    case SDL_BUTTON_X2:
        return 4;
    default:
        // SDL buttons 6 to 8 become indices 5 to 7, the last of the 8 buttons.
        return sdlButton >= 6 && sdlButton <= 8 ? sdlButton - 1 : -1;
    }
}

// The code point at the start of a UTF-8 text and its length in bytes; 0 (length 0) for an empty or malformed one.
std::uint32_t DecodeCodePoint(const char* text, std::size_t& outLength)
{
    outLength = 0;
    // Read as unsigned because plain char may be signed, which would make bytes from 0x80 up
    // negative and spoil the comparisons.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const unsigned char lead = bytes[0];
    if (lead == 0)
        return 0;
    if (lead < 0x80)
    {
        outLength = 1;
        return lead;
    }
    std::size_t length = 0;
    std::uint32_t value = 0;
    // Leads 0xC0 and 0xC1 are left out since they could only start overlong forms, and those above
    // 0xF4 since they would lie beyond Unicode's last code point.
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
        value = lead & 0x1F;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        value = lead & 0x0F;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        value = lead & 0x07;
    }
    else
    {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i)
    {
        // This also stops at the text's terminator, since 0 is not a continuation byte, so a
        // truncated sequence is not read past its end.
        if ((bytes[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds 6 bits: for C3 A9 the lead gives 3, and 3 * 64 + 0x29 is
        // 0xE9.
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    outLength = length;
    return value;
}

class Device;

// Every existing device, so events reach them all. The feeder holds this lock while it hands a batch on, so a
// device is never released in the middle of being fed.
struct Registry
{
    std::mutex mutex;
    std::vector<Device*> devices;
};

Registry& Devices()
{
    static Registry* registry = new Registry;  // never destroyed: the pump may run during exit
    return *registry;
}

// One keyboard or mouse. The polling methods and Feed may run on different threads and meet at
// m_mutex; methods whose names end in Unsafe, and the queueing helpers, expect the caller to hold
// it.
class Device final : public IDirectInputDevice8A
{
public:
    explicit Device(Kind kind) : m_kind(kind)
    {
        Registry& registry = Devices();
        std::lock_guard<std::mutex> lock(registry.mutex);
        // Events can arrive as soon as the lock is released. That works because the members have
        // their initial values before the constructor's body runs.
        registry.devices.push_back(this);
    }

    HRESULT SetDataFormat(const DIDATAFORMAT* format) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_access == Access::Acquired)
            return DIERR_ACQUIRED;
        // Formats are told apart by address, so the caller must pass one of the constants above; a
        // copy with equal contents is refused.
        const bool fits = m_kind == Kind::Keyboard ? format == &c_dfDIKeyboard
                                                   : (format == &c_dfDIMouse || format == &c_dfDIMouse2);
        if (!fits)
        {
            ::Win32::OutputDebugFormat("DInput SetDataFormat: not a %s data format\n", KindName());
            return DIERR_INVALIDPARAM;
        }
        m_format = format;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_access == Access::Acquired)
            return DIERR_ACQUIRED;
        if (!::Win32::IsWindow(window))
        {
            ::Win32::OutputDebugFormat("DInput SetCooperativeLevel: %s: no window %u\n", KindName(), window);
            return E_HANDLE;
        }
        // Comparing the two tests with != demands exactly one flag of each pair; neither or both
        // is an error.
        const bool oneAccess = ((flags & DISCL_EXCLUSIVE) != 0) != ((flags & DISCL_NONEXCLUSIVE) != 0);
        const bool oneScope = ((flags & DISCL_FOREGROUND) != 0) != ((flags & DISCL_BACKGROUND) != 0);
        const DWORD known = DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_BACKGROUND | DISCL_NOWINKEY;
        if (!oneAccess || !oneScope || (flags & ~known) != 0)
        {
            ::Win32::OutputDebugFormat("DInput SetCooperativeLevel: %s: flags 0x%X need one of exclusive and "
                                       "non-exclusive and one of foreground and background\n",
                KindName(), flags);
            return DIERR_INVALIDPARAM;
        }
        if (m_kind == Kind::Keyboard && (flags & DISCL_EXCLUSIVE) != 0 && (flags & DISCL_BACKGROUND) != 0)
        {
            ::Win32::OutputDebugFormat(
                "DInput SetCooperativeLevel: a keyboard cannot be exclusive in the background\n");
            return DIERR_UNSUPPORTED;
        }
        m_window = window;
        m_flags = flags;
        return DI_OK;
    }

    HRESULT SetProperty(REFDIPROP property, const DIPROPHEADER* header) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (property != DIPROP_BUFFERSIZE)
            return DIERR_UNSUPPORTED;
        // The header must be checked before it is cast to DIPROPDWORD below, as its size is what
        // says that dwData is there.
        if (header == nullptr || header->dwSize != sizeof(DIPROPDWORD) || header->dwHeaderSize != sizeof(DIPROPHEADER)
            || header->dwHow != DIPH_DEVICE || header->dwObj != 0)
        {
            ::Win32::OutputDebugFormat("DInput SetProperty: %s: the buffer size needs a DIPROPDWORD for the device\n",
                KindName());
            return DIERR_INVALIDPARAM;
        }
        if (m_access == Access::Acquired)
            return DIERR_ACQUIRED;
        const DWORD size = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        // Larger requests are cut to the queue's fixed capacity without an error. A size of 0
        // makes GetDeviceData answer that the device is not buffered.
        m_bufferSize = std::min(size, MAX_QUEUED_EVENTS);
        return DI_OK;
    }

    // Also brings a Lost device back once its window is in the foreground again. Queued events and
    // key states are left as they are.
    HRESULT Acquire() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_format == nullptr)
        {
            ::Win32::OutputDebugFormat("DInput Acquire: %s has no data format\n", KindName());
            return DIERR_INVALIDPARAM;
        }
        // Run first so that a device which still counts as acquired, but whose window has gone to
        // the background, is not answered with DI_NOEFFECT.
        CheckForegroundUnsafe();
        if (m_access == Access::Acquired)
            return DI_NOEFFECT;
        if (HasLostForegroundUnsafe())
            return DIERR_OTHERAPPHASPRIO;
        m_access = Access::Acquired;
        return DI_OK;
    }

    // Events already queued stay and can still be read; new ones are ignored until the next
    // Acquire. A Lost device becomes plainly Unacquired.
    HRESULT Unacquire() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_access == Access::Unacquired)
            return DI_NOEFFECT;
        m_access = Access::Unacquired;
        return DI_OK;
    }

    // Copies the key bytes as they stand after the last batch, without touching the queue. Mice
    // are read through GetDeviceData alone.
    HRESULT GetDeviceState(DWORD size, void* outState) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_kind != Kind::Keyboard)
            return DIERR_UNSUPPORTED;
        if (outState == nullptr || size != sizeof(m_keys))
        {
            ::Win32::OutputDebugFormat("DInput GetDeviceState: the keyboard's state is %zu bytes, not %u\n",
                sizeof(m_keys), size);
            return DIERR_INVALIDPARAM;
        }
        // The foreground may have changed since the last batch, so it is checked again before the
        // state is given out.
        CheckForegroundUnsafe();
        if (m_access != Access::Acquired)
            return m_access == Access::Lost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
        std::memcpy(outState, m_keys, sizeof(m_keys));
        return DI_OK;
    }

    // Removes up to the wanted number of events, oldest first, and reports how many. With a null
    // outData they are removed without being copied, which flushes the queue.
    HRESULT GetDeviceData(DWORD objectSize, DIDEVICEOBJECTDATA* outData, DWORD* inOutCount, DWORD flags) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (inOutCount == nullptr || objectSize != sizeof(DIDEVICEOBJECTDATA) || flags != 0)
        {
            ::Win32::OutputDebugFormat("DInput GetDeviceData: %s: bad arguments (object size %u, flags 0x%X)\n",
                KindName(), objectSize, flags);
            return DIERR_INVALIDPARAM;
        }
        // The count is set to 0 at once, so the error returns below report no events.
        const DWORD wanted = *inOutCount;
        *inOutCount = 0;
        if (m_bufferSize == 0)
            return DIERR_NOTBUFFERED;
        CheckForegroundUnsafe();
        // A device that is no longer acquired still gives out what it has queued; the error comes
        // when nothing is left.
        if (m_queue.IsEmpty() && m_access != Access::Acquired)
            return m_access == Access::Lost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
        // With 10 wanted, a buffer size of 16 and 3 events queued, 3 are taken. What does not fit
        // stays for the next call.
        const DWORD taken = std::min<DWORD>({wanted, m_bufferSize, static_cast<DWORD>(m_queue.Count())});
        for (DWORD i = 0; i < taken; ++i)
        {
            const DIDEVICEOBJECTDATA event = m_queue.Pop();
            if (outData != nullptr)
                outData[i] = event;
        }
        // The press that waited for its text has just been read, so that text has nothing left to
        // join and must not appear as a separate character.
        if (m_queue.IsEmpty() && m_textOwner == TextOwner::Press)
            m_textOwner = TextOwner::Swallowed;
        *inOutCount = taken;
        // An overflow is reported once, together with the events of this call, which are valid.
        if (m_overflowed)
        {
            m_overflowed = false;
            return DI_BUFFEROVERFLOW;
        }
        return DI_OK;
    }

    // Names a key or a mouse object by its offset in the data format. Of the output, the offset
    // and the name are filled in.
    HRESULT GetObjectInfo(DIDEVICEOBJECTINSTANCEA* outInfo, DWORD object, DWORD how) override
    {
        if (outInfo == nullptr || outInfo->dwSize != sizeof(DIDEVICEOBJECTINSTANCEA) || how != DIPH_BYOFFSET)
        {
            ::Win32::OutputDebugFormat("DInput GetObjectInfo: %s: bad arguments (how %u)\n", KindName(), how);
            return DIERR_INVALIDPARAM;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        const char* name = nullptr;
        // Declared out here because name may point to it until the copy at the end.
        char buttonName[16];
        if (m_kind == Kind::Keyboard)
        {
            const int scancode = SdlScancodeFromDik(object);
            if (scancode != SDL_SCANCODE_UNKNOWN)
                name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
        }
        else if (object == DIMOFS_X || object == DIMOFS_Y || object == DIMOFS_Z)
        {
            name = object == DIMOFS_X ? "X Axis" : (object == DIMOFS_Y ? "Y Axis" : "Wheel");
        }
        else if (object >= DIMOFS_BUTTON0 && object < DIMOFS_BUTTON0 + ButtonCount())
        {
            std::snprintf(buttonName, sizeof(buttonName), "Button %u", object - DIMOFS_BUTTON0);
            name = buttonName;
        }
        // SDL returns an empty name for a scancode it cannot name, which counts as not found.
        if (name == nullptr || name[0] == '\0')
            return DIERR_OBJECTNOTFOUND;
        outInfo->dwOfs = object;
        std::snprintf(outInfo->tszName, sizeof(outInfo->tszName), "%s", name);
        return DI_OK;
    }

    // There is no reference count: the first Release destroys the device. Taking the registry's
    // lock waits for a batch in progress, and once the device is off the list no later batch can
    // reach it.
    ULONG Release() override
    {
        {
            Registry& registry = Devices();
            std::lock_guard<std::mutex> lock(registry.mutex);
            registry.devices.erase(std::find(registry.devices.begin(), registry.devices.end(), this));
        }
        delete this;
        return 0;
    }

    // Under the registry's lock, on the feeding thread.
    void Feed(std::span<const SDL_Event> events)
    {
        // Held for the whole batch, so a reader sees all of the batch's events for this device or
        // none of them.
        std::lock_guard<std::mutex> lock(m_mutex);
        CheckForegroundUnsafe();
        for (const SDL_Event& event : events)
        {
            if (m_kind == Kind::Keyboard)
                FeedKeyboardUnsafe(event);
            else
                FeedMouseUnsafe(event);
        }
    }

private:
    ~Device() override = default;

    const char* KindName() const { return m_kind == Kind::Keyboard ? "keyboard" : "mouse"; }
    bool IsForeground() const { return (m_flags & DISCL_FOREGROUND) != 0; }
    // Until a format is set, and with c_dfDIMouse2, all buttons count. With c_dfDIMouse the
    // buttons after the fourth make no events.
    DWORD ButtonCount() const { return m_format == &c_dfDIMouse ? 4 : MOUSE_BUTTON_COUNT; }

    // A background device never loses its input, whichever window is in front.
    bool HasLostForegroundUnsafe() const
    {
        return IsForeground() && ::Win32::GetForegroundWindow() != m_window;
    }

    // A foreground device loses its input when its window stops being the foreground one (or goes).
    void CheckForegroundUnsafe()
    {
        if (m_access == Access::Acquired && HasLostForegroundUnsafe())
        {
            m_access = Access::Lost;
            ::Win32::OutputDebugFormat("DInput: the %s lost its input: window %u is not in the foreground\n",
                KindName(), m_window);
        }
    }

    // Adds an event if the device is acquired and has room. It returns nothing, so callers that
    // must know whether the event went in compare the queue's count before and after.
    void Queue(DWORD offset, DWORD data, Uint32 timestamp)
    {
        if (m_access != Access::Acquired)
            return;
        // A full queue keeps the old events and drops the new one. The message comes once until a
        // read clears the mark.
        if (m_queue.IsFull())
        {
            if (!m_overflowed)
                ::Win32::OutputDebugFormat("DInput: the %s's queue is full (%u events): events are dropped\n",
                    KindName(), MAX_QUEUED_EVENTS);
            m_overflowed = true;
            return;
        }
        DIDEVICEOBJECTDATA event;
        event.dwOfs = offset;
        event.dwData = data;
        event.dwTimeStamp = timestamp;
        // The first event gets number 1. Dropped events use up no number, as they return above.
        event.dwSequence = g_sequence.fetch_add(1) + 1;
        m_queue.Push(event);
    }

    void FeedKeyboardUnsafe(const SDL_Event& event)
    {
        if (event.type == SDL_TEXTINPUT)
        {
            FeedTextUnsafe(event.text.text, event.text.timestamp);
            return;
        }
        if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP)
            return;
        const bool pressed = event.type == SDL_KEYDOWN;
        const DWORD dik = DikFromSdlScancode(event.key.keysym.scancode);
        // The text SDL sends after a press is that key's; a key this keyboard has no code for (a symbol a tool
        // or an input method mapped to a spare key) leaves its text to stand alone.
        m_textOwner = pressed && dik != 0 ? TextOwner::Swallowed : TextOwner::Standalone;
        // Auto-repeat and unknown keys make no event, and only changes of a key's state count.
        if (dik == 0 || event.key.repeat != 0 || ((m_keys[dik] & KEY_DOWN) != 0) == pressed)
            return;
        // Recorded even while the device is not acquired, when Queue adds nothing, so the state is
        // right for keys that were held down before Acquire.
        m_keys[dik] = pressed ? KEY_DOWN : 0;
        const std::size_t queuedBefore = m_queue.Count();
        Queue(dik, pressed ? KEY_DOWN : 0, event.key.timestamp);
        // Releases carry no character, and a press that was not queued has no event to put one in.
        if (!pressed || m_queue.Count() == queuedBefore)
            return;
        // An event without a symbol takes the one that the current layout gives for the scancode.
        SDL_Keycode symbol = event.key.keysym.sym;
        if (symbol == SDLK_UNKNOWN)
            symbol = SDL_GetKeyFromScancode(event.key.keysym.scancode);
        // The press just queued is the newest event, and m_mutex keeps readers from removing it
        // while it is completed.
        DIDEVICEOBJECTDATA& queued = m_queue.FromNewest(0);
        // A dead key stores its accent and leaves the text owner at Swallowed, so text that
        // follows directly is not taken for its character.
        queued.layoutDeadAccent = DeadAccentOfKey(symbol);
        if (queued.layoutDeadAccent == 0)
        {
            queued.layoutCharacter = FallbackCharacter(symbol, event.key.keysym.mod);
            m_textOwner = TextOwner::Press;
        }
    }

    // The first character of a press's text is the press's; every other character of the window's text (one no
    // known key made, or the rest of a composed text) comes as a press and release of no key that carry it.
    // The text of a repeat, of a dead key or of a press already read joins nothing.
    void FeedTextUnsafe(const char* text, Uint32 timestamp)
    {
        // The owner is good for one text event. A second one without a press in between stands
        // alone.
        const TextOwner owner = m_textOwner;
        m_textOwner = TextOwner::Standalone;
        if (owner == TextOwner::Swallowed)
            return;
        std::size_t at = 0;
        bool first = true;
        for (;;)
        {
            std::size_t length = 0;
            const std::uint32_t character = DecodeCodePoint(text + at, length);
            // Length 0 means the end of the text or a malformed sequence; characters before it
            // have already been delivered.
            if (length == 0)
                return;
            at += length;
            if (first && owner == TextOwner::Press)
            {
                // The newest event is still the press itself: any later key event would have
                // changed the owner. The layout's guess is replaced by what was really typed.
                if (!m_queue.IsEmpty())
                    m_queue.FromNewest(0).layoutCharacter = character;
            }
            else
            {
                // An unchanged count means that the device is not acquired or the queue is full,
                // so the rest of the text is given up and no older event gets the character by
                // mistake.
                const std::size_t queuedBefore = m_queue.Count();
                Queue(TEXT_ONLY_OFFSET, KEY_DOWN, timestamp);
                if (m_queue.Count() == queuedBefore)
                    return;
                m_queue.FromNewest(0).layoutCharacter = character;
                Queue(TEXT_ONLY_OFFSET, 0, timestamp);
            }
            first = false;
        }
    }

    void FeedMouseUnsafe(const SDL_Event& event)
    {
        switch (event.type)
        {
        case SDL_MOUSEMOTION:
            if (event.motion.xrel != 0)
                QueueMovement(DIMOFS_X, event.motion.xrel, event.motion.timestamp);
            if (event.motion.yrel != 0)
                QueueMovement(DIMOFS_Y, event.motion.yrel, event.motion.timestamp);
            break;
        case SDL_MOUSEWHEEL:
        {
            // With flipped scrolling SDL reports the opposite sign, so it is turned back before
            // the notches are scaled to WHEEL_DELTA units.
            const Sint32 notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            if (notches != 0)
                QueueMovement(DIMOFS_Z, notches * WHEEL_DELTA, event.wheel.timestamp);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        {
            const int button = MouseButtonIndex(event.button.button);
            const bool pressed = event.type == SDL_MOUSEBUTTONDOWN;
            // The range test must come before m_buttons is read, as the index can be -1. A button
            // that already has the reported state makes no event.
            if (button < 0 || static_cast<DWORD>(button) >= ButtonCount() || m_buttons[button] == pressed)
                break;
            // Like the keys, the buttons are tracked while the device is not acquired, so the
            // first change after Acquire is recognised.
            m_buttons[button] = pressed;
            Queue(DIMOFS_BUTTON0 + static_cast<DWORD>(button), pressed ? KEY_DOWN : 0, event.button.timestamp);
            break;
        }
        default:
            break;
        }
    }

    // When the queue is full a movement joins the newest queued one of its axis, so no distance is lost.
    void QueueMovement(DWORD axis, Sint32 amount, Uint32 timestamp)
    {
        // An unacquired device must not change its queued events, so it goes on to Queue, which
        // ignores the movement.
        if (m_access == Access::Acquired && m_queue.IsFull())
        {
            for (std::size_t i = 0; i < m_queue.Count(); ++i)
            {
                DIDEVICEOBJECTDATA& queued = m_queue.FromNewest(i);
                if (queued.dwOfs == axis)
                {
                    // Added as signed numbers: a queued -3 and a new 5 become 2. The event keeps
                    // its place, time and sequence number, so the added distance can come before
                    // button events that were queued after it.
                    queued.dwData = static_cast<DWORD>(static_cast<Sint32>(queued.dwData) + amount);
                    return;
                }
            }
        }
        // Reached with a full queue when no movement of this axis is queued; then the movement is
        // dropped and counts as an overflow.
        Queue(axis, static_cast<DWORD>(amount), timestamp);
    }

    const Kind m_kind;
    std::mutex m_mutex;
    // Everything below is guarded by m_mutex.
    const DIDATAFORMAT* m_format = nullptr;
    HWND m_window = 0;
    // The default is background access, so a device that never had SetCooperativeLevel called
    // needs no window and keeps its input.
    DWORD m_flags = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    DWORD m_bufferSize = 0;
    Access m_access = Access::Unacquired;
    EventQueue m_queue;
    bool m_overflowed = false;
    // Whose the next text event is: the newest queued press's (its character), nobody's (swallowed) or its own.
    enum class TextOwner
    {
        Standalone,
        Press,
        Swallowed
    };
    TextOwner m_textOwner = TextOwner::Standalone;
    BYTE m_keys[256] = {};
    bool m_buttons[MOUSE_BUTTON_COUNT] = {};
};

// Makes and lists devices but keeps no hold on them, so a device stays usable after this object is
// released.
class DirectInput final : public IDirectInput8A
{
public:
    // The output is null after any failure that gets past the first test. The caller owns the
    // device and ends it with Release.
    HRESULT CreateDevice(REFGUID device, IDirectInputDevice8A** outDevice, void* outer) override
    {
        if (outDevice == nullptr)
        {
            ::Win32::OutputDebugFormat("DInput CreateDevice: no output\n");
            return DIERR_INVALIDPARAM;
        }
        *outDevice = nullptr;
        if (outer != nullptr)
        {
            ::Win32::OutputDebugFormat("DInput CreateDevice: devices cannot be aggregated\n");
            return DIERR_NOAGGREGATION;
        }
        if (device == GUID_SysKeyboard)
            *outDevice = new Device(Kind::Keyboard);
        else if (device == GUID_SysMouse)
            *outDevice = new Device(Kind::Mouse);
        else
        {
            ::Win32::OutputDebugFormat("DInput CreateDevice: no device {%08X-...}\n", device.Data1);
            return DIERR_DEVICENOTREG;
        }
        return DI_OK;
    }

    HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, void* reference, DWORD) override
    {
        if (callback == nullptr
            || (deviceClass != DI8DEVCLASS_ALL && deviceClass != DI8DEVCLASS_POINTER
                && deviceClass != DI8DEVCLASS_KEYBOARD))
        {
            ::Win32::OutputDebugFormat("DInput EnumDevices: class %u or the callback is not valid\n", deviceClass);
            return DIERR_INVALIDPARAM;
        }
        DIDEVICEINSTANCEA mouse;
        mouse.guidInstance = GUID_SysMouse;
        mouse.guidProduct = GUID_SysMouse;
        mouse.dwDevType = DI8DEVTYPE_MOUSE;
        std::snprintf(mouse.tszInstanceName, sizeof(mouse.tszInstanceName), "Mouse");
        std::snprintf(mouse.tszProductName, sizeof(mouse.tszProductName), "Mouse");
        DIDEVICEINSTANCEA keyboard;
        keyboard.guidInstance = GUID_SysKeyboard;
        keyboard.guidProduct = GUID_SysKeyboard;
        keyboard.dwDevType = DI8DEVTYPE_KEYBOARD;
        std::snprintf(keyboard.tszInstanceName, sizeof(keyboard.tszInstanceName), "Keyboard");
        std::snprintf(keyboard.tszProductName, sizeof(keyboard.tszProductName), "Keyboard");
        // The mouse comes first. If the callback stops there, the keyboard is not offered; the
        // keyboard's own answer needs no test because nothing follows it.
        if (deviceClass != DI8DEVCLASS_KEYBOARD && callback(&mouse, reference) == DIENUM_STOP)
            return DI_OK;
        if (deviceClass != DI8DEVCLASS_POINTER)
            callback(&keyboard, reference);
        return DI_OK;
    }

    ULONG Release() override
    {
        delete this;
        return 0;
    }

private:
    ~DirectInput() override = default;
};
}

// Besides making the object this connects the event feed, so devices get no events from the sink
// before the first successful call. Later calls set the same function again.
HRESULT DirectInput8Create(HINSTANCE, DWORD version, IDirectInput8A** outObject)
{
    if (outObject == nullptr)
    {
        ::Win32::OutputDebugFormat("DirectInput8Create: no output\n");
        return DIERR_INVALIDPARAM;
    }
    *outObject = nullptr;
    if (version != DIRECTINPUT_VERSION)
    {
        ::Win32::OutputDebugFormat("DirectInput8Create: version 0x%04X, only 0x%04X exists\n", version,
            DIRECTINPUT_VERSION);
        return version < DIRECTINPUT_VERSION ? DIERR_OLDDIRECTINPUTVERSION : DIERR_BETADIRECTINPUTVERSION;
    }
    ::Win32::SetInputEventSink(&FeedInputEvents);
    *outObject = new DirectInput;
    return DI_OK;
}

// Runs on the thread that pumps the events. The registry stays locked for the whole batch, so code
// called from Feed must not create or release a device, which would need the same lock.
void FeedInputEvents(std::span<const SDL_Event> events)
{
    Registry& registry = Devices();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (Device* device : registry.devices)
        device->Feed(events);
}
}
