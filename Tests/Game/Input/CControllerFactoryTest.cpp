/*
 * Tests how text parameters turn into input devices. Entries go into a parameter list, Configure
 * reads the list, and only a window found there lets the Win32 factory create a keyboard or a
 * mouse; the editor factory needs neither list nor window. A device goes back to the factory that
 * made it. The manager sits on top: it is given the factories, asks them for a device of a kind,
 * and then updates and bounds what it got.
 */
#include "Input/CControllerFactory.h"

#include "Platform/DInput/InputTestSupport.h"
#include "Platform/Win32/InputEvents.h"
#include "Input/CController.h"
#include "Input/CControllerEditor.h"
#include "Input/CControllerManager.h"
#include "Input/KeyCodes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace DInput;

struct CooperationCase
{
    std::string name;
    std::vector<std::pair<const char*, const char*>> entries;
    DWORD keyboard;
    DWORD mouse;
};

// The keyboard default is 16 + 4 + 2 = 22 and the mouse default 4 + 1 = 5, so a row that sets one
// device expects the other unchanged. The first entry for a device replaces its default and later
// ones are ORed in: the mouse row gives 4 | 2 | 2 = 6, where adding would give 8. Matching is case
// sensitive, so the lower-case text counts as DISCL_BACKGROUND and the last row gives 1 | 8 = 9.
const CooperationCase COOPERATION_CASES[] = {
    {"Defaults", {}, DISCL_NOWINKEY | DISCL_FOREGROUND | DISCL_NONEXCLUSIVE, DISCL_FOREGROUND | DISCL_EXCLUSIVE},
    {"TheControlsMouse",
        {{"MOUSE_COOP", "DISCL_FOREGROUND"}, {"MOUSE_COOP", "DISCL_NONEXCLUSIVE"},
            {"MOUSE_COOP", "DISCL_NONEXCLUSIVE"}},
        22, DISCL_FOREGROUND | DISCL_NONEXCLUSIVE},
    {"KeyboardEntriesReplaceItsDefault",
        {{"KEYBOARD_COOP", "DISCL_BACKGROUND"}, {"KEYBOARD_COOP", "DISCL_NONEXCLUSIVE"}},
        DISCL_BACKGROUND | DISCL_NONEXCLUSIVE, 5},
    {"UnknownTextIsBackground", {{"MOUSE_COOP", "DISCL_EXCLUSIVE"}, {"MOUSE_COOP", "discl_foreground"}}, 22,
        DISCL_EXCLUSIVE | DISCL_BACKGROUND},
};

class CControllerFactoryCooperation : public testing::TestWithParam<CooperationCase>
{
};

TEST_P(CControllerFactoryCooperation, ComesFromTheParameterList)
{
    const CooperationCase& c = GetParam();
    TestSupport::InputWindow window;
    CControllerParameterList parameters;
    ASSERT_TRUE(AddControllerParameter(parameters, "WINDOW_HWND", std::to_string(window.Handle()).c_str()));
    for (const auto& [name, value] : c.entries)
        ASSERT_TRUE(AddControllerParameter(parameters, name, value));
    CControllerFactoryWin32 factory;
    factory.Configure(parameters);
    ASSERT_NE(factory.GetDirectInput(), nullptr);
    EXPECT_EQ(factory.GetWindow(), window.Handle());
    EXPECT_EQ(factory.GetKeyboardCooperation(), c.keyboard);
    EXPECT_EQ(factory.GetMouseCooperation(), c.mouse);
}

INSTANTIATE_TEST_SUITE_P(Shell, CControllerFactoryCooperation, testing::ValuesIn(COOPERATION_CASES),
    [](const auto& info) { return info.param.name; });

TEST(CControllerFactoryWin32, ATextThatNamesNoWindowLeavesItWithoutDevices)
{
    TestSupport::InputWindow window;
    // The number must belong to an existing window and be the whole text: a valid handle followed
    // by z is refused, and 99999999999 does not fit in 32 bits, whose largest value is 4294967295.
    for (const std::string& text : {std::string("0"), std::to_string(window.Handle() + 1000), std::string("x1"),
             std::to_string(window.Handle()) + "z", std::string("99999999999"), std::string("")})
    {
        SCOPED_TRACE(text);
        CControllerParameterList parameters;
        ASSERT_TRUE(AddControllerParameter(parameters, "WINDOW_HWND", text.c_str()));
        CControllerFactoryWin32 factory;
        factory.Configure(parameters);
        EXPECT_EQ(factory.GetDirectInput(), nullptr);
        EXPECT_FALSE(factory.CanCreate(CController::KIND_KEYBOARD));
        EXPECT_EQ(factory.Create(CController::KIND_MOUSE, true), nullptr);
    }
}

TEST(CControllerFactoryWin32, MakesOneDeviceOfEachKindAndDestroysOnlyItsOwn)
{
    TestSupport::InputWindow window;
    CControllerParameterList parameters;
    ASSERT_TRUE(AddControllerParameter(parameters, "WINDOW_HWND", std::to_string(window.Handle()).c_str()));
    ASSERT_TRUE(AddControllerParameter(parameters, "OS_CURSOR_SHOW", "0x0"));
    // ShowCursor returns the new value of a counter, so this raises it by one and derives the old
    // value: from 0 it returns 1 and before is 0. Configure then lowers it to 0, and the hiding
    // call below returns -1.
    const int before = Win32::ShowCursor(true) - 1;
    CControllerFactoryWin32 factory;
    factory.Configure(parameters);
    EXPECT_EQ(Win32::ShowCursor(false), before - 1);  // the entry hid it once
    // Takes back the hiding call above, so the counter ends at before.
    Win32::ShowCursor(true);

    CController* keyboard = factory.Create(CController::KIND_KEYBOARD, true);
    ASSERT_NE(keyboard, nullptr);
    EXPECT_TRUE(keyboard->IsEnabled());
    EXPECT_FALSE(factory.CanCreate(CController::KIND_KEYBOARD));
    // The first keyboard occupies its kind until it is destroyed; a second request gets null, not
    // the same device again.
    EXPECT_EQ(factory.Create(CController::KIND_KEYBOARD, true), nullptr);
    EXPECT_TRUE(factory.CanCreate(CController::KIND_MOUSE));
    EXPECT_FALSE(factory.CanCreate(7));

    CControllerFactoryEditor editor;
    CController* editorKeyboard = editor.Create(CController::KIND_KEYBOARD, false);
    ASSERT_NE(editorKeyboard, nullptr);
    // A device of another factory is refused and left alive, which the editor's own Destroy at the
    // end confirms. Null counts as already destroyed.
    EXPECT_FALSE(factory.Destroy(editorKeyboard));
    EXPECT_TRUE(factory.Destroy(nullptr));
    EXPECT_TRUE(factory.Destroy(keyboard));
    EXPECT_TRUE(factory.CanCreate(CController::KIND_KEYBOARD));
    EXPECT_TRUE(editor.Destroy(editorKeyboard));
}

TEST(CControllerManager, TheFirstFactoryThatCanMakesTheDeviceAndTheManagerUpdatesAndBoundsIt)
{
    CControllerManager manager;
    EXPECT_EQ(CControllerManager::GetInstance(), &manager);
    CControllerFactoryWin32 windowless;  // never configured: makes nothing
    CControllerFactoryEditor editor;
    // Factories are asked in the order they were added, so the windowless one is passed over
    // before the editor one answers.
    ASSERT_TRUE(manager.AddFactory(&windowless));
    ASSERT_TRUE(manager.AddFactory(&editor));
    CController* mouse = manager.CreateDevice(CController::KIND_MOUSE);
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(mouse->GetFactory(), &editor);
    EXPECT_TRUE(mouse->IsEnabled());
    EXPECT_EQ(manager.CreateDevice(CController::KIND_MOUSE), nullptr);
    auto* editorMouse = static_cast<CMouseEditor*>(mouse);
    EXPECT_EQ(editorMouse->GetMouseState().m_width, CMouseState::DEFAULT_SIZE);
    manager.SetMouseBounds(320, 200);
    EXPECT_EQ(editorMouse->GetMouseState().m_width, 320);
    EXPECT_EQ(editorMouse->GetMouseState().m_height, 200);
    editorMouse->EditState().m_axes[CMouseState::AXIS_X].m_absolute = 9;
    // Init also puts the size back to DEFAULT_SIZE, so bounds set earlier are lost and have to be
    // set again after it.
    EXPECT_EQ(editorMouse->Init(), 0);  // the editor mouse only resets its values
    EXPECT_EQ(editorMouse->GetMouseState().m_axes[CMouseState::AXIS_X].m_absolute, 0);
    EXPECT_EQ(editorMouse->GetMouseState().m_width, CMouseState::DEFAULT_SIZE);

    CController* keyboard = manager.CreateDevice(CController::KIND_KEYBOARD);
    ASSERT_NE(keyboard, nullptr);
    auto* editorKeyboard = static_cast<CKeyboardEditor*>(keyboard);
    editorKeyboard->m_state[KeyCodes::KEY_A] = 1;
    EXPECT_TRUE(editorKeyboard->IsKeyDown(KeyCodes::KEY_A));
    EXPECT_FALSE(editorKeyboard->IsKeyDown(300));
    manager.Update();
    EXPECT_EQ(manager.DeviceCount(), 2u);
    manager.DestroyDevicesOf(&editor);
    EXPECT_EQ(manager.DeviceCount(), 0u);
    EXPECT_TRUE(editor.CanCreate(CController::KIND_KEYBOARD));
}

TEST(CControllerParameterList, EntriesMustFitTheirFieldsAndTheList)
{
    CControllerParameterList list;
    // The longest name is 63 characters and the longest value 127, which with a terminator make 64
    // and 128. One character more is refused, not cut short.
    EXPECT_TRUE(AddControllerParameter(list, std::string(63, 'n').c_str(), std::string(127, 'v').c_str()));
    EXPECT_FALSE(AddControllerParameter(list, std::string(64, 'n').c_str(), "v"));
    EXPECT_FALSE(AddControllerParameter(list, "n", std::string(128, 'v').c_str()));
    EXPECT_FALSE(AddControllerParameter(list, nullptr, "v"));
    EXPECT_EQ(list.Count(), 1u);
    while (list.Count() < list.Capacity())
        ASSERT_TRUE(AddControllerParameter(list, "MOUSE_COOP", "DISCL_FOREGROUND"));
    EXPECT_FALSE(AddControllerParameter(list, "MOUSE_COOP", "DISCL_FOREGROUND"));
    EXPECT_EQ(list.Count(), 128u);
}
}
