// Determinism of battles that fight: demo warbands on the first campaign map run by the battle runner (attack
// orders through the controller, engagement, hit rolls, projectiles, agony tests and deaths), compared turn by
// turn with the harness's checksum; and the sync checksum's calm term.
#include "BattleRunner/BattleRunner.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"

#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Support/BattleFixtures.h"
#include "Support/DeterminismHarness.h"
#include "Support/LevelFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace
{
constexpr std::int32_t FIGHT_STEPS = 2000;
// Both sides are healed every second until HEAL_UNTIL, so the fight lasts all the steps; blows fall after that.
constexpr std::int32_t HEAL_EVERY = 20;
constexpr std::int32_t HEAL_UNTIL = 1700;

BattleRunnerOptions FirstMapFight()
{
    BattleRunnerOptions options;
    options.dataFolder = TestSupport::BuiltDataRoot() + "Data";
    // The test field: the first map's scenario would end the fight once a side is down.
    options.mapRecord = "Map_TestField";
    options.warbandRecords[0] = "CAMP_OfficialWarband.warband";
    options.warbandRecords[1] = "CAMP_Enemy_Map1.warband";
    options.maxSteps = FIGHT_STEPS;
    return options;
}

struct FightRun
{
    bool ok = false;
    BattleRunnerResult result;
    std::map<std::int32_t, std::uint32_t> turnChecksums;  // by the turn that begins
    std::string eventLog;
    std::int32_t retargetTurn = -1;
};

// The first map's fight for FIGHT_STEPS steps, every available unit healed every HEAL_EVERY steps up to
// HEAL_UNTIL. With
// retargetTo >= 0, at the first turn boundary after step 400 the first unit of warband 0 that is busy gets an
// attack order on the enemy at that place of warband 1's active list.
FightRun RunFight(std::int32_t retargetTo)
{
    FightRun run;
    TestSupport::TempFolder user;
    std::int32_t lastTurn = 0;
    const auto hook = [&](CActorBattle& battle, std::int32_t step) {
        if (step % HEAL_EVERY == 0 && step <= HEAL_UNTIL)
        {
            for (std::int32_t side = 0; side < 2; ++side)
            {
                const auto& active = battle.GetWarband(side)->GetActiveUnits();
                for (std::uint32_t i = 0; i < active.Count(); ++i)
                {
                    if (active.At(i)->IsAvailable())
                        active.At(i)->SetLife(active.At(i)->GetMaxLife());
                }
            }
        }
        if (battle.GetTurnNumber() == lastTurn)
            return;
        lastTurn = battle.GetTurnNumber();
        run.turnChecksums[lastTurn] = LocalTurnChecksum(battle);
        if (retargetTo < 0 || run.retargetTurn >= 0 || step < 400)
            return;
        const auto& own = battle.GetWarband(0)->GetActiveUnits();
        const auto& enemies = battle.GetWarband(1)->GetActiveUnits();
        for (std::uint32_t i = 0; i < own.Count(); ++i)
        {
            // A busy unit gets no order from the runner in the same turn, so this one is the turn's newest.
            if (own.At(i)->IsAvailable() && !own.At(i)->GetBasicComponent()->IsIdle() &&
                static_cast<std::uint32_t>(retargetTo) < enemies.Count())
            {
                battle.GetWarband(0)->GetController()->PushCommand(
                    std::make_unique<CmdAttack>(own.At(i), enemies.At(static_cast<std::uint32_t>(retargetTo)), false));
                run.retargetTurn = lastTurn;
                return;
            }
        }
    };
    std::string error;
    testing::internal::CaptureStderr();
    run.ok = RunBattle(FirstMapFight(), user.Path(), run.result, error, hook);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(run.ok) << error;
    run.eventLog = TestSupport::TempFolder::ReadFile(user / "Event.log");
    return run;
}

std::size_t CountOf(const std::string& text, const char* what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(FightDeterminism, TwoRunsOfADemoFightAgreeAtEveryTurnOver2000Steps)
{
    const FightRun first = RunFight(-1);
    const FightRun second = RunFight(-1);
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_EQ(first.result.steps, FIGHT_STEPS);  // still fighting at the end
    EXPECT_EQ(first.result.finishedStep, -1);
    EXPECT_GT(first.turnChecksums.size(), 400u);
    // The history keeps the fight's blows: hits, damage and falls.
    EXPECT_GT(CountOf(first.eventLog, "EVENT Hit "), 100u);
    EXPECT_GT(CountOf(first.eventLog, "EVENT Damage "), 50u);
    EXPECT_GT(CountOf(first.eventLog, "EVENT AgonyTest "), 0u);
    EXPECT_EQ(first.turnChecksums, second.turnChecksums);
    EXPECT_EQ(first.eventLog, second.eventLog);
}

// Two runs that give the same busy unit an attack order at the same boundary, on two different enemies: the
// checksums agree up to the boundary that files the order (it ends the turn it was pushed in) and differ there.
TEST(FightDeterminism, ARetargetedAttackOrderChangesTheChecksumFromTheBoundaryThatFilesIt)
{
    const FightRun first = RunFight(0);
    const FightRun second = RunFight(1);
    ASSERT_TRUE(first.ok && second.ok);
    ASSERT_GE(first.retargetTurn, 0);
    ASSERT_EQ(first.retargetTurn, second.retargetTurn);
    std::int32_t firstDifference = -1;
    for (const auto& [turn, checksum] : first.turnChecksums)
    {
        const auto other = second.turnChecksums.find(turn);
        if (other == second.turnChecksums.end() || other->second != checksum)
        {
            firstDifference = turn;
            break;
        }
    }
    EXPECT_EQ(firstDifference, first.retargetTurn + 1);
}

// One unit's warband is busy for one step in one run only (the unit looks at itself, which makes it busy without
// turning it): the sync checksum differs at that step alone.
TEST(FightDeterminism, AWarbandCalmInOneRunOnlyChangesTheSyncChecksumOfThatStep)
{
    const auto run = [](bool busyOnce) {
        SfmtSeed(99);
        UnitBattleFixture fixture;
        fixture.Build();
        CActorUnit* unit = fixture.AddUnit(0, MakeTestUnitRecord("Loner"), {-30.0f, 0.0f, 0.0f});
        fixture.AddUnit(1, MakeTestUnitRecord("Other"), {30.0f, 0.0f, 0.0f});
        CActorBattle& battle = fixture.Battle();
        battle.ChangeState(new CStateBattleFight);
        std::vector<std::uint32_t> checksums;
        std::vector<bool> calm;
        for (int i = 0; i < 40; ++i)
        {
            unit->SetTarget(busyOnce && i == 20 ? unit : nullptr);
            battle.Step(Common::Dt(50));
            unit->SetTarget(nullptr);
            checksums.push_back(battle.ComputeSyncChecksum());
            calm.push_back(battle.GetWarband(0)->IsCalm());
        }
        return std::make_pair(checksums, calm);
    };
    const auto [reference, referenceCalm] = run(false);
    const auto [perturbed, perturbedCalm] = run(true);
    ASSERT_EQ(reference.size(), perturbed.size());
    for (std::size_t i = 0; i < reference.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(perturbedCalm[i], i != 20);
        EXPECT_TRUE(referenceCalm[i]);
        EXPECT_EQ(reference[i] != perturbed[i], i == 20);
    }
}
}
