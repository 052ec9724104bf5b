// The play screen's hooks over the demo script, in battles on the campaign maps driven by pointer presses,
// releases and keys through the game's controls: each hook of the play screen does its job, the selection's panel
// follows the selection, and a PvP battle's Leave button asks the play screen to end the match.
#include "DemoScreenFixture.h"

#include "Flow/CActorGui.h"
#include "Flow/CStateCameraBattle.h"
#include "Game/Flow/PlayScreenTestSupport.h"
#include "Flow/CStateGameCampaignScenario.h"
#include "Flow/CStateGui.h"
#include "Flow/CStateGuiPlay.h"

#include "Battle/CActorActivable.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/CMovableObject.h"
#include "Battle/CStateCamera.h"
#include "Battle/IBattleNetwork.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Common/Math/FixedVector3.h"
#include "Events/BattleFlowEvents.h"
#include "Events/CEventLog.h"
#include "Input/ControllerEvents.h"
#include "World/CLevel.h"

#include "../Script/ScriptBattleFixture.h"
#include "Support/FakePvpSetUpNetwork.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace PlayScreenHooks
{
constexpr std::int32_t WIDTH = 1280;
constexpr std::int32_t HEIGHT = 720;
// The second campaign map has no scenario whose messages would take the play screen's place.
constexpr const char* PLAIN_MAP = "Map_Camp02_Gatehold";

using PlayScreenTestSupport::NetworkGameFlag;

struct Pixel
{
    std::int32_t x = 0;
    std::int32_t y = 0;
};

float HorizontalDistance(const Math::LocalVector3& a, const Math::LocalVector3& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

class PlayScreenHooksTest : public DemoScreens::DemoScreenTest
{
protected:
    PlayScreenHooksTest() { m_cameraFollowsActor = true; }

    void Play(const char* map, const char* enemy)
    {
        Start();
        StartMapBattle(map, enemy);
        m_history = std::make_unique<CEventLog>(m_user.Path());
        GameFrames(2);
        m_play = GuiState<CStateGuiPlay>();
        ASSERT_NE(m_play, nullptr);
        MoveMouse(WIDTH / 2, HEIGHT / 2);  // away from the scrolling edges
    }
    CActorBattle& Battle() { return *m_game->GetBattle(); }
    std::vector<CActorUnit*> Units(std::int32_t warband)
    {
        std::vector<CActorUnit*> units;
        const auto& list = Battle().GetWarband(warband)->GetActiveUnits();
        for (std::uint32_t i = 0; i < list.Count(); ++i)
            units.push_back(list.At(i));
        return units;
    }
    static Math::LocalVector3 Centre(const std::vector<CActorUnit*>& units)
    {
        Math::LocalVector3 sum{0.0f, 0.0f, 0.0f};
        for (const CActorUnit* unit : units)
        {
            sum.x += unit->GetPosition().x / static_cast<float>(units.size());
            sum.y += unit->GetPosition().y / static_cast<float>(units.size());
            sum.z += unit->GetPosition().z / static_cast<float>(units.size());
        }
        return sum;
    }
    Pixel ToScreen(const Math::LocalVector3& point) const
    {
        float x = 0.0f, y = 0.0f;
        m_camera.WorldToScreen(Math::FixedVector3::FromLocal(point), x, y);
        return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
    }
    // Where a unit is aimed at: half its height above its feet.
    Pixel Aim(const CActorUnit& unit) const
    {
        const Math::LocalVector3& at = unit.GetPosition();
        return ToScreen({at.x, at.y, at.z + unit.GetHeight() * 0.5f});
    }
    Math::LocalVector3 Ground(const Pixel& pixel) const
    {
        Math::LocalVector3 hit{};
        EXPECT_TRUE(m_world.GetLevel()->PickRay(
            m_camera.ScreenToWorldRay(static_cast<float>(pixel.x), static_cast<float>(pixel.y)), hit));
        return hit;
    }
    // The battle camera glides to look at the point (bounded).
    void LookAt(const Math::LocalVector3& point)
    {
        PlayScreenTestSupport::LookAt(*m_game, point, [this] { GameFrame(); });
    }
    void Press(const Pixel& at, std::uint32_t button)
    {
        MoveMouse(static_cast<float>(at.x), static_cast<float>(at.y));
        m_controls.MouseButtonPressed(CMouseEvent(nullptr, &m_mouse), button);
    }
    void Release(const Pixel& at, std::uint32_t button)
    {
        MoveMouse(static_cast<float>(at.x), static_cast<float>(at.y));
        m_controls.MouseButtonReleased(CMouseEvent(nullptr, &m_mouse), button);
    }
    void ClickAt(const Pixel& at, std::uint32_t button)
    {
        Press(at, button);
        Release(at, button);
    }
    std::string Text(const char* chunk)
    {
        Run((std::string("probe = tostring(") + chunk + ")").c_str());
        std::string value;
        m_lua->GetGlobalString("probe", value);
        return value;
    }
    // The unit indices of the script's selection, "a,b,...".
    std::string Selection()
    {
        return Text("(function() local t = {} for i, u in ipairs(IGUnit.selection) do t[i] = u:GetUnitIndex() end "
                    "return table.concat(t, ',') end)()");
    }
    static std::string Indices(const std::vector<CActorUnit*>& units)
    {
        std::string text;
        for (const CActorUnit* unit : units)
            text += (text.empty() ? "" : ",") + std::to_string(unit->GetIndex());
        return text;
    }
    // The selected units, by their index in the local warband.
    std::vector<CActorUnit*> SelectedUnits()
    {
        std::vector<CActorUnit*> units;
        const std::string text = Selection();
        std::size_t begin = 0;
        while (begin < text.size())
        {
            const std::size_t end = std::min(text.find(',', begin), text.size());
            units.push_back(Battle().GetWarband(0)->GetUnitByIndex(
                static_cast<std::uint32_t>(std::stoi(text.substr(begin, end - begin)))));
            begin = end + 1;
        }
        return units;
    }
    static bool Marked(const CActorUnit& unit) { return (unit.GetMarkers() & CMovableObject::MARKER_SELECTED) != 0; }
    // The events' lines so far, as the history writes them (a held command event may outlive its command, so
    // the lines are read rather than the events).
    std::string EventLines() const { return TestSupport::TempFolder::ReadFile(m_user / "Event.log"); }
    std::size_t EventMark() const { return EventLines().size(); }
    // Frames until a line after the mark shows the unit beginning a command of the type, bounded. Units of one
    // record and warband read alike.
    bool WaitForCommand(const CActorUnit* unit, int type, std::size_t mark)
    {
        const std::string wanted = std::string(" Unit ") + unit->GetEventName() + " " +
                                   std::to_string(unit->GetWarbandIndex()) + " command type " + std::to_string(type) +
                                   ",";
        for (int frame = 0; frame < 200; ++frame)
        {
            const std::string lines = EventLines();
            if (lines.size() > mark && lines.find(wanted, mark) != std::string::npos)
                return true;
            GameFrame();
        }
        return false;
    }
    static std::uint32_t BoundKey(const char* name, std::size_t binding)
    {
        const std::int32_t code = CGameConfig::Get().m_keys[binding].code;
        EXPECT_GE(code, 0) << name;
        return static_cast<std::uint32_t>(code);
    }
    // Selects the units through the script's own way in (as the square does).
    void Select(const std::vector<CActorUnit*>& units)
    {
        std::string list;
        for (const CActorUnit* unit : units)
            list += (list.empty() ? "GetPlayerUnit(" : ", GetPlayerUnit(") + std::to_string(unit->GetIndex() + 1) + ")";
        Run(("OnSelectAllies({" + list + "})").c_str());
    }

    CStateGuiPlay* m_play = nullptr;
    std::unique_ptr<CEventLog> m_history;
    // The battle, started as a local one on the plain map, becomes a PvP one: the game's link says a match runs
    // and the battle's network flag is up. EndPvp puts the battle's network back.
    void PlayPvp()
    {
        m_fakePvp.networkGame = false;
        m_pvp = &m_fakePvp;
        Play(PLAIN_MAP, "CAMP_Enemy_Map2.warband");
    }
    void BeginPvp()
    {
        m_previousNetwork = GetBattleContext().network;
        GetBattleContext().network = &m_networkFlag;
        m_fakePvp.networkGame = true;
        Frames(1, 16);
        m_play->Update(Common::Dt(16));
    }
    void EndPvp()
    {
        GetBattleContext().network = m_previousNetwork;
        m_fakePvp.networkGame = false;
    }

    TestSupport::FakePvpSetUpNetwork m_fakePvp;  // the game's PvP link where a test gives it one
    NetworkGameFlag m_networkFlag;
    IBattleNetwork* m_previousNetwork = nullptr;
};

// The mouse's hooks on the second map: the square, a click on an ally, the hover, a click on the ground, a right
// drag with its marker, a right click on an enemy; the panel and the units' marks follow the selection.
TEST_F(PlayScreenHooksTest, EachMouseHookOfThePlayScreenDoesItsJobOnTheDemoScript)
{
    Play(PLAIN_MAP, "CAMP_Enemy_Map2.warband");
    std::vector<CActorUnit*> own = Units(0);
    ASSERT_GE(own.size(), 2u);
    LookAt(Centre(own));

    // OnSelectAllies: a square around the company selects it; UpdateObj marks them at the next step.
    std::int32_t left = WIDTH, right = 0, top = HEIGHT, bottom = 0;
    for (const CActorUnit* unit : own)
    {
        const Pixel pixel = ToScreen(unit->GetPosition());
        left = std::min(left, pixel.x);
        right = std::max(right, pixel.x);
        top = std::min(top, pixel.y);
        bottom = std::max(bottom, pixel.y);
    }
    ASSERT_GT(left, 60);
    ASSERT_LT(right, WIDTH - 60);
    ASSERT_GT(top, 60);
    ASSERT_LT(bottom, HEIGHT - 240) << "above the panel";
    Press({left - 40, top - 40}, 0);
    for (int part = 1; part <= 4; ++part)
    {
        MoveMouse(static_cast<float>(left - 40 + (right - left + 80) * part / 4),
                  static_cast<float>(top - 40 + (bottom - top + 80) * part / 4));
        GameFrame();
    }
    Release({right + 40, bottom + 40}, 0);
    // The square takes at most four.
    const std::vector<CActorUnit*> squared = SelectedUnits();
    EXPECT_EQ(squared.size(), std::min<std::size_t>(own.size(), 4));
    EXPECT_EQ(Text("bNeedUpdateObj"), "true");
    GameFrames(2);
    EXPECT_EQ(Text("bNeedUpdateObj"), "false") << "UpdateObj ran and is done";
    for (const CActorUnit* unit : squared)
        EXPECT_TRUE(unit != nullptr && Marked(*unit));
    ASSERT_FALSE(squared.empty());
    EXPECT_EQ(TextOf("DrawnObjRoot/IGLayout/Selection/Unit1").rfind(squared[0]->GetRecord()->m_name.text, 0), 0u);
    ASSERT_NE(Find("DrawnObjRoot/IGLayout/Selection/Life1"), nullptr);
    EXPECT_TRUE(Find("DrawnObjRoot/IGLayout/Selection/Life1")->m_visible);

    // OnClickUnit on an ally with the left button: that one alone; the others lose their mark.
    ClickAt(Aim(*squared.back()), 0);
    EXPECT_EQ(Selection(), std::to_string(squared.back()->GetIndex()));
    GameFrames(2);
    EXPECT_TRUE(Marked(*squared.back()));
    EXPECT_FALSE(Marked(*squared.front()));

    // OnClickGround with the left button: the selection walks there.
    const Pixel spot = ToScreen({Centre(own).x + 6.0f, Centre(own).y, Centre(own).z});
    const Math::LocalVector3 goal = Ground(spot);
    ClickAt(spot, 0);
    bool sent = false;
    for (int frame = 0; frame < 100 && !sent; ++frame)
    {
        GameFrame();
        sent = HorizontalDistance(squared.back()->GetMoveComponent()->GetDestination(), goal) < 0.5f;
    }
    EXPECT_TRUE(sent);

    // UpdateMouseRotate: while a right drag turns the order, the marker stands at its start; the release's
    // OnClickGround takes the marker away.
    Select(squared);
    const Pixel start = ToScreen(Centre(own));
    const Pixel from{start.x, start.y + 80};
    Press(from, 1);
    MoveMouse(static_cast<float>(from.x + 10), static_cast<float>(from.y));
    GameFrame();
    ASSERT_TRUE(m_play->IsRotating());
    const Math::LocalVector3 anchor = Ground({from.x + 10, from.y});
    MoveMouse(static_cast<float>(from.x + 150), static_cast<float>(from.y));
    GameFrame();
    EXPECT_TRUE(m_play->IsAreaCursorShown());
    ASSERT_NE(m_play->GetFixedPoint(), nullptr);
    EXPECT_LT(HorizontalDistance(*m_play->GetFixedPoint(), anchor), 0.01f);
    Release({from.x + 150, from.y}, 1);
    EXPECT_FALSE(m_play->IsAreaCursorShown());
    EXPECT_EQ(Text("IGUnit.rotation"), "nil");

    // OnUnitMouseEnter and OnUnitMouseExit: the hovered enemy is named, and no more once the pointer leaves it.
    CActorUnit* enemy = Units(1).at(0);
    const Math::LocalVector3 beside{Centre(own).x - 4.0f, Centre(own).y, 0.0f};
    enemy->SetPosition({beside.x, beside.y, m_world.GetLevel()->GetHeight(beside, 1.0f)}, true);
    GameFrames(8);
    LookAt(enemy->GetPosition());
    MoveMouse(static_cast<float>(Aim(*enemy).x), static_cast<float>(Aim(*enemy).y));
    ASSERT_EQ(m_play->GetHoveredUnit(), enemy);
    EXPECT_EQ(TextOf("DrawnObjRoot/IGLayout/Selection/Hovered"),
              std::string("Enemy: ") + enemy->GetRecord()->m_name.text);
    MoveMouse(static_cast<float>(Aim(*enemy).x), static_cast<float>(Aim(*enemy).y) - 200.0f);
    EXPECT_EQ(m_play->GetHoveredUnit(), nullptr);
    EXPECT_EQ(TextOf("DrawnObjRoot/IGLayout/Selection/Hovered"), "");

    // OnClickUnit on an enemy with the right button: every selected unit attacks it.
    const std::size_t mark = EventMark();
    ClickAt(Aim(*enemy), 1);
    for (const CActorUnit* unit : squared)
        EXPECT_TRUE(WaitForCommand(unit, 1, mark)) << unit->GetIndex();
    ExpectNoScriptError();
}

// "CurrentAction" while a skill waits for its target: the skill button arms it and a right click gives it up; armed
// again, a press starts no square and the release on an enemy uses the skill on it.
TEST_F(PlayScreenHooksTest, ASkillButtonWaitsForItsTargetWhilePressesStartNoSquare)
{
    Play(PLAIN_MAP, "CAMP_Enemy_Map2.warband");
    CActorUnit* enemy = Units(1).at(0);
    const std::vector<CActorUnit*> own = Units(0);
    const Math::LocalVector3 beside{Centre(own).x - 3.0f, Centre(own).y, 0.0f};
    enemy->SetPosition({beside.x, beside.y, m_world.GetLevel()->GetHeight(beside, 1.0f)}, true);
    GameFrames(8);
    SetScriptGlobalUnit(*m_lua, "foe", enemy);
    // The company's units are below the levels that unlock their skill paths on this map: raised to the top level
    // here, so each holds its path's skill.
    for (CActorUnit* unit : own)
    {
        unit->GetRecord()->m_level = 5;
        unit->RebuildSkills();
    }
    // The first unit with a skill that may be used on the enemy now (asked silently), and that skill.
    CActorUnit* caster = nullptr;
    std::int32_t slot = 0;
    for (CActorUnit* unit : own)
    {
        Select({unit});
        for (std::int32_t s = 1; s <= 6 && slot == 0; ++s)
            if (Text(("IGUnit.pSelected:CanUseSkill(" + std::to_string(s) + ", foe, false)").c_str()) == "true")
                slot = s;
        if (slot != 0)
        {
            caster = unit;
            break;
        }
    }
    ASSERT_NE(caster, nullptr) << "a unit of the demo warband has a skill for an enemy";
    LookAt(Centre({caster, enemy}));
    GameFrames(2);
    const std::string button = "DrawnObjRoot/IGLayout/Selection/Skill" + std::to_string(slot);
    // The button names its skill.
    const CActorUnitSkill* held = caster->GetSkillForAction(CActorUnit::FIRST_SKILL_ACTION + slot - 1);
    ASSERT_TRUE(held != nullptr && held->GetSkill() != nullptr && held->GetSkill()->m_name.text != nullptr);
    EXPECT_EQ(TextOf(button).rfind(held->GetSkill()->m_name.text, 0), 0u) << TextOf(button);

    // Armed, then given up by a right click on the ground.
    Click(button);
    EXPECT_EQ(Text("IGUnit.CurrentAction"), std::to_string(slot));
    EXPECT_NE(TextOf("DrawnObjRoot/IGLayout/Selection/Hint"), "");
    const Pixel ground = ToScreen({beside.x + 1.5f, beside.y - 3.0f, beside.z});
    ClickAt(ground, 1);
    EXPECT_EQ(Text("IGUnit.CurrentAction"), "0");
    EXPECT_EQ(TextOf("DrawnObjRoot/IGLayout/Selection/Hint"), "");

    // Armed: a left press and a move of 20 pixels start no square; the release on the enemy uses the skill.
    Click(button);
    const std::size_t mark = EventMark();
    const Pixel aim = Aim(*enemy);
    Press({aim.x - 20, aim.y - 20}, 0);
    MoveMouse(static_cast<float>(aim.x), static_cast<float>(aim.y));
    EXPECT_FALSE(m_play->IsSelecting());
    EXPECT_FALSE(m_play->IsLeftDragPending());
    ASSERT_EQ(m_play->GetHoveredUnit(), enemy);
    Release(aim, 0);
    EXPECT_EQ(Text("IGUnit.CurrentAction"), "0");
    EXPECT_EQ(Selection(), std::to_string(caster->GetIndex())) << "the selection stays";
    EXPECT_TRUE(WaitForCommand(caster, 3, mark)) << "a skill on a target";
    ExpectNoScriptError();
}

// The keys of the play screen's bindings, pressed and released through the controls: selections, the armed skill
// and its second press, the weapon swap, the pause; the panel's stance and swap buttons.
TEST_F(PlayScreenHooksTest, TheBoundKeysAndThePanelButtonsGiveTheirOrders)
{
    Play(PLAIN_MAP, "CAMP_Enemy_Map2.warband");
    std::vector<CActorUnit*> own = Units(0);
    ASSERT_GE(own.size(), 2u);
    // The warband's second unit, as the key names it.
    CActorUnit* second = Battle().GetWarband(0)->GetUnits().At(1);
    ASSERT_NE(second, nullptr);
    struct Case
    {
        const char* name;
        std::size_t binding;
        std::function<bool()> done;
    };
    std::size_t mark = 0;
    const Case cases[] = {
        {"SelectAllUnits selects the company", 12, [&] { return Selection() == Indices(own); }},
        {"SelectUnit2 selects the second", 22, [&] { return Selection() == std::to_string(second->GetIndex()); }},
        {"Skill1 arms the first skill", 2, [&] { return Text("IGUnit.CurrentAction") == "1"; }},
        {"Skill1 again ends the wait (it is used on the unit itself)", 2,
         [&] { return Text("IGUnit.CurrentAction") == "0"; }},
        {"SwapWeaponSlot swaps the selection's slot", 11, [&] { return WaitForCommand(second, 2, mark); }},
        {"Pause pauses the battle", 8, [&] { return Battle().IsUserPaused(); }},
        {"Pause again lets it go on", 8, [&] { return !Battle().IsUserPaused(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        mark = EventMark();
        Key(BoundKey(c.name, c.binding));
        EXPECT_TRUE(c.done());
        ASSERT_EQ(GuiState<CStateGuiPlay>(), m_play);
    }

    // The stance button switches the selection's stance at its next turn; the swap button files the swap.
    const bool stance = second->GetStance();
    Click("DrawnObjRoot/IGLayout/Selection/Stance");
    for (int frame = 0; frame < 20 && second->GetStance() == stance; ++frame)
        GameFrame();
    EXPECT_NE(second->GetStance(), stance);
    EXPECT_EQ(TextOf("DrawnObjRoot/IGLayout/Selection/Stance"), stance ? "Stance: hold" : "Stance: engage");
    mark = EventMark();
    Click("DrawnObjRoot/IGLayout/Selection/SwapWeapon");
    EXPECT_TRUE(WaitForCommand(second, 2, mark));
    ExpectNoScriptError();
}

// The panel every frame: the life bar's length follows the life; a selected unit that falls leaves the selection
// through UpdateObj, its mark going with it.
TEST_F(PlayScreenHooksTest, TheLifeBarFollowsTheLifeAndAFallenUnitLeavesTheSelection)
{
    Play(PLAIN_MAP, "CAMP_Enemy_Map2.warband");
    std::vector<CActorUnit*> own = Units(0);
    ASSERT_GE(own.size(), 2u);
    Select({own[0], own[1]});
    GameFrames(2);
    QelGui::BaseObj* bar = Find("DrawnObjRoot/IGLayout/Selection/Life1");
    ASSERT_NE(bar, nullptr);
    const float full = bar->GetScreenClip().right - bar->GetScreenClip().left;
    ASSERT_GT(full, 0.0f);
    own[0]->SetLife(own[0]->GetMaxLife() * 0.5f);
    GameFrames(2);
    EXPECT_NEAR(bar->GetScreenClip().right - bar->GetScreenClip().left, full * 0.5f, 2.0f);

    own[1]->TakeDamage(own[1]->GetMaxLife() * 10.0f, nullptr, false, false);
    for (int frame = 0; frame < 40 && !own[1]->IsInAgony(); ++frame)
        GameFrame();
    ASSERT_TRUE(own[1]->IsInAgony() || own[1]->IsDead());
    GameFrames(4);
    EXPECT_EQ(Selection(), std::to_string(own[0]->GetIndex()));
    EXPECT_FALSE(Marked(*own[1]));
    EXPECT_EQ(TextOf("DrawnObjRoot/IGLayout/Selection/Unit2"), "");
    EXPECT_FALSE(Find("DrawnObjRoot/IGLayout/Selection/Life2")->m_visible);
    ExpectNoScriptError();
}

// In a PvP battle the Leave button shows; once confirmed it sets "bForceGoToMainMenu", which the play screen takes
// at its next step to end the match through the game's PvP link, back to the menu. Outside one the button stays
// hidden.
TEST_F(PlayScreenHooksTest, InAPvpBattleLeaveAsksThenSetsTheGlobalThePlayScreenTakes)
{
    TestSupport::FakePvpSetUpNetwork& pvp = m_fakePvp;
    PlayPvp();
    ASSERT_NE(Find("DrawnObjRoot/IGLayout/Leave"), nullptr);
    EXPECT_FALSE(Find("DrawnObjRoot/IGLayout/Leave")->m_visible) << "not a PvP battle";
    BeginPvp();
    EXPECT_TRUE(Find("DrawnObjRoot/IGLayout/Leave")->m_visible);
    Click("DrawnObjRoot/IGLayout/Leave");
    ASSERT_NE(Find("DrawnObjRoot/IGLeaveAsk"), nullptr) << "asked first";
    Click("DrawnObjRoot/IGLeaveAsk/No");
    EXPECT_EQ(Text("bForceGoToMainMenu"), "nil");
    m_play->Step(DemoScreens::FIXED_STEP);
    EXPECT_TRUE(pvp.endedGames.empty()) << "refused, the match goes on";
    Click("DrawnObjRoot/IGLayout/Leave");
    Click("DrawnObjRoot/IGLeaveAsk/Yes");
    EXPECT_EQ(Text("bForceGoToMainMenu"), "true");
    m_play->Step(DemoScreens::FIXED_STEP);
    EXPECT_EQ(Text("bForceGoToMainMenu"), "false") << "taken by the play screen in a network game";
    EXPECT_EQ(pvp.endedGames, std::vector<bool>{true}) << "the match ended, back to the menu";
    m_play->Step(DemoScreens::FIXED_STEP);
    EXPECT_EQ(pvp.endedGames.size(), 1u) << "once";
    EndPvp();
    ExpectNoScriptError();
}

// The Leave question is modal within its frame: a click inside it that misses its buttons does not reach the battle
// behind (the unit there is not selected). A click that comes with the pointer's move, as a player's quick click
// does, opens the question at once.
TEST_F(PlayScreenHooksTest, TheLeaveQuestionOpensAtTheFirstClickAndTakesEveryClickInsideItsFrame)
{
    PlayPvp();
    BeginPvp();
    std::vector<CActorUnit*> own = Units(0);
    ASSERT_GE(own.size(), 2u);
    LookAt(own[0]->GetPosition());
    ClickAt(Aim(*own[0]), 0);
    ASSERT_EQ(Selection(), std::to_string(own[0]->GetIndex()));

    QelGui::BaseObj* leave = Find("DrawnObjRoot/IGLayout/Leave");
    ASSERT_TRUE(leave != nullptr && leave->m_visible);
    const Math::ScreenRect& button = leave->GetScreenClip();
    MoveMouse((button.left + button.right) / 2, (button.top + button.bottom) / 2);
    PressMouse(0);
    Frames(1, 16);
    ASSERT_NE(Find("DrawnObjRoot/IGLeaveAsk"), nullptr) << "the first click asks";

    LookAt(own[1]->GetPosition());
    const Pixel behind = Aim(*own[1]);
    QelGui::BaseObj* frame = Find("DrawnObjRoot/IGLeaveAsk/Background");
    ASSERT_NE(frame, nullptr);
    const Math::ScreenRect& inside = frame->GetScreenClip();
    ASSERT_TRUE(
        behind.x >= inside.left && behind.x < inside.right && behind.y >= inside.top && behind.y < inside.bottom)
        << "the unit lies behind the question's frame";
    for (const char* answer : {"Yes", "No"})
    {
        const Math::ScreenRect& rect = Find(std::string("DrawnObjRoot/IGLeaveAsk/") + answer)->GetScreenClip();
        ASSERT_FALSE(behind.x >= rect.left && behind.x < rect.right && behind.y >= rect.top && behind.y < rect.bottom)
            << "off the " << answer << " button";
    }
    ClickAt(behind, 0);
    GameFrames(2);
    EXPECT_EQ(Selection(), std::to_string(own[0]->GetIndex())) << "the click stayed in the question";
    EXPECT_NE(Find("DrawnObjRoot/IGLeaveAsk"), nullptr);
    Click("DrawnObjRoot/IGLeaveAsk/No");
    EXPECT_EQ(Find("DrawnObjRoot/IGLeaveAsk"), nullptr);
    EndPvp();
    ExpectNoScriptError();
}

// The third map's chest: hovered, it is named; a click sends the selection's first unit to use it. The briefing's
// message panel comes first, and its Close gives the battle and its camera back.
TEST_F(PlayScreenHooksTest, TheBriefingClosesAndTheChestIsHoveredAndUsedByTheFirstSelectedUnit)
{
    GetBattleContext().scripts = m_lua.get();  // the map's scenario runs (the fixture puts the context back)
    Play("Map_Camp03_Sunkenkeep", "CAMP_Enemy_Map3.warband");
    for (int frame = 0; frame < 200 && Find("DrawnObjRoot/DisplayMessage/Close") == nullptr; ++frame)
        GameFrame();
    ASSERT_NE(Find("DrawnObjRoot/DisplayMessage/Close"), nullptr) << "the briefing";
    EXPECT_TRUE(Battle().IsPaused());
    EXPECT_FALSE(Find("DrawnObjRoot/IGLayout")->m_visible) << "the message hides the battle's interface";
    Click("DrawnObjRoot/DisplayMessage/Close");
    EXPECT_EQ(Find("DrawnObjRoot/DisplayMessage"), nullptr);
    EXPECT_TRUE(Find("DrawnObjRoot/IGLayout")->m_visible);
    EXPECT_FALSE(Battle().IsPaused());
    EXPECT_TRUE(m_game->GetCamera()->IsCurrentKind(CStateCamera::KIND_BATTLE));
    m_play = GuiState<CStateGuiPlay>();
    ASSERT_NE(m_play, nullptr);

    ASSERT_GT(Battle().NumActivables(), 0u);
    CActorActivable* chest = Battle().GetActivable(0);
    std::vector<CActorUnit*> own = Units(0);
    Select({own.at(0)});
    LookAt(chest->GetPosition());
    MoveMouse(WIDTH / 2, HEIGHT / 3);  // over no page
    // Headless the chest has no model for the pointer's ray to hit: it is hovered as the picking hovers it, and
    // the buttons go through the controls with the pointer kept still.
    m_play->SetHoveredActivable(chest);
    EXPECT_EQ(TextOf("DrawnObjRoot/IGLayout/Selection/Hovered"), "Use it");
    const std::size_t mark = EventMark();
    m_controls.MouseButtonPressed(CMouseEvent(nullptr, &m_mouse), 0);
    m_controls.MouseButtonReleased(CMouseEvent(nullptr, &m_mouse), 0);
    EXPECT_TRUE(WaitForCommand(own.at(0), 5, mark)) << "a walk to the chest";
    m_play->SetHoveredActivable(nullptr);
    EXPECT_EQ(TextOf("DrawnObjRoot/IGLayout/Selection/Hovered"), "");
    ExpectNoScriptError();
}
}
