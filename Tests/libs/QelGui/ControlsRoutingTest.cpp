#include "GuiFixture.h"

#include "QelGui/Core/EventArgs.h"
#include "QelGui/Input/Key.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/Input/Win32Controller.h"

#include "Common/Dt.h"
#include "Input/CGameControls.h"
#include "Platform/DInput/InputTestSupport.h"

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
    explicit CGuiForwarder(QelGui::Win32::Controller& controller) : m_controller(controller) { m_layer = 0; }

    bool OnKeyPressed(const CKeyEvent& event) override
    {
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
        const CMouseAxis* axes = event.m_state->m_axes;
        const bool moved = m_controller.OnMove(static_cast<std::uint32_t>(axes[CMouseState::AXIS_X].m_absolute),
            static_cast<std::uint32_t>(axes[CMouseState::AXIS_Y].m_absolute));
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
    QelGui::Win32::Controller& m_controller;
};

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
    void Record(BaseObj* object)
    {
        On(object, BaseObj::BUTTON_PRESSED_EVENT, [this, object](EventArgs& args) {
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
        TestSupport::Feed(FeedPath::SdlQueue, events);
        controls.Update(Common::Dt(16));
        Frame();
    }

    std::vector<Press> m_presses;
    float m_wheel = 0.0f;
};

TEST_F(QelGuiControlsRouting, TheGamesKeysAndMouseReachTheGuiThroughTheControls)
{
    TestSupport::InputWindow window;
    m_gui->SetScreenSize(TestSupport::InputWindow::WIDTH, TestSupport::InputWindow::HEIGHT);
    CGameControls controls(false);
    ASSERT_TRUE(controls.Init(TestSupport::InputWindow::WIDTH, TestSupport::InputWindow::HEIGHT, false,
        window.Handle()));
    QelGui::Win32::Controller controller(*m_gui->GetPointerManager(), {});
    CGuiForwarder forwarder(controller);
    controls.AddListener(&forwarder);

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
    On(button, BaseObj::POINTER_ENTERED_EVENT, [&](EventArgs&) {
        ++entered;
        return false;
    });
    controller.GetPointer()->SetFocus(edit);

    Send({KeyEvent(true, SDL_SCANCODE_UP, SDLK_UP), KeyEvent(false, SDL_SCANCODE_UP, SDLK_UP)}, controls);
    Send({KeyEvent(true, SDL_SCANCODE_A, 'a'), TestSupport::TextEvent("a"), KeyEvent(false, SDL_SCANCODE_A, 'a')},
        controls);
    Send({KeyEvent(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT),
             KeyEvent(true, SDL_SCANCODE_A, 'a', KMOD_LSHIFT), TestSupport::TextEvent("A"),
             KeyEvent(false, SDL_SCANCODE_A, 'a', KMOD_LSHIFT), KeyEvent(false, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT)},
        controls);
    ASSERT_GE(m_presses.size(), 3u);
    EXPECT_EQ(m_presses[0], (Press{"edit", KeyArrowUp, 0, 0}));
    EXPECT_EQ(m_presses[1], (Press{"edit", KeyCharacter, 'a', 0}));
    EXPECT_EQ(m_presses.back(), (Press{"edit", KeyCharacter, 'A', 4}));
    m_presses.clear();

    Send({TestSupport::ButtonEvent(true, SDL_BUTTON_RIGHT), TestSupport::ButtonEvent(false, SDL_BUTTON_RIGHT)},
        controls);
    EXPECT_TRUE(m_presses.empty());
    Send({TestSupport::WheelEvent(1)}, controls);
    EXPECT_NEAR(m_wheel, 1.0f, 1e-6f);

    Send({TestSupport::MotionEvent(window.SdlId(), 250, 220, 250, 220)}, controls);
    EXPECT_EQ(controller.GetPointer()->GetPointed(), button);
    EXPECT_EQ(entered, 1);
    Send({TestSupport::ButtonEvent(true, SDL_BUTTON_LEFT)}, controls);
    EXPECT_EQ(controller.GetPointer()->GetFocused(), button);
    EXPECT_EQ(m_presses, (std::vector<Press>{{"button", KeyClick, 0, 0}}));
    Send({TestSupport::ButtonEvent(false, SDL_BUTTON_LEFT)}, controls);
    EXPECT_EQ(entered, 1);
    controls.RemoveListener(&forwarder);
}
}
