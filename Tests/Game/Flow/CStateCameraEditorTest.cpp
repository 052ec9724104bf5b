// The editor camera over a game actor (its camera and controls), with a renderer object that only holds the
// debug flags the keys switch.
#include "Flow/CStateCameraEditor.h"

#include "Flow/CGameActor.h"
#include "Flow/CStateGame.h"

#include "Battle/CActorCamera.h"
#include "Common/Dt.h"
#include "Input/CGameControls.h"
#include "Input/ControllerEvents.h"
#include "Input/KeyCodes.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace
{
constexpr std::uint32_t KEY_PAGE_UP = 133;
// The letter codes follow each other from KEY_A, so F is five further on.
constexpr std::uint32_t KEY_F = KeyCodes::KEY_A + 5;

class CameraEditorTest : public testing::Test
{
protected:
    // The current renderer is a process-wide pointer. It is saved here and put back in the
    // destructor, since m_renderer ends with the fixture.
    CameraEditorTest() : m_previousRenderer(GetCurrentRenderer())
    {
        SetCurrentRenderer(&m_renderer);
    }
    ~CameraEditorTest() override
    {
        // The game actor goes first, while the renderer object it may use is still the current one
        // and the controls it points to still exist.
        m_game.reset();
        SetCurrentRenderer(m_previousRenderer);
    }

    // A game actor whose camera holds the editor camera: the editor mode's first state gives it, else it is made.
    CStateCameraEditor& Start(bool editor)
    {
        CGameActor::Services services;
        services.controls = &m_controls;
        services.editor = editor;
        // A second call replaces the game actor and its camera, so references from an earlier call
        // must not be used afterwards.
        m_game = std::make_unique<CGameActor>(std::move(services));
        m_game->Init();
        if (!editor)
        {
            EXPECT_TRUE(ChangeStateOrDelete(Camera(), new CStateCameraEditor(*m_game)));
        }
        auto* state = static_cast<CStateCameraEditor*>(Camera().GetCurrentState());
        EXPECT_EQ(state->GetKind(), CStateCamera::KIND_EDITOR);
        // Held keys fly the camera only while it has the key capture, so the helper sets it and a
        // test takes it away where needed.
        m_controls.m_keyCapture = &Camera();
        return *state;
    }
    CActorCamera& Camera() { return *m_game->GetCamera(); }
    float Distance() { return Camera().m_target.Subtract(Camera().m_eye).Length(); }
    // Key events go through the camera actor, which passes them to its current state and returns
    // whether the event was consumed.
    bool Release(std::uint32_t key) { return Camera().OnKeyReleased(CKeyEvent(nullptr, key, 0, 0)); }
    bool Press(std::uint32_t key) { return Camera().OnKeyPressed(CKeyEvent(nullptr, key, 0, 0)); }
    // Sends one mouse move through the camera actor. dx and dy are pixels, and buttons is a bit
    // mask in which the middle button is 1 << 2.
    void Move(std::int32_t dx, std::int32_t dy, std::int32_t wheel, std::int32_t buttons)
    {
        CMouseState state;
        state.m_axes[CMouseState::AXIS_X].m_delta = dx;
        state.m_axes[CMouseState::AXIS_Y].m_delta = dy;
        state.m_axes[CMouseState::AXIS_WHEEL].m_delta = wheel;
        state.m_buttons = buttons;
        Camera().OnMouseMoved(CMouseEvent(nullptr, &state));
    }

    CRenderer* m_previousRenderer;
    CRenderer m_renderer;
    CGameControls m_controls{false};
    std::unique_ptr<CGameActor> m_game;
};

void ExpectNear(const Math::LocalVector3& actual, const Math::LocalVector3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

TEST_F(CameraEditorTest, TheEditorModeStartsItAtItsPoseAndHeldKeysFlyItHalfAUnitPerThirtyMilliseconds)
{
    Start(true);
    ExpectNear(Camera().m_eye, {0, 12, 20}, "eye");
    ExpectNear(Camera().m_target, {0, 0, 0}, "target");
    struct Case
    {
        const char* name;
        std::vector<std::uint32_t> keys;
        bool capture;
        bool leftButton;
        Math::LocalVector3 moved;
    };
    const Case cases[] = {
        {"up", {KeyCodes::KEY_UP}, true, false, {0, -0.5f, 0}},
        {"down", {KeyCodes::KEY_DOWN}, true, false, {0, 0.5f, 0}},
        {"page up", {KEY_PAGE_UP}, true, false, {0, 0, 0.5f}},
        {"up and down", {KeyCodes::KEY_UP, KeyCodes::KEY_DOWN}, true, false, {0, 0, 0}},
        {"left button held", {KeyCodes::KEY_UP}, true, true, {0, 0, 0}},
        {"no capture", {KeyCodes::KEY_UP}, false, false, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        // Puts the starting pose back, since the game actor and its camera are shared by the
        // cases.
        Camera().SetView({0, 12, 20}, {0, 0, 0}, 2.0f, 20.0f);
        for (std::uint32_t key : c.keys)
            m_controls.m_keyHeld[key] = 1;
        m_controls.m_buttonHeld[0] = c.leftButton ? 1 : 0;
        m_controls.m_keyCapture = c.capture ? &Camera() : nullptr;
        Camera().Update(Common::Dt(30));
        // Flying moves the eye and the target by the same offset, so the view direction is kept.
        // The eye is at y 12 and looks towards the origin, which makes up a move along -y: 30 ms
        // take the eye to (0, 11.5, 20) and the target to (0, -0.5, 0).
        ExpectNear(Camera().m_eye, Math::LocalVector3{0, 12, 20}.Add(c.moved), c.name);
        ExpectNear(Camera().m_target, c.moved, c.name);
        for (std::uint32_t key : c.keys)
            m_controls.m_keyHeld[key] = 0;
    }
}

TEST_F(CameraEditorTest, LeftAndRightFlyAlongTheCameraSideAxisAndTheFlyKeysAreConsumed)
{
    Start(true);
    m_controls.m_keyHeld[KeyCodes::KEY_LEFT] = 1;
    // At half a unit per 30 ms, 60 ms are one whole unit. The target therefore ends exactly one
    // side axis away from the origin.
    Camera().Update(Common::Dt(60));
    // Reading the rotation after the flight gives the same axis, as flying does not turn the
    // camera.
    const Math::LocalVector3 side = Camera().m_rotation.Rotate({1, 0, 0});
    ExpectNear(Camera().m_target, {side.x, side.y, side.z}, "left");
    EXPECT_NEAR(std::abs(side.x), 1.0f, 1e-4f);  // looking along y, the side axis is x
    for (std::uint32_t key : {KeyCodes::KEY_UP, KEY_PAGE_UP, KeyCodes::KEY_A + 9, KeyCodes::KEY_A + 20})
        EXPECT_TRUE(Press(key)) << key;
    EXPECT_FALSE(Press(KeyCodes::KEY_SPACE));
}

TEST_F(CameraEditorTest, TheWheelZoomsByTwoAndAMiddleDragTurnsByPiOver1024APixel)
{
    Start(true);
    const float before = Distance();
    // One wheel step of 120 brings the eye and target 2 units closer together, and the step of
    // -120 below undoes it.
    Move(0, 0, 120, 0);
    EXPECT_NEAR(Distance(), before - 2.0f, 1e-4f);
    Move(0, 0, -120, 0);
    EXPECT_NEAR(Distance(), before, 1e-4f);
    // A 512-pixel drag right with the middle button turns the view a quarter round clockwise seen from above.
    const Math::LocalVector3 view = Camera().m_target.Subtract(Camera().m_eye);
    // 512 * pi / 1024 is a quarter turn. Seen from above, clockwise takes (x, y) to (y, -x), so a
    // view of (0, -12, -20) becomes (-12, 0, -20).
    Move(512, 0, 0, 1 << 2);
    const Math::LocalVector3 turned = Camera().m_target.Subtract(Camera().m_eye);
    EXPECT_NEAR(turned.x, view.y, 1e-3f);
    EXPECT_NEAR(turned.y, -view.x, 1e-3f);
    EXPECT_NEAR(turned.z, view.z, 1e-3f);
    // Without the middle button a move turns nothing.
    Move(300, 300, 0, 0);
    ExpectNear(Camera().m_target.Subtract(Camera().m_eye), turned, "no button");
}

TEST_F(CameraEditorTest, TheDebugKeysWriteTheFlickerLinesAndSwitchTheRendererViews)
{
    CStateCameraEditor& state = Start(true);
    // The three flicker keys report on stderr, so the output is captured around them and compared
    // as a whole, order included.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Release(KeyCodes::KEY_0 + 1));
    EXPECT_FALSE(Release(KeyCodes::KEY_0 + 2));
    EXPECT_FALSE(Release(KeyCodes::KEY_0 + 3));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Flickering = NONE\nFlickering = EXACT\nFlickering = APPROXIMATIVE\n");
    // The function keys are counted from F1, so + 9 is F10, + 10 is F11 and + 11 is F12.
    Release(KeyCodes::KEY_F1 + 9);
    EXPECT_TRUE(m_renderer.m_dumpDeferred);
    Release(KeyCodes::KEY_F1 + 10);
    EXPECT_TRUE(m_renderer.m_showDebugViews);
    Release(KeyCodes::KEY_F1 + 11);
    EXPECT_TRUE(m_renderer.m_showShadowDebugViews);
    // The two debug views exclude each other: switching one on switches the other off, which the
    // next release checks the other way round.
    EXPECT_FALSE(m_renderer.m_showDebugViews);
    Release(KeyCodes::KEY_F1 + 10);
    EXPECT_TRUE(m_renderer.m_showDebugViews);
    EXPECT_FALSE(m_renderer.m_showShadowDebugViews);
    EXPECT_FALSE(Press(KeyCodes::KEY_LALT));
    EXPECT_TRUE(state.IsAltHeld());
    Release(KeyCodes::KEY_LALT);
    EXPECT_FALSE(state.IsAltHeld());
}

TEST_F(CameraEditorTest, AShakeOverItHandsBackTheViewTheUserFlewTo)
{
    Start(true);
    Camera().Translate({5, 5, 0});
    // Both points of the curve have the value 0, so the shake moves nothing and a changed view
    // could not come from it.
    Camera().SetShakeCurve(std::make_unique<CameraShakeCurve>(CameraShakeCurve{{{0.0f, 0.0f}, {1.0f, 0.0f}}, 100}));
    ASSERT_TRUE(Camera().Shake("unused"));
    EXPECT_EQ(Camera().GetCurrentState()->GetKind(), CStateCamera::KIND_SHAKE);
    // The update of 200 ms is longer than the curve's 100, so the shake ends within it and the
    // camera is back in the editor state.
    Camera().Update(Common::Dt(200));
    EXPECT_EQ(Camera().GetCurrentState()->GetKind(), CStateCamera::KIND_EDITOR);
    // The starting eye (0, 12, 20) moved by (5, 5, 0). Going back to the editor's starting pose
    // would give (0, 12, 20) instead.
    ExpectNear(Camera().m_eye, {5, 17, 20}, "eye");
}

TEST_F(CameraEditorTest, AltAndFGiveTheBattleCameraOutsideTheEditorModeOnly)
{
    struct Case
    {
        const char* name;
        bool editor;
        bool alt;
        std::int32_t kind;
    };
    const Case cases[] = {
        {"alt outside the editor", false, true, CStateCamera::KIND_BATTLE},
        {"no alt", false, false, CStateCamera::KIND_EDITOR},
        {"editor mode", true, true, CStateCamera::KIND_EDITOR},
    };
    for (const Case& c : cases)
    {
        // A new game actor for each case, so neither the held Alt nor a switched camera is carried
        // over.
        Start(c.editor);
        if (c.alt)
            Press(KeyCodes::KEY_LALT);
        // F acts on release, and the event counts as consumed just when it switches the camera.
        EXPECT_EQ(Release(KEY_F), c.kind == CStateCamera::KIND_BATTLE) << c.name;
        EXPECT_EQ(Camera().GetCurrentState()->GetKind(), c.kind) << c.name;
        m_game.reset();
    }
}
}
