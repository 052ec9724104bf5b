/*
 * Checks how a warband builds its units, sorts them into active, reserve, disabled and fallen
 * lists, places them, saves and loads them, and hands out experience, glyphs and victory points.
 * Part of the tests runs on the built demo data through DemoBattle, which lends its managers to
 * the global battle context; the rest uses the lighter unit fixture with records made by hand.
 * Level, scenario and record changes are made before the battle is built, because start states and
 * places are settled there. Most checks compare unit indices, which are fixed places in the
 * warband's record and not positions in a list.
 */
#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/IBattleStatistics.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Combat/Effects/CActorEffectManager.h"

#include "Common/Dt.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/GameDesignData.h"
#include "Database/GrowableByteArray.h"
#include "Database/LocalizedStringManager.h"
#include "Support/BattleFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace
{
const Common::Dt STEP(50);
constexpr const char* OFFICIAL = "CAMP_OfficialWarband.warband";
constexpr const char* ENEMY = "CAMP_Enemy_Map1.warband";
// The point numbers only need to differ from one another and from 0, with which a scenario slot
// asks for its side's default point.
constexpr std::uint32_t HOME_POINT = 11;
constexpr std::uint32_t ENEMY_POINT = 22;
constexpr std::uint32_t SECOND_HOME_POINT = 33;

// The test executable sits in <build>/Tests; the data builder writes <build>/Data.
std::string BuiltDataRoot()
{
    // Finds the running program through /proc, so this works on Linux only. A program at
    // /x/build/Tests/run gives "/x/build/". If the link cannot be read, the path is empty and the
    // root becomes "/"; the check for the design data in BuildWith then reports the folder it
    // looked in.
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return exe.parent_path().parent_path().string() + "/";
}

// Accepts the calls and keeps the achievements and integer statistics in call order, so that a
// test can check what was reported and how often.
class FakeStatistics final : public IBattleStatistics
{
public:
    bool IsReady() const override { return true; }
    bool UnlockAchievement(const char* key) override
    {
        unlocked.emplace_back(key);
        return true;
    }
    bool UpdateIntStat(const char* key, std::int32_t value, bool add) override
    {
        intStats.push_back({key, value, add});
        return true;
    }
    // Accepted but not kept: no test here looks at float statistics.
    bool AddToFloatStat(const char*, float) override { return true; }

    struct IntStat
    {
        std::string key;
        std::int32_t value = 0;
        bool add = false;
    };
    std::vector<std::string> unlocked;
    std::vector<IntStat> intStats;
};

// Puts the statistics into the battle context for the test's lifetime.
class StatisticsScope
{
public:
    // Remembers the former pointer and puts it back at the end. Declare the scope after the
    // statistics object, so that the context lets go of the object before it is destroyed.
    explicit StatisticsScope(IBattleStatistics* statistics) : m_previous(GetBattleContext().statistics)
    {
        GetBattleContext().statistics = statistics;
    }
    ~StatisticsScope() { GetBattleContext().statistics = m_previous; }

private:
    IBattleStatistics* m_previous;
};

// A battle of demo warbands over the built data, the managers in the battle context while it lives. Home stands
// at the origin, the enemy 80 units away turned a quarter round.
class DemoBattle
{
public:
    // The texts come first because the sheet manager is given a pointer to them. A fatal gtest
    // assertion cannot be used in a constructor, so the result is stored and checked in BuildWith.
    DemoBattle() : m_previousSheets(GetBattleContext().sheets)
    {
        const std::string root = BuiltDataRoot();
        m_textsReady = m_texts.Init("en", root);
        m_sheets.Init(&m_texts, root);
        GetBattleContext().sheets = &m_sheets;
        level.AddStartPoint(StartPoint(HOME_POINT, 1, {0.0f, 0.0f, 0.0f}, 0.0f));
        // The quarter turn makes the enemy's row run along -x: unit 1 stands at x = 78 and unit 3
        // at x = 74.
        level.AddStartPoint(StartPoint(ENEMY_POINT, 2, {80.0f, 0.0f, 0.0f}, std::numbers::pi_v<float> / 2.0f));
    }
    // The battle is declared before the managers, so by member order alone it would be destroyed
    // after them. The explicit reset turns that round.
    ~DemoBattle()
    {
        battle.reset();  // the units go before the records and the context
        GetBattleContext().sheets = m_previousSheets;
    }
    // The battle context points at this object's own sheet manager, which a copy would not share.
    DemoBattle(const DemoBattle&) = delete;
    DemoBattle& operator=(const DemoBattle&) = delete;

    GameDesignData* Design() { return m_sheets.GetGameDesignData(); }
    CDataSheetManager& Sheets() { return m_sheets; }

    // Builds the battle of the two records (empty: no record); withScenario makes it a scenario battle.
    void Build(const char* home, const char* enemy, std::array<std::int32_t, 4> selected = {-1, -1, -1, -1},
               bool withScenario = false)
    {
        // Passes the selection on as a set value, so four times -1 is written explicitly. That
        // differs from leaving the field alone.
        BuildWith(home, enemy, selected, withScenario);
    }
    // The same, the home entry's selected units left as a fresh BattleInit has them.
    void BuildWithUnsetSelection(const char* home, const char* enemy, bool withScenario)
    {
        BuildWith(home, enemy, std::nullopt, withScenario);
    }
    // Shared by both builders. A failed assertion here only leaves this function and the battle
    // stays null, which is why the tests check demo.battle before they go on.
    void BuildWith(const char* home, const char* enemy, std::optional<std::array<std::int32_t, 4>> selected,
                   bool withScenario)
    {
        ASSERT_TRUE(m_textsReady);
        ASSERT_NE(Design(), nullptr) << "no main.gd under " << BuiltDataRoot() << ": build the DemoData target";
        battle = std::make_unique<CActorBattle>(Design());
        // Level and scenario are handed over before Init, which creates the warbands and needs
        // both to choose the units' places and states.
        battle->SetLevel(&level);
        battle->SetScenarioNode(withScenario ? &scenario : nullptr);
        BattleInit init;
        init.warbandCount = 2;
        const char* names[] = {home, enemy};
        for (std::size_t i = 0; i < 2; ++i)
        {
            init.warbands[i].Set(static_cast<std::int32_t>(i), ControllerType::AI, names[i]);
        }
        // Only the home warband is given a selection; the enemy entry keeps what BattleInit starts
        // with.
        if (selected)
            init.warbands[0].selectedUnits = *selected;
        battle->Init(init);
    }
    // Dereferences without a check, so the battle must have been built and the index must be 0 or
    // 1.
    CActorWarband& Warband(std::int32_t index) { return *battle->GetWarband(index); }
    void StepWarbands(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            // Home steps before the enemy within the same 50 ms, in the same order each time.
            Warband(0).Step(STEP);
            Warband(1).Step(STEP);
        }
    }

    // Open to the tests so that they can add start points and fill slots before Build. Both
    // objects are declared before the battle and outlive it.
    FlatGroundLevel level;
    FakeScenarioNode scenario;
    std::unique_ptr<CActorBattle> battle;

private:
    CDataSheetManager* m_previousSheets;
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    bool m_textsReady = false;
};

// Turns a unit list into unit indices in list order, so a comparison checks the order as well as
// the members. The list must not hold null entries.
template <typename List>
std::vector<std::uint32_t> Indices(const List& list)
{
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i < list.Count(); ++i)
        indices.push_back(list.At(i)->GetIndex());
    return indices;
}

// Places go through a rotation in float arithmetic, so they are compared with a small tolerance
// instead of exactly.
void ExpectNear(const Math::LocalVector3& actual, const Math::LocalVector3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// Copies the bytes out, since the growable array ends with this function.
std::vector<std::uint8_t> SaveWarband(const CActorWarband& warband)
{
    GrowableByteArray bytes;
    DataSheetWriteArraySerializer writer(&bytes);
    warband.SaveUnits(writer);
    EXPECT_FALSE(writer.HasFailed());
    return std::vector<std::uint8_t>(bytes.Data(), bytes.Data() + bytes.Count());
}

void LoadWarband(CActorWarband& warband, const std::vector<std::uint8_t>& bytes)
{
    DataSheetReadArraySerializer reader(bytes);
    warband.LoadUnits(reader);
    EXPECT_FALSE(reader.HasFailed());
    // No byte may be left over: the loader has to read exactly as many fields as the saver wrote.
    EXPECT_EQ(reader.Remaining(), 0u);
}

// The demo battle: the six official units against the four raiders, none selected, on start points far apart.
TEST(CActorWarband, DemoBattlePlacesFourUnitsPerSideAlongTheStartPointsAndSettlesCalm)
{
    DemoBattle demo;
    demo.Build(OFFICIAL, ENEMY);
    ASSERT_NE(demo.battle, nullptr);
    CActorWarband& home = demo.Warband(0);
    CActorWarband& enemy = demo.Warband(1);
    ASSERT_EQ(home.NumUnits(), 6u);
    ASSERT_EQ(enemy.NumUnits(), 4u);

    // Nobody selected: all start in the reserve and the fill rule brings the first four on, in order.
    EXPECT_EQ(Indices(home.GetActiveUnits()), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Indices(home.GetReinforcements()), (std::vector<std::uint32_t>{4, 5}));
    EXPECT_EQ(Indices(enemy.GetActiveUnits()), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(enemy.GetReinforcements().Count(), 0u);

    for (CActorWarband* warband : {&home, &enemy})
    {
        // The level keeps its points in the order in which they were added: 0 is home, 1 is the
        // enemy.
        const StartPointNode& node = demo.level.GetStartPoint(warband->GetIndex() == 0 ? 0 : 1);
        ExpectNear(warband->GetStartPosition(), node.position);
        for (std::uint32_t i = 0; i < warband->GetActiveUnits().Count(); ++i)
        {
            SCOPED_TRACE("warband " + std::to_string(warband->GetIndex()) + " unit " + std::to_string(i));
            // Units stand in a row 2 apart along the start point's own y axis. For the fourth
            // enemy the offset {0, 6, 0} turns into {-6, 0, 0}, which gives x = 74.
            const Math::LocalVector3 expected =
                node.position.Add(node.rotation.Rotate({0.0f, 2.0f * static_cast<float>(i), 0.0f}));
            ExpectNear(warband->GetActiveUnits().At(i)->GetPosition(), expected);
        }
    }
    for (std::uint32_t i = 0; i < home.GetReinforcements().Count(); ++i)
        EXPECT_TRUE(home.GetReinforcements().At(i)->GetBattleComponent()->IsRenforcement());

    // 50 seconds of battle time. The sides start 80 apart and have no orders, so all active units
    // should end up idle.
    demo.StepWarbands(1000);
    for (CActorWarband* warband : {&home, &enemy})
    {
        SCOPED_TRACE("warband " + std::to_string(warband->GetIndex()));
        EXPECT_EQ(warband->GetActiveUnits().Count(), 4u);
        for (std::uint32_t i = 0; i < warband->GetActiveUnits().Count(); ++i)
        {
            const CActorUnit* unit = warband->GetActiveUnits().At(i);
            EXPECT_TRUE(unit->IsAvailable()) << "unit " << i;
            EXPECT_TRUE(unit->GetBasicComponent()->IsIdle()) << "unit " << i;
        }
        EXPECT_TRUE(warband->IsCalm());
    }
    EXPECT_FALSE(home.IsBattleOver());
}

TEST(CActorWarband, SelectedUnitsStandFirstAndTheFillRuleCompletesTheFour)
{
    DemoBattle demo;
    demo.Build(OFFICIAL, ENEMY, {5, 2, -1, -1});
    ASSERT_NE(demo.battle, nullptr);
    const CActorWarband& home = demo.Warband(0);
    // Selected units are placed in record order, then the reserve fills the field from its front.
    EXPECT_EQ(Indices(home.GetActiveUnits()), (std::vector<std::uint32_t>{2, 5, 0, 1}));
    EXPECT_EQ(Indices(home.GetReinforcements()), (std::vector<std::uint32_t>{3, 4}));
    // The place in the row follows the active list and not the unit index: unit 2 stands at 0,
    // unit 5 at 2, unit 0 at 4 and unit 1 at 6.
    const float expectedY[] = {0.0f, 2.0f, 4.0f, 6.0f};
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_NEAR(home.GetActiveUnits().At(i)->GetPosition().y, expectedY[i], 1e-4f) << "place " << i;
}

TEST(CActorWarband, ScenarioSlotsDecideStartStatesAndTheEmptySelectionSlotTakesItsUnit)
{
    struct Case
    {
        const char* name;
        std::int32_t selection;       // for the empty slot 2
        std::uint32_t expectedFilled;  // the unit that ends up in it
        // The reserve that should remain once the slot has taken its unit. Units 0, 2 and 5 wait
        // there beforehand: 1 is absent, 3 has its own slot and 4 is disabled.
        std::vector<std::uint32_t> reserve;
    };
    const Case cases[] = {
        {"SelectedPresentUnit", 5, 5, {0, 2}},
        {"NoSelectionTakesTheFirstReinforcement", -1, 0, {2, 5}},
        {"AbsentSelectionTakesTheFirstReinforcement", 1, 0, {2, 5}},
        {"SelectionPastTwelveTakesTheFirstReinforcement", 12, 0, {2, 5}},
        // Units that do not wait among the reinforcements stay where they are.
        {"DisabledSelectionTakesTheFirstReinforcement", 4, 0, {2, 5}},
        {"SelectionPlacedByItsOwnSlotTakesTheFirstReinforcement", 3, 0, {2, 5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DemoBattle demo;
        // A second point for the same side; a slot can ask for it by number, while the others use
        // the first one.
        demo.level.AddStartPoint(StartPoint(SECOND_HOME_POINT, 1, {10.0f, 20.0f, 0.0f}, 0.0f));
        // A slot holds a unit index, a slot type and a start point number. Slot 0 puts unit 3 on
        // the field whatever the selection says.
        demo.scenario.slots[0] = {3, IScenarioNode::SLOT_NOT_REPLACEABLE, 0};
        demo.scenario.slots[1] = {4, IScenarioNode::SLOT_DISABLED, 0};
        demo.scenario.slots[2] = {-1, IScenarioNode::SLOT_FILLED_BY_SELECTION, SECOND_HOME_POINT};
        demo.scenario.slots[3] = {-1, IScenarioNode::SLOT_NONE, 0};
        demo.scenario.presence = {true, false, true, true, true, true};
        // The place in the selection array is the slot number, so the value under test stands
        // third, for slot 2. The empty enemy name leaves warband 1 without units.
        demo.Build(OFFICIAL, "", {-1, -1, c.selection, -1}, true);
        ASSERT_NE(demo.battle, nullptr);
        const CActorWarband& home = demo.Warband(0);
        ASSERT_EQ(home.NumUnits(), 6u);

        // Only two units are active although others wait in reserve: with scenario slots the field
        // is not filled up to four.
        EXPECT_EQ(Indices(home.GetActiveUnits()), (std::vector<std::uint32_t>{3, c.expectedFilled}));
        EXPECT_EQ(Indices(home.GetReinforcements()), c.reserve);
        EXPECT_EQ(Indices(home.GetDisabledUnits()), (std::vector<std::uint32_t>{1, 4}));
        // The chosen unit is written back into the scenario's slot, which held -1 before.
        EXPECT_EQ(demo.scenario.slots[2].unitIndex, static_cast<std::int32_t>(c.expectedFilled));

        EXPECT_TRUE(home.GetUnitByIndex(1)->GetBattleComponent()->IsDisableNotSpawn());  // absent
        EXPECT_TRUE(home.GetUnitByIndex(4)->GetBattleComponent()->IsDisable());          // slot type 3
        // Units 3 and 4 share the default start point; the slot of its own point starts a new row.
        ExpectNear(home.GetUnitByIndex(3)->GetPosition(), {0.0f, 0.0f, 0.0f});
        ExpectNear(home.GetUnitByIndex(4)->GetPosition(), {0.0f, 2.0f, 0.0f});
        // The first unit at the second point stands right on it, without an offset for the units
        // already placed at the other point.
        ExpectNear(home.GetUnitByIndex(c.expectedFilled)->GetPosition(), {10.0f, 20.0f, 0.0f});
    }
}

// A selection the battle's set-up leaves unset names no unit: the slot takes the first reinforcement, not unit 0
// (which its own slot has already placed).
TEST(CActorWarband, AnUnsetSelectionFillsTheSlotWithTheFirstReinforcement)
{
    DemoBattle demo;
    // Unit 0 is taken by its own slot, so the first unit left in reserve is 1. An unset selection
    // read as 0 would ask for a unit already on the field.
    demo.scenario.slots[0] = {0, IScenarioNode::SLOT_NOT_REPLACEABLE, 0};
    demo.scenario.slots[2] = {-1, IScenarioNode::SLOT_FILLED_BY_SELECTION, 0};
    demo.scenario.presence = {true, true, true, true, true, true};
    // Build would write -1 into the selection; this call leaves the fresh values of BattleInit to
    // be judged.
    demo.BuildWithUnsetSelection(OFFICIAL, "", true);
    ASSERT_NE(demo.battle, nullptr);
    const CActorWarband& home = demo.Warband(0);
    EXPECT_EQ(Indices(home.GetActiveUnits()), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(Indices(home.GetReinforcements()), (std::vector<std::uint32_t>{2, 3, 4, 5}));
    EXPECT_EQ(demo.scenario.slots[2].unitIndex, 1);
}

TEST(CActorWarband, NoStartPointOfItsSideLeavesTheWarbandAtTheFallbackOnlyOnALevelWithoutNodes)
{
    struct Case
    {
        const char* name;
        // Nodes that are not start points. One of them is enough to make the level count as
        // furnished and to rule out the fallback places.
        std::uint32_t otherNodes;
        bool homePoint;
        Math::LocalVector3 home;
        Math::LocalVector3 enemy;
    };
    // The fallback at -8 or 8 applies only when the level has no nodes at all. With other nodes,
    // or with a point for the other side only, a warband starts at x = 0, y = 0. The height is the
    // ground's 1.5 in each case, even for the home point given at height 0.
    const Case cases[] = {
        {"LevelWithoutNodes", 0, false, {-8.0f, -8.0f, 1.5f}, {8.0f, -8.0f, 1.5f}},
        {"LevelWithOtherNodes", 3, false, {0.0f, 0.0f, 1.5f}, {0.0f, 0.0f, 1.5f}},
        {"OnlyTheHomeSideHasAPoint", 0, true, {5.0f, 6.0f, 1.5f}, {0.0f, 0.0f, 1.5f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UnitBattleFixture fixture;
        // The whole level is replaced, so this has to come before points and node counts are set
        // on it.
        fixture.Level() = FlatGroundLevel(1.5f);
        fixture.Level().SetOtherNodeCount(c.otherNodes);
        if (c.homePoint)
            fixture.Level().AddStartPoint(StartPoint(HOME_POINT, 1, {5.0f, 6.0f, 0.0f}, 0.0f));
        fixture.Build();
        ExpectNear(fixture.Warband(0).GetStartPosition(), c.home);
        ExpectNear(fixture.Warband(1).GetStartPosition(), c.enemy);
    }
}

TEST(CActorWarband, SpawnedUnitStandsAtTheOffsetTurnedByTheStartOrientation)
{
    UnitBattleFixture fixture;
    fixture.Level().AddStartPoint(StartPoint(ENEMY_POINT, 2, {80.0f, 0.0f, 0.0f}, std::numbers::pi_v<float> / 2.0f));
    fixture.Build();
    auto record = MakeTestUnitRecord("Spawned");
    // The offset is given in the warband's own frame: it is turned by the start orientation and
    // then added to the start position.
    CActorUnit* unit = fixture.Warband(1).SpawnUnit(record.get(), {0.0f, 3.0f, 0.0f});
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(fixture.Warband(1).GetUnitByIndex(0), unit);
    EXPECT_EQ(fixture.Warband(1).GetUnitByIndex(1), nullptr);
    ExpectNear(unit->GetPosition(), {77.0f, 0.0f, 0.0f});  // +y turned a quarter round points along -x
    fixture.Warband(1).RemoveUnit(unit);
    // The only unit was removed, so no empty slot is left behind and the count returns to 0.
    EXPECT_EQ(fixture.Warband(1).NumUnits(), 0u);
}

// The warband-0 path updates the units in place; this test disturbs them first.
TEST(CActorWarband, LoadingWarbandZeroRestoresItsUnitsInPlace)
{
    DemoBattle demo;
    demo.Build(OFFICIAL, ENEMY);
    ASSERT_NE(demo.battle, nullptr);
    CActorWarband& home = demo.Warband(0);
    demo.StepWarbands(5);
    // Three units get values that a freshly made unit would not have, so a load that merely built
    // new units would be noticed.
    home.GetUnitByIndex(1)->SetOrientation(Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 0.6f));
    home.GetUnitByIndex(2)->SetLife(17.0f);
    home.GetUnitByIndex(3)->SetKnockedOut(true);

    struct Snapshot
    {
        Math::LocalVector3 position;
        Math::Quaternion orientation;
        float life;
        float energy;
        UnitBattleCode code;
        bool knockedOut;
    };
    // Refers to the warband itself, so calling it again after the load reads the restored state.
    const auto snapshot = [&home]
    {
        std::vector<Snapshot> units;
        for (std::uint32_t i = 0; i < home.NumUnits(); ++i)
        {
            const CActorUnit* unit = home.GetUnitByIndex(i);
            units.push_back({unit->GetPosition(), unit->GetOrientation(), unit->GetLife(), unit->GetEnergy(),
                             unit->GetBattleCode(), unit->IsKnockedOut()});
        }
        return units;
    };
    const std::vector<Snapshot> before = snapshot();
    const auto active = Indices(home.GetActiveUnits());
    const auto reserve = Indices(home.GetReinforcements());
    // Saved after the disturbances above and before those below: a correct load must undo the
    // second set and keep the first.
    const std::vector<std::uint8_t> saved = SaveWarband(home);

    CActorUnit* moved = home.GetUnitByIndex(0);
    moved->SetPosition({30.0f, 30.0f, 0.0f}, true);
    moved->SetLife(1.0f);
    moved->SetEnergy(0.0f);
    home.GetUnitByIndex(3)->SetKnockedOut(false);
    // Swaps a reserve unit in, so the load also has to put units back into the right lists and not
    // only restore their values.
    home.BringInReinforcement(home.GetUnitByIndex(2), home.GetUnitByIndex(4));
    // Guards the test itself: without a changed list, the comparison at the end would prove
    // nothing.
    ASSERT_NE(Indices(home.GetActiveUnits()), active);

    LoadWarband(home, saved);
    // Still the same number of units: loading into warband 0 reuses the existing units and does
    // not append new ones.
    ASSERT_EQ(home.NumUnits(), before.size());
    const std::vector<Snapshot> after = snapshot();
    for (std::size_t i = 0; i < before.size(); ++i)
    {
        SCOPED_TRACE("unit " + std::to_string(i));
        ExpectNear(after[i].position, before[i].position);
        EXPECT_EQ(after[i].orientation, before[i].orientation);
        EXPECT_EQ(after[i].life, before[i].life);
        EXPECT_EQ(after[i].energy, before[i].energy);
        EXPECT_EQ(after[i].code, before[i].code);
        EXPECT_EQ(after[i].knockedOut, before[i].knockedOut);
    }
    // The lists hold the same units; the loader appends units that change list.
    auto sorted = [](std::vector<std::uint32_t> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(Indices(home.GetActiveUnits())), sorted(active));
    EXPECT_EQ(sorted(Indices(home.GetReinforcements())), sorted(reserve));
}

TEST(CActorWarband, LoadingIntoAnEmptyWarbandOneSpawnsActiveUnitsAndLeavesTheOthersDead)
{
    DemoBattle demo;
    demo.Build(OFFICIAL, "");
    ASSERT_NE(demo.battle, nullptr);
    CActorWarband& home = demo.Warband(0);
    CActorWarband& other = demo.Warband(1);
    ASSERT_EQ(other.NumUnits(), 0u);
    // An unusual orientation and life show that the values come from the saved entry and not from
    // the spawn.
    home.GetUnitByIndex(2)->SetOrientation(Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 1.1f));
    home.GetUnitByIndex(3)->SetLife(42.0f);

    // The same bytes that update warband 0 in place make new units when they are loaded into
    // warband 1.
    LoadWarband(other, SaveWarband(home));
    ASSERT_EQ(other.NumUnits(), home.NumUnits());
    for (std::uint32_t i = 0; i < home.NumUnits(); ++i)
    {
        SCOPED_TRACE("unit " + std::to_string(i));
        const CActorUnit* original = home.GetUnitByIndex(i);
        const CActorUnit* loaded = other.GetUnitByIndex(i);
        // The entry holds only the record's name; looking it up in the same sheets must give the
        // very same record.
        EXPECT_EQ(loaded->GetRecord(), original->GetRecord());
        // Only units that were active when saved come back on the field. The rest are created too,
        // so that the indices match, but they are dead.
        if (home.IsActive(original))
        {
            EXPECT_TRUE(other.IsActive(loaded));
            ExpectNear(loaded->GetPosition(), original->GetPosition());
            EXPECT_EQ(loaded->GetOrientation(), original->GetOrientation());
            EXPECT_EQ(loaded->GetLife(), original->GetLife());
        }
        else
            EXPECT_TRUE(loaded->IsDead());
    }
}

// A unit made from a saved game takes its passive skills' effects while it is made; they are in force as soon as
// the load returns, none left waiting for the unit's first step.
TEST(CActorWarband, UnitsMadeFromASavedGameHaveTheirPassiveEffectsAppliedAtOnce)
{
    DemoBattle demo;
    demo.Build(OFFICIAL, "");
    ASSERT_NE(demo.battle, nullptr);
    CActorWarband& other = demo.Warband(1);
    LoadWarband(other, SaveWarband(demo.Warband(0)));
    ASSERT_GT(other.NumUnits(), 0u);
    // Counts the units that really have such effects, so that the loop cannot pass merely because
    // no unit has a passive skill.
    std::uint32_t withPassiveEffects = 0;
    for (std::uint32_t i = 0; i < other.NumUnits(); ++i)
    {
        SCOPED_TRACE("unit " + std::to_string(i));
        const CActorUnit* loaded = other.GetUnitByIndex(i);
        const CActorEffectManager& effects = *loaded->GetEffectManager();
        // An effect still waiting here would come into force only later, and the unit would stand
        // on the field for a while without it.
        EXPECT_EQ(effects.GetPendingAdditions().Count(), 0u);
        if (loaded->GetPassiveSkillCount() > 0 && effects.GetApplied().Count() > 0)
            ++withPassiveEffects;
    }
    // The demo warband's armour evolutions give its units a passive with a launcher effect.
    EXPECT_GT(withPassiveEffects, 0u);
}

// Writes one saved unit by hand. The order and types must match what LoadUnits reads: nine floats,
// two flags, the battle state, the record name, then three more flags. One field more or less
// would shift everything that follows.
void WriteEntry(DataSheetSerializer::ISerializer& writer, const char* sheet, float x,
                std::int32_t code = static_cast<std::int32_t>(UnitBattleCode::Available))
{
    // The first three numbers are the place and the eighth is the life; the tests below read them
    // back as {x, 1, 0} and 50.
    float floats[] = {x, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 50.0f, 5.0f};
    for (float& value : floats)
        writer.SerializeFloat(&value);
    // The serializer takes addresses because the same calls serve for reading, so each value needs
    // a variable of its own.
    bool active = true;
    bool spawned = true;
    std::string name = sheet;
    bool firstSlot = true;
    bool stance = true;
    bool knockedOut = false;
    writer.SerializeBool(&active);
    writer.SerializeBool(&spawned);
    writer.SerializeInt32(&code);
    writer.SerializeString(&name);
    writer.SerializeBool(&firstSlot);
    writer.SerializeBool(&stance);
    writer.SerializeBool(&knockedOut);
}

TEST(CActorWarband, SavedEntryOfAnUnknownUnitRecordIsSkippedAndTheNextOneStillLoads)
{
    DemoBattle demo;
    demo.Build(OFFICIAL, "");
    ASSERT_NE(demo.battle, nullptr);
    GrowableByteArray bytes;
    DataSheetWriteArraySerializer writer(&bytes);
    // The number of entries leads the data, and a skipped entry still counts towards it.
    std::int32_t count = 2;
    writer.SerializeInt32(&count);
    WriteEntry(writer, "Unit_No_Such_Record", 3.0f);
    WriteEntry(writer, "Unit_Veskar_Warden", 7.0f);

    testing::internal::CaptureStderr();
    // Warband 1 is empty, so each entry has to create its unit from the record name; that is where
    // the unknown name matters.
    LoadWarband(demo.Warband(1), std::vector<std::uint8_t>(bytes.Data(), bytes.Data() + bytes.Count()));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Unit_No_Such_Record"), std::string::npos) << log;

    // The skipped entry keeps its unit index as an empty slot, so the next unit keeps its own.
    ASSERT_EQ(demo.Warband(1).NumUnits(), 2u);
    EXPECT_EQ(demo.Warband(1).GetUnitByIndex(0), nullptr);
    const CActorUnit* unit = demo.Warband(1).GetUnitByIndex(1);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->GetIndex(), 1u);
    EXPECT_STREQ(unit->GetRecord()->GetName(), "Unit_Veskar_Warden");
    ExpectNear(unit->GetPosition(), {7.0f, 1.0f, 0.0f});
    EXPECT_EQ(unit->GetLife(), 50.0f);
}

TEST(CActorWarband, SavedEntryWithABattleStateOutsideTheCodesIsRefusedAndTheNextOneStillLoads)
{
    // The two ends of the integer range stand beside small values, so that a check of one side
    // only, or a narrowing before the check, would let one of them through.
    for (const std::int32_t code : {std::numeric_limits<std::int32_t>::min(), 0, 9, -2,
                                    std::numeric_limits<std::int32_t>::max()})
    {
        SCOPED_TRACE("code " + std::to_string(code));
        DemoBattle demo;
        demo.Build(OFFICIAL, "");
        ASSERT_NE(demo.battle, nullptr);
        CActorUnit* first = demo.Warband(0).GetUnitByIndex(0);
        // Taken before the load, as the refused entry is aimed at this existing unit and must
        // leave it as it is.
        const Math::LocalVector3 firstPlace = first->GetPosition();
        const UnitBattleCode firstCode = first->GetBattleCode();
        GrowableByteArray bytes;
        DataSheetWriteArraySerializer writer(&bytes);
        std::int32_t count = 2;
        writer.SerializeInt32(&count);
        WriteEntry(writer, "Unit_Veskar_Warden", 3.0f, code);
        WriteEntry(writer, "Unit_Veskar_Warden", 7.0f);

        testing::internal::CaptureStderr();
        // Warband 0 is updated in place, so the first entry belongs to unit 0 and the second to
        // unit 1. The first one's fields must still be read to the end for the second to line up.
        LoadWarband(demo.Warband(0), std::vector<std::uint8_t>(bytes.Data(), bytes.Data() + bytes.Count()));
        const std::string log = testing::internal::GetCapturedStderr();
        // The message must give the raw number as it was saved, not a value already converted to a
        // state.
        EXPECT_NE(log.find("battle state " + std::to_string(code)), std::string::npos) << log;

        // The refused entry changes nothing of unit 0; unit 1 takes the next entry.
        ExpectNear(first->GetPosition(), firstPlace);
        EXPECT_EQ(first->GetBattleCode(), firstCode);
        ExpectNear(demo.Warband(0).GetUnitByIndex(1)->GetPosition(), {7.0f, 1.0f, 0.0f});
    }
}

// Unit indices are places in the record's list: an entry without a unit record leaves its index empty, and every
// lookup, selection, list walk, checksum and save goes on naming the right units.
TEST(CActorWarband, ARecordEntryWithoutAUnitLeavesAnEmptySlotAndEveryUnitKeepsItsIndex)
{
    DemoBattle demo;
    // The manager hands out the shared record itself, so the change below is seen by the battle
    // built from the same sheets.
    DataSheet_WarBand* record = demo.Sheets().GetDataSheet<DataSheet_WarBand>(OFFICIAL);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->m_units.Count(), 6u);
    // Must happen before Build, which makes one unit index for each entry of this list.
    record->m_units.At(1) = nullptr;
    testing::internal::CaptureStderr();
    demo.Build(OFFICIAL, ENEMY, {1, 3, -1, -1});
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(demo.battle, nullptr);
    EXPECT_NE(log.find("unit entry 1 names no unit record"), std::string::npos) << log;

    CActorWarband& home = demo.Warband(0);
    ASSERT_EQ(home.NumUnits(), 6u);
    EXPECT_EQ(home.GetUnitByIndex(1), nullptr);
    for (std::uint32_t i : {0u, 2u, 3u, 4u, 5u})
    {
        ASSERT_NE(home.GetUnitByIndex(i), nullptr) << "unit " << i;
        EXPECT_EQ(home.GetUnitByIndex(i)->GetIndex(), i);
        EXPECT_EQ(home.GetUnitByIndex(i)->GetRecord(), record->m_units.At(i));
    }
    // Selecting the missing unit selects nothing; unit 3 stands first and the fill rule adds 0, 2 and 4.
    EXPECT_EQ(Indices(home.GetActiveUnits()), (std::vector<std::uint32_t>{3, 0, 2, 4}));
    EXPECT_EQ(Indices(home.GetReinforcements()), (std::vector<std::uint32_t>{5}));

    // Steps, experience and checksum walk over the units by index and meet the empty slot on the
    // way.
    demo.StepWarbands(3);
    home.GiveCheckPointXp(1);
    const std::uint32_t checksum = demo.battle->ComputeSyncChecksum();
    // Asking twice must give the same value: the checksum only reads the battle and does not
    // depend on what the empty slot holds.
    EXPECT_EQ(demo.battle->ComputeSyncChecksum(), checksum);

    // A save keeps the empty slot, and loading it back keeps every unit at its index.
    home.GetUnitByIndex(4)->SetLife(23.0f);
    const std::vector<std::uint8_t> saved = SaveWarband(home);
    // Changed after the save, so the 23 read below can only come from the loaded bytes.
    home.GetUnitByIndex(4)->SetLife(99.0f);
    LoadWarband(home, saved);
    ASSERT_EQ(home.NumUnits(), 6u);
    EXPECT_EQ(home.GetUnitByIndex(1), nullptr);
    EXPECT_EQ(home.GetUnitByIndex(4)->GetLife(), 23.0f);

    CActorWarband& other = demo.Warband(1);
    // Warband 1 already has units, and loading appends behind them. With four raiders the six
    // loaded entries take indices 4 to 9, the empty slot is 5 and the loaded unit 4 becomes 8.
    const std::uint32_t enemies = other.NumUnits();
    LoadWarband(other, saved);
    ASSERT_EQ(other.NumUnits(), enemies + 6);
    EXPECT_EQ(other.GetUnitByIndex(enemies + 1), nullptr);
    EXPECT_EQ(other.GetUnitByIndex(enemies + 4)->GetLife(), 23.0f);
    EXPECT_EQ(other.GetUnitByIndex(enemies + 4)->GetIndex(), enemies + 4);
}

TEST(CActorWarband, ExperienceRaisesLevelsGrantsPointsAndUnlocksTheRoundLevelAchievements)
{
    struct Case
    {
        const char* name;
        std::int32_t level;
        float xp;
        float amount;
        std::int32_t expectedLevel;
        std::int32_t characPoints;
        std::int32_t skillPoints;
        std::vector<std::string> unlocked;
    };
    // Thresholds of the test design: 100, 250, 450 ...; level 11 needs 5000, level 19 needs 13000.
    const Case cases[] = {
        {"TwoThresholdsInOneCall", 1, 0.0f, 260.0f, 3, 2, 1, {}},
        {"BelowTheThreshold", 1, 0.0f, 99.0f, 1, 0, 0, {}},
        {"FractionRoundsUpOntoTheThreshold", 1, 0.0f, 99.2f, 2, 1, 0, {}},
        {"LevelTwelveUnlocksNothing", 11, 4990.0f, 10.0f, 12, 1, 0, {}},
        {"LevelTwentyUnlocksItsAchievement", 19, 12990.0f, 10.0f, 20, 1, 0, {"ID_LEVEL_20"}},
        {"PastTheTableNothingMore", 21, 20000.0f, 5000.0f, 21, 0, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // New for each case, so that an achievement from one case cannot show up in the next.
        FakeStatistics statistics;
        StatisticsScope scope(&statistics);
        UnitBattleFixture fixture;
        fixture.Build();
        auto record = MakeTestUnitRecord("Learner");
        record->m_level = c.level;
        record->m_xp = c.xp;
        // Kept because the record is moved into the fixture in the next statement; the experience
        // and points are read back from it.
        DataSheet_Unit* raw = record.get();
        CActorUnit* unit = fixture.AddUnit(0, std::move(record), {});
        ASSERT_NE(unit, nullptr);
        const float maxLifeBefore = unit->GetMaxLife();

        // One call can cross several thresholds: 0 + 260 passes 100 and 250, which makes level 3
        // with two characteristic points and one skill point. The new total is rounded up before
        // it is compared, so 99.2 becomes 100 and is enough for level 2.
        fixture.Warband(0).GiveXp(unit, c.amount);
        EXPECT_EQ(raw->m_xp, std::ceil(c.xp + c.amount));
        EXPECT_EQ(raw->m_level, c.expectedLevel);
        EXPECT_EQ(raw->m_characPoints, c.characPoints);
        EXPECT_EQ(raw->m_skillPoints, c.skillPoints);
        EXPECT_EQ(statistics.unlocked, c.unlocked);
        // Each level gained adds m_lifeMulti to the maximum life: two levels add it twice, and no
        // level leaves it unchanged.
        EXPECT_FLOAT_EQ(unit->GetMaxLife() - maxLifeBefore,
                        static_cast<float>(c.expectedLevel - c.level) * raw->m_lifeMulti);
    }
}

TEST(CActorWarband, LevelUpGivesExactlyTheMissingExperience)
{
    UnitBattleFixture fixture;
    fixture.Build();
    auto record = MakeTestUnitRecord("Learner");
    record->m_level = 2;
    record->m_xp = 130.0f;
    DataSheet_Unit* raw = record.get();
    CActorUnit* unit = fixture.AddUnit(0, std::move(record), {});
    ASSERT_NE(unit, nullptr);
    // Level 3 needs 250 and the unit has 130, so 120 is given and the total lands exactly on the
    // threshold, with nothing to spare.
    fixture.Warband(0).GiveLevelUp(unit);
    EXPECT_EQ(raw->m_level, 3);
    EXPECT_EQ(raw->m_xp, 250.0f);
}

TEST(CActorWarband, KillExperienceOfAScriptedEnemyIsSharedWithThePenaltyForUnitsOutOfPlay)
{
    for (const bool nonPlaying : {true, false})
    {
        SCOPED_TRACE(nonPlaying ? "NonPlayingUnitsGain" : "OnlyActiveUnitsGain");
        DemoBattle demo;
        // In a scenario the reserve does not fill the field by itself, so four selection slots
        // without a selection bring on units 0 to 3 in order.
        for (std::int32_t slot = 0; slot < IScenarioNode::SLOT_COUNT; ++slot)
            demo.scenario.slots[static_cast<std::size_t>(slot)] = {-1, IScenarioNode::SLOT_FILLED_BY_SELECTION, 0};
        demo.scenario.presence.assign(6, true);
        demo.scenario.xpFromUnits = 1000.0f;
        // Decides whether the units waiting in reserve, here 4 and 5, get a share at all.
        demo.scenario.nonPlayingGainXp = nonPlaying;
        demo.Build(OFFICIAL, ENEMY, {-1, -1, -1, -1}, true);
        ASSERT_NE(demo.battle, nullptr);
        CActorWarband& home = demo.Warband(0);
        ASSERT_EQ(Indices(home.GetActiveUnits()), (std::vector<std::uint32_t>{0, 1, 2, 3}));
        // Still on the active list but out of action, so it receives the reduced share like a unit
        // out of play.
        home.GetUnitByIndex(1)->SetKnockedOut(true);
        CActorUnit* dead = demo.Warband(1).GetUnitByIndex(0);
        // The rule under test is the one for scenario enemies, so the test stops if the raider is
        // not one.
        ASSERT_TRUE(dead->IsScripted());

        const float base = dead->GetRecord()->m_xpWeight * demo.battle->GetXpPerUnitWeight();
        const float reduced = demo.Design()->m_penaltyXp * base;
        ASSERT_GT(base, 0.0f);
        // The full and the reduced share must differ, or the test could not tell which of them a
        // unit received.
        ASSERT_LT(reduced, base);
        std::vector<float> before;
        for (std::uint32_t i = 0; i < home.NumUnits(); ++i)
            before.push_back(home.GetUnitByIndex(i)->GetRecord()->m_xp);

        home.GiveKillXp(home.GetUnitByIndex(0));  // one of its own: nothing
        home.GiveKillXp(dead);
        // By unit index: 0, 2 and 3 fight and get the full amount, 1 is knocked out and gets the
        // reduced one, 4 and 5 depend on the scenario's setting.
        const float expected[] = {base, reduced, base, base, nonPlaying ? reduced : 0.0f,
                                  nonPlaying ? reduced : 0.0f};
        for (std::uint32_t i = 0; i < home.NumUnits(); ++i)
        {
            SCOPED_TRACE("unit " + std::to_string(i));
            // A gain is added and then rounded up, so 10 plus 2.5 gives 13. A unit that gains
            // nothing keeps its value unrounded.
            EXPECT_EQ(home.GetUnitByIndex(i)->GetRecord()->m_xp,
                      expected[i] == 0.0f ? before[i] : std::ceil(before[i] + expected[i]));
        }
    }
}

TEST(CActorWarband, ScenarioEndGrantsItsExperienceOnce)
{
    FakeStatistics statistics;
    StatisticsScope scope(&statistics);
    DemoBattle demo;
    demo.scenario.presence.assign(6, true);
    demo.Build(OFFICIAL, ENEMY, {-1, -1, -1, -1}, true);
    ASSERT_NE(demo.battle, nullptr);
    CActorWarband& home = demo.Warband(0);

    // Before the scenario has ended, the question is answered with no and must not report any
    // statistics.
    EXPECT_FALSE(home.IsBattleOver());
    EXPECT_TRUE(statistics.intStats.empty());
    home.SetScenarioEnded(true, 1);
    EXPECT_TRUE(home.IsBattleOver());
    // Ending the scenario and asking once has written one statistic. Asking again below must not
    // write a second one, so the question can be repeated freely.
    ASSERT_EQ(statistics.intStats.size(), 1u);
    EXPECT_EQ(statistics.intStats[0].key, "ID_EARNED_XP_TOTAL");
    // Reported as a total that replaces the stored value, not as an amount to add to it.
    EXPECT_FALSE(statistics.intStats[0].add);
    EXPECT_TRUE(home.IsBattleOver());
    EXPECT_EQ(statistics.intStats.size(), 1u);
    EXPECT_EQ(home.GetScenarioResult(), 1);
}

TEST(CActorWarband, OutsideScenariosTheBattleIsOverWhenEveryActiveEnemyLiesInAgony)
{
    UnitBattleFixture fixture;
    fixture.Build();
    CActorWarband& home = fixture.Warband(0);
    // With no enemy on the field the condition holds at once, so the enemies are added before the
    // cases that matter.
    EXPECT_TRUE(home.IsBattleOver());  // no active enemy
    CActorUnit* first = fixture.AddUnit(1, MakeTestUnitRecord("EnemyA"), {10.0f, 0.0f, 0.0f});
    CActorUnit* second = fixture.AddUnit(1, MakeTestUnitRecord("EnemyB"), {12.0f, 0.0f, 0.0f});
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(home.IsBattleOver());
    // Set directly on the battle component, so it holds without a warband step.
    first->GetBattleComponent()->SetAgony();
    // One enemy still stands; a single unit in agony is not enough.
    EXPECT_FALSE(home.IsBattleOver());
    second->GetBattleComponent()->SetAgony();
    EXPECT_TRUE(home.IsBattleOver());
}

TEST(CActorWarband, BringInReinforcementSwapsPlacesOnlyWhenBothUnitsAreWhereExpected)
{
    DemoBattle demo;
    demo.Build(OFFICIAL, ENEMY);
    ASSERT_NE(demo.battle, nullptr);
    CActorWarband& home = demo.Warband(0);
    CActorUnit* active = home.GetUnitByIndex(1);
    CActorUnit* reserve = home.GetUnitByIndex(4);

    // The first argument must be on the field and the second in reserve. Otherwise the call does
    // nothing, as the unchanged lists show.
    home.BringInReinforcement(reserve, active);  // the wrong way round
    home.BringInReinforcement(active, active);
    EXPECT_EQ(Indices(home.GetActiveUnits()), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Indices(home.GetReinforcements()), (std::vector<std::uint32_t>{4, 5}));

    // Copied before the swap, since the outgoing unit need not keep its place afterwards.
    const Math::LocalVector3 place = active->GetPosition();
    home.BringInReinforcement(active, reserve);
    // Each unit takes over the other's position in its list: 4 stands second on the field where 1
    // was, and 1 is first in reserve where 4 was.
    EXPECT_EQ(Indices(home.GetActiveUnits()), (std::vector<std::uint32_t>{0, 4, 2, 3}));
    EXPECT_EQ(Indices(home.GetReinforcements()), (std::vector<std::uint32_t>{1, 5}));
    EXPECT_TRUE(active->GetBattleComponent()->IsRenforcement());
    EXPECT_TRUE(reserve->IsAvailable());
    ExpectNear(reserve->GetPosition(), place);
}

TEST(CActorWarband, SetUnitAvailableMovesAUnitBetweenTheReserveAndTheDisabledList)
{
    DemoBattle demo;
    demo.Build(OFFICIAL, ENEMY);
    ASSERT_NE(demo.battle, nullptr);
    CActorWarband& home = demo.Warband(0);
    CActorUnit* unit = home.GetUnitByIndex(5);
    // A waiting unit moves to the disabled list in the same state as a unit the scenario marks as
    // absent.
    home.SetUnitAvailable(5, false);
    EXPECT_EQ(Indices(home.GetDisabledUnits()), (std::vector<std::uint32_t>{5}));
    EXPECT_TRUE(unit->GetBattleComponent()->IsDisableNotSpawn());
    home.SetUnitAvailable(0, false);  // on the field: stays
    EXPECT_TRUE(home.IsActive(home.GetUnitByIndex(0)));
    // Made available again, the unit joins the reserve and does not go straight onto the field.
    home.SetUnitAvailable(5, true);
    EXPECT_EQ(Indices(home.GetReinforcements()), (std::vector<std::uint32_t>{4, 5}));
    EXPECT_TRUE(unit->GetBattleComponent()->IsRenforcement());
    home.SetUnitAvailable(99, true);  // no such unit: nothing
    EXPECT_EQ(home.GetReinforcements().Count(), 2u);
}

TEST(CActorWarband, FallenUnitsReturnToTheReserveWhenTheirRespawnTimeRunsOut)
{
    UnitBattleFixture fixture;
    fixture.Build();
    CActorWarband& home = fixture.Warband(0);
    CActorUnit* unit = fixture.AddUnit(0, MakeTestUnitRecord("Doomed"), {});
    ASSERT_NE(unit, nullptr);
    unit->RequestDeath();
    // The request is only carried out in the warband's steps; after two of them the unit is dead
    // and has moved to the fallen list.
    fixture.StepWarbands(2);
    EXPECT_TRUE(unit->IsDead());
    EXPECT_EQ(home.GetActiveUnits().Count(), 0u);
    EXPECT_EQ(home.GetFallenUnits().Count(), 1u);

    // The number of steps that the respawn delay lasts, by integer division of milliseconds.
    const int respawnSteps = static_cast<int>(CActorUnit::RESPAWN_DELAY_MS) / STEP.ms;
    // With the two steps above this makes two fewer than the full delay, so the unit must still be
    // fallen. Four more steps take it two past the delay.
    fixture.StepWarbands(respawnSteps - 4);
    EXPECT_EQ(home.GetFallenUnits().Count(), 1u);
    fixture.StepWarbands(4);
    EXPECT_EQ(home.GetFallenUnits().Count(), 0u);
    EXPECT_EQ(home.GetReinforcements().Count(), 1u);
    EXPECT_TRUE(unit->GetBattleComponent()->IsRenforcement());
}

TEST(CActorWarband, FallenScenarioEnemyIsDroppedAndAFallenTotemIsDeletedAndForgotten)
{
    FakeScenarioNode scenario;
    // Having a scenario changes the rule for fallen enemies: they are dropped instead of returning
    // to the reserve.
    UnitBattleFixture fixture(&scenario);
    fixture.Build();
    CActorUnit* enemy = fixture.AddUnit(1, MakeTestUnitRecord("Enemy"), {10.0f, 0.0f, 0.0f});
    // Added before the watcher so that it gets index 0: deleting it then leaves a gap in front of
    // a living unit.
    CActorUnit* totem = fixture.AddUnit(0, MakeTestUnitRecord("Totem"), {2.0f, 0.0f, 0.0f});
    CActorUnit* watcher = fixture.AddUnit(0, MakeTestUnitRecord("Watcher"), {0.0f, 0.0f, 0.0f});
    ASSERT_NE(watcher, nullptr);
    // The flag alone makes the warband treat this ordinary unit as a totem when its respawn time
    // is over.
    totem->SetTotem(true);
    // Leaves a pointer to the totem in a unit of the other warband, which has to be cleared when
    // the totem is deleted.
    enemy->SetLastAttacker(totem);
    enemy->RequestDeath();
    totem->RequestDeath();
    const int respawnSteps = static_cast<int>(CActorUnit::RESPAWN_DELAY_MS) / STEP.ms;
    // Both deaths need a few steps before the units count as fallen, so four steps are added to
    // the delay.
    fixture.StepWarbands(respawnSteps + 4);

    EXPECT_EQ(fixture.Warband(1).GetFallenUnits().Count(), 0u);
    EXPECT_EQ(fixture.Warband(1).GetReinforcements().Count(), 0u);
    // The enemy is on neither list any more but still exists at its index, which is why it can be
    // read at the end.
    EXPECT_EQ(fixture.Warband(1).NumUnits(), 1u);
    // The totem's index is left empty; the watcher keeps index 1.
    EXPECT_EQ(fixture.Warband(0).NumUnits(), 2u);
    EXPECT_EQ(fixture.Warband(0).GetUnitByIndex(0), nullptr);
    EXPECT_EQ(fixture.Warband(0).GetUnitByIndex(1), watcher);
    EXPECT_EQ(enemy->GetLastAttacker(), nullptr);
}

TEST(CActorWarband, RandomGlyphsGoToTheStockOfTheirFamilyOnly)
{
    DemoBattle demo;
    demo.Build(OFFICIAL, ENEMY);
    ASSERT_NE(demo.battle, nullptr);
    CActorWarband& home = demo.Warband(0);
    DataSheet_WarBand* sheet = home.GetSheet();
    ASSERT_NE(sheet, nullptr);
    const GameDesignData& design = *demo.Design();
    // The stocks were fitted to the catalogues of the game design data.
    ASSERT_EQ(sheet->m_offensiveGlyphs.Count(), design.m_offensiveGlyphs.m_glyphs.Count());
    ASSERT_EQ(sheet->m_supportGlyphs.Count(), design.m_supportGlyphs.m_glyphs.Count());
    ASSERT_EQ(sheet->m_defensiveGlyphs.Count(), design.m_defensiveGlyphs.m_glyphs.Count());
    // The check at the end needs at least two glyphs in this family.
    ASSERT_GT(sheet->m_offensiveGlyphs.Count(), 1u);

    // A stock holds one count for each glyph, so the sum is the number of glyphs owned in that
    // family.
    const auto total = [](const DataSheet_WarBand::GlyphStock& stock)
    {
        std::int32_t sum = 0;
        for (std::uint32_t i = 0; i < stock.Count(); ++i)
            sum += stock.At(i);
        return sum;
    };
    // The sheet may already own glyphs, so the checks compare growth with these sums and not with
    // fixed numbers.
    const std::int32_t offensive = total(sheet->m_offensiveGlyphs);
    const std::int32_t support = total(sheet->m_supportGlyphs);
    const std::int32_t defensive = total(sheet->m_defensiveGlyphs);
    // The second argument picks the family: 2 is offensive and 4 is defensive, while 5 matches
    // none and must leave the three stocks alone.
    home.GiveRandomGlyphs(40, 2);
    home.GiveRandomGlyphs(7, 4);
    home.GiveRandomGlyphs(9, 5);  // no such family
    EXPECT_EQ(total(sheet->m_offensiveGlyphs), offensive + 40);
    EXPECT_EQ(total(sheet->m_supportGlyphs), support);
    EXPECT_EQ(total(sheet->m_defensiveGlyphs), defensive + 7);
    // Forty draws over two glyphs reach both.
    EXPECT_GT(sheet->m_offensiveGlyphs.At(0), 0);
    EXPECT_GT(sheet->m_offensiveGlyphs.At(1), 0);
}

TEST(CActorWarband, AddVictoryPointsAddsToTheTotal)
{
    UnitBattleFixture fixture;
    fixture.Build();
    CActorWarband& home = fixture.Warband(0);
    // A warband starts with the points of the design record and not with 0. The log text expects
    // 115 after 15 are added, so the test design gives 100.
    EXPECT_EQ(home.GetVictoryPoints(), fixture.Design().m_victoryPoints);
    testing::internal::CaptureStderr();
    home.AddVictoryPoints(15);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(home.GetVictoryPoints(), fixture.Design().m_victoryPoints + 15);
    EXPECT_NE(log.find("Victory points -> 115 for warband 0"), std::string::npos) << log;
}
}
