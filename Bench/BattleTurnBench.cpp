#include "Battle/CActorBattle.h"

#include "Common/Dt.h"
#include "Database/GameDesignData.h"

#include <benchmark/benchmark.h>

namespace
{
// Turns of an empty battle with two local warbands: the cost of the scheduler itself. The turn starts at 4 steps
// and shortens to one step after 918 steps, so the battle is warmed up past that first.
void BM_EmptyBattleTurns(benchmark::State& state)
{
    const GameDesignData design;
    CActorBattle battle(&design);
    BattleInit init;
    init.warbandCount = 2;
    init.warbands[0].index = 0;
    init.warbands[0].controllerType = static_cast<std::int32_t>(ControllerType::Human);
    init.warbands[1].index = 1;
    init.warbands[1].controllerType = static_cast<std::int32_t>(ControllerType::AI);
    battle.Init(init);
    const Common::Dt step(50);
    while (battle.GetNetTurnDelay() > CActorBattle::MIN_TURN_DELAY)
        battle.Step(step);

    const std::int32_t firstTurn = battle.GetTurnNumber();
    for (auto _ : state)
        battle.Step(step);
    state.counters["turns/s"] =
        benchmark::Counter(static_cast<double>(battle.GetTurnNumber() - firstTurn), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmptyBattleTurns);
}
