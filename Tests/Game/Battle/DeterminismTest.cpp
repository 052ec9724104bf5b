#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/GPCommand.h"

#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Support/FakeCommandUnit.h"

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
    CActorBattle battle(nullptr);
    BattleInit init;
    init.warbandCount = 2;
    init.warbands[0].index = 0;
    init.warbands[0].controllerType = static_cast<std::int32_t>(ControllerType::AI);
    init.warbands[1].index = 1;
    init.warbands[1].controllerType = static_cast<std::int32_t>(ControllerType::AI);
    EXPECT_TRUE(battle.Init(init));
    std::array<FakeCommandUnit, 4> units{FakeCommandUnit(0, 0), FakeCommandUnit(0, 1), FakeCommandUnit(1, 0),
                                         FakeCommandUnit(1, 1)};
    for (FakeCommandUnit& unit : units)
        battle.GetWarband(unit.GetCommandWarbandIndex())->AddUnit(&unit);

    run.checksums.push_back(battle.ComputeSyncChecksum());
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
            run.checksums.push_back(battle.ComputeSyncChecksum());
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
}
