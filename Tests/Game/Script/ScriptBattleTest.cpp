// Script timers, trigger areas and unit objects in a battle on a demo map, and the battle's own calls into the
// script manager.
#include "Battle/CActorActivable.h"
#include "Battle/CActorKinematic.h"
#include "Battle/KinematicSeams.h"
#include "Battle/ScenarioEndText.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Events/CombatRollEvents.h"
#include "Script/CLuaManager.h"
#include "Script/CLuaTriggerArea.h"
#include "Script/CLuaUnit.h"
#include "Script/LuaProtected.h"

#include "ScriptBattleFixture.h"

#include <gtest/gtest.h>

namespace
{
TEST_F(ScriptBattle, PushUnitGivesOneObjectPerUnitThatCheckLuaUnitTurnsBack)
{
    CActorUnit* unit = FirstUnit(0);
    // The result is a reference into Lua's registry, which is how the object is fetched below. A
    // second push of the same unit must return the same reference, and a null unit gives -1.
    const std::int32_t first = m_lua->PushUnit(unit, true);
    EXPECT_GE(first, 0);
    EXPECT_EQ(m_lua->PushUnit(unit, true), first);
    EXPECT_EQ(m_lua->PushUnit(nullptr, true), -1);
    CLuaUnit* wrapper = nullptr;
    RunProtected(m_lua->GetState(),
                 [&](lua_State* state)
                 {
                     lua_rawgeti(state, LUA_REGISTRYINDEX, first);
                     wrapper = CheckLuaUnit(state, -1);
                 });
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetUnit(), unit);
    // The script object also leads to the controller of the unit's warband, not just to the unit.
    EXPECT_EQ(wrapper->GetController(), m_battle->GetWarband(0)->GetController());
    EXPECT_EQ(unit->GetScriptObject(), wrapper);
    SetMine(unit);
    Run("text = tostring(mine)");
    EXPECT_EQ(GlobalText("text"), "Unit");
}

TEST_F(ScriptBattle, AResetInABattleLeavesNoUnitFollowingADeletedObject)
{
    CActorUnit* unit = FirstUnit(0);
    ASSERT_GE(m_lua->PushUnit(unit, true), 0);
    m_lua->Release();
    // The unit outlives the script state here, so its pointer to the script object has to be
    // cleared with the state; otherwise the next push would find an object that is gone.
    EXPECT_EQ(unit->GetScriptObject(), nullptr);
    m_lua->Init();
    // A new state has a new registry, so the number may equal the earlier one; only its being
    // valid is checked.
    const std::int32_t again = m_lua->PushUnit(unit, true);
    ASSERT_GE(again, 0);
    CLuaUnit* wrapper = nullptr;
    RunProtected(m_lua->GetState(),
                 [&](lua_State* state)
                 {
                     lua_rawgeti(state, LUA_REGISTRYINDEX, again);
                     wrapper = CheckLuaUnit(state, -1);
                 });
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetUnit(), unit);
}

TEST_F(ScriptBattle, AUnitDeletedWhileItsObjectLivesLeavesTheObjectWithoutUnit)
{
    CActorUnit* unit = FirstUnit(0);
    SetMine(unit);
    // The unit knows its script object by a base type, so the cast also checks that the object is
    // the unit wrapper.
    auto* wrapper = dynamic_cast<CLuaUnit*>(unit->GetScriptObject());
    ASSERT_NE(wrapper, nullptr);
    m_battle.reset();  // deletes the units; no scripts context here, so the state stays
    EXPECT_EQ(wrapper->GetUnit(), nullptr);
    // The global still refers to the object, and turning it into text must work without a unit
    // behind it.
    Run("kept = tostring(mine)");
    m_lua->Release();  // collects the object, which must not reach the deleted unit
}

TEST_F(ScriptBattle, AUnitSheetReadsItsBattleUnitAndCountsAGoneUnitAsNone)
{
    CActorUnit* unit = FirstUnit(0);
    SetMine(unit);
    DataSheet_Unit* record = unit->GetRecord();
    ASSERT_NE(record, nullptr);
    // The record's life moves away from the unit's, which it took when the battle began.
    record->m_life += 50.0f;
    const std::string name = record->GetName();
    Run("sheet = CLuaUnitSheet('" + name + "'); infos = sheet:GetUnitInfos(mine)");
    double hp = 0.0;
    double edge = 0.0;
    double energy = 0.0;
    RunProtected(m_lua->GetState(),
                 [&](lua_State* state)
                 {
                     lua_getglobal(state, "infos");
                     lua_getfield(state, -1, "Hp");
                     hp = lua_tonumber(state, -1);
                     // Each lua_getfield leaves its value on the stack, so the infos table sinks
                     // by one: it is at -1 for the first field, -2 for the second and -3 for the
                     // third.
                     lua_getfield(state, -2, "EdgeResist");
                     edge = lua_tonumber(state, -1);
                     lua_getfield(state, -3, "EnergyMax");
                     energy = lua_tonumber(state, -1);
                 });
    EXPECT_FLOAT_EQ(static_cast<float>(hp), unit->GetMaxLife());
    EXPECT_FLOAT_EQ(static_cast<float>(edge), unit->GetArmorModifier(1, nullptr));
    EXPECT_FLOAT_EQ(static_cast<float>(energy), unit->GetMaxEnergy());

    m_battle.reset();  // the object of the unit stays, without unit
    // The sheet is asked once with the object whose unit is gone and once with no unit at all, and
    // both must agree. The second flag shows that this value differs from the one taken during the
    // battle. Both flags become 1 or 0 to be read as integers.
    Run("sheet:Reset(); gone = sheet:GetUnitInfos(mine).Hp; plain = CLuaUnitSheet('" + name +
        "'):GetUnitInfos().Hp; same = gone == plain and 1 or 0; moved = gone ~= infos.Hp and 1 or 0");
    std::int32_t same = 0;
    std::int32_t moved = 0;
    m_lua->GetGlobalInt("same", same);
    m_lua->GetGlobalInt("moved", moved);
    EXPECT_EQ(same, 1);
    EXPECT_EQ(moved, 1);
    m_lua->Release();
}

TEST_F(ScriptBattle, BattleTimersStandStillWhilePausedOrOutOfTheFight)
{
    // With a time of 0 a running timer fires once in each step. The third argument, false, frees
    // the second timer from the state of the battle.
    Run("battle = 0; menu = 0; b = Timer(0, function() battle = battle + 1 end); b:Start();"
        "m = Timer(0, function() menu = menu + 1 end, false); m:Start()");
    StepBoth(2);
    m_battle->SetPause(true, false);
    StepBoth(3);
    m_battle->SetPause(false, false);
    StepBoth(1);
    m_battle->ChangeState(new CStateBattleFinished);
    StepBoth(2);
    std::int32_t battle = 0;
    std::int32_t menu = 0;
    m_lua->GetGlobalInt("battle", battle);
    m_lua->GetGlobalInt("menu", menu);
    // Counted over the steps, the battle timer gets 2 + 0 + 1 + 0 = 3, and the menu timer gets 2 +
    // 3 + 1 + 2 = 8.
    EXPECT_EQ(battle, 3);
    EXPECT_EQ(menu, 8);
}

TEST_F(ScriptBattle, AnAreaMadeAroundAUnitCallsOnlyWhenItLeavesAndComesBack)
{
    CActorUnit* unit = FirstUnit(0);
    const Math::LocalVector3 home = unit->GetPosition();
    SetMine(unit);
    // The table given with the enter callback is passed to it ahead of the unit, while the exit
    // callback, set without one, gets the unit alone. Both compare with the global, so other units
    // leave the log as it is.
    Run("log = ''; area = TriggerArea(0.5, " + Coordinates(home) + ");"
        "area:SetEnterCallBack(function(o, u) if u == mine then log = log .. 'enter:' .. o.tag .. ';'; entered = u "
        "end end, {tag = 'o'});"
        "area:SetExitCallBack(function(u) if u == mine then log = log .. 'exit;' end end)");
    // The unit stands inside from the start, and being there must not count as entering.
    StepBoth(5);
    EXPECT_EQ(GlobalText("log"), "");

    Push(0, Beside(*unit, 6.0f, 0.0f), unit, false);
    // The log only grows, so comparing the whole text checks the order as well: a second exit or
    // an early enter would keep it from matching.
    ASSERT_TRUE(StepUntilText("log", "exit;", 400));
    Push(0, home, unit, false);
    ASSERT_TRUE(StepUntilText("log", "exit;enter:o;", 400));

    Run("units = area:GetUnitsInArea(); found = false;"
        "for _, u in ipairs(units) do if u == entered then found = true end end");
    bool found = false;
    EXPECT_TRUE(m_lua->GetGlobalBool("found", found));
    EXPECT_TRUE(found);
    CActorUnit* checked = nullptr;
    // The unit that the callback received is turned back into its C++ pointer, which must be the
    // one that was moved.
    RunProtected(m_lua->GetState(),
                 [&](lua_State* state)
                 {
                     lua_getglobal(state, "entered");
                     checked = CheckLuaUnit(state, -1)->GetUnit();
                 });
    EXPECT_EQ(checked, unit);

    // No step runs between these calls and the check, so stopping an area calls exit for the unit
    // inside at once, and starting it calls enter.
    Run("log = ''; area:StopArea(); stopped = not area:IsActive(); area:StartArea()");
    EXPECT_EQ(GlobalText("log"), "exit;enter:o;");
    Run("area:SetEnterCallBack(); log = ''; area:StopArea(); area:StartArea()");
    EXPECT_EQ(GlobalText("log"), "exit;");  // the enter callback is off
}

TEST_F(ScriptBattle, AnAreaNobodyReferencesStopsCallingOnceCollected)
{
    CActorUnit* unit = FirstUnit(0);
    const Math::LocalVector3 target = Beside(*unit, 6.0f, 0.0f);
    Run("hits = 0; local a = TriggerArea(1, " + Coordinates(target) +
        "); a:SetEnterCallBack(function() hits = hits + 1 end)");
    Run("collectgarbage('collect')");  // a chunk of its own: the first one's local is gone from the stack
    // The list of areas must not keep an entry for a collected one, since that entry would point
    // to a deleted object.
    EXPECT_EQ(LuaTriggerAreaList().Count(), 0u);
    Push(0, target, unit, false);
    StepBoth(200);
    // Starts at -1, so the 0 expected below has to come from the script's own counter.
    std::int32_t hits = -1;
    m_lua->GetGlobalInt("hits", hits);
    EXPECT_EQ(hits, 0);
}

TEST_F(ScriptBattle, AnEnterCallbackThatRaisesIsLoggedAndTheBattleGoesOn)
{
    CActorUnit* unit = FirstUnit(0);
    const Math::LocalVector3 target = Beside(*unit, 6.0f, 0.0f);
    Run("area = TriggerArea(1, " + Coordinates(target) + "); area:SetEnterCallBack(function() error('trap') end)");
    Push(0, target, unit, false);
    // The walk takes an unknown number of steps, so the loop runs until something is logged, for
    // at most 400 steps.
    for (int i = 0; i < 400 && NewLog().empty(); ++i)
        StepBoth();
    // The chunk was loaded without a name, so the message identifies it by the beginning of its
    // text. Position 0 means that nothing was logged before it.
    EXPECT_EQ(NewLog().find("Enter TriggerArea callback error: [string \"area = TriggerArea("), 0u) << NewLog();
    const std::int32_t turn = m_battle->GetTurnNumber();
    StepBoth(20);
    EXPECT_GT(m_battle->GetTurnNumber(), turn);
}

TEST_F(ScriptBattle, TheBattlesDestructionResetsScripting)
{
    // This link is what lets the battle reach the manager; the tests above that delete a battle
    // without it keep their script state.
    GetBattleContext().scripts = m_lua.get();
    Run("duringBattle = 1");
    m_battle.reset();
    std::int32_t value = -1;
    // The read succeeds for a missing global too, so the result alone says nothing; a value of 1
    // would mean that the old state survived.
    EXPECT_TRUE(m_lua->GetGlobalInt("duringBattle", value));
    EXPECT_EQ(value, -1);  // nil: the state is new
    EXPECT_NE(m_lua->GetState(), nullptr);
}

// The third campaign map's scenario node runs the game's AI scripts and the level's script from the built data.
class ScriptedScenario : public ScriptBattle
{
protected:
    // Only the working folder moves to the built data. The user folder stays the temporary one, so
    // the log is still written and read there.
    ScriptedScenario() : ScriptBattle(TestSupport::BuiltDataRoot()) {}
    void SetUp() override
    {
        // Replaces the base set-up, which would start another map. The manager has to exist and be
        // in the battle context before Start, because the scenario node runs its scripts through
        // it.
        MakeManager();
        GetBattleContext().scripts = m_lua.get();
        Start("Map_Camp03_Sunkenkeep", "CAMP_Enemy_Map3.warband");
    }
};

TEST_F(ScriptedScenario, TheScenarioNodeRunsTheAIAndLevelScriptsAndItsInitOnce)
{
    // The log mark was taken before the battle started, so an empty log also covers the loading of
    // the scripts.
    EXPECT_EQ(NewLog(), "");
    std::int32_t count = 0;
    EXPECT_TRUE(m_lua->GetGlobalInt("ScenarioInitCount", count));
    EXPECT_EQ(count, 1);
    // The AI script's class, made with the class library.
    Run("local w = Watcher:new('north'); idle = w:Report(); w:gotoState('Alert'); alert = w:Report();"
        "alerts = w.alerts; w:gotoState(nil); back = w:Report()");
    EXPECT_EQ(GlobalText("idle"), "north is idle");
    EXPECT_EQ(GlobalText("alert"), "north keeps watch");
    EXPECT_EQ(GlobalText("back"), "north is idle");
    EXPECT_EQ(GlobalText("alerts"), "1");
}

// The keep's scenario with a set-up that names the enemy's record: the guards are its own units.
TEST_F(ScriptedScenario, TheKeepsGuardsAreTheSetUpsUnitsAndTheChestGlowsByTheWall)
{
    const std::uint32_t enemies = m_battle->GetWarband(1)->GetActiveUnits().Count();
    ASSERT_GT(enemies, 0u);
    // The numbers and names go through globals as text, because that is what GlobalText reads;
    // hence tostring around the count.
    Run("guards = tostring(#Guards); leader = Leader:GetDataSheetName()");
    EXPECT_EQ(GlobalText("guards"), std::to_string(enemies));
    EXPECT_EQ(GlobalText("leader"), "Unit_Tyrrak_Warlord");
    EXPECT_EQ(m_battle->GetWarband(1)->GetActiveUnits().Count(), enemies);  // nothing spawned
    const CActorActivable* chest = m_battle->FindActivable(0);
    ASSERT_NE(chest, nullptr);
    EXPECT_EQ(chest->GetGuid(), 494500227u);
    EXPECT_EQ(chest->GetType(), ActivableType::Chest);
    EXPECT_EQ(chest->GetState(), ActivableState::Inactive);
    EXPECT_EQ(NewLog(), "");
}

TEST_F(ScriptedScenario, AUnitOrderedToTheChestOpensItOnceForItsWarbandsBandages)
{
    CActorUnit* unit = FirstUnit(0);
    CActorWarband& home = *m_battle->GetWarband(0);
    const std::int32_t bandages = home.GetBandages();
    ASSERT_NE(home.GetSheet(), nullptr);
    const std::int32_t runes = home.GetSheet()->m_armorBook;
    unit->OrderUseObject(0, false);
    // At most 1200 steps of 50 ms, a minute of battle, for the walk and the opening. The flag is a
    // field of a script table, so each round copies it into a global; before the first copy that
    // global does not exist and the loop starts.
    for (int i = 0; i < 1200 && GlobalText("opened") != "true"; ++i)
    {
        StepBoth();
        Run("opened = tostring(Chest.opened)");
    }
    ASSERT_EQ(GlobalText("opened"), "true");
    // The bandages may grow by 2, 3 or 4, so a range is checked; the books grow by exactly 2.
    EXPECT_GE(home.GetBandages(), bandages + 2);
    EXPECT_LE(home.GetBandages(), bandages + 4);
    EXPECT_EQ(home.GetSheet()->m_armorBook, runes + 2);
    // Forty steps are two more seconds in which a second opening would raise the count again.
    StepBoth(40);  // nothing more comes of it
    EXPECT_EQ(home.GetSheet()->m_armorBook, runes + 2);
    EXPECT_FALSE(m_battle->FindActivable(0)->CanUse());  // once
    EXPECT_EQ(NewLog().find("error"), std::string::npos) << NewLog();
}

TEST_F(ScriptedScenario, TheLeaderFallingEndsTheScenarioWonWithItsText)
{
    CActorUnit* leader = nullptr;
    const CActorWarband& enemy = *m_battle->GetWarband(1);
    for (std::uint32_t i = 0; i < enemy.GetActiveUnits().Count(); ++i)
    {
        // The record can be null, so it is tested before its name is read. The name is compared as
        // a std::string, because comparing the two character pointers would compare addresses.
        CActorUnit* unit = enemy.GetActiveUnits().At(i);
        if (unit->GetRecord() != nullptr && unit->GetRecord()->GetName() == std::string("Unit_Tyrrak_Warlord"))
            leader = unit;
    }
    ASSERT_NE(leader, nullptr);
    Run("collectgarbage('collect')");  // the scenario keeps its callbacks alive
    auto* fall = new CEventAgonyTest;  // as the blow that puts the leader in agony posts it
    fall->m_unit = leader;
    fall->m_fellIntoAgony = true;
    fall->Dispatch();
    // One step is enough: the event alone has to end the scenario, with the other enemies still
    // standing.
    StepBoth();
    const CActorWarband& home = *m_battle->GetWarband(0);
    EXPECT_TRUE(home.IsScenarioEnded());
    EXPECT_EQ(home.GetScenarioResult(), 1);
    EXPECT_EQ(GetScenarioEndText(home), "The warlord has fallen: the keep is ours.");
    EXPECT_NE(dynamic_cast<const CStateBattleFinished*>(m_battle->GetCurrentState()), nullptr);
    EXPECT_EQ(NewLog(), "");
}

// The screen changes a cut scene asks for, in order.
class GateSceneScreen final : public IKinematicScreen
{
public:
    // Answers from the flag that the two requests below set, so a scene that asks for a screen
    // finds it current at once.
    bool IsKinematicScreenCurrent() const override { return current; }
    void EnterKinematicScreen(bool, bool, bool, float) override
    {
        current = true;
        requests.push_back("kinematic");
    }
    void EnterPlayScreen(std::int32_t warband) override
    {
        current = false;
        requests.push_back("play " + std::to_string(warband));
    }
    // Fades are accepted but not recorded, so the list holds nothing but changes of screen.
    void FadeToBlack(float) override {}
    void SetFade(float) override {}
    bool current = false;
    std::vector<std::string> requests;
};

TEST_F(ScriptedScenario, TheFirstPlayerUnitAtTheKeepsGateStartsItsCutSceneOnce)
{
    // A local object whose address goes into the battle context, so the context has to be cleared
    // before the test returns: the fixture deletes the battle only after this object is gone.
    GateSceneScreen screen;
    GetBattleContext().kinematicScripts = m_lua.get();
    GetBattleContext().kinematicScreen = &screen;
    CActorUnit* unit = FirstUnit(0);
    // Beside adds its offsets to the unit's position, so subtracting that position gives the fixed
    // point (-16, -16). A unit at x = 10 gets the offset -26, and 10 - 26 = -16.
    Push(0, Beside(*unit, -16.0f - unit->GetPosition().x, -16.0f - unit->GetPosition().y), unit, false);
    CActorKinematic& scene = *m_battle->GetKinematic();
    int started = 0;
    bool had = false;
    for (int i = 0; i < 1200 && GlobalText("ended") != "1"; ++i)
    {
        StepBoth();
        // Counts the moments at which data appears, not the steps that have it: false, true, true,
        // false counts 1. For this, had keeps the answer of the step before.
        if (scene.HasData() && !had)
            ++started;
        had = scene.HasData();
        Run("ended = tostring(GateSceneEnded)");
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(GlobalText("ended"), "1");
    EXPECT_FALSE(scene.HasData());
    Run("played = tostring(KeepGate.played)");
    EXPECT_EQ(GlobalText("played"), "true");
    // The whole list is compared, so the scene must ask for its own screen once and then give play
    // back to warband 0, with no request in between.
    EXPECT_EQ(screen.requests, (std::vector<std::string>{"kinematic", "play 0"}));
    EXPECT_EQ(NewLog().find("error"), std::string::npos) << NewLog();
    GetBattleContext().kinematicScripts = nullptr;
    GetBattleContext().kinematicScreen = nullptr;
}

// The campaign's own set-up leaves the enemy's entry empty: the scenario spawns the keep's guards itself.
class ScriptedScenarioSpawns : public ScriptBattle
{
protected:
    ScriptedScenarioSpawns() : ScriptBattle(TestSupport::BuiltDataRoot()) {}
    void SetUp() override
    {
        // The same order as for the other scenario: manager, context, then the battle whose node
        // needs both.
        MakeManager();
        GetBattleContext().scripts = m_lua.get();
        Start("Map_Camp03_Sunkenkeep", "");
    }
};

TEST_F(ScriptedScenarioSpawns, TheFiveGuardsOfTheRecordAreSpawnedWithTheWarlordFirst)
{
    const CActorWarband& enemy = *m_battle->GetWarband(1);
    // Asserted and not merely expected, because the loop below reads the units at 0 to 4.
    ASSERT_EQ(enemy.GetActiveUnits().Count(), 5u);
    Run("guards = tostring(#Guards); leader = Leader:GetDataSheetName()");
    EXPECT_EQ(GlobalText("guards"), "5");
    EXPECT_EQ(GlobalText("leader"), "Unit_Tyrrak_Warlord");
    // The order counts, not just the set: the warlord is the first unit, and he is also the one
    // the script calls Leader.
    const char* const records[] = {"Unit_Tyrrak_Warlord", "Unit_Tyrrak_Shaman", "Unit_Ukra_Brute", "Unit_Ukra_Hexer",
                                   "Unit_Tyrrak_Slinger"};
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(enemy.GetActiveUnits().At(i)->GetRecord()->GetName(), records[i]) << i;
    EXPECT_EQ(NewLog(), "");
}
}
