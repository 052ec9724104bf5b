// The battle camera over a game actor in editor start (its camera and controls), the demo design data's pitch,
// a world whose ground and camera maps the tests build, and a renderer object that only gives the frame size.
#include "Flow/CStateCameraBattle.h"

#include "Flow/CGameActor.h"
#include "Flow/CStateGame.h"
#include "Flow/CStateGamePlay.h"

#include "Battle/CActorCamera.h"
#include "Common/Dt.h"
#include "Config/CGameConfig.h"
#include "Database/CDataSheetManager.h"
#include "Database/LocalizedStringManager.h"
#include "Input/CGameControls.h"
#include "Input/ControllerEvents.h"
#include "Rendering/CRenderer.h"
#include "World/CHeightMap.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "Support/LevelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
// The pixel positions in the edge cases are written for this frame size. The same numbers go to
// the renderer object, so 0 and 1280 are its side edges.
constexpr float SCREEN_W = 1280.0f;
constexpr float SCREEN_H = 720.0f;
// The fixture binds these codes to the four camera actions, so the tests do not depend on the
// configured keys.
constexpr std::int32_t KEY_UP_CODE = 105;
constexpr std::int32_t KEY_DOWN_CODE = 106;
constexpr std::int32_t KEY_LEFT_CODE = 103;
constexpr std::int32_t KEY_RIGHT_CODE = 104;

// A map of constant height (0 ... 65535 of maxHeight), resampled so it can be sampled.
std::unique_ptr<CHeightMap> ConstantMap(std::uint16_t sample, float maxHeight)
{
    // A sample of 65535 stands for maxHeight and 0 for height 0: ConstantMap(65535, 50.0f) is
    // level at 50. All four samples of the 2 x 2 map are the same, so the height does not depend
    // on where it is read.
    auto map = std::make_unique<CHeightMap>(2, 2, std::vector<std::uint16_t>(4, sample), maxHeight);
    map->Resample(2, 2);
    return map;
}

// A game state that does nothing and reports the kind it was given. Tests use it to have a current
// state that is not the play state.
class OtherGameState final : public CStateGame
{
public:
    explicit OtherGameState(std::int32_t kind) : CStateGame(kind) {}
    bool Step(const Common::Dt&) override { return true; }
    bool Update(const Common::Dt&) override { return true; }
};

// The current world, the current renderer and the key bindings are shared by the whole process.
// The constructor saves them before it replaces them and the destructor puts them back, so a later
// test starts from what this one found.
class CameraBattleTest : public testing::Test
{
protected:
    CameraBattleTest() : m_previousWorld(GetCurrentWorld()), m_previousRenderer(GetCurrentRenderer())
    {
        const std::string root = TestSupport::BuiltDataRoot();
        m_texts.Init("en", root);
        m_sheets.Init(&m_texts, root);
        m_world.Init();
        SetCurrentWorld(&m_world);
        m_renderer.SetFrameSize(static_cast<std::uint32_t>(SCREEN_W), static_cast<std::uint32_t>(SCREEN_H));
        SetCurrentRenderer(&m_renderer);
        CGameConfig& config = CGameConfig::Get();
        // Saving and restoring go by KEY_CAMERA_UP + i, while the new codes are set by name. The
        // four camera actions must therefore stay next to each other, starting with KEY_CAMERA_UP,
        // or a changed binding would not be restored.
        for (std::size_t i = 0; i < m_savedKeys.size(); ++i)
            m_savedKeys[i] = config.m_keys[CStateCameraBattle::KEY_CAMERA_UP + i];
        config.m_keys[CStateCameraBattle::KEY_CAMERA_UP].code = KEY_UP_CODE;
        config.m_keys[CStateCameraBattle::KEY_CAMERA_DOWN].code = KEY_DOWN_CODE;
        config.m_keys[CStateCameraBattle::KEY_CAMERA_LEFT].code = KEY_LEFT_CODE;
        config.m_keys[CStateCameraBattle::KEY_CAMERA_RIGHT].code = KEY_RIGHT_CODE;

        CGameActor::Services services;
        services.sheets = &m_sheets;
        services.controls = &m_controls;
        services.editor = true;
        m_game = std::make_unique<CGameActor>(std::move(services));
        m_game->Init();
        // Fixed speeds behind the expected distances below. A speed of 1 is 60 units a second, so
        // the keys (1) cover 60 units in 1000 ms and edge scrolling (0.5) covers 30.
        Camera().SetSpeedSettings({0.5f, 1.0f, 0.5f});
    }
    ~CameraBattleTest() override
    {
        // The renderer object has no render thread to drain: it goes before the game actor.
        SetCurrentRenderer(m_previousRenderer);
        // The game actor goes while the test's world is still the current one and while the sheets
        // and controls it points to still exist.
        m_game.reset();
        for (std::size_t i = 0; i < m_savedKeys.size(); ++i)
            CGameConfig::Get().m_keys[CStateCameraBattle::KEY_CAMERA_UP + i] = m_savedKeys[i];
        SetCurrentRenderer(m_previousRenderer);
        SetCurrentWorld(m_previousWorld);
    }

    CActorCamera& Camera() { return *m_game->GetCamera(); }
    // A flat ground of width x height at z 0, with camera maps when given.
    void Ground(std::int32_t width, std::int32_t height, std::unique_ptr<CHeightMap> position = nullptr,
                std::unique_ptr<CHeightMap> look = nullptr)
    {
        // The maps are moved into the world, and a null map makes the camera use the ground's own
        // heights. A failed assertion here leaves just this helper, so the calling test would go
        // on.
        ASSERT_TRUE(m_world.SetMapSize(width, height, ConstantMap(0, 1.0f), std::move(position), std::move(look)));
    }
    // The camera placed with eye and target, then given the battle state.
    CStateCameraBattle& Start(const Math::LocalVector3& eye, const Math::LocalVector3& target)
    {
        // The placement has to be complete, rotation included, before the state changes, because
        // the battle state takes its heading, distance and goal from the camera as it enters. The
        // kind check backs up the static_cast. Each call gives the camera a new state, so use the
        // reference from the latest call.
        Camera().m_eye = eye;
        Camera().m_target = target;
        Camera().LookAt();
        ChangeStateToCameraBattle(*m_game);
        auto* state = static_cast<CStateCameraBattle*>(Camera().GetCurrentState());
        EXPECT_EQ(state->GetKind(), CStateCamera::KIND_BATTLE);
        return *state;
    }
    // Makes the play state current, which edge scrolling requires. The raw pointer is handed over
    // with the call and is not deleted here.
    void PlayStateCurrent() { ASSERT_TRUE(ChangeStateOrDelete(*m_game, new CStateGamePlay())); }
    void Update(std::int32_t ms) { Camera().Update(Common::Dt(ms)); }

    CWorld* m_previousWorld;
    CRenderer* m_previousRenderer;
    std::array<KeyBinding, 4> m_savedKeys;
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    CWorld m_world;
    CRenderer m_renderer;
    CGameControls m_controls{false};
    // Declared after the sheets, world, renderer and controls, so it would be destroyed before
    // them even without the explicit reset.
    std::unique_ptr<CGameActor> m_game;
};

// Sixty degrees in radians, about 1.0472. Its cosine is 0.5 and its sine about 0.866, so the eye
// stands half the distance away from the target horizontally.
float Pitch()
{
    return 60.0f * std::numbers::pi_v<float> / 180.0f;
}

struct EdgeCase
{
    float x;
    float y;
    bool left, right, up, down;
};

// An edge is hit within 2 pixels of the border: x 2 and 1278 count, 3 and 1277 do not. While one
// edge is hit, the edges at right angles to it count within 8 pixels. At (2, 8) left and up are
// both set, at (2, 9) just left. On the far sides the limits are 1280 - 8 = 1272 and 720 - 8 =
// 712.
TEST(CameraBattleEdges, TheEdgeFlagsWidenToEightPixelsAlongAHeldEdge)
{
    const EdgeCase cases[] = {
        {2, 360, true, false, false, false},     {3, 360, false, false, false, false},
        {1278, 360, false, true, false, false},  {1277, 360, false, false, false, false},
        {640, 2, false, false, true, false},     {640, 718, false, false, false, true},
        {640, 717, false, false, false, false},  {2, 8, true, false, true, false},
        {2, 9, true, false, false, false},       {1278, 712, false, true, false, true},
        {8, 2, true, false, true, false},        {9, 2, false, false, true, false},
        {1272, 718, false, true, false, true},   {1271, 718, false, false, false, true},
    };
    for (const EdgeCase& c : cases)
    {
        const auto flags = CStateCameraBattle::ComputeEdgeFlags(c.x, c.y, SCREEN_W, SCREEN_H);
        EXPECT_EQ(flags.left, c.left) << c.x << "," << c.y;
        EXPECT_EQ(flags.right, c.right) << c.x << "," << c.y;
        EXPECT_EQ(flags.up, c.up) << c.x << "," << c.y;
        EXPECT_EQ(flags.down, c.down) << c.x << "," << c.y;
    }
}

TEST_F(CameraBattleTest, InitTakesThePitchAndTheCurrentPlacement)
{
    Ground(384, 384);
    CStateCameraBattle& state = Start({0, -10, 10}, {0, 0, 0});
    EXPECT_FLOAT_EQ(state.GetPitch(), Pitch());
    // The eye is 10 back and 10 up from the target, so the distance is sqrt(100 + 100), about
    // 14.14, before the camera's limits are applied.
    EXPECT_FLOAT_EQ(state.GetDistance(), std::clamp(std::sqrt(200.0f), Camera().m_minDistance, Camera().m_maxDistance));
    // Looking along +y: the view direction points back towards -y and up by the pitch.
    EXPECT_NEAR(state.GetViewDirection().x, 0.0f, 1e-6f);
    // The placement itself slopes at 45 degrees. Just its heading is kept and the pitch of 60
    // degrees replaces the slope, which gives about (0, -0.5, 0.866).
    EXPECT_NEAR(state.GetViewDirection().y, -std::cos(Pitch()), 1e-6f);
    EXPECT_NEAR(state.GetViewDirection().z, std::sin(Pitch()), 1e-6f);
    EXPECT_EQ(state.GetGoalTarget(), (Math::LocalVector3{0, 0, 0}));
}

TEST_F(CameraBattleTest, TheEyeStraightAboveThePointKeepsTheCurrentHeadingAndStaysFinite)
{
    Ground(384, 384);
    CStateCameraBattle& state = Start({0, -10, 10}, {0, 0, 0});
    const Math::LocalVector3 before = state.GetViewDirection();
    // Both points share x and y, so the horizontal difference has length 0 and gives no heading.
    // Normalising it would divide by zero, so the earlier direction has to stay.
    state.SetPositionAndTarget({5, 5, 0}, {5, 5, 30});
    EXPECT_NEAR(state.GetViewDirection().x, before.x, 1e-6f);
    EXPECT_NEAR(state.GetViewDirection().y, before.y, 1e-6f);
    EXPECT_NEAR(state.GetViewDirection().z, before.z, 1e-6f);
    // Two seconds of gliding, so that a NaN in the direction or the goals would have reached the
    // eye and target checked below.
    for (int i = 0; i < 20; ++i)
        Update(100);
    EXPECT_TRUE(std::isfinite(Camera().m_eye.x) && std::isfinite(Camera().m_eye.y) && std::isfinite(Camera().m_eye.z));
    EXPECT_TRUE(std::isfinite(Camera().m_target.x) && std::isfinite(Camera().m_target.z));
}

struct KeyCase
{
    const char* name;
    bool capture;
    bool leftButton;
    bool moves;
};

TEST_F(CameraBattleTest, KeysMoveTheGoalOnlyWhileTheCameraHoldsACaptureAndNoLeftButtonIsHeld)
{
    Ground(384, 384);
    const KeyCase cases[] = {
        {"capture", true, false, true},
        {"no capture", false, false, false},
        {"left button held", true, true, false},
    };
    for (const KeyCase& c : cases)
    {
        // A new battle state for each case puts the goal back at the origin, so the distances do
        // not add up from case to case.
        CStateCameraBattle& state = Start({0, -10, 10}, {0, 0, 0});
        // Movement is read from the held flags of the controls during Update. No key event has to
        // be sent for it.
        m_controls.m_keyHeld[KEY_UP_CODE] = 1;
        m_controls.m_keyCapture = c.capture ? static_cast<CGameControlsListener*>(&Camera()) : nullptr;
        m_controls.m_buttonHeld[0] = c.leftButton ? 1 : 0;
        Update(1000);
        // CamKeyboard 1: 60 units a second along the heading (+y).
        EXPECT_NEAR(state.GetGoalTarget().y, c.moves ? 60.0f : 0.0f, 1e-3f) << c.name;
        EXPECT_NEAR(state.GetGoalTarget().x, 0.0f, 1e-4f) << c.name;
        // The controls outlive the case. A key or button left held, or a capture left set, would
        // change the result of the next one.
        m_controls.m_keyHeld[KEY_UP_CODE] = 0;
        m_controls.m_buttonHeld[0] = 0;
        m_controls.m_keyCapture = nullptr;
    }
}

TEST_F(CameraBattleTest, OpposedKeysCancelAndTheSideAxisFollowsTheCameraRotation)
{
    Ground(384, 384);
    CStateCameraBattle& state = Start({0, -10, 10}, {0, 0, 0});
    m_controls.m_keyCapture = &Camera();
    m_controls.m_keyHeld[KEY_UP_CODE] = 1;
    m_controls.m_keyHeld[KEY_DOWN_CODE] = 1;
    m_controls.m_keyHeld[KEY_LEFT_CODE] = 1;
    // Half a second at 60 units a second is 30 units. Up and down are held together and cancel
    // out, so the goal's y stays at 0 while left moves x.
    Update(500);
    // Looking along +y the camera's side axis is -x: left moves by 30 units towards -x.
    EXPECT_NEAR(state.GetGoalTarget().x, -30.0f, 1e-3f);
    EXPECT_NEAR(state.GetGoalTarget().y, 0.0f, 1e-4f);
    m_controls.m_keyCapture = nullptr;
}

// heldButton is an index into the controls' button flags: 0 is left, 1 is right and 2 is middle.
struct EdgeScrollCase
{
    const char* name;
    bool playState;
    std::uint32_t heldButton;  // 8: none
    float expectedX;
};

TEST_F(CameraBattleTest, EdgeScrollingRunsAtTheMouseSpeedOnlyInThePlayStateWithoutLeftOrMiddleButton)
{
    Ground(384, 384);
    const EdgeScrollCase cases[] = {
        {"play state", true, 8, -30.0f},
        {"left button", true, 0, 0.0f},
        {"middle button", true, 2, 0.0f},
        {"right button", true, 1, -30.0f},
        {"outside the play state", false, 8, 0.0f},
    };
    for (const EdgeScrollCase& c : cases)
    {
        if (c.playState)
            PlayStateCurrent();
        else
            ASSERT_TRUE(ChangeStateOrDelete(*m_game, new OtherGameState(CStateGame::KIND_IDLE)));
        // Called after the game state has changed, because entering the play state gives the
        // camera a battle state of its own. The reference returned here is the state that the
        // update below runs.
        CStateCameraBattle& state = Start({0, -10, 10}, {0, 0, 0});
        // The pointer is on the left border at half height, so just the left edge is hit. One
        // second at 30 units gives the expected x of -30.
        m_controls.m_mouseX = 0.0f;
        m_controls.m_mouseY = 360.0f;
        if (c.heldButton < 8)
            m_controls.m_buttonHeld[c.heldButton] = 1;
        // The keys would move it at 60: the edge wins while it is active.
        m_controls.m_keyCapture = &Camera();
        m_controls.m_keyHeld[KEY_RIGHT_CODE] = c.heldButton == 8 || c.heldButton == 1 ? 0 : 0;
        Update(1000);
        EXPECT_NEAR(state.GetGoalTarget().x, c.expectedX, 1e-3f) << c.name;
        // The buttons belong to the fixture's controls and would otherwise still be held in the
        // next case.
        for (auto& held : m_controls.m_buttonHeld)
            held = 0;
        m_controls.m_keyCapture = nullptr;
    }
}

TEST_F(CameraBattleTest, TheTargetKeepsTheMarginFromTheMapsEdgeAndANarrowMapTakesTheUpperBound)
{
    Ground(256, 64);
    // Set before the focus calls, so the margin is worked out for 80 units.
    Camera().m_defaultDistance = 80.0f;
    CStateCameraBattle& state = Start({0, -10, 10}, {0, 0, 0});
    // The horizontal reach of the eye plus a small gap: 0.5 * 80 + 0.001 = 40.001. The map is
    // centred on the origin, so x runs from -128 to 128 and the target is held between -87.999 and
    // 87.999.
    const float margin = std::cos(Pitch()) * 80.0f + 0.001f;
    state.Focus({1000, 0, 0});
    // An update of 0 ms applies the limits to the goal without any gliding.
    Update(0);
    EXPECT_FLOAT_EQ(state.GetGoalTarget().x, 128.0f - margin);
    state.Focus({-1000, 0, 0});
    Update(0);
    EXPECT_FLOAT_EQ(state.GetGoalTarget().x, margin - 128.0f);
    // 64 units is narrower than twice the margin of 40: y at 0 goes to the upper bound 32 - margin.
    ASSERT_GT(2.0f * margin, 64.0f);
    // The bounds cross here: the lower one is 40.001 - 32 = 8.001 and the upper one 32 - 40.001 =
    // -8.001. The upper one has to be applied last for y to end at -8.001.
    EXPECT_FLOAT_EQ(state.GetGoalTarget().y, 32.0f - margin);
    // The eye may still reach the map's edge, not beyond it.
    state.Focus({1000, 0, 0});
    Update(0);
    EXPECT_LE(state.GetGoalEye().x, 128.0f);
}

TEST_F(CameraBattleTest, TheTargetStandsOnTheLookMapAndTheEyeRisesOverTheCameraPositionMap)
{
    // The look map at 7, the position map at 50: far above the pitch's height for the distance.
    Ground(384, 384, ConstantMap(65535, 50.0f), ConstantMap(65535, 7.0f));
    CStateCameraBattle& state = Start({0, -10, 10}, {0, 0, 0});
    Update(0);
    EXPECT_NEAR(state.GetGoalTarget().z, 7.0f, 1e-4f);
    // The eye takes the higher of two heights: the one the pitch gives, and the camera position
    // map beneath it. Here the map wins.
    EXPECT_NEAR(state.GetGoalEye().z, 50.0f, 1e-4f);
    // Without camera maps both come from the ground's own heightmap (0): the eye follows the pitch.
    Ground(384, 384);
    CStateCameraBattle& flat = Start({0, -10, 10}, {0, 0, 0});
    Update(0);
    EXPECT_NEAR(flat.GetGoalTarget().z, 0.0f, 1e-4f);
    // The horizontal part of the distance. Multiplied by the tangent of the pitch it gives the
    // eye's height above a target at z 0.
    const float d = flat.GetDistance() * std::cos(Pitch());
    EXPECT_NEAR(flat.GetGoalEye().z, d * std::tan(Pitch()), 1e-3f);
}

TEST_F(CameraBattleTest, TargetAndEyeApproachTheirGoalsAtSixtyUnitsASecond)
{
    Ground(384, 384);
    CStateCameraBattle& state = Start({0, -10, 10}, {0, 0, 0});
    Update(1000);  // settles on the constrained goal
    Update(1000);
    const Math::LocalVector3 target = Camera().m_target;
    const Math::LocalVector3 eye = Camera().m_eye;
    state.Focus({0, 100, 0});
    // Half a second at 60 units a second is 30 units for the target and for the eye. The goal is
    // still further off, so neither arrives in this step.
    Update(500);
    EXPECT_NEAR(Camera().m_target.Distance(target), 30.0f, 1e-3f);
    EXPECT_NEAR(Camera().m_eye.Distance(eye), 30.0f, 1e-3f);
    // Two seconds allow 120 units and the target has at most 70 left. The step has to stop on the
    // goal instead of passing it.
    Update(2000);
    EXPECT_NEAR(Camera().m_target.Distance(state.GetGoalTarget()), 0.0f, 1e-4f);
    EXPECT_NEAR(Camera().m_eye.Distance(state.GetGoalEye()), 0.0f, 1e-4f);
}

// Settled means an update found the camera on its goals and left the view as it was: not before the first update,
// not on the update that moves it, not in a frame of no time mid-glide, not while a held key moves the goal (the
// camera keeps up with that goal at once); the camera actor answers what its state does.
TEST_F(CameraBattleTest, TheCameraIsSettledOnlyOnceAnUpdateLeavesItStillOnItsGoals)
{
    Ground(384, 384);
    CStateCameraBattle& state = Start({0, -10, 10}, {0, 0, 0});
    EXPECT_FALSE(state.IsSettled());
    EXPECT_FALSE(Camera().IsSettled());
    Update(1000);  // onto the constrained goal, which moves the eye
    EXPECT_FALSE(Camera().IsSettled());
    Update(16);
    EXPECT_TRUE(Camera().IsSettled());

    state.Focus({0, 100, 0});
    // This covers 30 units of the way, which leaves the camera between its old place and the goal.
    Update(500);
    EXPECT_FALSE(Camera().IsSettled()) << "gliding";
    Update(0);
    EXPECT_FALSE(Camera().IsSettled()) << "a frame of no time mid-glide";
    Update(2000);
    EXPECT_FALSE(Camera().IsSettled()) << "the update that arrives";
    Update(16);
    EXPECT_TRUE(Camera().IsSettled());

    m_controls.m_keyCapture = &Camera();
    m_controls.m_keyHeld[KEY_DOWN_CODE] = 1;
    // In 50 ms the key moves the goal by 3 units and the camera may also move 3 units. It is
    // therefore on its goal after the update, yet not settled, because the view changed.
    Update(50);
    EXPECT_NEAR(Camera().m_target.Distance(state.GetGoalTarget()), 0.0f, 1e-4f) << "the camera keeps up";
    EXPECT_FALSE(Camera().IsSettled()) << "a held key";
    m_controls.m_keyHeld[KEY_DOWN_CODE] = 0;
    Update(50);
    EXPECT_TRUE(Camera().IsSettled());
    m_controls.m_keyCapture = nullptr;
}

TEST_F(CameraBattleTest, AWheelStepChangesTheDistanceByTwoWithinTheLimitsWhateverItsDelta)
{
    Ground(384, 384);
    CStateCameraBattle& state = Start({0, -10, 10}, {0, 0, 0});
    CMouseState mouse;
    const CMouseEvent event(nullptr, &mouse);
    const float start = state.GetDistance();
    const std::int32_t deltas[] = {120, 1, -1, -360};
    // Just the sign of the wheel's delta counts: 120 and 1 each bring the camera 2 closer, -1 and
    // -360 each take it 2 away. The row therefore goes start - 2, start - 4, start - 2, start.
    const float expected[] = {start - 2.0f, start - 4.0f, start - 2.0f, start};
    for (std::size_t i = 0; i < 4; ++i)
    {
        mouse.m_axes[CMouseState::AXIS_WHEEL].m_delta = deltas[i];
        EXPECT_FALSE(state.OnMouseMoved(event));
        EXPECT_FLOAT_EQ(state.GetDistance(), expected[i]) << deltas[i];
    }
    mouse.m_axes[CMouseState::AXIS_WHEEL].m_delta = -1;
    // Forty steps are 80 units, enough to reach the limit from the start distance. The loop below
    // crosses the whole range the other way.
    for (int i = 0; i < 40; ++i)
        state.OnMouseMoved(event);
    EXPECT_FLOAT_EQ(state.GetDistance(), Camera().m_maxDistance);
    mouse.m_axes[CMouseState::AXIS_WHEEL].m_delta = 1;
    for (int i = 0; i < 40; ++i)
        state.OnMouseMoved(event);
    EXPECT_FLOAT_EQ(state.GetDistance(), Camera().m_minDistance);
}

TEST_F(CameraBattleTest, AMiddleButtonMoveTurnsTheViewAndTheCameraJumps)
{
    Ground(384, 384);
    CStateCameraBattle& state = Start({0, -10, 10}, {0, 0, 0});
    // Lets the camera reach its goals first, so what moves it later is the turn alone.
    Update(5000);
    CMouseState mouse;
    // The event's buttons are a bit mask, so the middle button, index 2, is 1 << 2.
    mouse.m_buttons = 1 << 2;
    mouse.m_axes[CMouseState::AXIS_X].m_delta = 100;
    const CMouseEvent event(nullptr, &mouse);
    const Math::LocalVector3 before = state.GetViewDirection();
    EXPECT_FALSE(state.OnMouseMoved(event));
    EXPECT_FALSE(state.IsSmooth());
    // The turn is about the z axis and a move to the right is negative. The expected x is the
    // usual plane rotation, x cos - y sin, and z keeps its value because the pitch does not
    // change.
    const float angle = -Camera().GetRotationSpeed() * 100.0f;
    EXPECT_NEAR(state.GetViewDirection().x, before.x * std::cos(angle) - before.y * std::sin(angle), 1e-5f);
    EXPECT_NEAR(state.GetViewDirection().z, before.z, 1e-6f);
    // Gliding would cover less than 1 unit in 16 ms, so being on the goal right after this update
    // shows the jump. The same update switches smooth movement on again.
    Update(16);
    EXPECT_TRUE(state.IsSmooth());
    EXPECT_NEAR(Camera().m_eye.Distance(state.GetGoalEye()), 0.0f, 1e-4f);
    // Without the middle button a move turns nothing.
    mouse.m_buttons = 0;
    // The x delta of 100 is still set in the mouse state, so the button is the one thing that
    // differs from the move above.
    const Math::LocalVector3 turned = state.GetViewDirection();
    state.OnMouseMoved(event);
    EXPECT_EQ(state.GetViewDirection(), turned);
    EXPECT_TRUE(state.IsSmooth());
}

TEST_F(CameraBattleTest, TheFourCameraKeysAndTheMiddleButtonAreConsumed)
{
    Ground(384, 384);
    CStateCameraBattle& state = Start({0, -10, 10}, {0, 0, 0});
    for (std::int32_t code : {KEY_UP_CODE, KEY_DOWN_CODE, KEY_LEFT_CODE, KEY_RIGHT_CODE})
        EXPECT_TRUE(state.OnKeyPressed(CKeyEvent(nullptr, static_cast<std::uint32_t>(code), 0, 0))) << code;
    // Code 40 is not one of the four codes bound by the fixture, so the state leaves the event to
    // others.
    EXPECT_FALSE(state.OnKeyPressed(CKeyEvent(nullptr, 40, 0, 0)));
    CMouseState mouse;
    const CMouseEvent event(nullptr, &mouse);
    EXPECT_FALSE(state.OnMouseButtonPressed(event, 0));
    EXPECT_FALSE(state.OnMouseButtonPressed(event, 1));
    EXPECT_TRUE(state.OnMouseButtonPressed(event, 2));
}

TEST_F(CameraBattleTest, FocusOrientedTakesTheFocusDistanceAndTurnsThePitchedDirection)
{
    Ground(384, 384);
    CStateCameraBattle& state = Start({0, -10, 10}, {0, 0, 0});
    const Math::Quaternion quarter = Math::Quaternion::FromAxisAngle({0, 0, 1}, std::numbers::pi_v<float> / 2.0f);
    state.FocusOriented({3, 4, 0}, quarter);
    EXPECT_EQ(state.GetGoalTarget(), (Math::LocalVector3{3, 4, 0}));
    EXPECT_FLOAT_EQ(state.GetDistance(), Camera().m_defaultDistance);
    // The direction is built anew and not turned from the current one. A quarter turn about z
    // takes (-0.5, 0) to (0, -0.5), whereas turning the starting direction (0, -0.5) would have
    // given (0.5, 0).
    EXPECT_NEAR(state.GetViewDirection().y, -std::cos(Pitch()), 1e-5f);
    EXPECT_NEAR(state.GetViewDirection().x, 0.0f, 1e-5f);
}
}
