// Event callbacks and the warband-unit globals on a real battle: script functions called for the events of one
// unit, the views they are given, and the globals that activate, swap and list the player's units.
#include "Script/CLuaEventCallback.h"
#include "Script/CLuaUnit.h"

#include "ScriptBattleFixture.h"
#include "ScriptGlobalReaders.h"

#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Database/DataSheetSerializer.h"
#include "Events/BattleFlowEvents.h"
#include "Events/CEventPool.h"
#include "Events/CombatRollEvents.h"
#include "Events/SkillEffectEvents.h"
#include "World/CLevel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace
{
// Records the damage of every damage event, as the event history holds it.
class DamageRecorder final : public EventLogCallback<CEventTakeDamage>
{
public:
    // The recorder borrows the vector instead of owning one, so the vector has to outlive the time
    // the recorder is registered.
    explicit DamageRecorder(std::vector<float>& damages) : m_damages(damages) {}
    void OnEvent(CEventTakeDamage& event) override { m_damages.push_back(event.m_damage); }

private:
    std::vector<float>& m_damages;
};

// Records the text of every event of its class, cut as the views cut it.
template <typename Event, std::int32_t Size>
class TextRecorder final : public EventLogCallback<Event>
{
public:
    // Registration happens on construction, so events dispatched from here on are collected
    // without a further call.
    TextRecorder() { CEventPool<Event>::AddListener(this); }
    void OnEvent(Event& event) override
    {
        // Size is both the buffer and the limit given to Describe, so a long text is cut at the
        // length the test chose and can be compared whole with the script's text.
        char text[Size];
        event.Describe(text, Size);
        texts.push_back(text);
    }
    void Remove() { CEventPool<Event>::RemoveListener(this); }
    std::vector<std::string> texts;
};

// A battle with one known unit per side: m_unit of side 0 is the script's "u" and m_enemy of side
// 1 is its "o". The tests hurt units or dispatch events from C++, the script callbacks write what
// they saw into globals, and the readers below fetch those globals for the checks.
class ScriptEvents : public ScriptBattle
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first: the lines below use the script manager and the
        // battle's units.
        ScriptBattle::SetUp();
        GetBattleContext().scripts = m_lua.get();  // a deleted unit reaches the callbacks
        m_unit = FirstUnit(0);
        m_enemy = FirstUnit(1);
        SetGlobalUnit("u", m_unit);
        SetGlobalUnit("o", m_enemy);
    }
    double Number(const char* name)
    {
        // The start value marks a global that could not be read: it shows up as -1000 in a failed
        // check, not as a plausible 0.
        float value = -1000.0f;
        m_lua->GetGlobalFloat(name, value);
        return value;
    }
    bool Bool(const char* name)
    {
        bool value = false;
        // A missing global fails the test under its own name; without this check it would pass for
        // false.
        EXPECT_TRUE(m_lua->GetGlobalBool(name, value)) << name;
        return value;
    }
    bool IsNil(const char* name) { return IsNilGlobal(*m_lua, name); }
    // A file below the working folder, run as the game runs its scripts.
    void RunFile(const char* path, const std::string& text)
    {
        // The folder is made first, because writing the file needs its parent to exist.
        std::filesystem::create_directories(std::filesystem::path(m_folder / path).parent_path());
        TestSupport::TempFolder::WriteFile(m_folder / path, text);
        // The path stays relative because it reappears in script error messages, as in
        // "Data/Script/Raise.lua:3:". A failed ASSERT leaves this helper but not the test that
        // called it.
        ASSERT_TRUE(m_lua->LoadFile(path, true)) << NewLog();
    }

    // The script state written as a save writes it; false when something in it cannot be saved.
    bool SaveScripts()
    {
        // A file from tmpfile disappears when it is closed, so repeated saves leave nothing behind
        // and do not see one another's data.
        std::FILE* file = std::tmpfile();
        EXPECT_NE(file, nullptr);
        DataSheetWriteFileSerializer serializer(file);
        const bool saved = m_lua->Save(serializer);
        std::fclose(file);
        return saved;
    }

    CActorUnit* m_unit = nullptr;
    CActorUnit* m_enemy = nullptr;
};

// Callbacks are filtered by unit and by kind. Kind 14 is damage, and 14.9 counts as 14, so cb2
// fires as well. A table as fourth argument is handed to the function as its first parameter,
// while an explicit nil there is refused: the call logs an error and returns nil. The callback of
// kind 2 stays silent through the damage.
TEST_F(ScriptEvents, ADamageCallbackFiresOncePerDamageOfItsUnitWithTheEventsFigures)
{
    std::vector<float> damages;
    auto* recorder = new DamageRecorder(damages);
    CEventPool<CEventTakeDamage>::AddListener(recorder);
    Run("calls = 0; withSelf = 0; t = {tag = 'me'};"
        "cb = RegisterUnitEvent(u, 14, function(ev) calls = calls + 1; damage = ev:Damage(); last = ev:LastHP();"
        "  target = ev:Target() == u; attacker = ev:Attacker() == o; text = tostring(ev) end);"
        "cb2 = RegisterUnitEvent(u, 14.9, function(self, ev) withSelf = withSelf + 1; tag = self.tag end, t);"
        "bad = RegisterUnitEvent(u, 14, function() end, nil) == nil; never = 0;"
        "cb3 = RegisterUnitEvent(u, 2, function() never = never + 1 end); kind = tostring(cb3)");
    EXPECT_EQ(NewLog(), "Error in registering unit callback, wrong arguments\n");
    EXPECT_TRUE(Bool("bad"));
    EXPECT_EQ(GlobalText("kind"), "EventCallback");
    // Life is read before the blow because LastHP is expected to give the life the unit had before
    // the damage.
    const float life = m_unit->GetLife();
    // One blow lands on each side. The script's counter reaches 1 because the blow on the enemy
    // does not match "u", while the C++ recorder, which has no filter, holds 2 entries.
    m_unit->TakeDamage(7.5f, m_enemy, false, true);
    m_enemy->TakeDamage(3.0f, m_unit, false, true);
    EXPECT_EQ(Number("calls"), 1.0);
    EXPECT_EQ(Number("withSelf"), 1.0);
    EXPECT_EQ(GlobalText("tag"), "me");
    ASSERT_EQ(damages.size(), 2u);
    // The script's figure is compared with the recorded event, not with the 7.5 passed in, so the
    // test does not depend on how TakeDamage arrives at its final amount.
    EXPECT_FLOAT_EQ(Number("damage"), damages[0]);
    EXPECT_FLOAT_EQ(Number("last"), life);
    EXPECT_TRUE(Bool("target"));
    EXPECT_TRUE(Bool("attacker"));
    EXPECT_EQ(GlobalText("text"), "EventTakeDamage");
    // Damage without an attacker still reaches the callback. It also overwrites the "attacker"
    // global, so that global has to be checked before this blow.
    m_unit->TakeDamage(1.0f, nullptr, false, true);
    EXPECT_EQ(Number("calls"), 2.0);
    EXPECT_EQ(Number("never"), 0.0);
    // The recorder must leave the pool before "damages" goes out of scope, since it writes into
    // that vector.
    CEventPool<CEventTakeDamage>::RemoveListener(recorder);
}

// Removing a callback in the middle of a dispatch must not disturb the rest. The first blow sets
// both counters to 1 and unregisters cb; the second blow raises just "second", to 2.
TEST_F(ScriptEvents, ACallbackThatUnregistersItselfStopsAndTheOthersOfThatDispatchStillRun)
{
    Run("first = 0; second = 0;"
        "cb = RegisterUnitEvent(u, 14, function(ev) first = first + 1; UnregisterUnitEvent(cb) end);"
        "cb2 = RegisterUnitEvent(u, 14, function(ev) second = second + 1 end)");
    m_unit->TakeDamage(1.0f, nullptr, false, true);
    m_unit->TakeDamage(1.0f, nullptr, false, true);
    EXPECT_EQ(Number("first"), 1.0);
    EXPECT_EQ(Number("second"), 2.0);
    // Dropping the object loses the callback at the next collection.
    Run("cb2 = nil; collectgarbage('collect')");
    m_unit->TakeDamage(1.0f, nullptr, false, true);
    // The third blow finds no callback to run: cb was unregistered and cb2 was collected. A script
    // therefore has to keep the object returned by RegisterUnitEvent for as long as it wants the
    // calls.
    EXPECT_EQ(Number("second"), 2.0);
    EXPECT_EQ(m_lua->GetEventCallbackCount(), 1u);  // the unregistered one, whose object lives
}

TEST_F(ScriptEvents, AScriptingResetTakesEveryScriptListenerOut)
{
    // The counts are taken before the script registers anything, because the pools may already
    // hold listeners of the battle itself. The later checks compare against these numbers.
    const std::uint32_t damage = CEventPool<CEventTakeDamage>::NumListeners();
    const std::uint32_t fails = CEventPool<CEventActionFailed>::NumListeners();
    // The three objects are held in globals so that the collector cannot take one out before the
    // counts are read.
    Run("a = RegisterUnitEvent(u, 14, print); b = RegisterUnitEvent(o, 14, print); c = RegisterUnitEvent(u, 5, print)");
    EXPECT_EQ(CEventPool<CEventTakeDamage>::NumListeners(), damage + 2);
    EXPECT_EQ(CEventPool<CEventActionFailed>::NumListeners(), fails + 1);
    EXPECT_EQ(m_lua->GetEventCallbackCount(), 3u);
    m_lua->ResetScripting();
    EXPECT_EQ(CEventPool<CEventTakeDamage>::NumListeners(), damage);
    EXPECT_EQ(CEventPool<CEventActionFailed>::NumListeners(), fails);
    EXPECT_EQ(m_lua->GetEventCallbackCount(), 0u);
}

// The script is run from a file so that the logged error carries a path and a line; error() stands
// on the third line of the text. An error inside one callback ends that callback alone, and cb2,
// registered after it, still counts the blow.
TEST_F(ScriptEvents, ARaisingCallbackIsLoggedWithItsLineAndTheOthersAndTheBattleGoOn)
{
    RunFile("Data/Script/Raise.lua", "after = 0\n"
                                     "cb = RegisterUnitEvent(u, 14, function(ev)\n"
                                     "    error('boom')\n"
                                     "end)\n"
                                     "cb2 = RegisterUnitEvent(u, 14, function(ev) after = after + 1 end)\n");
    m_unit->TakeDamage(1.0f, nullptr, false, true);
    const std::string log = NewLog();
    EXPECT_EQ(log.find("error running function '"), 0u) << log;
    EXPECT_NE(log.find("': Data/Script/Raise.lua:3: boom\n"), std::string::npos) << log;
    EXPECT_EQ(Number("after"), 1.0);
    const std::int32_t turn = m_battle->GetTurnNumber();
    // Stepping on after the error shows that turns still advance, so the error did not stall the
    // simulation.
    StepBoth(20);
    EXPECT_GT(m_battle->GetTurnNumber(), turn);
}

// The unit given at registration does not filter kinds 5, 6 and 35: the callback for "u" also
// receives the enemy's failed action. The texts seen by the script are checked against what
// Describe gives for the same events.
TEST_F(ScriptEvents, UnfilteredKindsFireForEveryUnitAndTheirViewsReadTheEvent)
{
    Run("fails = {}; cb = RegisterUnitEvent(u, 5, function(ev) fails[#fails + 1] = ev:GetText();"
        "  failType = ev:GetType(); failNb = ev:GetNb() end);"
        "chests = 0; cc = RegisterUnitEvent(u, 6, function(ev) chests = chests + 1; chestType = ev:GetType();"
        "  chestNb = ev:GetNb(); chestText = ev:GetText() end);"
        "ca = RegisterUnitEvent(u, 35, function(ev) kind = ev:GetType(); info = ev:GetInfo(); kept = ev end)");
    // The recorders join before the first event, so their entries line up with the script's by
    // index.
    auto* failures = new TextRecorder<CEventActionFailed, 128>;
    auto* chests = new TextRecorder<CEventActionChest, 64>;
    m_enemy->PostActionFailed(EFailedAction::CooldownNotFinished);
    m_unit->PostActionFailed(EFailedAction::NotEnoughMana);
    // The readers fetch globals, not table fields, so the entries are copied out of "fails" first.
    Run("count = #fails; first = fails[1]; second = fails[2]");
    EXPECT_EQ(Number("count"), 2.0);
    ASSERT_EQ(failures->texts.size(), 2u);
    EXPECT_EQ(GlobalText("first"), failures->texts[0]);
    EXPECT_EQ(GlobalText("second"), failures->texts[1]);
    // Two different reasons must give two different texts; otherwise the equalities above could
    // hold for one constant string.
    EXPECT_NE(GlobalText("first"), GlobalText("second"));
    // Each failure overwrites failType, so this is the type of the last one, NotEnoughMana.
    EXPECT_EQ(Number("failType"), 4.0);
    EXPECT_EQ(Number("failNb"), 0.0);

    auto* chest = new CEventActionChest;
    // The view does not hand out this number as it stands: a kind of 7 is read by the script as
    // type 1, while the amount of 3 comes through unchanged.
    chest->m_kind = 7;
    chest->m_amount = 3;
    chest->Dispatch();
    EXPECT_EQ(Number("chests"), 1.0);
    EXPECT_EQ(Number("chestType"), 1.0);
    EXPECT_EQ(Number("chestNb"), 3.0);
    ASSERT_EQ(chests->texts.size(), 1u);
    EXPECT_EQ(GlobalText("chestText"), chests->texts[0]);
    failures->Remove();
    chests->Remove();

    auto* achievement = new CEventAchievement;
    achievement->m_kind = 1;
    achievement->m_chapterEntry = "Chapter_One";
    achievement->Dispatch();
    EXPECT_EQ(Number("kind"), 1.0);
    EXPECT_EQ(GlobalText("info"), "Chapter_One");
    // A view kept past its call holds no event.
    Run("lateKind = kept:GetType(); lateText = kept:GetText(); lateInfo = kept:GetInfo()");
    // The view was stored in "kept" during the call. Once the dispatch is over its methods still
    // work but answer with -1 or an empty text, so a script that holds on to a view gets no stale
    // data.
    EXPECT_EQ(Number("lateKind"), -1.0);
    EXPECT_EQ(GlobalText("lateText"), "");
    EXPECT_EQ(GlobalText("lateInfo"), "");
}

// First 1000 events make views that nothing keeps, then one view is kept on purpose. The save is
// tried before, during and after that, so its failure can be put down to the kept view.
TEST_F(ScriptEvents, AThousandChestViewsAreFreedAndAKeptOneMakesTheSaveFail)
{
    Run("n = 0; function CountChest(ev) n = n + 1 end; cc = RegisterUnitEvent(u, 6, CountChest)");
    for (int i = 0; i < 1000; ++i)
    {
        auto* chest = new CEventActionChest;
        chest->m_kind = 3;
        chest->Dispatch();
    }
    Run("collectgarbage('collect'); text = tostring(n)");
    EXPECT_EQ(GlobalText("text"), "1000");
    // No text form and no persistence: the view's table prints as a table and stops a save.
    Run("function KeepChest(ev) keptChest = ev; chestText = tostring(ev) end; cc2 = RegisterUnitEvent(u, 6, KeepChest)");
    // This is the baseline: with both callbacks registered and no view kept, the state can be
    // saved.
    ASSERT_TRUE(SaveScripts()) << NewLog();
    (new CEventActionChest)->Dispatch();
    // Lua prints a table without a __tostring metamethod as "table: " and an address, so the start
    // of the text is enough to check.
    EXPECT_EQ(GlobalText("chestText").find("table: "), 0u);
    EXPECT_FALSE(SaveScripts());
    Run("keptChest = nil");
    EXPECT_TRUE(SaveScripts()) << NewLog();
}

// Kind 29 delivers a provocation and kind 17 an agony test. The provocation view shares the
// metatable registered as EventUnitAgony, yet its Attacker is the provoker and it has no Target
// method.
TEST_F(ScriptEvents, TheProvocationViewIsAnAgonyViewWithItsOwnAttacker)
{
    Run("cb = RegisterUnitEvent(u, 29, function(ev) text = tostring(ev); by = ev:Attacker() == o;"
        "  noTarget = ev.Target == nil; sameMeta = getmetatable(ev) == debug.getregistry().EventUnitAgony end);"
        "ca = RegisterUnitEvent(u, 17, function(ev) agony = agony + 1 end); agony = 0");
    auto* provocation = new CEventProvocation;
    provocation->m_unit = m_unit;
    provocation->m_provoker = m_enemy;
    provocation->Dispatch();
    EXPECT_EQ(GlobalText("text"), "EventUnitAgony");
    EXPECT_TRUE(Bool("by"));
    EXPECT_TRUE(Bool("noTarget"));
    EXPECT_TRUE(Bool("sameMeta"));

    // An agony test that the unit comes through calls nothing.
    auto* test = new CEventAgonyTest;
    test->m_unit = m_unit;
    test->Dispatch();
    auto* failed = new CEventAgonyTest;
    failed->m_unit = m_unit;
    failed->m_fellIntoAgony = true;
    failed->Dispatch();
    // Two agony tests were dispatched, but just the one with m_fellIntoAgony set counts.
    EXPECT_EQ(Number("agony"), 1.0);
}

// The callback appends the state of the move at each change, for example "1;2;1;3;": running,
// waiting, running again, ended. The checks look for 2, then 1 after it, then 3 after that, so the
// order matters and extra states in between do no harm.
TEST_F(ScriptEvents, ACommandCallbackSeesTheStatesOfAMoveAndAKeptViewAnswersMinusOne)
{
    // The walk is held for a while, as a unit's conditions hold it: it waits, runs again, then ends.
    const Math::LocalVector3 target = Beside(*m_unit, 6.0f, 0.0f);
    Run("states = ''; cb = RegisterUnitEvent(u, 25, function(ev) kept = ev;"
        "  if ev:GetUnit() == u and ev:CommandType() == 0 then states = states .. ev:CommandState() .. ';' end end);"
        "u:MoveTo(" + Coordinates(target) + ")");
    // The order does not become the current command at once, so the test steps until it does. The
    // limit of 200 steps turns a lost order into a failed check instead of an endless loop.
    for (int i = 0; i < 200 && m_unit->GetQueue()->GetCurrentCommand() == nullptr; ++i)
        StepBoth();
    StepBoth(2);
    m_unit->GetQueue()->Suspend();
    StepBoth(2);
    m_unit->GetQueue()->Release();
    for (int i = 0; i < 1200 && m_unit->GetQueue()->GetCurrentCommand() != nullptr; ++i)
        StepBoth();
    const std::string states = GlobalText("states");
    const std::size_t waiting = states.find("2;");
    ASSERT_NE(waiting, std::string::npos) << states;
    // The search starts at the waiting state, because the "1;" from the beginning of the walk
    // would otherwise satisfy it.
    const std::size_t running = states.find("1;", waiting);
    ASSERT_NE(running, std::string::npos) << states;
    EXPECT_NE(states.find("3;", running), std::string::npos) << states;
    Run("lateType = kept:CommandType(); lateState = kept:CommandState(); lateUnit = kept:GetUnit()");
    EXPECT_EQ(Number("lateType"), -1.0);
    EXPECT_EQ(Number("lateState"), -1.0);
    EXPECT_TRUE(IsNil("lateUnit"));
}

// The second active unit is used so that "u" stays in the battle and can still be hurt afterwards.
TEST_F(ScriptEvents, AUnitRemovedFromItsWarbandLeavesItsCallbackWithoutUnit)
{
    CActorUnit* other = m_battle->GetWarband(0)->GetActiveUnits().At(1);
    SetGlobalUnit("v", other);
    Run("hits = 0; cb = RegisterUnitEvent(v, 14, function(ev) hits = hits + 1 end)");
    m_battle->GetWarband(0)->RemoveUnit(other);
    Run("d = cb:dump(); has = d.bUnit; hp = select('#', v:HP())");
    EXPECT_FALSE(Bool("has"));
    // HP on a removed unit returns no value at all, which select('#') counts as 0; a nil would
    // count as 1.
    EXPECT_EQ(Number("hp"), 0.0);
    m_unit->TakeDamage(1.0f, nullptr, false, true);
    m_enemy->TakeDamage(1.0f, nullptr, false, true);
    // Losing its unit does not turn the callback into one for any unit: blows on the others leave
    // it silent.
    EXPECT_EQ(Number("hits"), 0.0);
}

// Three dumps claim to have a unit, but side -1 has no warband and index 250 lies beyond the units
// of side 0. Those two restore with bUnit false, and just the third finds its unit.
TEST_F(ScriptEvents, ACraftedCallbackDumpNamingNoWarbandOrUnitRestoresWithoutUnit)
{
    Run("function OnAny(ev) hits = (hits or 0) + 1 end;"
        "side = EventCallback_UnPersist({CallbackType = 14, bUnit = true, CallbackUnit = 0, CallbackUnitSide = -1,"
        "  CallbackMethodRef = OnAny}, {});"
        "far = EventCallback_UnPersist({CallbackType = 14, bUnit = true, CallbackUnit = 250, CallbackUnitSide = 0,"
        "  CallbackMethodRef = OnAny}, {});"
        "good = EventCallback_UnPersist({CallbackType = 14, bUnit = true, CallbackUnit = " +
        std::to_string(m_unit->GetIndex()) + ", CallbackUnitSide = 0, CallbackMethodRef = OnAny}, {});"
        "a = side:dump().bUnit; b = far:dump().bUnit; c = good:dump().bUnit");
    EXPECT_FALSE(Bool("a"));
    EXPECT_FALSE(Bool("b"));
    EXPECT_TRUE(Bool("c"));
    m_unit->TakeDamage(1.0f, nullptr, false, true);
    // One blow gives exactly one hit, from the "good" callback. The function starts from "hits or
    // 0" because the script does not set the counter beforehand.
    EXPECT_EQ(Number("hits"), 1.0);
}

// Script positions start at 1 where the C++ list starts at 0, so GetPlayerUnit('2') is At(1), and
// a numeric string is accepted. Positions 0, -1 and count + 1 give nil.
TEST_F(ScriptEvents, ThePlayersUnitsByPositionAndTheirActivation)
{
    const CActorWarband& warband = *m_battle->GetWarband(0);
    const std::uint32_t count = warband.GetUnits().Count();
    ASSERT_GE(count, 2u);
    SetGlobalUnit("second", warband.GetUnits().At(1));
    Run("zero = GetPlayerUnit(0); negative = GetPlayerUnit(-1); beyond = GetPlayerUnit(" +
        std::to_string(count + 1) + "); text = GetPlayerUnit('2') == second;"
        "list = GetPlayerUnits(); active = #list; firstIn = list[1] == GetPlayerUnits()[1];"
        "reinforcements = #GetPlayerReinforcement()");
    EXPECT_TRUE(IsNil("zero"));
    EXPECT_TRUE(IsNil("negative"));
    EXPECT_TRUE(IsNil("beyond"));
    EXPECT_TRUE(Bool("text"));
    EXPECT_EQ(Number("active"), warband.GetActiveUnits().Count());
    EXPECT_TRUE(Bool("firstIn"));
    EXPECT_EQ(Number("reinforcements"), warband.GetReinforcements().Count());

    // Both pointers are taken before the script changes the active list, since an index could mean
    // another unit afterwards.
    CActorUnit* a = warband.GetActiveUnits().At(0);
    CActorUnit* b = warband.GetActiveUnits().At(1);
    SetGlobalUnit("a", a);
    SetGlobalUnit("b", b);
    Run("SetUnitInactive(a)");
    EXPECT_FALSE(warband.IsActive(a));
    EXPECT_TRUE(a->GetBattleComponent()->IsDisableNotSpawn());
    // Counted after "a" has left the list, so the refused swap below must keep exactly this
    // number.
    const std::uint32_t activeBefore = warband.GetActiveUnits().Count();
    // SwapUnit expects an active unit first. "a" has just been made inactive, so the call logs an
    // error and changes neither unit.
    Run("SwapUnit(a, b)");
    EXPECT_EQ(NewLog(), "Error in SwapUnit, Active unit not active\n");
    EXPECT_FALSE(warband.IsActive(a));
    EXPECT_TRUE(warband.IsActive(b));
    EXPECT_EQ(warband.GetActiveUnits().Count(), activeBefore);

    const Math::LocalVector3 spot = Beside(*b, 2.0f, 1.0f);
    Run("SetUnitActive(a, " + std::to_string(spot.x) + ", " + std::to_string(spot.y) + ")");
    EXPECT_TRUE(warband.IsActive(a));
    EXPECT_TRUE(a->GetBattleComponent()->IsAvailable());
    // The script gets x and y as decimal text with six places, hence the tolerance. No height is
    // passed: z is expected to come from the level's ground.
    EXPECT_NEAR(a->GetPosition().x, spot.x, 1e-4f);
    EXPECT_NEAR(a->GetPosition().z, m_world.GetLevel()->GetHeight(a->GetPosition(), 1.0f), 1e-4f);
}

TEST(ScriptEventsWithoutBattle, TheWarbandGlobalsAnswerEmptyAndARestoredCallbackHasNoUnit)
{
    // The folder is declared before the manager, so it is destroyed after it and the manager's
    // user folder exists for its whole life.
    TestSupport::TempFolder folder;
    ScriptServices services;
    services.userFolder = folder.Path();
    CLuaManager lua(std::move(services));
    lua.Init();
    // The test means nothing if another test left a battle current, so this is checked before the
    // script runs.
    ASSERT_EQ(GetCurrentBattle(), nullptr);
    ASSERT_TRUE(lua.LoadBuffer("units = #GetPlayerUnits(); more = #GetPlayerReinforcement(); one = GetPlayerUnit(1);"
                               "cb = EventCallback_UnPersist({CallbackType = 14, bUnit = true, CallbackUnit = 0,"
                               "  CallbackUnitSide = 0, CallbackMethodRef = print}, {});"
                               "has = cb:dump().bUnit; text = tostring(cb)",
                               nullptr));
    // The start values differ from the expected results, so a global that was not read cannot pass
    // as 0.
    std::int32_t units = -1;
    std::int32_t more = -1;
    lua.GetGlobalInt("units", units);
    lua.GetGlobalInt("more", more);
    EXPECT_EQ(units, 0);
    EXPECT_EQ(more, 0);
    EXPECT_TRUE(IsNilGlobal(lua, "one"));
    bool has = true;
    EXPECT_TRUE(lua.GetGlobalBool("has", has));
    // The dump claims a unit, but without a battle there is none to find, so the restored callback
    // reports none and still works as an object.
    EXPECT_FALSE(has);
    std::string text;
    lua.GetGlobalString("text", text);
    EXPECT_EQ(text, "EventCallback");
}
}
