// The gameplay globals and the door, prop, particle-effect and cut-scene classes in battles on the demo maps.
#include "Script/CLuaKinematic.h"
#include "Script/CLuaManager.h"
#include "Script/CLuaParticleEffect.h"
#include "Script/CLuaProp.h"
#include "Script/CLuaSound.h"
#include "Script/IScriptPlayScreen.h"
#include "Script/LuaProtected.h"

#include "Battle/CActorCamera.h"
#include "Battle/CActorFxManager.h"
#include "Battle/CActorKinematic.h"
#include "Battle/CFowInfoHolderManager.h"
#include "Battle/CStateBattle.h"
#include "Battle/CStateCamera.h"
#include "Battle/ScenarioEndText.h"
#include "Database/DataSheet_WarBand.h"
#include "Events/BattleFlowEvents.h"
#include "Events/CEventLog.h"
#include "Events/SkillEffectEvents.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "Game/SoundManager/SoundManagerFakes.h"
#include "SoundManager/SoundManager.h"
#include "World/LevelMusic.h"
#include "World/CLevelNodeTile.h"

#include "ScriptBattleFixture.h"
#include "ScriptFixture.h"
#include "Support/FakeFxLayoutPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Each map name is paired with the enemy warband file on the line below it, and StartMap takes the
// two together.
constexpr const char* SECOND_MAP = "Map_Camp02_Gatehold";
constexpr const char* SECOND_MAP_ENEMY = "CAMP_Enemy_Map2.warband";
constexpr const char* THIRD_MAP = "Map_Camp03_Sunkenkeep";
constexpr const char* THIRD_MAP_ENEMY = "CAMP_Enemy_Map3.warband";

// The play screen as the globals see it; every call is noted.
class FakePlayScreen final : public IScriptPlayScreen
{
public:
    // Tests set playCurrent to false to put the scripts outside the play state, where
    // DisplayMessage and ShowObjective must leave this screen untouched.
    bool IsPlayStateCurrent() const override { return playCurrent; }
    // The last point is kept, so a test can tell a refused call (old coordinates still here) from
    // an accepted one.
    void ShowObjective(const Math::LocalVector3& point) override
    {
        objective = point;
        objectiveVisible = true;
    }
    // Hiding clears only the flag; the point stays as it was last set.
    void HideObjective() override { objectiveVisible = false; }
    Math::LocalVector3 GetObjectivePosition() const override { return objective; }
    bool IsObjectiveVisible() const override { return objectiveVisible; }
    const char* GetMapTitle() const override { return "Sunken keep"; }
    void SetMiniMapVisible(bool visible) override { miniMapVisible = visible; }
    // A count instead of a flag, so that a test can require exactly one call.
    void HideAreaCursor() override { ++cursorHidden; }
    bool IsGuiPlayStateCurrent() const override { return guiPlayCurrent; }
    void EnterBattleCamera() override { ++battleCameras; }

    // Both play states start as current, so a test has to switch one off to see the refusals.
    bool playCurrent = true;
    bool guiPlayCurrent = true;
    Math::LocalVector3 objective{};
    bool objectiveVisible = false;
    bool miniMapVisible = true;
    int cursorHidden = 0;
    int battleCameras = 0;
};

// A script battle whose manager has the play screen, and helpers to reach the objects the scripts made.
class Gameplay : public ScriptBattle
{
protected:
    explicit Gameplay(const std::string& workingFolder = {}) : ScriptBattle(workingFolder) {}
    // The pool, the camera and the fog holder are members of this class and are destroyed before
    // the members of the base, which holds the battle. The battle is therefore cut off from the
    // pool and dropped here, while they still exist.
    ~Gameplay() override
    {
        // There may be no battle left: the destructor of GameplaySound runs first and has already
        // dropped it.
        if (m_battle)
            m_battle->GetFxManager()->SetLayoutPool(nullptr);
        m_battle.reset();
        // The context outlives the fixture, so it gets its earlier pointers back instead of
        // keeping the address of a member that is about to go.
        GetBattleContext().fow = m_previousFow;
        GetBattleContext().kinematicScripts = m_previousKinematicScripts;
    }
    // Builds the script manager over the fakes, initialises it, and only then publishes it in the
    // battle context. StartMap calls this before Start, so the battle finds scripts, fog and
    // cut-scene scripts in place.
    void MakeManager()
    {
        ScriptServices services;
        services.userFolder = m_folder.Path();
        services.playScreen = &m_screen;
        // The callback gives the fixture's own camera, so what a script does to the camera can be
        // read straight from m_camera.
        services.cameraActor = [this]() { return &m_camera; };
        // Null in the plain fixture; GameplaySound sets it in its constructor, which runs before
        // SetUp and so before this line.
        services.soundManager = m_scriptSound;
        m_lua = std::make_unique<CLuaManager>(std::move(services));
        m_lua->Init();
        // The mark moves past what Init logged, so that NewLog() gives only what came later.
        m_logMark = Log().size();
        GetBattleContext().scripts = m_lua.get();
        GetBattleContext().fow = &m_fow;
        GetBattleContext().kinematicScripts = m_lua.get();
    }
    // The order matters: the manager comes first, then the battle, then the layout pool, because
    // the effect manager that takes the pool is reached through the battle.
    void StartMap(const char* map, const char* enemy)
    {
        MakeManager();
        Start(map, enemy);
        // Effects started from here on leave their layouts in m_pool.instances, where tests read
        // rotation and pause calls.
        m_battle->GetFxManager()->SetLayoutPool(&m_pool);
        m_camera.Init();
        // The scenario node's own scripts are not in this working folder: what it logged is not the tests'.
        m_logMark = Log().size();
    }
    void SetUp() override { StartMap(FIRST_MAP, FIRST_MAP_ENEMY); }
    // Gives the C++ object behind a script global. The check runs under RunProtected because a
    // wrong type raises a Lua error; object then keeps its null, which callers assert against. The
    // pointer is borrowed, so the global should go on holding the object while it is used.
    template <typename T>
    T* Object(const char* global)
    {
        T* object = nullptr;
        RunProtected(m_lua->GetState(),
                     [&](lua_State* state)
                     {
                         // The global is pushed on top of the stack, which is where index -1 makes
                         // the check look.
                         lua_getglobal(state, global);
                         object = Luna<T>::check(state, -1);
                     });
        return object;
    }
    // The leading :: picks the free function, which this member of the same name would otherwise
    // hide.
    bool IsNilGlobal(const char* name) { return ::IsNilGlobal(*m_lua, name); }
    // A number global as the script prints it ("10", "0.5").
    std::string Number(const char* name) { return GlobalText(name); }

    FakePlayScreen m_screen;
    CSoundManager* m_scriptSound = nullptr;
    CActorCamera m_camera;
    CFowInfoHolderManager m_fow;
    TestSupport::FakeFxLayoutPool m_pool;
    // These initialisers run while the fixture is constructed, before MakeManager replaces the two
    // pointers, so they hold the values the destructor must put back.
    CFowInfoHolderManager* m_previousFow = GetBattleContext().fow;
    IKinematicScripts* m_previousKinematicScripts = GetBattleContext().kinematicScripts;
};

class GameplayThirdMap : public Gameplay
{
protected:
    // Replaces the base SetUp altogether, so only the third map is started. Its tests rely on that
    // map's crate and scenario slots.
    void SetUp() override { StartMap(THIRD_MAP, THIRD_MAP_ENEMY); }
};

// A bad object argument raises the interpreter's own error at the script's file and line; the battle goes on.
struct ArgumentCase
{
    // Becomes the suffix of the test name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    // Must stay on one text line: the test writes it as the second line of the script and expects
    // the error there.
    const char* call;
    const char* message;
};
// The cases cover free functions and one method, with a number, a string and a table in place of
// the object. For the method the count starts after the object itself, so its unit is argument #1.
const ArgumentCase ARGUMENT_CASES[] = {
    {"SK", "SK(5)", "bad argument #1 to 'SK' (Kinematic expected, got number)"},
    {"StopFx", "StopFx({})", "bad argument #1 to 'StopFx' (ParticleEffect expected, got table)"},
    {"SetFxOrientation", "SetFxOrientation('x', 0, 1, 0, 90)",
     "bad argument #1 to 'SetFxOrientation' (ParticleEffect expected, got string)"},
    {"GiveBandage", "GiveBandage('u', 1)", "bad argument #1 to 'GiveBandage' (Unit expected, got string)"},
    {"AddUnitIAKinematic", "local k = Kinematic(); k:AddUnitIAKinematic(7)",
     "bad argument #1 to 'AddUnitIAKinematic' (Unit expected, got number)"},
};
class GameplayArgumentError : public Gameplay, public testing::WithParamInterface<ArgumentCase>
{
};
// Loads a script from disk whose second line holds the bad call, then checks the logged text, that
// it was logged once, and that the turns go on.
TEST_P(GameplayArgumentError, LogsOneLineWithTheScriptsFileAndLineAndTheBattleStepsOn)
{
    const ArgumentCase& c = GetParam();
    const std::string path = "Data/3D/Levels/x.lua";
    std::filesystem::create_directories(std::filesystem::path(m_folder / "Data/3D/Levels"));
    TestSupport::TempFolder::WriteFile(m_folder / path, std::string("local first = 1\n") + c.call + "\n");
    EXPECT_FALSE(m_lua->LoadFile(path.c_str(), true));
    const std::string log = NewLog();
    EXPECT_NE(log.find(path + ":2: " + c.message), std::string::npos) << log;
    // The first and the last occurrence are at the same place only if there is one. Two missing
    // occurrences would compare equal as well, but the check above has already found the text.
    EXPECT_EQ(log.find("bad argument"), log.rfind("bad argument")) << log;
    // Taken after the error, so the rise in the turn number comes from the 40 steps that follow
    // it.
    const std::int32_t turn = m_battle->GetTurnNumber();
    StepBoth(40);
    EXPECT_GT(m_battle->GetTurnNumber(), turn);
}
// The generator names each test after the name field instead of its index, so a failure shows
// which call it was.
INSTANTIATE_TEST_SUITE_P(GameplayGlobals, GameplayArgumentError, testing::ValuesIn(ARGUMENT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The script still holds a unit that has left its warband. Unlike an argument of the wrong type,
// which raises an error, such a unit makes the calls return quietly with nothing logged.
TEST_F(Gameplay, AUnitThatHasGoneIsABadArgumentThatChangesNothing)
{
    CActorWarband& home = *m_battle->GetWarband(0);
    CActorUnit* gone = home.GetActiveUnits().At(1);
    // The global is set while the unit is still in the warband; after RemoveUnit the C++ pointer
    // is not used again.
    SetGlobalUnit("gone", gone);
    home.RemoveUnit(gone);
    // The three baselines are read after the removal, so that whatever the removal itself changes
    // is not blamed on the script calls.
    const std::int32_t bandages = home.GetBandages();
    const std::size_t holders = m_fow.NumHolders();
    const std::uint32_t effects = m_battle->GetFxManager()->NumFx();
    Run("GiveBandage(gone, 3); FollowUnitOnFow(gone, 10); fx = StartFxOnUnit('Fx_BloodSpark', gone);"
        "StopFollowUnitOnFow(gone)");
    EXPECT_EQ(home.GetBandages(), bandages);
    EXPECT_EQ(m_fow.NumHolders(), holders);
    EXPECT_EQ(m_battle->GetFxManager()->NumFx(), effects);
    EXPECT_TRUE(IsNilGlobal("fx"));
    EXPECT_EQ(NewLog(), "");
}

TEST_F(Gameplay, ASkillAppliedByScriptIsLaunchedAndBadCallsLogTheirTexts)
{
    // Must exist before the script runs, since the skill's event is looked for in it afterwards.
    CEventLog history("");
    SetMine(FirstUnit(1));
    Run("ApplySkill('Skill_ShieldBash', mine)");
    bool used = false;
    // Other events may surround the one wanted, so the whole log is searched instead of one fixed
    // position.
    for (std::int32_t i = 0; i < history.Num(); ++i)
        used = used || dynamic_cast<const CEventUseSkill*>(history.At(i)) != nullptr;
    EXPECT_TRUE(used);
    // A nil unit is answered with a logged text here, not with the interpreter's argument error.
    Run("ApplySkill('Skill_ShieldBash', nil)");
    EXPECT_EQ(NewLog(), "ApplySkill invalid arguments.");
    // The mark moves on so that the next exact comparison does not see the text already checked.
    m_logMark = Log().size();
    Run("ApplySkill('Skill_Nowhere', mine)");
    EXPECT_EQ(NewLog(), "ApplySkill cannot find skill Skill_Nowhere\n");
    m_logMark = Log().size();
    Run("RemoveSkill('Skill_ShieldBash', mine)");
    EXPECT_EQ(NewLog(), "");
}

TEST_F(Gameplay, SpawnUnitAddsToTheLocalPlayersOpponentAndGivesNilForAnUnknownRecord)
{
    CActorWarband& enemy = *m_battle->GetWarband(1);
    // Also the index of the first new unit: spawned units are added at the end, so a is found at
    // before and b at before + 1.
    const std::uint32_t before = enemy.NumUnits();
    const Math::LocalVector3 point = Beside(*FirstUnit(1), 3.0f, 0.0f);
    // Three calls but two new units: the unknown record gives nil and adds nothing.
    Run("a = SpawnUnit('Unit_Tyrrak_Raider', " + Coordinates(point) +
        "); b = SpawnUnit('Unit_Tyrrak_Raider', " + Coordinates(point) +
        ", 0, 0, 0, 1, false); c = SpawnUnit('Unit_Nobody', 0, 0, 0); wb = a:GetWarband()");
    // An assertion, because the lines below index the two units and must not run without them.
    ASSERT_EQ(enemy.NumUnits(), before + 2);
    EXPECT_TRUE(enemy.IsActive(enemy.GetUnitByIndex(before)));
    // The last argument of the second call is false and leaves b inactive; the first call omits it
    // and its unit is active.
    EXPECT_FALSE(enemy.IsActive(enemy.GetUnitByIndex(before + 1)));
    EXPECT_NEAR(enemy.GetUnitByIndex(before)->GetPosition().x, point.x, 1e-3);
    EXPECT_TRUE(IsNilGlobal("c"));
    EXPECT_FALSE(IsNilGlobal("a"));
}

// The first map is played as a scenario: the test field, which is not, holds the battle.
TEST_F(Gameplay, EndScenarioOutsideAScenarioBattleDoesNothing)
{
    // The same order as in the destructor: the pool is taken from the old battle before that
    // battle goes. Start is then called directly, so the script manager from SetUp stays in use.
    m_battle->GetFxManager()->SetLayoutPool(nullptr);
    m_battle.reset();
    Start("Map_TestField", FIRST_MAP_ENEMY);
    // The precondition of the whole test; in a scenario battle the checks below would mean
    // something else.
    ASSERT_FALSE(m_battle->IsScenarioBattle());
    Run("EndScenario(true, 'Skill_ShieldBash:Name')");
    EXPECT_TRUE(m_battle->IsFighting());
    EXPECT_FALSE(m_battle->GetWarband(0)->IsScenarioEnded());
    EXPECT_EQ(GetScenarioEndText(*m_battle->GetWarband(0)), "");
}

TEST_F(GameplayThirdMap, EndScenarioGivesTheLocalWarbandItsFlagAndFinishesTheBattle)
{
    // Without the leading boolean the call is not accepted, so the battle goes on and no end text
    // is stored.
    Run("EndScenario('Skill_ShieldBash:Name')");
    EXPECT_TRUE(m_battle->IsFighting());
    EXPECT_EQ(GetScenarioEndText(*m_battle->GetWarband(0)), "");
    Run("EndScenario(true, 'Skill_ShieldBash:Name')");
    CActorWarband& home = *m_battle->GetWarband(0);
    EXPECT_TRUE(home.IsScenarioEnded());
    // The argument is a text key: the part before the colon names the record, the part after it
    // the field, and the warband ends up with the resolved text.
    EXPECT_EQ(GetScenarioEndText(home), "Shield bash");
    // The finished state is there as soon as the call returns, without a battle step.
    EXPECT_NE(dynamic_cast<const CStateBattleFinished*>(m_battle->GetCurrentState()), nullptr);
}

// Goes through the message in stages on one battle: outside the play state, without a message
// script, with one, with one that fails, and finally back to the battle camera.
TEST_F(Gameplay, DisplayMessageStopsTheCameraHidesTheInterfaceAndPausesOnlyWhenTheMessageScriptRan)
{
    m_screen.playCurrent = false;
    Run("DisplayMessage('Skill_ShieldBash:Name')");
    EXPECT_TRUE(m_screen.miniMapVisible);
    EXPECT_EQ(m_screen.cursorHidden, 0);

    m_screen.playCurrent = true;
    m_camera.m_eye = {1.0f, 2.0f, 30.0f};
    m_camera.m_target = {1.0f, 12.0f, 0.0f};
    // HideIG exists but this test has not defined LoadDisplayMessage yet, so the interface is
    // hidden and the camera goes idle while the battle is not paused.
    Run("hidden = 0; function HideIG() hidden = hidden + 1 end; DisplayMessage('Skill_ShieldBash:Name')");
    EXPECT_FALSE(m_screen.miniMapVisible);
    EXPECT_EQ(m_screen.cursorHidden, 1);
    EXPECT_EQ(Number("hidden"), "1");
    EXPECT_NE(dynamic_cast<const CStateCameraIdle*>(m_camera.GetCurrentState()), nullptr);
    EXPECT_FALSE(m_battle->IsPaused());

    // The script function gets the message, the map title and the second text in that order, so
    // the second argument of DisplayMessage arrives third.
    Run("function LoadDisplayMessage(m, t, s) shown = m .. '|' .. t .. '|' .. s end;"
        "DisplayMessage('Skill_ShieldBash:Name', 'Skill_ShieldBash:Desc')");
    EXPECT_EQ(GlobalText("shown"), "Shield bash|Sunken keep|Strikes the target with the shield and stuns it.");
    EXPECT_TRUE(m_battle->IsUserPaused());

    // The pause of the stage before is lifted first, or the check below would see the old one. A
    // message function that raises an error then neither pauses the battle nor logs.
    Run("SetPause(false, false); function LoadDisplayMessage() error('no') end; DisplayMessage('x')");
    EXPECT_FALSE(m_battle->IsPaused());
    EXPECT_EQ(NewLog(), "");

    // The global shown held a text until now; it is reset to 0 so that the 1 can only come from
    // ShowIG.
    Run("shown = 0; function ShowIG() shown = 1 end; GoToCameraBattle()");
    EXPECT_EQ(m_screen.battleCameras, 1);
    EXPECT_TRUE(m_screen.miniMapVisible);
    EXPECT_EQ(Number("shown"), "1");
}

TEST_F(Gameplay, TheObjectiveGlobalsActOnlyInThePlayState)
{
    Run("ShowObjective(4, 5, 6); x, y, z = GetObjectivePos(); seen = tostring(ObjectiveVisible())");
    EXPECT_EQ(Coordinates(m_screen.objective), Coordinates({4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(Number("y"), "5");
    EXPECT_EQ(GlobalText("seen"), "true");
    Run("HideObjective(); seen = tostring(ObjectiveVisible())");
    EXPECT_EQ(GlobalText("seen"), "false");
    m_screen.playCurrent = false;
    // Outside the play state the stored point stays at 4, 5, 6, yet the script reads 0. As y was 5
    // before, the 0 also shows that the call did return values.
    Run("ShowObjective(7, 8, 9); x, y, z = GetObjectivePos()");
    EXPECT_EQ(m_screen.objective.x, 4.0f);
    EXPECT_EQ(Number("y"), "0");
}

// Two reveals and one release leave one holder above the units' own; the second release brings the
// count back to where it began.
TEST_F(Gameplay, ARevealAtAPointTakenTwiceNeedsTwoReleases)
{
    const std::size_t units = m_fow.NumHolders();  // the units' own
    Run("ShowFowOnPos(1, 2, 0, 8); ShowFowOnPos(1, 2, 0, 8); HideFowOnPos(1, 2, 0)");
    EXPECT_EQ(m_fow.NumHolders(), units + 1);
    Run("HideFowOnPos(1, 2, 0)");
    EXPECT_EQ(m_fow.NumHolders(), units);
    Run("ShowFowOnPos(1, 2, 0)");  // three numbers: not the call
    EXPECT_EQ(m_fow.NumHolders(), units);
}

TEST_F(Gameplay, GiftsReachTheWarbandAndPostAChestEventOnlyForSomething)
{
    CEventLog history("");
    CActorWarband& home = *m_battle->GetWarband(0);
    // The runes are counted in the record and the bandages in the warband, so the two are read
    // from different places.
    DataSheet_WarBand* record = home.GetSheet();
    ASSERT_NE(record, nullptr);
    const std::int32_t armor = record->m_armorBook;
    const std::int32_t bandages = home.GetBandages();
    SetMine(FirstUnit(0));
    // Neither call posts an event: zero runes are nothing to report, and bandages are added
    // without one, although the two do arrive.
    Run("GiveArmorRunes(mine, 0); GiveBandage(mine, 2)");
    EXPECT_EQ(history.Num(), 0);
    EXPECT_EQ(home.GetBandages(), bandages + 2);
    // The event for the glyphs carries the last argument, 2, as its amount, not the 4 before it.
    Run("GiveArmorRunes(mine, 3); GiveGlyphs(mine, 4, 2)");
    EXPECT_EQ(record->m_armorBook, armor + 3);
    // Guards the two lookups by index below; the order of the events is the order of the calls.
    ASSERT_EQ(history.Num(), 2);
    const auto* runes = dynamic_cast<const CEventActionChest*>(history.At(0));
    const auto* glyphs = dynamic_cast<const CEventActionChest*>(history.At(1));
    ASSERT_NE(runes, nullptr);
    ASSERT_NE(glyphs, nullptr);
    EXPECT_EQ(runes->m_kind, 2);
    EXPECT_EQ(runes->m_amount, 3);
    EXPECT_EQ(glyphs->m_kind, 5);
    EXPECT_EQ(glyphs->m_amount, 2);
}

TEST_F(Gameplay, AnEffectTurnedAQuarterAboutYAndRemovedFadesItsLayouts)
{
    // A quaternion holds half the angle: for 90 degrees about Y, y is sin 45 and w is cos 45, both
    // 0.7071068, while x and z stay 0.
    Run("fx = StartFxOnPos('Fx_BloodSpark', 1, 2, 3); SetFxOrientation(fx, 0, 1, 0, 90)");
    CLuaParticleEffect* effect = Object<CLuaParticleEffect>("fx");
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->NumLiveEffects(), 1u);
    ASSERT_EQ(m_pool.instances.size(), 1u);
    const Math::Quaternion& rotation = m_pool.instances[0].rotation;
    EXPECT_NEAR(rotation.x, 0.0f, 1e-6);
    EXPECT_NEAR(rotation.y, 0.7071068f, 1e-6);
    EXPECT_NEAR(rotation.z, 0.0f, 1e-6);
    EXPECT_NEAR(rotation.w, 0.7071068f, 1e-6);
    // The script object outlives its effect: after StopFx it can still be dumped and then says
    // Removed, though no live effect is left.
    Run("fx:IgnorePause(); StopFx(fx); d = fx:dump(); removed = tostring(d.Removed)");
    EXPECT_EQ(m_pool.instances[0].ignorePauses, 1);
    EXPECT_TRUE(effect->IsRemoved());
    EXPECT_EQ(effect->NumLiveEffects(), 0u);
    EXPECT_EQ(GlobalText("removed"), "true");
}

TEST_F(Gameplay, AnEffectWhoseUnitWasRemovedSavesAtItsLastPositionWithoutUnit)
{
    CActorWarband& home = *m_battle->GetWarband(0);
    CActorUnit* unit = home.GetActiveUnits().At(1);
    // Read before the removal, because it is the position the saved effect has to show once the
    // unit is gone.
    const Math::LocalVector3 last = unit->GetPosition();
    SetGlobalUnit("gone", unit);
    Run("fx = StartFxOnUnit('Fx_BloodSpark', gone); before = tostring(fx:dump().LinkToUnit)");
    EXPECT_EQ(GlobalText("before"), "true");
    home.RemoveUnit(unit);
    // The steps give the effect the chance to notice that its unit has left the warband and to let
    // go of it.
    StepBoth(2);
    Run("d = fx:dump(); linked = tostring(d.LinkToUnit); x = d.PosX; id = d.UnitId");
    EXPECT_EQ(GlobalText("linked"), "false");
    EXPECT_NEAR(std::stod(Number("x")), last.x, 1e-3);
    // The dump leaves UnitId out entirely, so there is no stale index to restore from.
    EXPECT_TRUE(IsNilGlobal("id"));
}

// A saved link is a warband number and a unit index. The first table names a unit that exists; the
// second names warband 7, which this battle lacks, and still gives an object, but one with no unit
// and no live effect.
TEST_F(Gameplay, AnEffectRestoredOnAUnitComesBackOnTheSameUnitAndAStrangerOneWithoutEffects)
{
    SetMine(FirstUnit(1));
    Run("e = ParticleEffect_UnPersist({DataSheet = 'Fx_BloodSpark', LinkToUnit = true, WarbandId = 1,"
        " UnitId = mine:GetUnitIndex()}, {});"
        "bad = ParticleEffect_UnPersist({DataSheet = 'Fx_BloodSpark', LinkToUnit = true, WarbandId = 7,"
        " UnitId = 0}, {})");
    CLuaParticleEffect* restored = Object<CLuaParticleEffect>("e");
    CLuaParticleEffect* stranger = Object<CLuaParticleEffect>("bad");
    ASSERT_NE(restored, nullptr);
    ASSERT_NE(stranger, nullptr);
    EXPECT_EQ(restored->GetUnit(), FirstUnit(1));
    EXPECT_EQ(restored->NumLiveEffects(), 1u);
    EXPECT_EQ(stranger->GetUnit(), nullptr);
    EXPECT_EQ(stranger->NumLiveEffects(), 0u);
}

class GameplaySecondMap : public Gameplay
{
protected:
    // Starts the map that has Gate_Main, the door the test below opens and closes.
    void SetUp() override { StartMap(SECOND_MAP, SECOND_MAP_ENEMY); }
};

TEST_F(GameplaySecondMap, TheGateOpensTogglesAndComesBackFromItsDump)
{
    // Two toggles cancel out, so the door is open when dumped. It is closed before the restore, so
    // an open door afterwards can only come from the dump.
    Run("gate = GetDoor('Gate_Main'); gate:Open(); open = tostring(gate:IsOpen()); gate:Toggle(); gate:Toggle();"
        "again = tostring(gate:IsOpen()); d = gate:dump(); name = d.DoorName; gate:Close();"
        "back = Door_UnPersist(d, {}); restored = tostring(back:IsOpen())");
    EXPECT_EQ(GlobalText("open"), "true");
    EXPECT_EQ(GlobalText("again"), "true");
    EXPECT_EQ(GlobalText("name"), "Gate_Main");
    EXPECT_EQ(GlobalText("restored"), "true");
    // For an unknown door GetDoor gives nil but Door_UnPersist still gives a table, with nothing
    // in slot 0. The rawget reads that slot without going through a metatable.
    Run("none = GetDoor('Gate_Nowhere'); empty = Door_UnPersist({DoorName = 'Gate_Nowhere', IsOpen = true}, {});"
        "kind = type(empty); slot = rawget(empty, 0)");
    EXPECT_TRUE(IsNilGlobal("none"));
    EXPECT_EQ(GlobalText("kind"), "table");
    EXPECT_TRUE(IsNilGlobal("slot"));
    EXPECT_EQ(NewLog(), "Cannot find door 'Gate_Nowhere'\n");
}

TEST_F(GameplayThirdMap, ThePropGivesItsPlaceAndHidesAcrossItsDump)
{
    // The crate is hidden when dumped and shown again before the restore, so finding it disabled
    // proves that the dump was applied.
    Run("p = GetProp('Crate_A'); x, y, z = p:GetPosition(); p:Hide(); d = p:dump(); p:Show();"
        "back = Prop_UnPersist(d, {}); none = GetProp('Crate_Z'); PlayPropAnim('Crate_Z', 'open')");
    EXPECT_EQ(Number("x"), "10");
    EXPECT_EQ(Number("y"), "0");
    EXPECT_EQ(Number("z"), "2");
    CLevelNodeTile* crate = Object<CLuaProp>("back")->GetProp();
    ASSERT_NE(crate, nullptr);
    EXPECT_FALSE(crate->IsEnabled());
    EXPECT_TRUE(IsNilGlobal("none"));
    EXPECT_EQ(NewLog(), "Cannot fint prop 'Crate_Z'\nCannot find prop 'Crate_Z'\n");
}

// Script times are seconds and stored times milliseconds, so 10 becomes 10000 and 6 becomes 6000.
TEST_F(GameplayThirdMap, CutSceneMethodsAppendTheirCommandsInMilliseconds)
{
    Run("k = Kinematic(); k:AddCmdStopKinematic(10); k:AddCamKeyTP(1, 2, 3, 4, 5, 6); k:AddCamKeyTP(1, 2)");
    CLuaKinematic* kinematic = Object<CLuaKinematic>("k");
    ASSERT_NE(kinematic, nullptr);
    const CKinematicData& data = kinematic->GetData();
    const KinematicCommandList& global = data.FindTrack(0)->commands;
    ASSERT_EQ(global.Count(), 2u);
    // One stop call adds two commands: a fade to black at 9000, one second before the end, and
    // then the stop itself at 10000.
    EXPECT_EQ(global.At(0)->type, KinematicCommand::FADE_TO_BLACK);
    EXPECT_EQ(global.At(0)->time, 9000.0f);
    EXPECT_EQ(global.At(0)->duration, 1.0f);
    EXPECT_EQ(global.At(1)->type, KinematicCommand::STOP);
    EXPECT_EQ(global.At(1)->time, 10000.0f);
    const KinematicCommandList* camera = data.GetCameraTrack(data.m_cameraTrackIndex);
    ASSERT_NE(camera, nullptr);
    // Only the call with six arguments made a key; the one with two was refused and logged.
    ASSERT_EQ(camera->Count(), 1u);
    EXPECT_EQ(camera->At(0)->time, 6000.0f);
    // The target comes from arguments three to five and the time from the sixth, while the
    // position is left at zero.
    EXPECT_EQ(Coordinates(camera->At(0)->target), Coordinates({3.0f, 4.0f, 5.0f}));
    EXPECT_EQ(Coordinates(camera->At(0)->position), Coordinates({0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(NewLog(), "Missing arg AddCamKeyTP");
    // The scenario's four slots each have a player track after the global one.
    EXPECT_EQ(data.GetTracks().size(), 5u);
    // An angle of zero faces along negative Y.
    const Math::LocalVector3 ahead = CLuaKinematic::RotationDirection(0.0f);
    EXPECT_NEAR(ahead.x, 0.0f, 1e-6);
    EXPECT_NEAR(ahead.y, -1.0f, 1e-6);
    EXPECT_NEAR(ahead.z, 0.0f, 1e-6);
}

TEST_F(GameplayThirdMap, ACutSceneWhoseObjectIsCollectedPlaysToItsEnd)
{
    // With k cleared and a full collection forced, no script variable keeps the cut scene, so the
    // actor must get to the end without the Lua object.
    Run("ended = 0; function OnCutEnd() ended = ended + 1 end;"
        "local k = Kinematic(false, true, false); k:AddCmdStopKinematic(0.5, 'OnCutEnd'); SK(k); k = nil;"
        "collectgarbage('collect')");
    CActorKinematic& actor = *m_battle->GetKinematic();
    EXPECT_TRUE(actor.HasData());
    // The bound of 100 makes a scene that never ends fail the test instead of hanging it.
    for (int i = 0; i < 100 && actor.HasData(); ++i)
        StepBoth();
    EXPECT_FALSE(actor.HasData());
    EXPECT_EQ(Number("ended"), "1");
    // A running scene is dropped by KS() at once, with no step in between.
    Run("local k = Kinematic(false, true, false); k:AddCmdStopKinematic(30); SK(k); KS()");
    EXPECT_FALSE(actor.HasData());
}

// KS() leaves cut-scene mode only when the scene had entered it: with no scene, or while the start fade runs,
// the other side's switches and the renderer's and world's cut-scene flags stay as whoever set them left them.
// A unit command of a cut scene the script builds names only its track (the keep's gate scene sends the first
// slot's unit on): it reaches that track's unit, which walks to the point (it once found no unit and stood).
TEST_F(GameplayThirdMap, AScriptBuiltCutScenesMoveSendsTheUnitOfItsTrack)
{
    const IScenarioNode* scenario = m_world.GetLevel()->GetScenarioNode();
    ASSERT_NE(scenario, nullptr);
    // The scenario slot gives an index into the warband, so the unit is found in the same way
    // whatever its place there.
    CActorUnit* leader =
        m_battle->GetWarband(0)->GetUnitByIndex(static_cast<std::uint32_t>(scenario->GetSlotUnitIndex(0)));
    ASSERT_NE(leader, nullptr);
    const Math::LocalVector3 start = leader->GetPosition();
    // Four metres along each axis is about 5.7 m from the start, so ending within 2 m of the goal
    // means the unit really walked.
    const Math::LocalVector3 goal{start.x + 4.0f, start.y + 4.0f, start.z};
    // Track 1 is the first slot's, since track 0 is the global one. The call names no unit; the
    // track alone decides who moves.
    Run("local k = Kinematic(false, false, false); k:AddCmdUnitMoveTo(1, " + std::to_string(goal.x) + ", " +
        std::to_string(goal.y) + ", 0, true, 0.2); k:AddCmdStopKinematic(30); SK(k)");
    StepBoth(60);
    EXPECT_LT(leader->GetPosition().Distance(goal), 2.0f) << "from " << start.Distance(goal) << " m";
}

TEST_F(GameplayThirdMap, StopKinematicLeavesCutSceneModeOnlyWhenItWasEntered)
{
    CActorKinematic& actor = *m_battle->GetKinematic();
    const auto& enemies = m_battle->GetWarband(1)->GetActiveUnits();
    ASSERT_GT(enemies.Count(), 0u);
    // A local renderer stands in as the current one, so its cut-scene flag can be set and read
    // here.
    CRenderer renderer;
    CRenderer* previousRenderer = GetCurrentRenderer();
    SetCurrentRenderer(&renderer);
    const struct
    {
        const char* name;
        const char* start;  // run before the switches are set
        int steps;
        // Expected after KS(). Where cut-scene mode was never entered, the switches stay off and
        // the flags stay on, as the test set them; where it was, both are reversed.
        bool switchesAfter, flagsAfter;
    } cases[] = {
        {"NoCutScene", "", 0, false, true},
        {"InTheStartFade", "local k = Kinematic(true, false, false); k:AddCmdStopKinematic(30); SK(k)", 5, false,
         true},
        {"Running", "local k = Kinematic(false, false, false); k:AddCmdStopKinematic(30); SK(k)", 5, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Run(c.start);
        StepBoth(c.steps);
        // Set after the scene has started and before KS(), so any change seen below was made by
        // KS() alone.
        for (std::uint32_t i = 0; i < enemies.Count(); ++i)
        {
            enemies.At(i)->SetAutoHelp(false);
            enemies.At(i)->SetTakeDamage(false);
        }
        renderer.m_cutScene = true;
        m_world.SetCutScene(true);
        Run("KS()");
        // Holds in all three cases, even with no scene to stop: no data is left and the battle is
        // in its fight state.
        EXPECT_FALSE(actor.HasData());
        EXPECT_NE(dynamic_cast<const CStateBattleFight*>(m_battle->GetCurrentState()), nullptr);
        for (std::uint32_t i = 0; i < enemies.Count(); ++i)
        {
            EXPECT_EQ(enemies.At(i)->IsAutoHelpOn(), c.switchesAfter) << i;
            EXPECT_EQ(enemies.At(i)->IsTakingDamage(), c.switchesAfter) << i;
        }
        EXPECT_EQ(renderer.m_cutScene, c.flagsAfter);
        EXPECT_EQ(m_world.IsCutScene(), c.flagsAfter);
    }
    // The renderer is a local, so the earlier pointer goes back before it is destroyed. The loop
    // uses only non-fatal checks, so this line is reached even after a failure there.
    SetCurrentRenderer(previousRenderer);
}

// The real sound manager on the recording fakes of the sound interfaces, which also notes every stop asked of it.
class StopRecorder final : public CSoundManager
{
public:
    // Notes how the stop was asked for, then lets the real manager carry it out, so tickets are
    // still given back.
    bool StopTicket(Sdk::CSoundTicket* ticket, bool immediate) override
    {
        stops.push_back(immediate ? "now" : "fade");
        return CSoundManager::StopTicket(ticket, immediate);
    }
    std::vector<std::string> stops;
};

class GameplaySound : public Gameplay
{
protected:
    // Wires the sound manager to its fakes and to the world, and leaves its address in
    // m_scriptSound for MakeManager to pick up during SetUp.
    GameplaySound() : m_loading(TestSupport::BuiltDataRoot())
    {
        m_loading.m_immediate = true;
        m_sound.SetSystemFactory([] { return std::make_unique<TestSupport::FakeSoundSystem>(); });
        m_sound.SetLoading(&m_loading);
        m_sound.SetDataSheets(&m_sheets);
        m_sound.Init(0);
        m_world.SetSoundManager(&m_sound);
        m_scriptSound = &m_sound;
    }
    // The scripts' sounds and the level's music give their tickets back before the manager goes.
    ~GameplaySound() override
    {
        // The users go first, in turn the battle, the scripts and the level, and the sound manager
        // is released last. The base destructor then finds no battle and only restores the
        // context.
        if (m_battle)
            m_battle->GetFxManager()->SetLayoutPool(nullptr);
        m_battle.reset();
        m_lua.reset();
        m_world.Unload();
        m_sound.Release();
    }
    void SetUp() override
    {
        // The two music sheets are loaded before StartMap, so they are ready when the level
        // starts.
        for (const char* track : {"Music_Explore", "Music_Battle"})
            ASSERT_TRUE(m_sound.LoadSoundSheet(m_sheets.GetSoundSheet(track))) << track;
        m_loading.RunAll();
        m_sound.Update(Common::Dt(16));
        StartMap(THIRD_MAP, THIRD_MAP_ENEMY);
    }

    // Declared before m_sound and so destroyed after it, because the manager holds a pointer to
    // this loader.
    TestSupport::FakeSoundLoading m_loading;
    StopRecorder m_sound;
};

TEST_F(GameplaySound, TheStopsOfASoundReachTheManagerAsAskedAndAnUnknownSoundOnlyLogs)
{
    Run("s = Sound('Voice_Briefing', 1, 2, 3); s:Play(); s:Stop(); s:Stop(true); s:Stop(false); s:Stop('yes')");
    // Only a true argument stops at once. No argument, false and the string 'yes' all ask for a
    // fade.
    EXPECT_EQ(m_sound.stops, (std::vector<std::string>{"fade", "now", "fade", "fade"}));
    CLuaSound* sound = Object<CLuaSound>("s");
    ASSERT_NE(sound, nullptr);
    EXPECT_FALSE(sound->IsStarted());
    EXPECT_EQ(Coordinates(sound->GetPosition()), Coordinates({1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(NewLog(), "");
    // Play on the unknown sound adds a second log line after the one about its datasheet. Two
    // coordinates instead of three are not taken as a position, so the dump shows 0.
    Run("n = Sound('Voice_Nobody'); n:Play(); o = Sound('Voice_Briefing', 1, 2); d = o:dump(); x = d.PosX");
    EXPECT_EQ(NewLog(), "Unable to retrieve datasheet sound Voice_Nobody.\nTrying to play non loaded sound.\n");
    EXPECT_EQ(Number("x"), "0");
    // The dump is made while the sound plays, and the restored one counts as started without a new
    // Play.
    Run("s:Play(); back = Sound_UnPersist(s:dump(), {}); started = tostring(back:dump().Started)");
    EXPECT_EQ(GlobalText("started"), "true");
}

TEST_F(GameplaySound, TheMusicGlobalsSetTheLevelsTracksAndFallBackToTheirDefaults)
{
    // An unknown track name falls back to the default exploration music, and a call without a name
    // does the same for the fight music.
    Run("SetExplorationMusic('Music_Nowhere'); name = GetExplorationMusic(); SetFightMusic(); fight = GetFightMusic()");
    EXPECT_EQ(GlobalText("name"), "exploration");
    EXPECT_EQ(GlobalText("fight"), "fight");
    Run("PlayMusic('fight', 3)");  // a second argument that is not a boolean: not the call
    EXPECT_NE(GetLevelMusic().current, FindLevelMusic("fight"));
    Run("PlayMusic('fight', true)");
    // Without this, a missing track and a level with no current music would both be null, and the
    // comparison below would pass for nothing.
    ASSERT_NE(FindLevelMusic("fight"), nullptr);
    EXPECT_EQ(GetLevelMusic().current, FindLevelMusic("fight"));
    Run("StopMusic()");
    EXPECT_EQ(GetLevelMusic().current, nullptr);
}

// Runs on the plain script fixture, so there is no battle. Effects can still be created as script
// objects and stopped, while SpawnUnit gives nil and nothing is logged.
TEST_F(ScriptTest, WithoutABattleSpawnUnitGivesNilAndTheBattleCallsDoNothing)
{
    MakeManager();
    Run("u = SpawnUnit('Unit_Tyrrak_Raider', 0, 0, 0); SetPause(true, true); KS(); EndScenario(true);"
        "fx = StartFxOnPos('Fx_BloodSpark', 1, 2, 3); n = 0; StopFx(fx)");
    EXPECT_TRUE(IsNil("u"));
    EXPECT_FALSE(IsNil("fx"));
    EXPECT_EQ(NewLog(), "");
}
}
