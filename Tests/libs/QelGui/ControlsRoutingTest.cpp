/*
 * Feeds SDL events to a test window and checks what the GUI's objects make of them once they have
 * passed through the game's controls. A forwarding listener hands each control event to the GUI's
 * Win32 controller, and a GUI frame follows every batch of events. The first test records raw
 * presses and wheel steps on two plain objects. The second loads the demo look and drives a
 * button, an edit box and a list by mouse and keyboard. Both need the GUI's screen to be as large
 * as the window, so that mouse coordinates can be read as GUI pixels.
 */
#include "GuiFixture.h"

#include "QelGui/Core/EventArgs.h"
#include "QelGui/Input/Key.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/Input/Win32Controller.h"
#include "QelGui/Widgets/ButtonObj.h"
#include "QelGui/Widgets/EditboxObj.h"
#include "QelGui/Widgets/ListboxObj.h"
#include "QelGui/Widgets/ScrollbarObj.h"

#include "Common/Dt.h"
#include "Input/CGameControls.h"
#include "Platform/DInput/InputTestSupport.h"
#include "Support/LevelFixtures.h"
#include "Support/ScopedWorkingFolder.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace QelGui;
using TestSupport::FeedPath;
using TestSupport::KeyEvent;

// The GUI actor's forwarding of the game's controls to the controller, as the game does it.
class CGuiForwarder : public CGameControlsListener
{
public:
    // m_layer belongs to the listener base, so it has to be set in the body and cannot stand in
    // the initializer list.
    explicit CGuiForwarder(QelGui::Win32::Controller& controller) : m_controller(controller) { m_layer = 0; }

    bool OnKeyPressed(const CKeyEvent& event) override
    {
        // Returning false before the controller is called keeps the press of these two codes from
        // the GUI altogether. Their releases are not filtered and do reach OnKeyUp.
        if (event.m_keyCode == 83 || event.m_keyCode == 131)  // the game's own keys
            return false;
        return m_controller.OnKeyDown(static_cast<std::int32_t>(event.m_keyCode),
            static_cast<std::int32_t>(event.m_character), event.m_modifiers);
    }
    bool OnKeyReleased(const CKeyEvent& event) override
    {
        return m_controller.OnKeyUp(static_cast<std::int32_t>(event.m_keyCode));
    }
    bool OnMouseMoved(const CMouseEvent& event) override
    {
        // X and Y are passed on as absolute positions, while the wheel is passed on as its change
        // since it has no position to point at.
        const CMouseAxis* axes = event.m_state->m_axes;
        const bool moved = m_controller.OnMove(static_cast<std::uint32_t>(axes[CMouseState::AXIS_X].m_absolute),
            static_cast<std::uint32_t>(axes[CMouseState::AXIS_Y].m_absolute));
        // Both calls are made before their results are combined. Written as one || expression, a
        // handled move would skip the wheel step carried by the same event.
        const bool scrolled = m_controller.OnWheel(static_cast<std::int16_t>(axes[CMouseState::AXIS_WHEEL].m_delta));
        return moved || scrolled;
    }
    bool OnMouseButtonPressed(const CMouseEvent&, std::uint32_t button) override
    {
        return m_controller.OnButtonDown(static_cast<std::int32_t>(button));
    }
    bool OnMouseButtonReleased(const CMouseEvent&, std::uint32_t button) override
    {
        return m_controller.OnButtonUp(static_cast<std::int32_t>(button));
    }

private:
    // Not owned. The controller has to outlive the forwarder, which Rig ensures by declaring the
    // controller first.
    QelGui::Win32::Controller& m_controller;
};

// One BUTTON_PRESSED_EVENT as the tests compare it. The object is kept by name, so a failed
// comparison does not depend on a pointer.
struct Press
{
    std::string object;
    std::int32_t key;
    std::int32_t character;
    std::uint8_t modifiers;
    bool operator==(const Press&) const = default;
};

class QelGuiControlsRouting : public TestSupport::GuiFixture
{
protected:
    // The game's controls over a test window of the screen's size, forwarded to a controller of the GUI's pointer.
    struct Rig
    {
        // Sets the GUI's screen to the window's size, so the point (250, 220) in the window is the
        // same pixel for the GUI. The window is built first although it is not listed here,
        // because members are built in the order they are declared.
        explicit Rig(GuiSystem& gui) : controls(false), controller(*gui.GetPointerManager(), {}), forwarder(controller)
        {
            gui.SetScreenSize(TestSupport::InputWindow::WIDTH, TestSupport::InputWindow::HEIGHT);
        }
        // The body runs before any member is destroyed, and the forwarder is the first member to
        // go. Without the removal the controls would still hold its address while they are being
        // torn down.
        ~Rig() { controls.RemoveListener(&forwarder); }
        bool Init()
        {
            // The window's handle is needed here, so the window must already exist.
            const bool ready = controls.Init(TestSupport::InputWindow::WIDTH, TestSupport::InputWindow::HEIGHT, false,
                                             window.Handle());
            // The listener is added even when Init fails. The result goes back to the caller, and
            // the tests stop on false.
            controls.AddListener(&forwarder);
            return ready;
        }

        // The order of these members matters: the controls use the window's handle and the
        // forwarder refers to the controller. Destruction runs the other way round, users before
        // what they use.
        TestSupport::InputWindow window;
        CGameControls controls;
        QelGui::Win32::Controller controller;
        CGuiForwarder forwarder;
    };

    // Subscribes to the object's presses and wheel steps and collects both in the fixture. Presses
    // keep their order and their object, while wheel steps of all recorded objects go into one
    // sum.
    void Record(BaseObj* object)
    {
        On(object, BaseObj::BUTTON_PRESSED_EVENT, [this, object](EventArgs& args) {
            // The cast is to a reference, so arguments of another type throw and fail the test
            // rather than being read wrongly.
            const auto& pointer = dynamic_cast<PointerEventArgs&>(args);
            m_presses.push_back({object->GetName(), pointer.m_key, pointer.m_character, pointer.m_modifiers});
            return true;
        });
        On(object, BaseObj::POINTER_SCROLLED_EVENT, [this](EventArgs& args) {
            m_wheel += dynamic_cast<PointerEventArgs&>(args).m_wheel;
            return true;
        });
    }
    // SDL's queue, the window's pump, the devices, the controls, the forwarder; then the GUI's frame.
    void Send(std::initializer_list<SDL_Event> events, CGameControls& controls)
    {
        // The events must be queued before Update, which takes them from the queue. The frame
        // comes last so that the GUI is brought up to date with them before the test looks at it.
        TestSupport::Feed(FeedPath::SdlQueue, events);
        controls.Update(Common::Dt(16));
        Frame();
    }

    // Filled by Record's handlers. The test clears it between steps so that each check sees just
    // its own presses.
    std::vector<Press> m_presses;
    float m_wheel = 0.0f;
};

// Follows single keys, typed text, a shifted letter, a right click, the wheel and a left click
// from SDL to the GUI, and checks the key, character and modifiers that arrive.
TEST_F(QelGuiControlsRouting, TheGamesKeysAndMouseReachTheGuiThroughTheControls)
{
    Rig rig(*m_gui);
    ASSERT_TRUE(rig.Init());
    TestSupport::InputWindow& window = rig.window;
    CGameControls& controls = rig.controls;
    QelGui::Win32::Controller& controller = rig.controller;

    BaseObj* edit = MakeAt(Root(), "edit", 0, 0, 100, 30);
    edit->SetInteractEnabled(true);
    edit->SetFocusable(true);
    edit->m_focusKept = true;
    BaseObj* button = MakeAt(Root(), "button", 200, 200, 100, 50);
    button->SetInteractEnabled(true);
    button->SetFocusable(true);
    Record(edit);
    Record(button);
    int entered = 0;
    // Returns false, so counting the entry does not report the event as handled.
    On(button, BaseObj::POINTER_ENTERED_EVENT, [&](EventArgs&) {
        ++entered;
        return false;
    });
    // Focus is given by hand before the first key, since the keys below are expected at the edit
    // object without any click on it.
    controller.GetPointer()->SetFocus(edit);

    Send({KeyEvent(true, SDL_SCANCODE_UP, SDLK_UP), KeyEvent(false, SDL_SCANCODE_UP, SDLK_UP)}, controls);
    // A typed letter takes a key event and a text event. It arrives as one press with the key
    // KeyCharacter and the character 'a', unlike the arrow above, which has a key of its own and
    // the character 0.
    Send({KeyEvent(true, SDL_SCANCODE_A, 'a'), TestSupport::TextEvent("a"), KeyEvent(false, SDL_SCANCODE_A, 'a')},
        controls);
    Send({KeyEvent(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT),
             KeyEvent(true, SDL_SCANCODE_A, 'a', KMOD_LSHIFT), TestSupport::TextEvent("A"),
             KeyEvent(false, SDL_SCANCODE_A, 'a', KMOD_LSHIFT), KeyEvent(false, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT)},
        controls);
    // This is a lower bound because the shift batch holds two key-downs, shift and the letter. The
    // check on the shifted letter therefore reads the last press and not the third.
    ASSERT_GE(m_presses.size(), 3u);
    EXPECT_EQ(m_presses[0], (Press{"edit", KeyArrowUp, 0, 0}));
    EXPECT_EQ(m_presses[1], (Press{"edit", KeyCharacter, 'a', 0}));
    // Left shift shows up as modifier 4, and the two unshifted presses above carry 0.
    EXPECT_EQ(m_presses.back(), (Press{"edit", KeyCharacter, 'A', 4}));
    m_presses.clear();

    // The right button must not turn into a press on either recorded object.
    Send({TestSupport::ButtonEvent(true, SDL_BUTTON_RIGHT), TestSupport::ButtonEvent(false, SDL_BUTTON_RIGHT)},
        controls);
    EXPECT_TRUE(m_presses.empty());
    Send({TestSupport::WheelEvent(1)}, controls);
    // m_wheel sums what both recorded objects receive, so exactly 1 means the step was delivered
    // once and not to both.
    EXPECT_NEAR(m_wheel, 1.0f, 1e-6f);

    // (250, 220) lies inside the button, which covers 200 to 300 across and 200 to 250 down.
    Send({TestSupport::MotionEvent(window.SdlId(), 250, 220, 250, 220)}, controls);
    EXPECT_EQ(controller.GetPointer()->GetPointed(), button);
    EXPECT_EQ(entered, 1);
    Send({TestSupport::ButtonEvent(true, SDL_BUTTON_LEFT)}, controls);
    EXPECT_EQ(controller.GetPointer()->GetFocused(), button);
    // The whole list is compared, so this also shows that the edit object, focused until now, got
    // no press from the click.
    EXPECT_EQ(m_presses, (std::vector<Press>{{"button", KeyClick, 0, 0}}));
    Send({TestSupport::ButtonEvent(false, SDL_BUTTON_LEFT)}, controls);
    // Pressing and releasing without moving must not count as entering the button again.
    EXPECT_EQ(entered, 1);
}

// The same route, but ending in real widgets cloned from the demo look: a click, typed text, a
// list selection by mouse and key, and a scroll by wheel.
TEST_F(QelGuiControlsRouting, TheDemoLooksWidgetsAnswerTheControls)
{
    // The data paths below are relative, so the working folder has to be the built data's root
    // while they are loaded.
    TestSupport::ScopedWorkingFolder folder(TestSupport::BuiltDataRoot());
    ASSERT_NE(m_gui->LoadImageset("Data/Gui/Imagesets/Components_2.imageset"), nullptr) << "build DemoData first";
    ASSERT_NE(m_gui->LoadLook("Data/Gui/Looknfeel/GuiEditorProject.look"), nullptr);
    Rig rig(*m_gui);
    ASSERT_TRUE(rig.Init());
    TestSupport::InputWindow& window = rig.window;
    CGameControls& controls = rig.controls;
    QelGui::Win32::Controller& controller = rig.controller;
    // Clones a prototype of the look under the root and places it by pixel offsets. A missing
    // prototype gives null, which passes through the casts below and is caught by the assertion
    // after them.
    const auto clone = [&](const char* name, const char* prototype, float x, float y) {
        BaseObj* object = m_gui->CreateFromLook("GuiEditorProject", m_gui->GetRegistry(), name, Root(), prototype);
        if (object != nullptr)
            object->SetPosition({0.0f, x, 0.0f, y}, 0);
        return object;
    };
    auto* button = dynamic_cast<ButtonObj*>(clone("button", "Button", 200, 200));  // 128 x 24
    auto* edit = dynamic_cast<EditboxObj*>(clone("edit", "Editbox", 0, 0));  // 200 x 20
    auto* list = dynamic_cast<ListboxObj*>(clone("list", "Listbox", 400, 100));  // 200 x 120
    ASSERT_TRUE(button != nullptr && edit != nullptr && list != nullptr);
    // The wheel check at the end needs entries to scroll through.
    for (int i = 0; i < 10; ++i)
        ASSERT_NE(list->AddItem(-1), nullptr);
    int clicks = 0;
    On(button, ButtonObj::CLICKED_EVENT, [&](EventArgs&) {
        ++clicks;
        return false;
    });
    // Each step gets its own update and frame, so the pointer has already found the widget when
    // the press arrives, and the press has been handled before the release.
    const auto click = [&](int x, int y) {
        Send({TestSupport::MotionEvent(window.SdlId(), x, y, x, y)}, controls);
        Send({TestSupport::ButtonEvent(true, SDL_BUTTON_LEFT)}, controls);
        Send({TestSupport::ButtonEvent(false, SDL_BUTTON_LEFT)}, controls);
    };

    // The button covers 200 to 328 across and 200 to 224 down, so (250, 210) hits it.
    click(250, 210);
    EXPECT_EQ(clicks, 1);
    click(50, 10);
    // An assertion, because the letters typed next go to whatever has the focus.
    ASSERT_EQ(controller.GetPointer()->GetFocused(), edit);
    Send({KeyEvent(true, SDL_SCANCODE_A, 'a'), TestSupport::TextEvent("a"), KeyEvent(false, SDL_SCANCODE_A, 'a')},
        controls);
    Send({KeyEvent(true, SDL_SCANCODE_B, 'b'), TestSupport::TextEvent("b"), KeyEvent(false, SDL_SCANCODE_B, 'b')},
        controls);
    EXPECT_STREQ(edit->GetEditText(), "ab");

    click(450, 110);  // the first entry
    EXPECT_EQ(controller.GetPointer()->GetFocused(), list);
    EXPECT_EQ(list->GetSelectedIndex(), 0);
    // The list took the focus at the click, so the arrow key moves its selection from entry 0 to
    // entry 1.
    Send({KeyEvent(true, SDL_SCANCODE_DOWN, SDLK_DOWN), KeyEvent(false, SDL_SCANCODE_DOWN, SDLK_DOWN)}, controls);
    EXPECT_EQ(list->GetSelectedIndex(), 1);
    // Read after the selection has moved, so that the comparison below measures the wheel alone.
    const float progress = list->GetVerticalBar()->m_progress;
    Send({TestSupport::WheelEvent(-1)}, controls);
    // A negative wheel step raises the progress, that is, it scrolls towards the end of the list.
    EXPECT_GT(list->GetVerticalBar()->m_progress, progress);
}
}
