#include "BenchBattle.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorSkillArea.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/SkillLaunch.h"

#include "Common/Dt.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Unit.h"
#include "Database/GameDesignData.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{
constexpr int UNITS_PER_SIDE = 64;
constexpr int AREAS = 128;

// The battle's skill-area step with 128 every-tick areas of a maintained skill (never finished) over two
// warbands of 64 units on a 16 x 8 grid of 2-unit spacing; each area, of radius 3, collects its members from
// every active unit of both warbands at every step, and ticks every 250 ms. Counter: area member updates per
// second of the step.
void UpdateSkillAreas(benchmark::State& state)
{
    GameDesignData design;
    DataSheet_Unit record;
    record.SetName("Unit_Bench");
    record.m_level = 1;
    record.m_life = 100.0f;
    record.m_radius = 0.5f;
    record.m_scale = 1.0f;
    DataSheet_Skill skill;
    skill.SetName("Skill_BenchArea");
    skill.m_level = 1;
    skill.m_behaviourTarget = SKILL_AREA_BEHAVIOUR_MAINTAINED;
    skill.m_areaTargetType = CActorSkillArea::KIND_EVERY_TICK;
    skill.m_areaTargetRadius = 3.0f;
    skill.m_areaTargetDuration = 1.0f;
    skill.m_areaTargetFrequencyTicks = 5;

    CActorBattle battle(&design);
    InitTwoAiWarbands(battle);
    for (std::int32_t side = 0; side < 2; ++side)
    {
        CActorWarband& warband = *battle.GetWarband(side);
        for (int i = 0; i < UNITS_PER_SIDE; ++i)
        {
            const int cell = side * UNITS_PER_SIDE + i;
            const Math::LocalVector3 position{2.0f * static_cast<float>(cell % 16),
                                              2.0f * static_cast<float>(cell / 16), 0.0f};
            AddBenchUnit(warband, record, position);
        }
    }
    for (int i = 0; i < AREAS; ++i)
    {
        CActorSkillArea::Setup setup;
        setup.cast = MakeSkillCast(skill);
        setup.centre = {1.0f * static_cast<float>(i % 32), 4.0f * static_cast<float>(i / 32), 0.0f};
        CActorSkillArea::Create(battle, setup);
    }
    if (battle.GetSkillAreaCount() != AREAS)
    {
        state.SkipWithError("the areas were not all made");
        return;
    }

    const Common::Dt step(50);
    std::uint32_t members = 0;
    for (auto _ : state)
    {
        battle.UpdateSkillAreas(step);
        members += battle.GetSkillArea(0)->GetUnits().Count();
    }
    benchmark::DoNotOptimize(members);
    state.counters["member_updates_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * AREAS, benchmark::Counter::kIsRate);
}
BENCHMARK(UpdateSkillAreas);
}
