/*
 * Checks a DirectInput 8 interface fed by SDL events: its buffered reads, overflow, cooperative
 * levels, loss of the foreground, enumeration and key tables. The device tests share one fixture,
 * whose window, input object and device list live for one test. A test typically gets an acquired
 * device from Make, feeds SDL events, then drains the device with Read and compares offsets, data
 * and layout text. What one read leaves queued shows up in the next, so the order of feeds and
 * reads is part of what is tested. The layout tests need no device and call the key mapping,
 * fallback character and key name functions directly.
 */
#include "Platform/DInput/DInput.h"

#include "Platform/DInput/InputTestSupport.h"
#include "Platform/DInput/KeyboardLayout.h"
#include "Platform/Win32/InputEvents.h"
#include "Platform/Win32/Windows.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace DInput;
using TestSupport::ButtonEvent;
using TestSupport::FeedPath;
using TestSupport::KeyEvent;
using TestSupport::MotionEvent;
using TestSupport::TextEvent;

// Passes the device's result through unchecked, because callers expect failures as well as
// success: resizing an acquired device must give DIERR_ACQUIRED. The header carries both its own
// size and that of the whole property, and DIPH_DEVICE applies the value to the device rather than
// to one object.
HRESULT SetBufferSize(IDirectInputDevice8A* device, DWORD size)
{
    DIPROPDWORD property;
    property.diph.dwSize = sizeof(DIPROPDWORD);
    property.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    property.diph.dwHow = DIPH_DEVICE;
    property.dwData = size;
    return device->SetProperty(DIPROP_BUFFERSIZE, &property.diph);
}

// A DirectInput object and a window that is the foreground one; devices made through Make are released at the end.
class DInputDevices : public testing::Test
{
protected:
    // The window is a member and so already exists here. A failed assertion skips the test body,
    // but TearDown still runs.
    void SetUp() override { ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &m_input), DI_OK); }
    void TearDown() override
    {
        // Devices go before the input object that created them. The null check below covers a
        // SetUp that failed before it got an object.
        for (IDirectInputDevice8A* device : m_devices)
            device->Release();
        if (m_input != nullptr)
            m_input->Release();
    }

    // A buffered, acquired device of the kind with the given cooperative level.
    IDirectInputDevice8A* Make(const GUID& kind, DWORD cooperation, DWORD bufferSize)
    {
        // Uses EXPECT throughout because the ASSERT macros return void and cannot stand in a
        // function with a result. Callers get null only when creation left no device; a later
        // setup step that fails is reported, yet the device is still returned.
        IDirectInputDevice8A* device = nullptr;
        EXPECT_EQ(m_input->CreateDevice(kind, &device, nullptr), DI_OK);
        if (device == nullptr)
            return nullptr;
        // Listed before the remaining setup, so TearDown releases the device even if one of those
        // steps fails.
        m_devices.push_back(device);
        // The order matters: Acquire is refused without a data format, and the buffer size can no
        // longer be changed once the device is acquired.
        EXPECT_EQ(device->SetDataFormat(kind == GUID_SysKeyboard ? &c_dfDIKeyboard : &c_dfDIMouse2), DI_OK);
        EXPECT_EQ(device->SetCooperativeLevel(m_window.Handle(), cooperation), DI_OK);
        EXPECT_EQ(SetBufferSize(device, bufferSize), DI_OK);
        EXPECT_EQ(device->Acquire(), DI_OK);
        return device;
    }

    // Takes up to the wanted number of events out of the device's queue, oldest first. The result
    // code is optional, for tests that care only about the events.
    static std::vector<DIDEVICEOBJECTDATA> Read(
        IDirectInputDevice8A* device, DWORD wanted, HRESULT* outResult = nullptr)
    {
        std::vector<DIDEVICEOBJECTDATA> events(wanted);
        // Goes in as the room available and comes back as the number of events written.
        DWORD count = wanted;
        // Flags of 0 remove the events that are read; a peek would leave them for the next call.
        const HRESULT result = device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events.data(), &count, 0);
        if (outResult != nullptr)
            *outResult = result;
        // Trims the unused tail, so size() is the number of events delivered and a read that
        // delivers none returns an empty vector.
        events.resize(count);
        return events;
    }

    // Destroyed with the fixture, after TearDown, so the window outlives the devices that hold its
    // handle.
    TestSupport::InputWindow m_window;
    IDirectInput8A* m_input = nullptr;
    std::vector<IDirectInputDevice8A*> m_devices;
};

// Input only while the window is in the foreground, shared with other users of the keyboard, and
// with the Windows key disabled.
constexpr DWORD FOREGROUND_KEYBOARD = DISCL_FOREGROUND | DISCL_NONEXCLUSIVE | DISCL_NOWINKEY;

TEST_F(DInputDevices, AReadHandsOutAtMostTheBufferSizeAndKeepsTheRestForTheNextRead)
{
    // One less than the 18 events fed below, so the first read must stop between the last key's
    // press and its release.
    IDirectInputDevice8A* keyboard = Make(GUID_SysKeyboard, FOREGROUND_KEYBOARD, 17);
    std::vector<SDL_Event> events;
    for (int i = 0; i < 9; ++i)  // 18 events: 9 presses and releases
    {
        const auto scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + i);
        events.push_back(KeyEvent(true, scancode, 'a' + i));
        events.push_back(KeyEvent(false, scancode, 'a' + i));
    }
    FeedInputEvents(events);

    const std::vector<DIDEVICEOBJECTDATA> first = Read(keyboard, 64);
    const std::vector<DIDEVICEOBJECTDATA> second = Read(keyboard, 64);
    ASSERT_EQ(first.size(), 17u);
    ASSERT_EQ(second.size(), 1u);
    std::vector<DIDEVICEOBJECTDATA> all = first;
    all.push_back(second[0]);
    // Events alternate press and release, two to a key. For i = 5, 5 / 2 = 2 gives the third key,
    // C, and the odd index means a release with data 0.
    for (std::size_t i = 0; i < all.size(); ++i)
    {
        const auto scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + i / 2);
        EXPECT_EQ(all[i].dwOfs, DikFromSdlScancode(scancode)) << i;
        EXPECT_EQ(all[i].dwData, i % 2 == 0 ? 0x80u : 0u) << i;
        // Sequence numbers run on without a gap from the first read into the second, across the 16
        // to 17 boundary.
        if (i > 0)
        {
            EXPECT_EQ(all[i].dwSequence, all[i - 1].dwSequence + 1) << i;
        }
    }
    EXPECT_TRUE(Read(keyboard, 64).empty());
}

TEST_F(DInputDevices, AFullKeyboardQueueDropsTheNewestAndSaysSoOnce)
{
    IDirectInputDevice8A* keyboard = Make(GUID_SysKeyboard, FOREGROUND_KEYBOARD, MAX_QUEUED_EVENTS);
    std::vector<SDL_Event> events;
    // Ten events more than the largest queue holds, alternating press and release of one key so
    // that each is a real change of state and not a repeat.
    for (DWORD i = 0; i < MAX_QUEUED_EVENTS + 10; ++i)
        events.push_back(KeyEvent(i % 2 == 0, SDL_SCANCODE_B, 'b'));
    FeedInputEvents(events);

    HRESULT result = DI_OK;
    // The overflow code comes together with the events that were kept, so a caller must still
    // process them when it sees DI_BUFFEROVERFLOW.
    EXPECT_EQ(Read(keyboard, MAX_QUEUED_EVENTS + 10, &result).size(), MAX_QUEUED_EVENTS);
    EXPECT_EQ(result, DI_BUFFEROVERFLOW);
    // The read above emptied the queue, so this press fits, and the result is back to DI_OK: an
    // overflow is reported once and does not stick.
    FeedInputEvents(std::vector<SDL_Event>{KeyEvent(true, SDL_SCANCODE_B, 'b')});
    EXPECT_EQ(Read(keyboard, 4, &result).size(), 1u);
    EXPECT_EQ(result, DI_OK);
}

TEST_F(DInputDevices, AFullMouseQueueAddsMovementsToTheNewestOfTheirAxisSoNoDistanceIsLost)
{
    IDirectInputDevice8A* mouse = Make(GUID_SysMouse, DISCL_FOREGROUND | DISCL_EXCLUSIVE, MAX_QUEUED_EVENTS);
    std::vector<SDL_Event> events;
    // Each motion changes both axes, so this asks for far more axis events than the queue has room
    // for. The sums below come out right only if the surplus was merged into queued events.
    const int moves = static_cast<int>(MAX_QUEUED_EVENTS) + 100;
    for (int i = 0; i < moves; ++i)
        events.push_back(MotionEvent(0, 0, 0, 2, -1));
    FeedInputEvents(events);

    HRESULT result = DI_OK;
    const std::vector<DIDEVICEOBJECTDATA> read = Read(mouse, MAX_QUEUED_EVENTS, &result);
    // No overflow is reported, since merged movement is not lost.
    EXPECT_EQ(result, DI_OK);
    long long x = 0;
    long long y = 0;
    // dwData is unsigned, so each delta is cast back to LONG before it is added. Without the cast
    // a step of -1 would count as 4294967295.
    for (const DIDEVICEOBJECTDATA& event : read)
    {
        if (event.dwOfs == DIMOFS_X)
            x += static_cast<LONG>(event.dwData);
        else if (event.dwOfs == DIMOFS_Y)
            y += static_cast<LONG>(event.dwData);
    }
    EXPECT_EQ(x, 2LL * moves);
    EXPECT_EQ(y, -1LL * moves);
}

TEST_F(DInputDevices, MouseEventsUseDirectInputOffsetsButtonsAndWheelNotches)
{
    IDirectInputDevice8A* mouse = Make(GUID_SysMouse, DISCL_FOREGROUND | DISCL_NONEXCLUSIVE, 64);
    // The motion has a vertical delta of 0 and must make no Y event, which is why six inputs give
    // exactly six events.
    FeedInputEvents(std::vector<SDL_Event>{MotionEvent(0, 5, 5, 3, 0), ButtonEvent(true, SDL_BUTTON_RIGHT),
        ButtonEvent(true, SDL_BUTTON_MIDDLE), ButtonEvent(false, SDL_BUTTON_RIGHT), TestSupport::WheelEvent(-2),
        ButtonEvent(true, SDL_BUTTON_X2)});
    const std::vector<DIDEVICEOBJECTDATA> read = Read(mouse, 64);
    ASSERT_EQ(read.size(), 6u);
    // SDL numbers the middle button 2 and the right one 3, while DirectInput puts right at offset
    // 1 and middle at 2, so the mapping is more than subtracting one. X2 is SDL's button 5 and
    // lands at 4. Two notches down give -2 * 120 = -240.
    const std::pair<DWORD, LONG> expected[] = {{DIMOFS_X, 3}, {DIMOFS_BUTTON0 + 1, 0x80}, {DIMOFS_BUTTON0 + 2, 0x80},
        {DIMOFS_BUTTON0 + 1, 0}, {DIMOFS_Z, -2 * WHEEL_DELTA}, {DIMOFS_BUTTON0 + 4, 0x80}};
    for (std::size_t i = 0; i < read.size(); ++i)
    {
        EXPECT_EQ(read[i].dwOfs, expected[i].first) << i;
        EXPECT_EQ(static_cast<LONG>(read[i].dwData), expected[i].second) << i;
    }
}

TEST_F(DInputDevices, APressCarriesTheLayoutsTextOrDeadAccentAndRepeatsMakeNoEvent)
{
    IDirectInputDevice8A* keyboard = Make(GUID_SysKeyboard, FOREGROUND_KEYBOARD, 64);
    // Nine inputs make five events: the two texts that follow their presses are folded into them,
    // and the repeat and its text vanish. The bracket key's symbol is a combining accent, so that
    // press reports a dead accent and no character.
    FeedInputEvents(std::vector<SDL_Event>{KeyEvent(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT),
        KeyEvent(true, SDL_SCANCODE_1, '1', KMOD_LSHIFT), TextEvent("!"), TestSupport::RepeatEvent(SDL_SCANCODE_1, '1'),
        TextEvent("!"), KeyEvent(false, SDL_SCANCODE_1, '1'), KeyEvent(true, SDL_SCANCODE_LEFTBRACKET, 0x302),
        KeyEvent(true, SDL_SCANCODE_2, 0xE9), TextEvent("\xC3\xA9")});
    const std::vector<DIDEVICEOBJECTDATA> read = Read(keyboard, 64);
    ASSERT_EQ(read.size(), 5u);
    EXPECT_EQ(read[0].dwOfs, DIK_LSHIFT);
    EXPECT_EQ(read[0].layoutCharacter, 0u);
    EXPECT_EQ(read[1].dwOfs, DIK_1);
    EXPECT_EQ(read[1].layoutCharacter, static_cast<std::uint32_t>('!'));  // the text, not the unshifted symbol
    EXPECT_EQ(read[2].dwOfs, DIK_1);
    EXPECT_EQ(read[2].dwData, 0u);
    EXPECT_EQ(read[2].layoutCharacter, 0u);  // the repeat's text found no press to join
    EXPECT_EQ(read[3].layoutDeadAccent, 0x302u);
    EXPECT_EQ(read[3].layoutCharacter, 0u);
    EXPECT_EQ(read[4].layoutCharacter, 0xE9u);
}

TEST_F(DInputDevices, TextArrivingAfterItsPressWasReadJoinsNothing)
{
    IDirectInputDevice8A* keyboard = Make(GUID_SysKeyboard, FOREGROUND_KEYBOARD, 64);
    FeedInputEvents(std::vector<SDL_Event>{KeyEvent(true, SDL_SCANCODE_Q, 'q')});
    ASSERT_EQ(Read(keyboard, 64).size(), 1u);
    // The press has already left the queue, so the late text has nothing to attach to. It must not
    // turn into a press of no key either, because a known key made it; only the release remains.
    FeedInputEvents(std::vector<SDL_Event>{TextEvent("q"), KeyEvent(false, SDL_SCANCODE_Q, 'q')});
    const std::vector<DIDEVICEOBJECTDATA> read = Read(keyboard, 64);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].dwData, 0u);
    EXPECT_EQ(read[0].layoutCharacter, 0u);
}

// Text that no known key made (a key SDL has no scan code for, or none at all) comes one character a press and
// release of no key; after a known press its text's first character is the press's and the rest stands alone.
TEST_F(DInputDevices, TextNoKnownKeyMadeComesAsPressesOfNoKeyOneCharacterEach)
{
    IDirectInputDevice8A* keyboard = Make(GUID_SysKeyboard, FOREGROUND_KEYBOARD, 64);
    // The unknown key's own press and release add nothing; only its text does. The two lone texts
    // give one pair each, E gives its own pair, and the last text, arriving after E was released,
    // gives two pairs: five presses and five releases.
    FeedInputEvents(std::vector<SDL_Event>{KeyEvent(true, SDL_SCANCODE_UNKNOWN, 0), TextEvent("\xC3\x98"),
        KeyEvent(false, SDL_SCANCODE_UNKNOWN, 0), TextEvent("\xF0\x9F\x98\x80"), KeyEvent(true, SDL_SCANCODE_E, 'e'),
        TextEvent("e\xCC"), KeyEvent(false, SDL_SCANCODE_E, 'e'), TextEvent("a\xC3\xA9")});
    const std::vector<DIDEVICEOBJECTDATA> read = Read(keyboard, 64);
    const std::vector<std::pair<DWORD, std::uint32_t>> presses = {{TEXT_ONLY_OFFSET, 0xD8}, {TEXT_ONLY_OFFSET, 0x1F600},
        {DIK_E, 'e'}, {TEXT_ONLY_OFFSET, 'a'}, {TEXT_ONLY_OFFSET, 0xE9}};
    std::vector<std::pair<DWORD, std::uint32_t>> got;
    std::size_t releases = 0;
    for (const DIDEVICEOBJECTDATA& event : read)
    {
        // Bit 0x80 marks a press. Only presses carry text here, so releases are just counted.
        if ((event.dwData & 0x80) != 0)
            got.emplace_back(event.dwOfs, event.layoutCharacter);
        else
            ++releases;
    }
    EXPECT_EQ(got, presses);  // the malformed rest after "e" makes nothing
    EXPECT_EQ(releases, 5u);
    ASSERT_EQ(read.size(), 10u);
    // The release directly follows its press, before the next character's press.
    EXPECT_EQ(read[1].dwOfs, TEXT_ONLY_OFFSET);
    EXPECT_EQ(read[1].dwData, 0u);
}

TEST_F(DInputDevices, AForegroundDeviceIsLostWithTheForegroundAndRecoversWithIt)
{
    IDirectInputDevice8A* keyboard = Make(GUID_SysKeyboard, FOREGROUND_KEYBOARD, 64);
    std::uint8_t state[256] = {};
    // Pressed while the device still has its input, so this event is queued before the loss.
    FeedInputEvents(std::vector<SDL_Event>{KeyEvent(true, SDL_SCANCODE_W, 'w')});

    TestSupport::InputWindow other;  // takes the foreground
    FeedInputEvents(std::vector<SDL_Event>{KeyEvent(false, SDL_SCANCODE_W, 'w')});  // not for a lost device
    HRESULT result = DI_OK;
    EXPECT_EQ(Read(keyboard, 64, &result).size(), 1u);  // what came while it had its input is still handed out
    EXPECT_EQ(result, DI_OK);
    // The loss is reported only once the queue is empty; the read before this one still succeeded.
    EXPECT_TRUE(Read(keyboard, 64, &result).empty());
    EXPECT_EQ(result, DIERR_INPUTLOST);
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(state), state), DIERR_INPUTLOST);
    // Acquiring again fails for as long as another window holds the foreground.
    EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);

    ASSERT_TRUE(::Win32::SetForegroundWindow(m_window.Handle()));
    // Getting the foreground back does not restore the device by itself. DI_OK rather than
    // DI_NOEFFECT shows that it was still unacquired until this call.
    EXPECT_EQ(keyboard->Acquire(), DI_OK);
    EXPECT_EQ(keyboard->Acquire(), DI_NOEFFECT);
    FeedInputEvents(std::vector<SDL_Event>{KeyEvent(true, SDL_SCANCODE_E, 'e')});
    EXPECT_EQ(Read(keyboard, 64, &result).size(), 1u);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(state), state), DI_OK);
    EXPECT_EQ(state[DIK_E], 0x80);
    EXPECT_EQ(state[DIK_W], 0);  // its release was seen, though not queued
    EXPECT_EQ(keyboard->Unacquire(), DI_OK);
    EXPECT_TRUE(Read(keyboard, 64, &result).empty());
    // Giving the device up is told apart from losing it: DIERR_NOTACQUIRED here, DIERR_INPUTLOST
    // above.
    EXPECT_EQ(result, DIERR_NOTACQUIRED);
}

TEST_F(DInputDevices, ABackgroundDeviceKeepsItsInputWithoutTheForeground)
{
    IDirectInputDevice8A* mouse = Make(GUID_SysMouse, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE, 64);
    // Takes the foreground just as in the test above, but a background device stays acquired and
    // receives the click without a new Acquire.
    TestSupport::InputWindow other;
    FeedInputEvents(std::vector<SDL_Event>{ButtonEvent(true, SDL_BUTTON_LEFT)});
    EXPECT_EQ(Read(mouse, 64).size(), 1u);
}

struct CooperationCase
{
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores, as GoogleTest requires.
    std::string name;
    bool keyboard;
    DWORD flags;
    HRESULT expected;
};

// A level is malformed, and gives DIERR_INVALIDPARAM, if it names both accesses, both scopes, no
// scope or an unknown bit. Exclusive background access is well formed, so it fails with
// DIERR_UNSUPPORTED, and only for the keyboard; the mouse accepts it.
const CooperationCase COOPERATION_CASES[] = {
    {"KeyboardDefault", true, FOREGROUND_KEYBOARD, DI_OK},
    {"MouseForegroundExclusive", false, DISCL_FOREGROUND | DISCL_EXCLUSIVE, DI_OK},
    {"BothAccesses", false, DISCL_FOREGROUND | DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE, DIERR_INVALIDPARAM},
    {"NoScope", false, DISCL_EXCLUSIVE, DIERR_INVALIDPARAM},
    {"BothScopes", true, DISCL_FOREGROUND | DISCL_BACKGROUND | DISCL_NONEXCLUSIVE, DIERR_INVALIDPARAM},
    {"UnknownBit", true, DISCL_FOREGROUND | DISCL_NONEXCLUSIVE | 0x40, DIERR_INVALIDPARAM},
    {"ExclusiveBackgroundKeyboard", true, DISCL_BACKGROUND | DISCL_EXCLUSIVE, DIERR_UNSUPPORTED},
    {"ExclusiveBackgroundMouse", false, DISCL_BACKGROUND | DISCL_EXCLUSIVE, DI_OK},
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class DInputCooperation : public DInputDevices, public testing::WithParamInterface<CooperationCase>
{
};

TEST_P(DInputCooperation, NeedsOneAccessAndOneScope)
{
    const CooperationCase& c = GetParam();
    // Created by hand because Make expects the level to be accepted, and here most cases are
    // refused.
    IDirectInputDevice8A* device = nullptr;
    ASSERT_EQ(m_input->CreateDevice(c.keyboard ? GUID_SysKeyboard : GUID_SysMouse, &device, nullptr), DI_OK);
    m_devices.push_back(device);
    EXPECT_EQ(device->SetCooperativeLevel(m_window.Handle(), c.flags), c.expected);
}

INSTANTIATE_TEST_SUITE_P(DInput, DInputCooperation, testing::ValuesIn(COOPERATION_CASES),
    [](const auto& info) { return info.param.name; });

TEST_F(DInputDevices, CallsRefuseWhatTheDeviceCannotDo)
{
    // Also set up by hand, so that each call can be tried before the step it depends on. The order
    // of the checks below is therefore significant.
    IDirectInputDevice8A* keyboard = nullptr;
    ASSERT_EQ(m_input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    m_devices.push_back(keyboard);
    DWORD count = 4;
    DIDEVICEOBJECTDATA events[4];
    EXPECT_EQ(keyboard->Acquire(), DIERR_INVALIDPARAM);  // no data format yet
    // A mouse format does not fit a keyboard, so the device still has no format until the next
    // call.
    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIMouse2), DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    // An offset handle stands for no window. The refused call leaves the level unset, which the
    // Acquire below relies on.
    EXPECT_EQ(keyboard->SetCooperativeLevel(m_window.Handle() + 1000, FOREGROUND_KEYBOARD), E_HANDLE);
    // No buffer size has been set, so there is no queue to read. The call also overwrites count
    // with 0, hence the reset before the next read.
    EXPECT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0), DIERR_NOTBUFFERED);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(SetBufferSize(keyboard, 8), DI_OK);
    EXPECT_EQ(keyboard->Acquire(), DI_OK);  // never given a level: background, so no foreground is needed
    EXPECT_EQ(SetBufferSize(keyboard, 16), DIERR_ACQUIRED);
    count = 4;
    // The element size must match the structure; one byte less is refused even though the device
    // is now buffered and acquired.
    EXPECT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA) - 1, events, &count, 0), DIERR_INVALIDPARAM);

    IDirectInputDevice8A* none = nullptr;
    // An unknown device kind is refused and the output pointer stays null.
    EXPECT_EQ(m_input->CreateDevice(GUID{1, 2, 3, {}}, &none, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(none, nullptr);
    IDirectInput8A* input = nullptr;
    // Versions on either side of the supported one fail with different codes, older and newer, and
    // neither hands out an object.
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, &input), DIERR_OLDDIRECTINPUTVERSION);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0900, &input), DIERR_BETADIRECTINPUTVERSION);
    EXPECT_EQ(input, nullptr);
}

TEST_F(DInputDevices, ObjectNamesAreTheUsKeyboardsAndMissingOnesAreNotFound)
{
    IDirectInputDevice8A* keyboard = Make(GUID_SysKeyboard, FOREGROUND_KEYBOARD, 8);
    DIDEVICEOBJECTINSTANCEA info;
    // With DIPH_BYOFFSET a keyboard object is found by its DIK code, since that code is also its
    // offset in the keyboard data.
    ASSERT_EQ(keyboard->GetObjectInfo(&info, DIK_Q, DIPH_BYOFFSET), DI_OK);
    EXPECT_STREQ(info.tszName, "Q");
    ASSERT_EQ(keyboard->GetObjectInfo(&info, DIK_RCONTROL, DIPH_BYOFFSET), DI_OK);
    EXPECT_STREQ(info.tszName, "Right Ctrl");
    EXPECT_EQ(keyboard->GetObjectInfo(&info, 0x91, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);  // no SDL key has it
}

TEST_F(DInputDevices, EnumerationListsTheKeyboardAndTheMouseUntilStopped)
{
    std::vector<DWORD> types;
    // Captures nothing, so it converts to the plain function pointer the call takes; the vector
    // travels through the reference pointer instead.
    const auto collect = [](const DIDEVICEINSTANCEA* instance, void* reference) -> BOOL {
        static_cast<std::vector<DWORD>*>(reference)->push_back(instance->dwDevType);
        return DIENUM_CONTINUE;
    };
    ASSERT_EQ(m_input->EnumDevices(DI8DEVCLASS_ALL, collect, &types, DIEDFL_ATTACHEDONLY), DI_OK);
    // The order counts too: the mouse is listed before the keyboard.
    EXPECT_EQ(types, (std::vector<DWORD>{DI8DEVTYPE_MOUSE, DI8DEVTYPE_KEYBOARD}));
    types.clear();
    // Records the device before stopping, so exactly one entry is expected. Stopping early is not
    // an error and still returns DI_OK.
    const auto stop = [](const DIDEVICEINSTANCEA* instance, void* reference) -> BOOL {
        static_cast<std::vector<DWORD>*>(reference)->push_back(instance->dwDevType);
        return DIENUM_STOP;
    };
    ASSERT_EQ(m_input->EnumDevices(DI8DEVCLASS_ALL, stop, &types, DIEDFL_ATTACHEDONLY), DI_OK);
    EXPECT_EQ(types, (std::vector<DWORD>{DI8DEVTYPE_MOUSE}));
}

// The window layer's pump: input events go to the receiver, everything else stays in SDL's queue for the window's
// own pump, and the cursor follows the mouse events.
TEST_F(DInputDevices, ThePumpHandsInputOnLeavesOtherEventsAndMovesTheCursor)
{
    IDirectInputDevice8A* keyboard = Make(GUID_SysKeyboard, FOREGROUND_KEYBOARD, 64);
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    // Queued ahead of the input, so the pump has to reach past it without removing it.
    ASSERT_EQ(SDL_PushEvent(&user), 1);
    // Goes through SDL's own queue, unlike the other tests. The text joins the press and the
    // motion is not the keyboard's, so three events leave one to read.
    TestSupport::Feed(FeedPath::SdlQueue,
        {KeyEvent(true, SDL_SCANCODE_Z, 'z'), TextEvent("z"), MotionEvent(m_window.SdlId(), 30, 40, 1, 1)});

    const std::vector<DIDEVICEOBJECTDATA> read = Read(keyboard, 64);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].dwOfs, DIK_Z);
    EXPECT_EQ(read[0].layoutCharacter, static_cast<std::uint32_t>('z'));
    // Peeking counts events without removing them. The range from key down to mouse wheel spans
    // the keyboard, text and mouse events, and none may be left.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_MOUSEWHEEL), 0);
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_USEREVENT), 1);
    ::Win32::POINT cursor;
    ASSERT_TRUE(::Win32::GetCursorPos(&cursor));
    // The motion's position is relative to the window, while the cursor is in screen coordinates,
    // so the window's origin is added. ScreenToClient must then lead back to 30, 40.
    EXPECT_EQ(cursor.x, TestSupport::InputWindow::X + 30);
    EXPECT_EQ(cursor.y, TestSupport::InputWindow::Y + 40);
    ASSERT_TRUE(::Win32::ScreenToClient(m_window.Handle(), &cursor));
    EXPECT_EQ(cursor.x, 30);
    EXPECT_EQ(cursor.y, 40);
}

TEST(DInputKeyboardLayout, SdlKeysMapToTheirDocumentedScanCodes)
{
    // Extended keys have bit 0x80 set on the base code: left Control is 0x1D, right Control 0x9D.
    // Keys without a code, and values just outside SDL's range such as -1 and SDL_NUM_SCANCODES,
    // must give 0 and not index a table.
    const std::pair<int, DWORD> cases[] = {{SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_ESCAPE, 0x01},
        {SDL_SCANCODE_RCTRL, 0x9D}, {SDL_SCANCODE_RALT, 0xB8}, {SDL_SCANCODE_KP_ENTER, 0x9C},
        {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_LEFT, 0xCB}, {SDL_SCANCODE_DELETE, 0xD3},
        {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_F12, 0x58},
        {SDL_SCANCODE_UNKNOWN, 0}, {SDL_SCANCODE_F24, 0}, {-1, 0}, {SDL_NUM_SCANCODES, 0}};
    for (const auto& [sdl, dik] : cases)
    {
        SCOPED_TRACE(sdl);
        EXPECT_EQ(DikFromSdlScancode(sdl), dik);
    }
    EXPECT_EQ(SdlScancodeFromDik(0x2B), SDL_SCANCODE_BACKSLASH);  // the first of the two keys that share it
    EXPECT_EQ(SdlScancodeFromDik(0x91), SDL_SCANCODE_UNKNOWN);
    // Beyond the 256 DIK codes, so the reverse lookup has to check its range as well.
    EXPECT_EQ(SdlScancodeFromDik(300), SDL_SCANCODE_UNKNOWN);
}

struct FallbackCase
{
    std::string name;
    SDL_Keycode symbol;
    Uint16 modifiers;
    // The character expected when no text is available; 0 means the key gives none.
    std::uint32_t expected;
};

// Shift and Caps Lock cancel out for letters, and upper case works for Latin-1 too: 0xE9 becomes
// 0xC9. Control turns a letter into its place in the alphabet, so 'a' gives 1, unless right Alt is
// also down, which makes it AltGr. A shifted digit gives 0 because its symbol depends on the
// layout. Pad digits count only with Num Lock.
const FallbackCase FALLBACK_CASES[] = {
    {"Letter", 'q', KMOD_NONE, 'q'},
    {"ShiftedLetter", 'q', KMOD_LSHIFT, 'Q'},
    {"CapsLockLetter", 'q', KMOD_CAPS, 'Q'},
    {"ShiftCancelsCapsLock", 'q', KMOD_CAPS | KMOD_RSHIFT, 'q'},
    {"Latin1Letter", 0xE9, KMOD_LSHIFT, 0xC9},
    {"ControlLetter", 'a', KMOD_LCTRL, 1},
    {"ControlDigit", '1', KMOD_LCTRL, 0},
    {"AltGrIsNotControl", 'e', KMOD_LCTRL | KMOD_RALT, 'e'},
    {"Digit", '1', KMOD_NONE, '1'},
    {"ShiftedSymbolNeedsText", '1', KMOD_LSHIFT, 0},
    {"Return", SDLK_RETURN, KMOD_NONE, '\r'},
    {"PadEnter", SDLK_KP_ENTER, KMOD_NONE, '\r'},
    {"Escape", SDLK_ESCAPE, KMOD_NONE, 27},
    {"Delete", SDLK_DELETE, KMOD_NONE, 0},
    {"PadDigitNumLock", SDLK_KP_7, KMOD_NUM, '7'},
    {"PadDigitWithoutNumLock", SDLK_KP_7, KMOD_NONE, 0},
    {"PadZeroNumLock", SDLK_KP_0, KMOD_NUM, '0'},
    {"PadPlus", SDLK_KP_PLUS, KMOD_NONE, '+'},
    {"Arrow", SDLK_LEFT, KMOD_NONE, 0},
    {"DeadKey", 0x301, KMOD_NONE, 0},
};

class DInputFallbackCharacter : public testing::TestWithParam<FallbackCase>
{
};

TEST_P(DInputFallbackCharacter, FollowsTheKeySymbolAndTheModifiers)
{
    const FallbackCase& c = GetParam();
    EXPECT_EQ(FallbackCharacter(c.symbol, c.modifiers), c.expected);
}

INSTANTIATE_TEST_SUITE_P(DInput, DInputFallbackCharacter, testing::ValuesIn(FALLBACK_CASES),
    [](const auto& info) { return info.param.name; });

TEST(DInputKeyboardLayout, KeyNamesTakeTheExtendedBitAndAreCutAtACharacter)
{
    char name[32];
    // The scan code sits in bits 16 to 23 and bit 24 marks an extended key, as in a Windows key
    // message.
    EXPECT_GT(GetKeyNameTextA(0x1D << 16, name), 0);  // left Control
    // Copied because the next call overwrites the buffer.
    const std::string left = name;
    EXPECT_GT(GetKeyNameTextA((0x1D << 16) | (1 << 24), name), 0);  // right Control: 0x9D
    EXPECT_NE(left, name);
    EXPECT_STREQ(name, "Right Ctrl");

    // Room for three characters and the terminator. The returned length leaves the terminator out,
    // so a cut name gives 3.
    char small[4];
    EXPECT_EQ(GetKeyNameTextA((0x1D << 16) | (1 << 24), small), 3);
    EXPECT_STREQ(small, "Rig");
    // 0x11 with the extended bit is 0x91. The buffer still holds the last full name, so the check
    // below shows that a failed lookup clears it.
    EXPECT_EQ(GetKeyNameTextA(0x11 << 16 | (1 << 24), name), 0);  // 0x91: no key
    EXPECT_STREQ(name, "");
}
}
