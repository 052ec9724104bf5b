/*
 * Tests the DirectInput keyboard from fed key events to the listener's records and the key state.
 * Fed events wait until the next Update, which reads a limited number of them, tells the listener
 * and keeps track of modifiers and pressed keys. The fixture runs each of its tests twice, fed
 * directly and through SDL's queue. Two tests stand apart: one runs against stub DirectInput
 * objects that never deliver input, the other with buffering off, where only the key state is
 * followed.
 */
#include "Input/CKeyboardWin32.h"

#include "Platform/DInput/InputTestSupport.h"
#include "Input/CControllerFactory.h"
#include "Input/CControllerManager.h"
#include "Platform/Win32/InputEvents.h"
#include "Input/KeyCodes.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using TestSupport::FeedPath;
using TestSupport::KeyEvent;
using TestSupport::TextEvent;

// A copy of the event's fields, since the listener gets the event only by reference for the length
// of the call.
struct KeyRecord
{
    bool pressed;
    std::uint32_t keyCode;
    std::uint32_t character;
    std::uint8_t modifiers;
};

class CRecordingKeys : public CKeyListener
{
public:
    bool KeyPressed(const CKeyEvent& event) override
    {
        records.push_back({true, event.m_keyCode, event.m_character, event.m_modifiers});
        return answer;
    }
    bool KeyReleased(const CKeyEvent& event) override
    {
        records.push_back({false, event.m_keyCode, event.m_character, event.m_modifiers});
        return answer;
    }

    std::vector<KeyRecord> records;
    // False makes the keyboard drop what is left of the current read.
    bool answer = true;
};

// The DirectInput keyboard of a foreground window, made the way the controls make it.
class CKeyboardWin32Test : public testing::TestWithParam<FeedPath>
{
protected:
    void SetUp() override
    {
        CControllerParameterList parameters;
        ASSERT_TRUE(AddControllerParameter(parameters, "WINDOW_HWND", std::to_string(m_window.Handle()).c_str()));
        m_factory.Configure(parameters);
        ASSERT_TRUE(m_manager.AddFactory(&m_factory));
        m_keyboard = static_cast<CKeyboardWin32*>(m_manager.CreateDevice(CController::KIND_KEYBOARD));
        ASSERT_NE(m_keyboard, nullptr);
        m_keyboard->SetListener(&m_listener);
    }

    void Feed(std::initializer_list<SDL_Event> events) { TestSupport::Feed(GetParam(), events); }

    // Members die in reverse order, so the manager goes before the factory it was given, and the
    // window outlives them both.
    TestSupport::InputWindow m_window;
    CControllerFactoryWin32 m_factory;
    CControllerManager m_manager;
    CKeyboardWin32* m_keyboard = nullptr;
    CRecordingKeys m_listener;
};

TEST_P(CKeyboardWin32Test, TheKeyAtScanCode0x10IsKeyAOnEveryLayout)
{
    // The same key on a French and on a US layout: the code follows the position, the character the layout.
    Feed({KeyEvent(true, SDL_SCANCODE_Q, 'a'), TextEvent("a"), KeyEvent(false, SDL_SCANCODE_Q, 'a')});
    Feed({KeyEvent(true, SDL_SCANCODE_Q, 'q'), TextEvent("q"), KeyEvent(false, SDL_SCANCODE_Q, 'q')});
    m_keyboard->Update();
    // Six events give four records, because each text event is merged into its press.
    ASSERT_EQ(m_listener.records.size(), 4u);
    EXPECT_EQ(m_listener.records[0].keyCode, KeyCodes::KEY_A);
    EXPECT_EQ(m_listener.records[0].character, static_cast<std::uint32_t>('a'));
    EXPECT_EQ(m_listener.records[1].keyCode, KeyCodes::KEY_A);
    EXPECT_FALSE(m_listener.records[1].pressed);
    EXPECT_EQ(m_listener.records[2].keyCode, KeyCodes::KEY_A);
    EXPECT_EQ(m_listener.records[2].character, static_cast<std::uint32_t>('q'));
}

TEST_P(CKeyboardWin32Test, RightControlSetsTheControlFlagAndReleasingEitherControlClearsIt)
{
    Feed({KeyEvent(true, SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL), KeyEvent(true, SDL_SCANCODE_LCTRL, SDLK_LCTRL)});
    m_keyboard->Update();
    EXPECT_EQ(m_keyboard->GetModifiers(), CKeyEvent::MODIFIER_CONTROL);
    ASSERT_EQ(m_listener.records.size(), 2u);
    EXPECT_EQ(m_listener.records[0].keyCode, KeyCodes::KEY_RCONTROL);
    // The flag is already set in the event of the very press that sets it.
    EXPECT_EQ(m_listener.records[0].modifiers, CKeyEvent::MODIFIER_CONTROL);
    EXPECT_TRUE(m_keyboard->IsKeyDown(KeyCodes::KEY_RCONTROL));

    Feed({KeyEvent(false, SDL_SCANCODE_LCTRL, SDLK_LCTRL)});  // right Control is still held
    m_keyboard->Update();
    // There is one Control flag for both keys, not a count: the right key is still down, yet the
    // release of the left one clears it.
    EXPECT_EQ(m_keyboard->GetModifiers(), 0);
    EXPECT_EQ(m_listener.records.back().modifiers, 0);

    Feed({KeyEvent(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT), KeyEvent(true, SDL_SCANCODE_RALT, SDLK_RALT)});
    m_keyboard->Update();
    EXPECT_EQ(m_keyboard->GetModifiers(), CKeyEvent::MODIFIER_SHIFT | CKeyEvent::MODIFIER_ALT);
}

TEST_P(CKeyboardWin32Test, AnAcuteDeadKeyThenEGivesTheComposedCharacterAndTheDeadKeyNone)
{
    // The dead key as the layout reports it, the shift press in between, and a plain e.
    Feed({KeyEvent(true, SDL_SCANCODE_LEFTBRACKET, 0x301), KeyEvent(false, SDL_SCANCODE_LEFTBRACKET, 0x301),
        KeyEvent(true, SDL_SCANCODE_E, 'e'), TextEvent("e"), KeyEvent(false, SDL_SCANCODE_E, 'e'),
        KeyEvent(true, SDL_SCANCODE_E, 'e'), TextEvent("e")});
    m_keyboard->Update();
    // Seven events less two text events. 0x301 is the combining acute accent; it waits through the
    // release of its own key until the next character, e, and the two become 0xE9.
    ASSERT_EQ(m_listener.records.size(), 5u);
    EXPECT_EQ(m_listener.records[0].character, 0u);
    EXPECT_EQ(m_listener.records[2].character, 0xE9u);  // é
    EXPECT_EQ(m_listener.records[4].character, static_cast<std::uint32_t>('e'));  // the accent was used up

    Feed({KeyEvent(true, SDL_SCANCODE_APOSTROPHE, 0x308), KeyEvent(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT),
        KeyEvent(true, SDL_SCANCODE_U, 'u', KMOD_LSHIFT), TextEvent("U")});
    m_keyboard->Update();
    // Three more presses. 0x308 is the combining diaeresis, which with U gives 0xDC.
    ASSERT_EQ(m_listener.records.size(), 8u);
    EXPECT_EQ(m_listener.records[5].character, 0u);
    EXPECT_EQ(m_listener.records[6].character, 0u);
    EXPECT_EQ(m_listener.records[7].character, 0xDCu);  // Ü: Shift in between keeps the accent pending
}

TEST_P(CKeyboardWin32Test, EighteenKeyEventsAreReadOverTwoFramesWithNoneLost)
{
    std::vector<SDL_Event> events;
    for (int i = 0; i < 9; ++i)
    {
        const auto scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_1 + i);
        events.push_back(KeyEvent(true, scancode, '1' + i));
        events.push_back(KeyEvent(false, scancode, '1' + i));
    }
    TestSupport::Feed(GetParam(), events);
    // One Update reads at most READ_COUNT events; the rest waits for the next one.
    m_keyboard->Update();
    EXPECT_EQ(m_listener.records.size(), CKeyboardWin32::READ_COUNT);
    m_keyboard->Update();
    ASSERT_EQ(m_listener.records.size(), 18u);
    for (std::size_t i = 0; i < 18; ++i)
    {
        // Records 0 and 1 belong to key code 1, records 16 and 17 to 1 + 8 = 9.
        EXPECT_EQ(m_listener.records[i].keyCode, 1 + i / 2) << i;  // key codes 1 ... 9 are the digits
        EXPECT_EQ(m_listener.records[i].pressed, i % 2 == 0) << i;
    }
    EXPECT_FALSE(m_keyboard->IsKeyDown(9));
}

TEST_P(CKeyboardWin32Test, WithTranslationOffPressesCarryNoCharacter)
{
    m_keyboard->SetTranslation(false);
    Feed({KeyEvent(true, SDL_SCANCODE_LEFTBRACKET, 0x301), KeyEvent(true, SDL_SCANCODE_E, 'e'), TextEvent("e")});
    // Both presses must be read while translation is off, hence the Update before it is switched
    // on again.
    m_keyboard->Update();
    m_keyboard->SetTranslation(true);
    Feed({KeyEvent(true, SDL_SCANCODE_R, 'r'), TextEvent("r")});
    m_keyboard->Update();
    ASSERT_EQ(m_listener.records.size(), 3u);
    EXPECT_EQ(m_listener.records[1].character, 0u);
    EXPECT_EQ(m_listener.records[2].character, static_cast<std::uint32_t>('r'));  // no accent was kept meanwhile
}

TEST_P(CKeyboardWin32Test, AListenerAnsweringFalseDropsTheRestOfThatRead)
{
    m_listener.answer = false;
    Feed({KeyEvent(true, SDL_SCANCODE_A, 'a'), KeyEvent(true, SDL_SCANCODE_S, 's')});
    m_keyboard->Update();
    // The second Update shows that S was dropped and not just put off. Its key, at scan code 0x1F,
    // is not down either, so a dropped event leaves the key state alone as well.
    m_keyboard->Update();
    ASSERT_EQ(m_listener.records.size(), 1u);
    EXPECT_FALSE(m_keyboard->IsKeyDown(KeyCodes::KeyCodeFromScanCode(0x1F)));
}

TEST_P(CKeyboardWin32Test, AfterTheWindowComesBackTheKeyboardAcquiresAgainAndReads)
{
    {
        // The new window takes the foreground, so A goes to it and not to the keyboard; the block
        // ends its life before the first window is brought back.
        TestSupport::InputWindow other;
        Feed({KeyEvent(true, SDL_SCANCODE_A, 'a')});  // the other window's
        m_keyboard->Update();
    }
    ASSERT_TRUE(Win32::SetForegroundWindow(m_window.Handle()));
    m_keyboard->Update();  // the failed read acquires again
    // S is fed only after that Update, because DirectInput collects buffered input only while the
    // device is acquired.
    Feed({KeyEvent(true, SDL_SCANCODE_S, 's')});
    m_keyboard->Update();
    ASSERT_EQ(m_listener.records.size(), 1u);
    EXPECT_EQ(m_listener.records[0].keyCode, KeyCodes::KeyCodeFromScanCode(0x1F));
}

INSTANTIATE_TEST_SUITE_P(Shell, CKeyboardWin32Test, testing::Values(FeedPath::Direct, FeedPath::SdlQueue),
    [](const auto& info) { return TestSupport::FeedPathName(info.param); });

// A platform whose keyboard stays lost: every read and every acquisition reports lost input.
class CLostDevice : public DInput::IDirectInputDevice8A
{
public:
    // The calls that prepare the device succeed, so the keyboard gets as far as acquiring it and
    // fails there.
    DInput::HRESULT SetDataFormat(const DInput::DIDATAFORMAT*) override { return DInput::DI_OK; }
    DInput::HRESULT SetCooperativeLevel(DInput::HWND, DInput::DWORD) override { return DInput::DI_OK; }
    DInput::HRESULT SetProperty(DInput::REFDIPROP, const DInput::DIPROPHEADER*) override { return DInput::DI_OK; }
    DInput::HRESULT Acquire() override
    {
        ++acquires;
        return DInput::DIERR_INPUTLOST;
    }
    DInput::HRESULT Unacquire() override { return DInput::DI_OK; }
    DInput::HRESULT GetDeviceState(DInput::DWORD, void*) override { return DInput::DIERR_INPUTLOST; }
    DInput::HRESULT GetDeviceData(
        DInput::DWORD, DInput::DIDEVICEOBJECTDATA*, DInput::DWORD* count, DInput::DWORD) override
    {
        *count = 0;
        return DInput::DIERR_INPUTLOST;
    }
    DInput::HRESULT GetObjectInfo(DInput::DIDEVICEOBJECTINSTANCEA*, DInput::DWORD, DInput::DWORD) override
    {
        return DInput::DIERR_OBJECTNOTFOUND;
    }
    DInput::ULONG Release() override
    {
        // There is no reference count: the first Release ends the object that CreateDevice made
        // with new, so nothing may use it afterwards.
        delete this;
        return 0;
    }

    // Static, because the test never holds the device itself, which is made behind the factory.
    static inline int acquires = 0;
};

class CLostInput : public DInput::IDirectInput8A
{
public:
    DInput::HRESULT CreateDevice(DInput::REFGUID, DInput::IDirectInputDevice8A** outDevice, void*) override
    {
        *outDevice = new CLostDevice;
        return DInput::DI_OK;
    }
    DInput::HRESULT EnumDevices(DInput::DWORD, DInput::LPDIENUMDEVICESCALLBACKA, void*, DInput::DWORD) override
    {
        return DInput::DI_OK;
    }
    DInput::ULONG Release() override
    {
        delete this;
        return 0;
    }

    // Handed to the factory's constructor, so that the factory gets its DirectInput object from
    // here and not from the platform.
    static DInput::HRESULT Create(DInput::HINSTANCE, DInput::DWORD, DInput::IDirectInput8A** outObject)
    {
        *outObject = new CLostInput;
        return DInput::DI_OK;
    }
};

TEST(CKeyboardWin32, AKeyboardThatStaysLostIsTriedAFewTimesAFrameNotForEver)
{
    TestSupport::InputWindow window;
    CControllerFactoryWin32 factory(&CLostInput::Create);
    CControllerParameterList parameters;
    ASSERT_TRUE(AddControllerParameter(parameters, "WINDOW_HWND", std::to_string(window.Handle()).c_str()));
    factory.Configure(parameters);
    CController* keyboard = factory.Create(CController::KIND_KEYBOARD, true);
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->Init(), DInput::DIERR_INPUTLOST);
    // Attempts made before this point must not count towards the frame.
    CLostDevice::acquires = 0;
    keyboard->Update();
    EXPECT_EQ(CLostDevice::acquires, CKeyboardWin32::MAX_ACQUIRE_ATTEMPTS);
    // A new frame starts with its full number of attempts: the limit is per Update, and the
    // keyboard does not give up for good.
    keyboard->Update();
    EXPECT_EQ(CLostDevice::acquires, 2 * CKeyboardWin32::MAX_ACQUIRE_ATTEMPTS);
    EXPECT_TRUE(factory.Destroy(keyboard));
}

TEST(CKeyboardWin32, UnbufferedTheKeyboardOnlyFollowsTheKeysState)
{
    TestSupport::InputWindow window;
    CControllerFactoryWin32 factory;
    CControllerParameterList parameters;
    ASSERT_TRUE(AddControllerParameter(parameters, "WINDOW_HWND", std::to_string(window.Handle()).c_str()));
    factory.Configure(parameters);
    // False asks for an unbuffered device. It comes straight from the factory, so Init is called
    // by hand, which the fixture's manager-made keyboard does not need.
    auto* keyboard = static_cast<CKeyboardWin32*>(factory.Create(CController::KIND_KEYBOARD, false));
    ASSERT_NE(keyboard, nullptr);
    ASSERT_EQ(keyboard->Init(), DInput::DI_OK);
    CRecordingKeys listener;
    keyboard->SetListener(&listener);
    TestSupport::Feed(
        FeedPath::Direct, {KeyEvent(true, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT), KeyEvent(true, SDL_SCANCODE_W, 'w')});
    keyboard->Update();
    // The listener hears nothing in this mode; keys and modifiers come from the state alone.
    EXPECT_TRUE(listener.records.empty());
    EXPECT_TRUE(keyboard->IsKeyDown(KeyCodes::KEY_Z));  // AZERTY's Z is the key at 0x11
    // GetState is indexed by scan code and IsKeyDown by key code: the same key is 0x11 in one and
    // KEY_Z in the other.
    EXPECT_EQ(keyboard->GetState()[0x11], 1);
    EXPECT_EQ(keyboard->GetModifiers(), CKeyEvent::MODIFIER_SHIFT);
    TestSupport::Feed(FeedPath::Direct, {KeyEvent(false, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT)});
    keyboard->Update();
    EXPECT_EQ(keyboard->GetModifiers(), 0);
    EXPECT_EQ(keyboard->GetKeyName(KeyCodes::KEY_A), "Q");  // DirectInput names the US key
    // Key code 88 belongs to scan code 0x91, and a key without a name is given its scan code in
    // decimal: 9 * 16 + 1 = 145.
    EXPECT_EQ(keyboard->GetKeyName(88), "Key_145");  // 0x91 has no name
    EXPECT_TRUE(factory.Destroy(keyboard));
}
}
