/*
 * Drives the play screen with key, mouse, step and update calls and compares what reaches the Lua
 * hooks, which recording functions write into one global text. Reading that text also empties it,
 * so each expectation covers only what happened since the last read, and a bare read drops set-up
 * noise. The first tests run the screen alone, without a camera; those needing a point on the
 * ground put it in a GUI actor with a real camera over the level. Picking and the selection volume
 * are also tested directly with rays and capsules. The last tests replace the recorder with the
 * demo's own battle script and look at the orders its units receive.
 */
#include "Flow/CStateGuiPlay.h"
#include "Flow/CActorGui.h"
#include "Flow/CGameActor.h"
#include "Rendering/CGameCamera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"

#include "../Script/ScriptBattleFixture.h"

#include "Battle/CActorActivable.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Input/ControllerEvents.h"
#include "World/CFowInfo.h"
#include "World/CLevel.h"
#include "World/CWorld.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace
{
// The play screen on the first campaign map with a recording play-screen script: every hook appends its name and
// arguments to the global "calls". The screen runs outside a GUI actor, so it has no camera and no ground to pick:
// what needs a ray is left to the game's own tests.
class PlayScreen : public ScriptBattle
{
protected:
    void SetUp() override
    {
        ScriptBattle::SetUp();
        // Describe turns each argument into text: a unit becomes "unit" and its index, a list of
        // units goes in braces, and a number with a fraction keeps one decimal, so 12.34 reads
        // "12.3". The extra parentheses around select keep just the i-th argument instead of all
        // that follow it. A call is stored as "Name(a,b);". IGUnit.CurrentAction is set to 0
        // because the screen reads it to tell whether the script is waiting for a target.
        Run("calls = ''\n"
            "local function Describe(v)\n"
            "  if type(v) == 'table' and v.GetUnitIndex then return 'unit' .. v:GetUnitIndex() end\n"
            "  if type(v) == 'table' then\n"
            "    local parts = {}\n"
            "    for i = 1, #v do parts[i] = 'unit' .. v[i]:GetUnitIndex() end\n"
            "    return '{' .. table.concat(parts, ' ') .. '}'\n"
            "  end\n"
            "  if type(v) == 'number' and v ~= math.floor(v) then return string.format('%.1f', v) end\n"
            "  return tostring(v)\n"
            "end\n"
            "local function Recorder(name)\n"
            "  return function(...)\n"
            "    local parts = {}\n"
            "    for i = 1, select('#', ...) do parts[i] = Describe((select(i, ...))) end\n"
            "    calls = calls .. name .. '(' .. table.concat(parts, ',') .. ');'\n"
            "  end\n"
            "end\n"
            "for _, name in ipairs({'ShowIG', 'HideIG', 'UpdateIG', 'UpdateObj', 'OnKeyPressed', 'OnKeyReleased',\n"
            "    'OnClickUnit', 'OnClickActivable', 'OnClickGround', 'OnUnitMouseEnter', 'OnUnitMouseExit',\n"
            "    'OnActivableMouseEnter', 'OnActivableMouseExit', 'UpdateMouseRotate', 'OnSelectAllies'}) do\n"
            "  _G[name] = Recorder(name)\n"
            "end\n"
            "IGUnit = { CurrentAction = 0 }\n");
        m_screen = std::make_unique<CStateGuiPlay>(m_battle->GetWarband(0));
        // Records each switch of a unit's hover display as index, + or -, and a or e: "1+a" is own
        // unit 1 switched on, "0-e" enemy 0 switched off.
        m_screen->SetHoverDisplay([this](CActorUnit& unit, bool on, bool ally)
            { m_hover.push_back(std::to_string(unit.GetIndex()) + (on ? "+" : "-") + (ally ? "a" : "e")); });
        ASSERT_TRUE(m_screen->Init());
    }
    void TearDown() override
    {
        // Release pairs with the Init of SetUp and runs while the battle still exists.
        m_screen->Release();
        m_screen.reset();
    }
    // The units the warband lists (empty slots not counted).
    static std::size_t CountUnits(const CActorWarband& warband)
    {
        std::size_t count = 0;
        for (std::uint32_t i = 0; i < warband.GetUnits().Count(); ++i)
            count += warband.GetUnits().At(i) != nullptr ? 1 : 0;
        return count;
    }
    CActorUnit* Own(int index) const { return m_battle->GetWarband(0)->GetUnitByIndex(index); }
    CActorUnit* Enemy(int index) const { return m_battle->GetWarband(1)->GetUnitByIndex(index); }
    // Returns the recorded calls and empties the record. Tests also call it for that effect alone,
    // to drop calls they do not check.
    std::string Calls()
    {
        std::string text = GlobalText("calls");
        Run("calls = ''");
        return text;
    }
    // Every event points at the one shared m_mouse, so the next call also moves the position an
    // earlier event reports. Use an event before making another.
    CMouseEvent Mouse(std::int32_t x, std::int32_t y)
    {
        m_mouse.m_axes[CMouseState::AXIS_X].m_absolute = x;
        m_mouse.m_axes[CMouseState::AXIS_Y].m_absolute = y;
        return CMouseEvent(nullptr, &m_mouse);
    }
    static CKeyEvent Key(std::uint32_t code, std::uint32_t character = 0)
    {
        return CKeyEvent(nullptr, code, character, 0);
    }

    std::unique_ptr<CStateGuiPlay> m_screen;
    CMouseState m_mouse;
    std::vector<std::string> m_hover;
};

TEST_F(PlayScreen, EnterAndExitCallTheirHooksAndExitEndsTheHover)
{
    m_screen->Enter(nullptr);
    EXPECT_EQ(Calls(), "ShowIG();");
    EXPECT_EQ(m_battle->GetUnitGoneListener(), m_screen.get());
    // Leaves a unit hovered on purpose, so that Exit has a hover to end; its hook has to come
    // before HideIG.
    m_screen->SetHoveredUnit(Enemy(0));
    Calls();
    m_screen->Exit(nullptr);
    EXPECT_EQ(Calls(), "OnUnitMouseExit(unit0,false);HideIG();");
    // The battle must not keep the screen as its listener once it is left, or a unit going later
    // would be reported to it.
    EXPECT_EQ(m_battle->GetUnitGoneListener(), nullptr);
    EXPECT_EQ(m_screen->GetHoveredUnit(), nullptr);
}

TEST_F(PlayScreen, KeysReachTheirHooksButEscapeAndTheQuickKeysFallThroughOutsideAScenario)
{
    // The first map plays its scenario; the test field has none.
    m_screen->Release();
    // The screen goes before the battle whose warband it was made for. The recording hooks are not
    // installed again, so the expectation at the end relies on the Lua globals outlasting the
    // battle.
    m_screen.reset();
    m_battle.reset();
    Start("Map_TestField", "CAMP_Enemy_Map2.warband");
    m_screen = std::make_unique<CStateGuiPlay>(m_battle->GetWarband(0));
    ASSERT_TRUE(m_screen->Init());
    ASSERT_FALSE(m_battle->IsScenarioBattle());
    // False means the screen did not consume the key, and yet the hook was called with the key
    // code and the character.
    EXPECT_FALSE(m_screen->OnKeyPressed(Key(KeyCodes::KEY_A, 97)));
    EXPECT_FALSE(m_screen->OnKeyReleased(Key(KeyCodes::KEY_A, 97)));
    EXPECT_FALSE(m_screen->OnKeyReleased(Key(KeyCodes::KEY_ESCAPE)));
    EXPECT_FALSE(m_screen->OnKeyReleased(Key(CStateGuiPlay::KEY_F5)));
    EXPECT_FALSE(m_screen->OnKeyReleased(Key(CStateGuiPlay::KEY_F9)));
    EXPECT_EQ(Calls(), "OnKeyPressed(10,97);OnKeyReleased(10,97);OnKeyReleased(40,0);OnKeyReleased(44,0);");
}

TEST_F(PlayScreen, HookFailuresAreLoggedInTheirOwnFormat)
{
    // Two kinds of failure: a hook that is missing and one that raises an error. Level 0 keeps Lua
    // from putting a script position before the message, so the log text can be compared exactly.
    Run("OnClickUnit = nil\nfunction OnKeyPressed() error('pressed', 0) end");
    m_screen->OnKeyPressed(Key(3));
    m_screen->SetHoveredUnit(Own(0));
    // A release without a press before it still clicks the hovered unit, which is enough to reach
    // the missing hook.
    m_screen->OnMouseButtonReleased(Mouse(0, 0), 0);
    EXPECT_EQ(NewLog(), "OnKeyPressed error: pressed\nOnClickUnit error: attempt to call a nil value\n");
}

TEST_F(PlayScreen, StepCallsUpdateObjOnlyWhenAskedAndDefinedAndLeavesTheMenuFlagAlone)
{
    // bNeedUpdateObj is not set yet, so this step must call nothing. The single UpdateObj after
    // two steps proves it.
    m_screen->Step(Common::Dt(50));
    Run("bNeedUpdateObj = true\nbForceGoToMainMenu = true");
    m_screen->Step(Common::Dt(50));
    EXPECT_EQ(Calls(), "UpdateObj();");
    // With the flag still set, a value that is not a function is passed over without an error in
    // the log.
    Run("UpdateObj = 4");
    m_screen->Step(Common::Dt(50));
    EXPECT_EQ(NewLog(), "");
    // Starts as false, so the check holds only if the global was really read and is still true
    // after three steps.
    bool force = false;
    EXPECT_TRUE(m_lua->GetGlobalBool("bForceGoToMainMenu", force));
    EXPECT_TRUE(force);
    // UpdateIG belongs to the frame update; the steps above never called it.
    m_screen->Update(Common::Dt(16));
    EXPECT_EQ(Calls(), "UpdateIG();");
}

TEST_F(PlayScreen, HoverEntersOnceAndClicksSayAllyAndButton)
{
    m_screen->SetHoveredUnit(Own(1));
    // The same unit again gives neither a second hook nor a second switch of the display.
    m_screen->SetHoveredUnit(Own(1));
    EXPECT_EQ(Calls(), "OnUnitMouseEnter(unit1,true);");
    EXPECT_EQ(m_hover, std::vector<std::string>({"1+a"}));
    m_screen->OnMouseButtonPressed(Mouse(10, 10), 0);
    m_screen->OnMouseButtonReleased(Mouse(10, 10), 0);
    // The arguments are the unit, whether it is an ally, and whether the left button was used. The
    // right click on an enemy below therefore gives false twice.
    EXPECT_EQ(Calls(), "OnClickUnit(unit1,true,true);");
    // A right click on an own unit standing goes to the ground, which this screen cannot pick: nothing.
    m_screen->OnMouseButtonReleased(Mouse(10, 10), 1);
    EXPECT_EQ(Calls(), "");
    m_screen->SetHoveredUnit(Enemy(0));
    m_screen->OnMouseButtonReleased(Mouse(10, 10), 1);
    EXPECT_EQ(Calls(), "OnUnitMouseExit(unit1,true);OnUnitMouseEnter(unit0,false);OnClickUnit(unit0,false,false);");
    // The middle button clicks nothing.
    m_screen->OnMouseButtonReleased(Mouse(10, 10), 2);
    EXPECT_EQ(Calls(), "");
}

// One press at (100, 100), one move by (dx, dy), and the gesture expected before the button is
// released.
struct DragCase
{
    const char* name;
    std::uint32_t button;
    std::int32_t dx, dy;
    // Goes into IGUnit.CurrentAction: with 0 a press can become a drag, with 2 the script is
    // waiting and none of the three flags may be set.
    int currentAction;
    bool selecting, leftPending, rightPending;
};
// One pixel in y separates the first two cases: (8, 7) is still a click, (8, -8) starts a
// selection, whatever the sign. The right and middle drags go far enough, but a rotation needs a
// point on the ground, which this screen without a camera cannot find, so they stay pending.
const DragCase DRAG_CASES[] = {
    {"EightAndSevenStaysAClick", 0, 8, 7, 0, false, true, false},
    {"EightAndEightSelects", 0, 8, -8, 0, true, false, false},
    {"RightDragWithoutGroundStaysPending", 1, 40, 0, 0, false, false, true},
    {"MiddleDragIsARightDrag", 2, 9, 9, 0, false, false, true},
    {"AWaitingScriptStartsNoDrag", 0, 20, 20, 2, false, false, false},
};
class PlayScreenDrags : public PlayScreen, public testing::WithParamInterface<DragCase>
{
};
TEST_P(PlayScreenDrags, PressAndMoveGiveTheGesture)
{
    const DragCase& c = GetParam();
    Run(("IGUnit.CurrentAction = " + std::to_string(c.currentAction)).c_str());
    // Press and move both return false even when they start or continue a gesture.
    EXPECT_FALSE(m_screen->OnMouseButtonPressed(Mouse(100, 100), c.button));
    EXPECT_FALSE(m_screen->OnMouseMoved(Mouse(100 + c.dx, 100 + c.dy)));
    EXPECT_EQ(m_screen->IsSelecting(), c.selecting);
    EXPECT_EQ(m_screen->IsLeftDragPending(), c.leftPending);
    EXPECT_EQ(m_screen->IsRightDragPending(), c.rightPending);
    // The release ends whichever gesture was under way, a pending one included.
    m_screen->OnMouseButtonReleased(Mouse(100 + c.dx, 100 + c.dy), c.button);
    EXPECT_FALSE(m_screen->IsSelecting() || m_screen->IsLeftDragPending() || m_screen->IsRightDragPending() ||
                 m_screen->IsRotating());
}
// gtest makes the test's name from this text, so the case names must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(PlayScreen, PlayScreenDrags, testing::ValuesIn(DRAG_CASES),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayScreen, AWaitingScriptStillGetsItsClicks)
{
    // The action is given as a string here. The waiting script gets no drags, as the case above
    // shows, but its click must still come through, since that is how it receives its target.
    Run("IGUnit.CurrentAction = '1'");
    m_screen->SetHoveredUnit(Enemy(1));
    Calls();
    m_screen->OnMouseButtonPressed(Mouse(5, 5), 0);
    m_screen->OnMouseButtonReleased(Mouse(5, 5), 0);
    EXPECT_EQ(Calls(), "OnClickUnit(unit1,false,true);");
}

TEST_F(PlayScreen, AreaCursorForgetsTheFixedPointAndIgnoresARepeatedCall)
{
    m_screen->SetHoveredUnit(Enemy(0));
    Calls();
    // Showing the area cursor ends the hover, hook included; hovering and the cursor do not go
    // together.
    m_screen->SetAreaCursor(true, false, 3.0f, Own(0));
    EXPECT_EQ(Calls(), "OnUnitMouseExit(unit0,false);");
    EXPECT_TRUE(m_screen->IsAreaCursorShown());
    EXPECT_EQ(m_screen->GetFollowedUnit(), Own(0));
    // Emptied after the first call, so that anything the identical second call did to the display
    // would show.
    m_hover.clear();
    m_screen->SetAreaCursor(true, false, 3.0f, Own(0));
    EXPECT_TRUE(m_hover.empty());
    // A fixed point takes the place of the followed unit: setting one forgets the other.
    m_screen->SetAreaCursorAt(true, false, 2.0f, {1.0f, 2.0f, 3.0f});
    ASSERT_NE(m_screen->GetFixedPoint(), nullptr);
    EXPECT_EQ(m_screen->GetFollowedUnit(), nullptr);
    EXPECT_EQ(m_screen->GetAreaRadius(), 2.0f);
    // Hiding switches every unit's hover display off, then nothing is fixed any more.
    m_screen->SetAreaCursor(false, false, 2.0f, nullptr);
    EXPECT_EQ(m_screen->GetFixedPoint(), nullptr);
    // Each unit of both warbands is switched off once, whether it was highlighted or not.
    EXPECT_EQ(m_hover.size(), CountUnits(*m_battle->GetWarband(0)) + CountUnits(*m_battle->GetWarband(1)));
}

TEST_F(PlayScreen, AUnitThatGoesIsForgottenWithoutAHook)
{
    // Entering makes the screen the battle's listener for units that go, which is how ForgetUnit
    // reaches it further down.
    m_screen->Enter(nullptr);
    m_screen->SetHoveredUnit(Enemy(0));
    m_screen->SetAreaCursor(true, true, 1.0f, Enemy(0));
    // The area cursor ended the first hover, so it is set again to have both the hovered and the
    // followed unit point at the one that goes.
    m_screen->SetHoveredUnit(Enemy(0));
    Calls();
    m_battle->ForgetUnit(Enemy(0));
    EXPECT_EQ(m_screen->GetHoveredUnit(), nullptr);
    EXPECT_EQ(m_screen->GetFollowedUnit(), nullptr);
    m_screen->Exit(nullptr);
    // No OnUnitMouseExit comes, neither when the unit goes nor on exit: a hook for it would hand
    // the script a unit that is leaving the battle.
    EXPECT_EQ(Calls(), "HideIG();");
}

TEST_F(PlayScreen, SelectionWithoutAVolumeSelectsNoneAndSwitchesEveryHighlightOff)
{
    m_screen->OnMouseButtonPressed(Mouse(100, 100), 0);
    // 100 pixels on both axes are well past the drag distance, so the release ends a selection and
    // not a click.
    m_screen->OnMouseMoved(Mouse(200, 200));
    ASSERT_TRUE(m_screen->IsSelecting());
    m_hover.clear();
    m_screen->OnMouseButtonReleased(Mouse(200, 200), 0);
    // Without a camera there is no volume to test units against, and OnSelectAllies is not called
    // even with an empty list.
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(m_hover.size(), CountUnits(*m_battle->GetWarband(0)));
    for (const std::string& entry : m_hover)
        EXPECT_EQ(entry.substr(entry.size() - 2), "-a");
}

// A vertical ray beside a unit, that unit seen or not: what the picking keeps. The ray must come within 1.5 of
// the unit's axis; an enemy invisible and undetected, or in the fog, cannot be picked, an own unit in the fog can.
struct PickCase
{
    const char* name;
    std::int32_t warband;
    bool invisible;
    bool fogged;
    // Distance of the ray from the unit's axis along x. The limit is compared squared: 1.45 gives
    // 2.1025, under 2.25, and 1.55 gives 2.4025, over it.
    float offset;
    bool picked;
};
const PickCase PICK_CASES[] = {
    {"AnOwnUnitUnderTheRay", 0, false, false, 0.0f, true},
    {"AnOwnUnitInTheFog", 0, false, true, 0.0f, true},
    {"AnOwnInvisibleUnit", 0, true, true, 0.0f, true},
    {"ASeenEnemy", 1, false, false, 0.0f, true},
    {"AnEnemyInTheFog", 1, false, true, 0.0f, false},
    {"AnInvisibleEnemy", 1, true, false, 0.0f, false},
    {"ARayJustWithinReach", 0, false, false, 1.45f, true},
    {"ARayOutOfReach", 0, false, false, 1.55f, false},
};
class PlayScreenPicks : public PlayScreen, public testing::WithParamInterface<PickCase>
{
};
TEST_P(PlayScreenPicks, OnlyUnitsSeenAndNearTheRayArePicked)
{
    const PickCase& c = GetParam();
    CActorUnit* unit = c.warband == 0 ? Own(0) : Enemy(0);
    ASSERT_NE(unit, nullptr);
    unit->SetInvisible(c.invisible);
    // A detected unit can be seen although it is invisible, so detection is cleared to let the
    // invisible flag decide.
    unit->SetDetected(false);
    // Away from the rest of its warband, so that no other unit is nearer the ray.
    const Math::LocalVector3 start = unit->GetPosition();
    unit->SetPosition({start.x + 30.0f, start.y + 30.0f, start.z}, true);
    CFowInfo& fow = m_world.GetFowInfo();
    // Fog has to be on for the circles to matter. An empty list then leaves the unit in fog, while
    // the single circle of radius 5 around it reveals it.
    fow.disabled = 0;
    const Math::LocalVector3 at = unit->GetPosition();
    const CFowInfo::Circle revealed{at.x, at.y, 5.0f};
    fow.SetCircles(c.fogged ? std::span<const CFowInfo::Circle>() : std::span<const CFowInfo::Circle>(&revealed, 1));
    // Starts 20 above the unit's position and points straight down, so its distance from the
    // upright unit is just the offset.
    const Math::Ray ray{{at.x + c.offset, at.y, at.z + 20.0f}, {0.0f, 0.0f, -1.0f}};
    CActorUnit* best = nullptr;
    // Works as both limit and result: a unit is taken only if it is nearer than this value, which
    // then shrinks to its distance. Starting at the limit is what rules out units beyond reach.
    float bestDistanceSq = CStateGuiPlay::PICK_DISTANCE_SQ;
    // The last argument asks that the unit be seen. It is set for the enemy warband only, which is
    // why own units are found in fog and when invisible.
    m_screen->PickWarbandUnit(ray, *m_battle->GetWarband(c.warband), best, bestDistanceSq, c.warband != 0);
    EXPECT_EQ(best, c.picked ? unit : nullptr);
    if (best == unit)
    {
        EXPECT_NEAR(bestDistanceSq, c.offset * c.offset, 1e-3f);
    }
}
INSTANTIATE_TEST_SUITE_P(PlayScreen, PlayScreenPicks, testing::ValuesIn(PICK_CASES),
    [](const auto& info) { return std::string(info.param.name); });

// The volume looks along +y from the origin, 90 degrees high and wide: a point (x, y, z) in front is inside the
// side planes while |x| <= y and |z| <= y.
struct CapsuleCase
{
    const char* name;
    // The two ends of the capsule's axis; the radius is added around it.
    Math::LocalVector3 a, b;
    float radius;
    bool inside;
};
// At y = 10 the side plane stands at x = 10. The axis at 10.5 is 0.5 / sqrt(2), about 0.35, beyond
// it, less than the radius of 1, so the capsule still reaches in. At 12 it is 2 / sqrt(2), about
// 1.41, beyond and stays out. The depths 500 and 0.5 lie outside the 1 to 20 range and count as
// inside all the same; the capsule behind the eye fails on the side planes, not on depth.
const CapsuleCase CAPSULE_CASES[] = {
    {"OnTheAxis", {0.0f, 10.0f, -1.0f}, {0.0f, 10.0f, 1.0f}, 0.5f, true},
    {"CrossingASidePlane", {10.5f, 10.0f, 0.0f}, {10.5f, 10.0f, 1.0f}, 1.0f, true},
    {"BeyondASidePlane", {12.0f, 10.0f, 0.0f}, {12.0f, 10.0f, 1.0f}, 1.0f, false},
    {"FarBeyondTheFarDistance", {0.0f, 500.0f, 0.0f}, {0.0f, 500.0f, 1.0f}, 0.5f, true},
    {"NearerThanTheNearDistance", {0.0f, 0.5f, -0.1f}, {0.0f, 0.5f, 0.1f}, 0.1f, true},
    {"BehindTheEye", {0.0f, -10.0f, 0.0f}, {0.0f, -10.0f, 1.0f}, 0.5f, false},
};
class SelectionCapsule : public testing::TestWithParam<CapsuleCase>
{
};
TEST_P(SelectionCapsule, SidePlanesExcludeAndDepthDoesNot)
{
    // The second vector is five long, so the result must not depend on a unit length. 90 degrees
    // with an aspect of 1 gives side planes at 45 degrees, and the last two values are the near
    // and far distances.
    const auto volume =
        CStateGuiPlay::MakeSelectionVolume({0.0f, 0.0f, 0.0f}, {0.0f, 5.0f, 0.0f}, 90.0f, 1.0f, 1.0f, 20.0f);
    ASSERT_TRUE(volume.valid);
    EXPECT_EQ(CStateGuiPlay::IsCapsuleInside(volume, GetParam().a, GetParam().b, GetParam().radius),
        GetParam().inside);
}
INSTANTIATE_TEST_SUITE_P(PlayScreen, SelectionCapsule, testing::ValuesIn(CAPSULE_CASES),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SelectionVolume, ADegenerateRectangleHoldsNothing)
{
    // A zero-height drag gives an infinite aspect: no volume, no unit inside.
    const auto volume = CStateGuiPlay::MakeSelectionVolume({0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.0f,
        std::numeric_limits<float>::infinity(), 1.0f, 20.0f);
    // This capsule lies on the view axis, where a proper volume would hold it, so only the
    // degenerate rectangle can keep it out.
    EXPECT_FALSE(CStateGuiPlay::IsCapsuleInside(volume, {0.0f, 10.0f, 0.0f}, {0.0f, 10.0f, 1.0f}, 0.5f));
}

// The play screen in a GUI actor's machine, with the game's camera looking down at the ground beside the first own
// unit: rays through pixels meet the level.
class PlayScreenOnGround : public PlayScreen
{
protected:
    // Gives the camera a fixed back buffer without a window. Its centre is pixel (512, 384), where
    // the tests find the ground around m_lookAt.
    PlayScreenOnGround() : m_camera([]() { return CGameCamera::BackBuffer{1024, 768}; }) {}
    void SetUp() override
    {
        PlayScreen::SetUp();
        // The base class made a screen without a GUI actor; it is dropped so that the one made
        // below is the only play screen.
        m_screen->Release();
        m_screen.reset();
        CGameActor::Services services;
        services.gameCamera = &m_camera;
        m_game = std::make_unique<CGameActor>(std::move(services));
        m_gui = std::make_unique<CActorGui>(CActorGui::Services{});
        m_gui->SetGameActor(m_game.get());
        // A spot away from the units, seen from above and behind.
        const Math::LocalVector3 unit = Own(0)->GetPosition();
        // 12 units off on both axes keeps the first own unit away from the pixels that are meant
        // to hit bare ground.
        m_lookAt = {unit.x + 12.0f, unit.y + 12.0f, unit.z};
        m_camera.SetView(Math::FixedVector3::FromLocal({m_lookAt.x, m_lookAt.y - 10.0f, m_lookAt.z + 12.0f}),
            Math::FixedVector3::FromLocal(m_lookAt));
        // Passes the camera just placed to its visitor by hand, as no frame is drawn here that
        // would do it before pixels are turned into rays.
        m_camera.GetVisitor()->VisitCamera(m_camera.GetCamera());
        // Allocated bare because the GUI actor's machine takes it over; m_play only observes it
        // and is invalid once m_gui is reset.
        auto* play = new CStateGuiPlay(m_battle->GetWarband(0));
        play->SetHoverDisplay([this](CActorUnit& u, bool on, bool ally)
            { m_hover.push_back(std::to_string(u.GetIndex()) + (on ? "+" : "-") + (ally ? "a" : "e")); });
        ASSERT_TRUE(m_gui->ChangeState(play));
        m_play = play;
        // Drops the ShowIG that entering recorded, so the tests start with an empty record.
        Calls();
    }
    // Does not call the base TearDown, which would use m_screen, null since SetUp. The GUI actor
    // goes before the game actor it was given a pointer to.
    void TearDown() override
    {
        m_gui.reset();
        m_game.reset();
    }
    // The ground under the pixel as the test finds it.
    Math::LocalVector3 Ground(float x, float y) const
    {
        // Uses the same camera as the screen under test, so both get the same ray for a pixel and
        // the texts can match.
        Math::LocalVector3 hit;
        EXPECT_TRUE(m_world.GetLevel()->PickRay(m_camera.ScreenToWorldRay(x, y), hit));
        return hit;
    }
    // Writes a number the way the recording script does: whole values without decimals, others
    // with one, so 3 gives "3" and 2.46 gives "2.5".
    static std::string Number(float value)
    {
        char text[32];
        if (value == std::floor(value))
            std::snprintf(text, sizeof(text), "%d", static_cast<int>(value));
        else
            std::snprintf(text, sizeof(text), "%.1f", value);
        return text;
    }
    static std::string Point(const Math::LocalVector3& p)
    {
        return Number(p.x) + "," + Number(p.y) + "," + Number(p.z);
    }
    // Unit vector on the ground plane, with the height left out: a step of 3 in x and 4 in y gives
    // "0.6,0.8". The two points must differ in x or y, or the length divided by is 0.
    static std::string Direction(const Math::LocalVector3& from, const Math::LocalVector3& to)
    {
        const float dx = to.x - from.x;
        const float dy = to.y - from.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        return Number(dx / length) + "," + Number(dy / length);
    }

    CGameCamera m_camera;
    std::unique_ptr<CGameActor> m_game;
    std::unique_ptr<CActorGui> m_gui;
    CStateGuiPlay* m_play = nullptr;
    Math::LocalVector3 m_lookAt;
};

TEST_F(PlayScreenOnGround, AClickOnTheGroundGivesThePointAndTheButton)
{
    EXPECT_EQ(Calls(), "");
    m_play->OnMouseButtonPressed(Mouse(512, 384), 0);
    m_play->OnMouseButtonReleased(Mouse(512, 384), 0);
    // Three coordinates and the button flag, with no direction after them, because nothing was
    // dragged.
    EXPECT_EQ(Calls(), "OnClickGround(" + Point(Ground(512, 384)) + ",true);");
    // A right click on an own unit standing becomes a ground click too.
    m_play->SetHoveredUnit(Own(0));
    Calls();
    m_play->OnMouseButtonReleased(Mouse(600, 300), 1);
    EXPECT_EQ(Calls(), "OnClickGround(" + Point(Ground(600, 300)) + ",false);");
}

TEST_F(PlayScreenOnGround, ARightDragOrdersAMoveToItsStartFacingItsDirection)
{
    m_play->OnMouseButtonPressed(Mouse(500, 384), 1);
    m_play->OnMouseMoved(Mouse(509, 393));  // 9 and 9: still a right click
    EXPECT_TRUE(m_play->IsRightDragPending());
    m_play->OnMouseMoved(Mouse(510, 384));  // 10 on one axis over the ground
    ASSERT_TRUE(m_play->IsRotating());
    // The anchor is the ground under the pixel where the rotation began, 510, and not under the
    // press at 500.
    const Math::LocalVector3 anchor = Ground(510, 384);
    m_play->OnMouseMoved(Mouse(620, 384));
    m_play->OnMouseButtonReleased(Mouse(620, 384), 1);
    const std::string direction = Direction(anchor, Ground(620, 384));
    // The move that starts the rotation calls no hook; the next one reports the anchor and the
    // direction. The release repeats both, with false for the right button between them, giving
    // six arguments in all.
    EXPECT_EQ(Calls(), "UpdateMouseRotate(" + Point(anchor) + "," + direction + ");OnClickGround(" + Point(anchor) +
                           ",false," + direction + ");");
    EXPECT_FALSE(m_play->IsRotating());
}

TEST_F(PlayScreenOnGround, AShortRotationGivesFourArgumentsAndAMiddleReleaseNone)
{
    m_play->OnMouseButtonPressed(Mouse(500, 384), 1);
    m_play->OnMouseMoved(Mouse(510, 384));
    ASSERT_TRUE(m_play->IsRotating());
    const Math::LocalVector3 anchor = Ground(510, 384);
    // Released on the very pixel where the rotation began, so there is no direction to give and
    // the click has only the point and the button.
    m_play->OnMouseButtonReleased(Mouse(510, 384), 1);
    EXPECT_EQ(Calls(), "OnClickGround(" + Point(anchor) + ",false);");
    m_play->OnMouseButtonPressed(Mouse(500, 384), 2);
    // Starts the rotation; the move after it is the one that calls UpdateMouseRotate.
    m_play->OnMouseMoved(Mouse(540, 384));
    m_play->OnMouseMoved(Mouse(640, 384));
    m_play->OnMouseButtonReleased(Mouse(640, 384), 2);
    const std::string calls = Calls();
    EXPECT_EQ(calls.find("OnClickGround"), std::string::npos) << calls;
    // rfind from position 0 can match only at the start, so this checks that the record begins
    // with the rotation hook.
    EXPECT_EQ(calls.rfind("UpdateMouseRotate(", 0), 0u) << calls;
}

TEST_F(PlayScreenOnGround, AMissingGroundHookIsLoggedAndAMissingRotationHookSkipped)
{
    // The two hooks fail differently: the ground hook is called and its failure logged, the
    // rotation hook is looked for first and left out when missing.
    Run("OnClickGround = nil\nUpdateMouseRotate = nil");
    m_play->OnMouseButtonPressed(Mouse(512, 384), 0);
    m_play->OnMouseButtonReleased(Mouse(512, 384), 0);
    m_play->OnMouseButtonPressed(Mouse(500, 384), 1);
    m_play->OnMouseMoved(Mouse(510, 384));
    ASSERT_TRUE(m_play->IsRotating());
    m_play->OnMouseMoved(Mouse(620, 384));
    m_play->OnMouseButtonReleased(Mouse(620, 384), 1);
    // One line from the left click and one from the release of the drag; the rotation in between
    // adds none.
    EXPECT_EQ(NewLog(), "OnClickGround error: attempt to call a nil value\n"
                        "OnClickGround error: attempt to call a nil value\n");
}

// Under the pointer an activable wins over an own unit and an enemy over an activable; one that is not usable is
// passed over. Models do not load here: an activable's "model" is a ball of radius 1 about its place.
TEST_F(PlayScreenOnGround, AnActivableIsHoveredOverAnOwnUnitAndAnEnemyOverAnActivable)
{
    // Turns the fog on and reveals 10 units around the spot, which covers all three places used
    // below; an enemy in fog could not be hovered.
    CFowInfo& fow = m_world.GetFowInfo();
    fow.disabled = 0;
    const CFowInfo::Circle revealed{m_lookAt.x, m_lookAt.y, 10.0f};
    fow.SetCircles(std::span<const CFowInfo::Circle>(&revealed, 1));
    m_play->SetActivableHitTest([](const CActorActivable& activable, const Math::Ray& ray)
    {
        const Math::LocalVector3 to = activable.GetPosition().Subtract(ray.origin);
        // Position along the ray nearest to the ball's centre, as the dot product over the
        // direction's squared length, so the direction need not be normalised. What remains of
        // "to" after taking that part away is the distance from the ray, compared squared with the
        // radius of 1.
        const float along = (to.x * ray.direction.x + to.y * ray.direction.y + to.z * ray.direction.z) /
                            (ray.direction.x * ray.direction.x + ray.direction.y * ray.direction.y +
                             ray.direction.z * ray.direction.z);
        const float dx = to.x - along * ray.direction.x, dy = to.y - along * ray.direction.y,
                    dz = to.z - along * ray.direction.z;
        return dx * dx + dy * dy + dz * dz < 1.0f;
    });
    struct Case
    {
        const char* name;
        CActorUnit* unit;
        bool usable;
        bool activableHovered;
    };
    const Case cases[] = {
        {"an own unit behind a usable activable", Own(0), true, true},
        {"an enemy behind a usable activable", Enemy(0), true, false},
        {"an own unit behind an activable not usable", Own(1), false, false},
    };
    // The cases stand at x offsets of -3, 0 and 3. Earlier units and activables remain in place,
    // and 3 is more than the ball's radius of 1 and the pick reach of 1.5, so they do not
    // interfere.
    float x = -3.0f;
    for (const Case& c : cases)
    {
        // Each unit on a spot of its own, the activable's ball about its middle.
        Math::LocalVector3 at{m_lookAt.x + x, m_lookAt.y, 0.0f};
        at.z = m_world.GetLevel()->GetHeight(at, 1.0f);
        x += 3.0f;
        c.unit->SetPosition(at, true);
        ActivableInit init;
        // At half the unit's height, so that a ray through the ball's centre also passes through
        // the unit and both compete for the pointer.
        init.position = {at.x, at.y, at.z + c.unit->GetHeight() * 0.5f};
        CActorActivable* activable = CreateActivable(init, c.usable, 0, 0);
        ASSERT_NE(activable, nullptr);
        float px = 0.0f, py = 0.0f;
        m_camera.WorldToScreen(Math::FixedVector3::FromLocal(init.position), px, py);
        // The cast drops the fraction of a pixel, so the ray passes slightly beside the centre,
        // which the ball's radius allows for.
        m_play->OnMouseMoved(Mouse(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)));
        EXPECT_EQ(m_play->GetHoveredActivable(), c.activableHovered ? activable : nullptr) << c.name;
        EXPECT_EQ(m_play->GetHoveredUnit(), c.activableHovered ? nullptr : c.unit) << c.name;
        const std::string entered = c.activableHovered
                                        ? "OnActivableMouseEnter(" + std::to_string(activable->GetId()) + ");"
                                        : "OnUnitMouseEnter(unit" + std::to_string(c.unit->GetIndex()) + "," +
                                              (c.unit == Enemy(0) ? "false" : "true") + ");";
        EXPECT_EQ(Calls(), entered) << c.name;
        // Ends the hover before the next case; the exit hook it calls is dropped by the read that
        // follows.
        m_play->OnMouseMoved(Mouse(1, 1));  // off every unit and activable
        Calls();
    }
}

TEST_F(PlayScreenOnGround, TheAreaCursorFollowingTheMouseHighlightsInsteadOfHovering)
{
    // No unit to follow, so the cursor goes with the mouse. The display is emptied afterwards to
    // leave out whatever showing the cursor switched.
    m_play->SetAreaCursor(true, false, 1000.0f, nullptr);
    m_hover.clear();
    m_play->OnMouseMoved(Mouse(512, 384));
    EXPECT_EQ(m_play->GetHoveredUnit(), nullptr);
    EXPECT_EQ(Calls(), "");
    // A radius over the whole map covers every own unit.
    const std::string ownOn = "+a";
    std::size_t own = 0;
    // Counts only own units switched on; entries for enemies or for switching off are passed over.
    for (const std::string& entry : m_hover)
        own += entry.size() >= 2 && entry.substr(entry.size() - 2) == ownOn ? 1 : 0;
    EXPECT_EQ(own, CountUnits(*m_battle->GetWarband(0)));
}
}

namespace
{
// The demo's battle-screen script on the first campaign map: the selection it keeps and the orders it gives.
class InGameScript : public ScriptBattle
{
protected:
    // Takes the built demo data as its root, so the script under test is the one the demo loads.
    InGameScript() : ScriptBattle(TestSupport::BuiltDataRoot()) {}
    void SetUp() override
    {
        ScriptBattle::SetUp();
        ASSERT_TRUE(m_lua->LoadFile("Data/Script/GuiLua/InGame.lua", true)) << NewLog();
        // The script snippets below reach the units through these three globals.
        SetGlobalUnit("a", Own(0));
        SetGlobalUnit("b", Own(1));
        SetGlobalUnit("foe", Foe());
    }
    // Index into the active units, not a unit index as in the recording tests above.
    CActorUnit* Own(int index) const { return m_battle->GetWarband(0)->GetActiveUnits().At(index); }
    CActorUnit* Foe() const { return m_battle->GetWarband(1)->GetActiveUnits().At(0); }
    Math::LocalVector3 Spot() const
    {
        const Math::LocalVector3 p = Own(0)->GetPosition();
        return {p.x + 4.0f, p.y + 4.0f, p.z};
    }
};

TEST_F(InGameScript, ARightDragLinesTheSelectionUpAcrossItsDirection)
{
    const Math::LocalVector3 spot = Spot();  // before the units walk
    // False stands for the right button, and 1, 0 is the drag's direction along +x, in the
    // six-argument form that the screen gives after a rotation.
    Run("OnSelectAllies({ a, b })\nOnClickGround(" + Coordinates(spot) + ", false, 1, 0)");
    StepBoth(12);
    // Across +x: the two stand 1.5 apart along y, centred on the drag's start.
    const Math::LocalVector3 first = Own(0)->GetMoveComponent()->GetDestination();
    const Math::LocalVector3 second = Own(1)->GetMoveComponent()->GetDestination();
    EXPECT_NEAR(first.x, spot.x, 0.1f);
    EXPECT_NEAR(first.y, spot.y - 0.75f, 0.1f);
    EXPECT_NEAR(second.x, spot.x, 0.1f);
    EXPECT_NEAR(second.y, spot.y + 0.75f, 0.1f);
    EXPECT_EQ(NewLog().find("error"), std::string::npos) << NewLog();
}

TEST_F(InGameScript, ALeftClickOnAnAllySelectsItAloneAndAClickOnAnEnemyAttacks)
{
    // Starts with both selected, so that the click on b has to drop a; the order on the enemy is
    // then given with b alone.
    Run("OnSelectAllies({ a, b })\nOnClickUnit(b, true, true)\nOnClickUnit(foe, false, true)");
    StepBoth(12);
    EXPECT_EQ(Own(1)->GetTarget(), Foe());
    EXPECT_NE(Own(0)->GetTarget(), Foe());
    bool isB = false;
    // The comparison is made in Lua and fetched as a bool. Since isB starts as false, a failed
    // read cannot pass for a match.
    Run("selectedIsB = IGUnit.pSelected == b");
    EXPECT_TRUE(m_lua->GetGlobalBool("selectedIsB", isB));
    EXPECT_TRUE(isB);
}
}
