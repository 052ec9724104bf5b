#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitMove.h"

#include "Common/CrtRandom.h"
#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Support/BattleFixtures.h"
#include "Support/DeterminismHarness.h"
#include "Support/FakeCommandUnit.h"
#include "Support/OrderJournal.h"
#include "Support/LevelFixtures.h"
#include "World/CCrowd.h"
#include "World/CLevel.h"
#include "World/CWorld.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace
{
constexpr int RUN_STEPS = 2000;
constexpr int PUSH_EVERY = 7;  // longer than any turn, so no push replaces another of the same turn
constexpr std::uint32_t SEED = 4242;

// One scripted battle: two AI warbands of two fake units each; every PUSH_EVERY steps a move with a destination
// drawn from the shared generator goes to the next unit in turn. The checksum is taken at every turn.
struct ScriptedRun
{
    std::vector<std::uint32_t> checksums;  // index: turn number
    int perturbedPushTurn = -1;             // the turn during which the perturbed command was pushed
};

ScriptedRun RunScriptedBattle(int perturbedStep)
{
    SfmtSeed(SEED);
    ScriptedRun run;
    const GameDesignData design;
    CActorBattle battle(&design);
    BattleInit init;
    init.warbandCount = 2;
    init.warbands[0].index = 0;
    init.warbands[0].controllerType = static_cast<std::int32_t>(ControllerType::AI);
    init.warbands[1].index = 1;
    init.warbands[1].controllerType = static_cast<std::int32_t>(ControllerType::AI);
    EXPECT_TRUE(battle.Init(init));
    std::array<FakeCommandUnit, 4> units{FakeCommandUnit(0, 0), FakeCommandUnit(0, 1), FakeCommandUnit(1, 0),
                                         FakeCommandUnit(1, 1)};

    run.checksums.push_back(LocalTurnChecksum(battle));
    const Common::Dt step(50);
    for (int i = 0; i < RUN_STEPS; ++i)
    {
        if (i % PUSH_EVERY == 0)
        {
            FakeCommandUnit& unit = units[static_cast<std::size_t>((i / PUSH_EVERY) % units.size())];
            Math::FixedVector3 destination{static_cast<std::int64_t>(SfmtNext32()), 0,
                                           static_cast<std::int64_t>(SfmtNext32())};
            if (i == perturbedStep)
            {
                destination.x += 1;
                run.perturbedPushTurn = battle.GetTurnNumber();
            }
            battle.GetWarband(unit.GetCommandWarbandIndex())
                ->GetController()
                ->PushCommand(std::make_unique<CmdMoveTo>(destination, &unit, false, false));
        }
        const std::int32_t turn = battle.GetTurnNumber();
        battle.Step(step);
        if (battle.GetTurnNumber() != turn)
            run.checksums.push_back(LocalTurnChecksum(battle));
    }
    return run;
}

TEST(BattleDeterminism, TwoRunsOfTheSameStreamAgreeAtEveryTurn)
{
    const ScriptedRun first = RunScriptedBattle(-1);
    const ScriptedRun second = RunScriptedBattle(-1);
    ASSERT_GT(first.checksums.size(), 1000u);  // the turns shorten to one step, so most steps end a turn
    EXPECT_EQ(first.checksums, second.checksums);
}

TEST(BattleDeterminism, OnePerturbedDestinationChangesTheChecksumFromTheTurnItIsFiledIn)
{
    const ScriptedRun reference = RunScriptedBattle(-1);
    const ScriptedRun perturbed = RunScriptedBattle(700);
    ASSERT_GE(perturbed.perturbedPushTurn, 0);
    ASSERT_EQ(reference.checksums.size(), perturbed.checksums.size());
    std::size_t firstDifference = reference.checksums.size();
    for (std::size_t t = 0; t < reference.checksums.size(); ++t)
    {
        if (reference.checksums[t] != perturbed.checksums[t])
        {
            firstDifference = t;
            break;
        }
    }
    // Pushed during turn t, it is filed at the boundary that ends turn t: the checksum of turn t + 1 differs.
    EXPECT_EQ(firstDifference, static_cast<std::size_t>(perturbed.perturbedPushTurn + 1));
}

constexpr int UNITS_PER_SIDE = 5;

// Runs RUN_STEPS fixed steps with act(i) before step i and frames every frameMs between the steps, as the main
// loop would run them; the checksum at the start and at every turn.
template <typename Act>
std::vector<std::uint32_t> StepWithFrames(CActorBattle& battle, std::int32_t frameMs, Act&& act)
{
    std::vector<std::uint32_t> checksums{LocalTurnChecksum(battle)};
    const Common::Dt step(50);
    std::int32_t sinceFrame = 0;
    for (int i = 0; i < RUN_STEPS; ++i)
    {
        act(i);
        const std::int32_t turn = battle.GetTurnNumber();
        battle.Step(step);
        if (battle.GetTurnNumber() != turn)
            checksums.push_back(LocalTurnChecksum(battle));
        for (sinceFrame += step.ms; sinceFrame >= frameMs; sinceFrame -= frameMs)
            battle.Update(Common::Dt(frameMs));
    }
    return checksums;
}

// Two warbands of five units each in the fight state. Every 11 steps a draw from the shared generator picks a
// unit and something to do to it: spend life or stamina, or turn it on the spot; one unit is knocked out at step
// 900 and one routs at step 1300. At perturbedStep the first unit spends one more stamina point. Frames come between the fixed steps every frameMs, as the main loop would run
// them. The checksum is taken at every turn.
ScriptedRun RunBattleWithUnits(std::int32_t frameMs, int perturbedStep)
{
    SfmtSeed(SEED);
    UnitBattleFixture fixture;
    fixture.Build();
    std::vector<CActorUnit*> units;
    for (std::int32_t side = 0; side < 2; ++side)
    {
        for (int i = 0; i < UNITS_PER_SIDE; ++i)
        {
            const Math::LocalVector3 position{side == 0 ? -40.0f : 40.0f, static_cast<float>(3 * i), 0.0f};
            units.push_back(fixture.AddUnit(side, MakeTestUnitRecord("Unit_Test"), position));
        }
    }
    CActorBattle& battle = fixture.Battle();
    battle.ChangeState(new CStateBattleFight);

    ScriptedRun run;
    run.checksums = StepWithFrames(battle, frameMs, [&](int i) {
        if (i % 11 == 0)
        {
            CActorUnit& unit = *units[SfmtNext32() % units.size()];
            const std::uint32_t draw = SfmtNext32();
            const float amount = static_cast<float>(draw % 40u);
            switch (draw % 3u)
            {
            case 0:
                unit.SpendLife(amount);
                break;
            case 1:
                unit.SpendStamina(amount);
                break;
            default:
                unit.GetMoveComponent()->RequestTurn(
                    Math::LocalVector3{static_cast<float>(draw % 7u) - 3.0f, static_cast<float>(draw % 5u) - 2.0f,
                                       0.0f},
                    0.5f);
                break;
            }
        }
        if (i == perturbedStep)
        {
            units[0]->SpendStamina(1.0f);
            run.perturbedPushTurn = battle.GetTurnNumber();
        }
        if (i == 900)
            units[1]->RequestAgony();
        if (i == 1300)
            units[7]->GetBattleComponent()->SetRout();
    });
    return run;
}

TEST(BattleDeterminism, UnitsOnTheFieldGiveTheSameChecksumsWhateverTheFrameRate)
{
    const std::vector<std::uint32_t> at60 = RunBattleWithUnits(16, -1).checksums;
    const std::vector<std::uint32_t> at60Again = RunBattleWithUnits(16, -1).checksums;
    const std::vector<std::uint32_t> at30 = RunBattleWithUnits(33, -1).checksums;
    ASSERT_GT(at60.size(), 1000u);
    EXPECT_EQ(at60, at60Again);
    EXPECT_EQ(at60, at30);
}

// Two warbands of five units each walking on the first campaign map: every 11 steps a draw from the shared
// generator sends a unit to a point of the middle of the map or after another unit. The checksum (with the crowd's
// agents) is taken at every turn; the units' positions at the end are returned too.
struct WalkingRun
{
    std::vector<std::uint32_t> checksums;
    std::vector<float> positions;
    int arrivals = 0;
};

// The first campaign map's level with five units a side in two columns, the battle fighting. ready is false (one
// test failure added) when the level did not load.
struct AshfordBattle
{
    AshfordBattle()
    {
        world.SetAssetRoot(TestSupport::BuiltDataRoot());
        world.LoadLevel(TestSupport::BuiltDataRoot() + "Data/3D/Levels/Camp01_Ashford.layout.xml");
        if (world.GetLevel() == nullptr)
        {
            ADD_FAILURE() << "the first campaign map did not load";
            return;
        }
        fixture.Design().m_walkConst = 4.0f;
        fixture.UseLevel(world.GetLevel());
        fixture.Build();
        for (std::int32_t side = 0; side < 2; ++side)
        {
            for (int i = 0; i < UNITS_PER_SIDE; ++i)
            {
                Math::LocalVector3 position{side == 0 ? -40.0f : 40.0f, -6.0f + static_cast<float>(3 * i), 0.0f};
                position.z = world.GetLevel()->GetHeight(position, 1.0f);
                units.push_back(fixture.AddUnit(side, MakeTestUnitRecord("Unit_Test"), position));
            }
        }
        fixture.Battle().ChangeState(new CStateBattleFight);
        ready = true;
    }
    // A ground point of the middle of the map picked by a draw.
    Math::LocalVector3 GoalOf(std::uint32_t draw) const
    {
        Math::LocalVector3 goal{static_cast<float>(draw % 61u) - 30.0f, static_cast<float>((draw / 61u) % 41u) - 20.0f,
                                0.0f};
        goal.z = world.GetLevel()->GetHeight(goal, 1.0f);
        return goal;
    }
    std::vector<float> Positions() const
    {
        std::vector<float> positions;
        for (const CActorUnit* unit : units)
            positions.insert(positions.end(), {unit->GetPosition().x, unit->GetPosition().y, unit->GetPosition().z});
        return positions;
    }

    CWorld world;
    UnitBattleFixture fixture;
    std::vector<CActorUnit*> units;
    bool ready = false;
};

WalkingRun RunWalkingBattle(std::int32_t frameMs)
{
    SfmtSeed(SEED);
    WalkingRun run;
    AshfordBattle ashford;
    if (!ashford.ready)
        return run;
    CActorBattle& battle = ashford.fixture.Battle();
    std::vector<CActorUnit*>& units = ashford.units;

    run.checksums = StepWithFrames(battle, frameMs, [&](int i) {
        for (CActorUnit* unit : units)
        {
            const CActorUnitMove& move = *unit->GetMoveComponent();
            run.arrivals += move.GetMode() == CActorUnitMove::MODE_NONE && !move.IsIdle() ? 1 : 0;
        }
        if (i % 11 == 0)
        {
            CActorUnit& unit = *units[SfmtNext32() % units.size()];
            const std::uint32_t draw = SfmtNext32();
            if (draw % 4u == 0)
            {
                unit.GetMoveComponent()->FollowUnit(units[(draw / 4u) % units.size()], 2.0f, unit.GetMoveSpeed());
            }
            else
            {
                unit.GetMoveComponent()->MoveTo(ashford.GoalOf(draw), unit.GetMoveSpeed());
            }
        }
    });
    run.positions = ashford.Positions();
    return run;
}

// Runs the walking battle twice at 16 ms frames and once at 33 ms: the same checksums and places every time, and
// moves that do end, so the units really walk.
void ExpectTheSameWalksWhateverTheFrameRate(WalkingRun (*runBattle)(std::int32_t frameMs))
{
    const WalkingRun at60 = runBattle(16);
    const WalkingRun at60Again = runBattle(16);
    const WalkingRun at30 = runBattle(33);
    ASSERT_GT(at60.checksums.size(), 1000u);
    EXPECT_GT(at60.arrivals, 10);
    EXPECT_EQ(at60.checksums, at60Again.checksums);
    EXPECT_EQ(at60.checksums, at30.checksums);
    EXPECT_EQ(at60.positions, at60Again.positions);
    EXPECT_EQ(at60.positions, at30.positions);
}

TEST(BattleDeterminism, WalkingUnitsGiveTheSameChecksumsAndPlacesWhateverTheFrameRate)
{
    ExpectTheSameWalksWhateverTheFrameRate(RunWalkingBattle);
}

// The same two warbands on the first campaign map, walking on orders: every 9 steps a draw from the shared
// generator gives a unit a move to a point of the middle of the map, immediate or queued, through its warband's
// controller (a human one for warband 0, the AI for warband 1), so the orders reach the units at their turns and
// wait in their queues. The checksum (with every unit's orders) is taken at every turn.
WalkingRun RunOrderedBattle(std::int32_t frameMs)
{
    SfmtSeed(SEED);
    WalkingRun run;
    OrderJournal journal;
    AshfordBattle ashford;
    if (!ashford.ready)
        return run;
    ashford.fixture.Warband(0).SetController(CreateController(static_cast<std::int32_t>(ControllerType::Human)));
    run.checksums = StepWithFrames(ashford.fixture.Battle(), frameMs, [&](int i) {
        if (i % 9 != 0)
            return;
        CActorUnit* unit = ashford.units[SfmtNext32() % ashford.units.size()];
        const std::uint32_t draw = SfmtNext32();
        unit->GetWarband()->GetController()->PushCommand(std::make_unique<CmdMoveTo>(
            Math::FixedVector3::FromLocal(ashford.GoalOf(draw)), unit, (draw >> 20) % 3u != 0, false));
    });
    for (const OrderJournal::CommandEntry& entry : journal.Commands())
        run.arrivals += entry.status == static_cast<std::int32_t>(GPCommandStatus::Finished) ? 1 : 0;
    run.positions = ashford.Positions();
    return run;
}

TEST(BattleDeterminism, UnitsWalkingOnTheirControllersOrdersGiveTheSameChecksumsWhateverTheFrameRate)
{
    ExpectTheSameWalksWhateverTheFrameRate(RunOrderedBattle);
}

TEST(BattleDeterminism, OneStaminaPointSpentShowsInTheChecksumOfTheNextTurn)
{
    const std::vector<std::uint32_t> reference = RunBattleWithUnits(16, -1).checksums;
    const ScriptedRun perturbed = RunBattleWithUnits(16, 700);
    ASSERT_GE(perturbed.perturbedPushTurn, 0);
    ASSERT_EQ(reference.size(), perturbed.checksums.size());
    std::size_t firstDifference = reference.size();
    for (std::size_t t = 0; t < reference.size(); ++t)
    {
        if (reference[t] != perturbed.checksums[t])
        {
            firstDifference = t;
            break;
        }
    }
    // Spent during turn t, it shows in the checksum taken as that turn ends.
    EXPECT_EQ(firstDifference, static_cast<std::size_t>(perturbed.perturbedPushTurn + 1));
}

// An extra draw of either generator between two steps changes no compared state yet, so the sync checksum stays;
// the harness's own checksum shows it from the turn it was drawn in.
TEST(BattleDeterminism, AnExtraDrawOfEitherGeneratorShowsInTheHarnessChecksumOfThatTurn)
{
    struct Case
    {
        const char* name;
        void (*draw)();
        bool inSync;  // the sync checksum reads the shared generator's next output; the runtime's rand is local
    };
    const Case cases[] = {
        {"Sfmt", [] { SfmtNext32(); }, true},
        {"RuntimeRand", [] { Common::CrtRand(); }, false},
    };
    const auto run = [](void (*draw)(), std::vector<std::uint32_t>& local, std::vector<std::uint32_t>& sync)
    {
        SfmtSeed(SEED);
        Common::CrtSrand(1);
        UnitBattleFixture fixture;
        fixture.Build();
        fixture.AddUnit(0, MakeTestUnitRecord("Unit_Test"), {0.0f, 0.0f, 0.0f});
        CActorBattle& battle = fixture.Battle();
        battle.ChangeState(new CStateBattleFight);
        std::int32_t drawnInTurn = -1;
        for (int i = 0; i < 200; ++i)
        {
            if (i == 101 && draw != nullptr)
            {
                draw();
                drawnInTurn = battle.GetTurnNumber();
            }
            const std::int32_t turn = battle.GetTurnNumber();
            battle.Step(Common::Dt(50));
            if (battle.GetTurnNumber() != turn)
            {
                local.push_back(LocalTurnChecksum(battle));
                sync.push_back(battle.ComputeSyncChecksum());
            }
        }
        return drawnInTurn;
    };
    std::vector<std::uint32_t> referenceLocal;
    std::vector<std::uint32_t> referenceSync;
    run(nullptr, referenceLocal, referenceSync);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> local;
        std::vector<std::uint32_t> sync;
        const std::int32_t drawnInTurn = run(c.draw, local, sync);
        ASSERT_EQ(local.size(), referenceLocal.size());
        ASSERT_EQ(sync.size(), referenceSync.size());
        std::size_t firstSyncDifference = sync.size();
        for (std::size_t t = 0; t < sync.size() && firstSyncDifference == sync.size(); ++t)
        {
            if (sync[t] != referenceSync[t])
                firstSyncDifference = t;
        }
        EXPECT_EQ(firstSyncDifference, c.inSync ? static_cast<std::size_t>(drawnInTurn) : sync.size());
        std::size_t firstDifference = local.size();
        for (std::size_t t = 0; t < local.size(); ++t)
        {
            if (local[t] != referenceLocal[t])
            {
                firstDifference = t;
                break;
            }
        }
        // Entry t is the checksum taken as turn t ends (turn t + 1 begins).
        EXPECT_EQ(firstDifference, static_cast<std::size_t>(drawnInTurn));
    }
}
}
