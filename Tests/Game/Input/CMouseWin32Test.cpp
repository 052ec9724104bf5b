/*
 * Feeds synthetic SDL events to the mouse and checks what its listener receives. Each test builds
 * a fixture, which configures a factory, creates the mouse, initialises it, bounds it and attaches
 * a recorder. Events are then fed through the SDL queue or the direct path, and Update turns them
 * into listener calls. The cooperation flags choose the pointer's source: the cursor position
 * carried by the event when non-exclusive, or the sum of relative movements when exclusive.
 * Feeding alone reports nothing to the tests; their checks come after Update.
 */
#include "Input/CMouseWin32.h"

#include "Platform/DInput/InputTestSupport.h"
#include "Input/CControllerFactory.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using TestSupport::ButtonEvent;
using TestSupport::FeedPath;
using TestSupport::InputWindow;
using TestSupport::MotionEvent;

class CRecordingMouse : public CMouseListener
{
public:
    bool MouseMoved(const CMouseEvent& event) override
    {
        // The state is copied because the mouse goes on changing its own; a stored pointer would
        // show the latest values in every entry.
        moves.push_back(*event.m_state);
        return true;
    }
    bool MouseButtonPressed(const CMouseEvent& event, std::uint32_t button) override
    {
        // The mask is recorded with the button so that one string shows both the event and the
        // state the listener saw during the call.
        buttons.push_back("down" + std::to_string(button) + " mask" + std::to_string(event.m_state->m_buttons));
        return true;
    }
    bool MouseButtonReleased(const CMouseEvent& event, std::uint32_t button) override
    {
        buttons.push_back("up" + std::to_string(button) + " mask" + std::to_string(event.m_state->m_buttons));
        return true;
    }

    std::vector<CMouseState> moves;
    std::vector<std::string> buttons;
};

// A mouse on a foreground window with the given "MOUSE_COOP" entries, kept in a 200 x 100 screen.
class CMouseFixture
{
public:
    static constexpr int WIDTH = 200;
    static constexpr int HEIGHT = 100;

    // An empty list adds no cooperation entry and so exercises the default mode. A constructor
    // cannot use the ASSERT macros, which return a value, so a failed creation is noted and each
    // test checks the pointer itself.
    explicit CMouseFixture(std::initializer_list<const char*> cooperation)
    {
        CControllerParameterList parameters;
        AddControllerParameter(parameters, "WINDOW_HWND", std::to_string(m_window.Handle()).c_str());
        for (const char* flag : cooperation)
            AddControllerParameter(parameters, "MOUSE_COOP", flag);
        m_factory.Configure(parameters);
        m_mouse = static_cast<CMouseWin32*>(m_factory.Create(CController::KIND_MOUSE, true));
        EXPECT_NE(m_mouse, nullptr);
        if (m_mouse == nullptr)
            return;
        EXPECT_EQ(m_mouse->Init(), DInput::DI_OK);
        m_mouse->SetBounds(WIDTH, HEIGHT);
        m_mouse->SetListener(&m_listener);
    }
    // The body runs before any member is destroyed, so the window, factory and listener still
    // exist while the mouse goes away.
    ~CMouseFixture() { m_factory.Destroy(m_mouse); }

    InputWindow m_window;
    CControllerFactoryWin32 m_factory;
    CMouseWin32* m_mouse = nullptr;
    CRecordingMouse m_listener;
};

struct PointerCase
{
    std::string name;
    int x;
    int y;
    int expectedX;
    int expectedY;
};

// Positions within the window; SDL reports them outside it while a button holds the mouse.
const PointerCase POINTER_CASES[] = {
    {"Inside", 50, 60, 50, 60},
    {"LeftOfTheWindow", -40, 30, 0, 30},
    {"AboveTheWindow", 10, -5, 10, 0},
    {"PastTheWidth", 300, 99, CMouseFixture::WIDTH, 99},
    {"PastBoth", 1000, 1000, CMouseFixture::WIDTH, CMouseFixture::HEIGHT},
};

class CMouseWin32Pointer : public testing::TestWithParam<PointerCase>
{
};

// The controls' mouse is non-exclusive: its pointer is the system cursor's position in the window.
TEST_P(CMouseWin32Pointer, FollowsTheCursorWithinTheScreenSize)
{
    const PointerCase& c = GetParam();
    CMouseFixture fixture({"DISCL_FOREGROUND", "DISCL_NONEXCLUSIVE"});
    ASSERT_NE(fixture.m_mouse, nullptr);
    TestSupport::Feed(FeedPath::SdlQueue, {MotionEvent(fixture.m_window.SdlId(), c.x, c.y, 3, -2)});
    fixture.m_mouse->Update();
    ASSERT_EQ(fixture.m_listener.moves.size(), 1u);
    const CMouseState& state = fixture.m_listener.moves[0];
    // The upper bound is inclusive: x 300 becomes 200, the width itself, not 199.
    EXPECT_EQ(state.m_axes[CMouseState::AXIS_X].m_absolute, c.expectedX);
    EXPECT_EQ(state.m_axes[CMouseState::AXIS_Y].m_absolute, c.expectedY);
    // The deltas stay as fed even where the position was clamped.
    EXPECT_EQ(state.m_axes[CMouseState::AXIS_X].m_delta, 3);
    EXPECT_EQ(state.m_axes[CMouseState::AXIS_Y].m_delta, -2);
    EXPECT_EQ(state.m_axes[CMouseState::AXIS_X].m_mode, CMouseAxis::MODE);
}

INSTANTIATE_TEST_SUITE_P(Shell, CMouseWin32Pointer, testing::ValuesIn(POINTER_CASES),
    [](const auto& info) { return info.param.name; });

TEST(CMouseWin32, ExclusiveThePointerAddsTheMovementsAndStaysInTheScreen)
{
    CMouseFixture fixture({"DISCL_FOREGROUND", "DISCL_EXCLUSIVE"});
    ASSERT_NE(fixture.m_mouse, nullptr);
    // Both movements fall in one Update and give a single move event: x is 30 + 5 = 35, y is 20.
    TestSupport::Feed(FeedPath::Direct, {MotionEvent(0, 0, 0, 30, 20), MotionEvent(0, 0, 0, 5, 0)});
    fixture.m_mouse->Update();
    // From (35, 20) the sums are -65 and 520, held to 0 and 100. The wheel notch joins the same
    // event, as one WHEEL_DELTA.
    TestSupport::Feed(FeedPath::Direct, {MotionEvent(0, 0, 0, -100, 500), TestSupport::WheelEvent(1)});
    fixture.m_mouse->Update();
    fixture.m_mouse->Update();  // nothing moved: no event, the deltas are cleared
    ASSERT_EQ(fixture.m_listener.moves.size(), 2u);
    EXPECT_EQ(fixture.m_listener.moves[0].m_axes[CMouseState::AXIS_X].m_absolute, 35);
    EXPECT_EQ(fixture.m_listener.moves[0].m_axes[CMouseState::AXIS_Y].m_absolute, 20);
    EXPECT_EQ(fixture.m_listener.moves[1].m_axes[CMouseState::AXIS_X].m_absolute, 0);
    EXPECT_EQ(fixture.m_listener.moves[1].m_axes[CMouseState::AXIS_Y].m_absolute, CMouseFixture::HEIGHT);
    EXPECT_EQ(fixture.m_listener.moves[1].m_axes[CMouseState::AXIS_WHEEL].m_absolute, DInput::WHEEL_DELTA);
    EXPECT_EQ(fixture.m_mouse->GetMouseState().m_axes[CMouseState::AXIS_X].m_delta, 0);
}

TEST(CMouseWin32, ButtonsAreSentAsTheyComeWithTheHeldMask)
{
    CMouseFixture fixture({});  // default: foreground exclusive
    ASSERT_NE(fixture.m_mouse, nullptr);
    // SDL numbers left, right and X1 as 1, 3 and 4; the listener gets 0, 1 and 3. The mask already
    // includes the change being reported: 1, then 1 + 2 = 3, then 2 after left is released, then 2
    // + 8 = 10.
    TestSupport::Feed(FeedPath::Direct, {ButtonEvent(true, SDL_BUTTON_LEFT), ButtonEvent(true, SDL_BUTTON_RIGHT),
        ButtonEvent(false, SDL_BUTTON_LEFT), ButtonEvent(true, SDL_BUTTON_X1)});
    fixture.m_mouse->Update();
    EXPECT_EQ(fixture.m_listener.buttons,
        (std::vector<std::string>{"down0 mask1", "down1 mask3", "up0 mask2", "down3 mask10"}));
    EXPECT_TRUE(fixture.m_listener.moves.empty());
}

TEST(CMouseWin32, DisabledItMovesThePointerButSendsNoMove)
{
    CMouseFixture fixture({"DISCL_FOREGROUND", "DISCL_EXCLUSIVE"});
    ASSERT_NE(fixture.m_mouse, nullptr);
    fixture.m_mouse->SetEnabled(false);
    TestSupport::Feed(FeedPath::Direct, {MotionEvent(0, 0, 0, 7, 8)});
    fixture.m_mouse->Update();
    EXPECT_TRUE(fixture.m_listener.moves.empty());
    // Disabling silences the listener but not the tracking, so x still goes from 0 to 7.
    EXPECT_EQ(fixture.m_mouse->GetMouseState().m_axes[CMouseState::AXIS_X].m_absolute, 7);
}
}
