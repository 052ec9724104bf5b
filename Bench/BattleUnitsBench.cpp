#include "BenchBattle.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitMove.h"

#include "Common/Dt.h"
#include "Database/DataSheet_Unit.h"
#include "Database/GameDesignData.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
// Fixed steps of a battle of two warbands of unitsPerSide units each in the fight state, every unit regenerating
// the stamina and faith it spends (faith by the allies near) and turning on the spot from time to time, with the
// sync checksum taken at every turn as the battle does: the per-step cost of the units' machines.
void RunBattleSteps(benchmark::State& state, int unitsPerSide)
{
    GameDesignData design;
    design.m_staminaRegenCoeff = 2.0f;
    design.m_proximityRange = 5.0f;
    design.m_hpConst = 5.0f;
    design.m_routTimer = 8.0f;
    design.m_regenTimer = 10.0f;
    design.m_regenHp = 1.0f;
    DataSheet_Unit record;
    record.SetName("Unit_Bench");
    record.m_level = 1;
    record.m_competenceType = CActorUnit::ENERGY_STAMINA;
    record.m_characConstitution = 10;
    record.m_characVivacity = 10;
    record.m_life = 100.0f;
    record.m_stamina = 30.0f;
    record.m_faith = 40.0f;
    record.m_radius = 0.5f;
    record.m_scale = 1.0f;

    CActorBattle battle(&design);
    InitTwoAiWarbands(battle);
    std::vector<CActorUnit*> units;
    for (std::int32_t side = 0; side < 2; ++side)
    {
        CActorWarband& warband = *battle.GetWarband(side);
        for (int i = 0; i < unitsPerSide; ++i)
        {
            const Math::LocalVector3 position{side == 0 ? -40.0f : 40.0f, static_cast<float>(2 * i), 0.0f};
            units.push_back(AddBenchUnit(warband, record, position));
        }
    }
    battle.ChangeState(new CStateBattleFight);

    const Common::Dt step(50);
    std::int64_t steps = 0;
    std::uint32_t checksums = 0;
    for (auto _ : state)
    {
        if (steps % 20 == 0)
        {
            CActorUnit& unit = *units[static_cast<std::size_t>(steps / 20) % units.size()];
            unit.SpendStamina(5.0f);
            unit.SpendFaith(5.0f);
            unit.GetMoveComponent()->RequestTurn(Math::LocalVector3{1.0f, static_cast<float>(steps % 3), 0.0f}, 0.5f);
        }
        const std::int32_t turn = battle.GetTurnNumber();
        battle.Step(step);
        if (battle.GetTurnNumber() != turn)
            checksums ^= battle.ComputeSyncChecksum();
        ++steps;
    }
    benchmark::DoNotOptimize(checksums);
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}

void BM_BattleStepsTwoTimesTenUnits(benchmark::State& state)
{
    RunBattleSteps(state, 10);
}
BENCHMARK(BM_BattleStepsTwoTimesTenUnits);

void BM_BattleStepsTwoTimesFiftyUnits(benchmark::State& state)
{
    RunBattleSteps(state, 50);
}
BENCHMARK(BM_BattleStepsTwoTimesFiftyUnits);
}
