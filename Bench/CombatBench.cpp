// Whole demo battles, stepped at the fixed step: two warbands of demo units on the test field, hand to hand and at a
// distance, that walk to their targets, strike, shoot, take damage and fall, until one side is beaten. Each battle
// is built outside the timed part.
#include "BattleRunner/BattleRunner.h"

#include "Battle/BattleInit.h"
#include "Battle/BattleSetup.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Combat/Effects/CActorEffectManager.h"

#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Map.h"
#include "Database/DataSheet_Unit.h"
#include "World/CLevel.h"
#include "World/CWorld.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr Common::Dt STEP(50);
constexpr int REORDER_EVERY = 20;     // steps between two looks for idle units to send on
// A battle not over within two minutes is built anew too, so the timed steps stay fighting ones.
constexpr int MAX_BATTLE_STEPS = 2400;
// Battles a run fights, by the units a side: a run takes most of a second on one core.
constexpr int BATTLES_OF_10 = 80;
constexpr int BATTLES_OF_32 = 24;
constexpr int BATTLES_OF_50 = 10;

// Each group of five units of a side holds one archer, which takes its distance slot: with 50 a side, 20 archers
// striking about once a second keep far fewer than the 128 projectiles a battle holds in flight.
const char* const SIDE_UNITS[2][5] = {
    {"Unit_Veskar_Warden", "Unit_Veskar_Archer", "Unit_Veskar_Chaplain", "Unit_Veskar_Sapper", "Unit_Hrolmar_Thane"},
    {"Unit_Tyrrak_Raider", "Unit_Tyrrak_Slinger", "Unit_Ukra_Brute", "Unit_Tyrrak_Shaman", "Unit_Ukra_Stalker"},
};
constexpr int ARCHER_OF_GROUP = 1;  // Unit_Veskar_Archer and Unit_Tyrrak_Slinger: a bow and a sling in slot 2

std::string DataFolder()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return exe.parent_path().parent_path().string() + "/Data";
}

CActorUnit* FirstAvailable(const CActorWarband& warband, std::uint32_t from)
{
    const auto& active = warband.GetActiveUnits();
    for (std::uint32_t n = 0; n < active.Count(); ++n)
    {
        CActorUnit* unit = active.At((from + n) % active.Count());
        if (unit->IsAvailable())
            return unit;
    }
    return nullptr;
}

// What the with-effects runs put on every unit for the whole battle: a fire damage over time (a tick every 2 s),
// an attack-speed modifier and a silence, a condition that holds without keeping the unit from fighting.
struct BenchEffects
{
    BenchEffects()
    {
        Fill(burn, "Eff_BenchBurn", 2, 60.0f, 60);
        Fill(haste, "Eff_BenchHaste", 19, 0.1f, 1);
        haste.m_modifierType = CActorUnit::MODIFIER_ATTACK_SPEED;
        Fill(silence, "Eff_BenchSilence", 21, 1.0f, 1);
    }
    static void Fill(DataSheet_Effect& record, const char* name, std::int32_t type, float value, std::int32_t ticks)
    {
        record.m_name.text = name;
        record.m_type = type;
        record.m_category = type;
        record.m_baseValue = value;
        record.m_duration = 120.0f;
        record.m_division = ticks;
    }
    // The number of them that took effect.
    int PutOn(CActorUnit& unit) const
    {
        int made = 0;
        for (const DataSheet_Effect* record : {&burn, &haste, &silence})
            made += unit.GetEffectManager()->CreateEffect(record, nullptr, nullptr, nullptr, 1, false, false, false,
                                                          false)
                        ? 1
                        : 0;
        return made;
    }
    DataSheet_Effect burn;
    DataSheet_Effect haste;
    DataSheet_Effect silence;
};

// One battle on the test field with unitsPerSide demo units a side in rows facing each other across 30 m.
class CombatBattle
{
public:
    // effects [opt]: put on every unit as it takes the field.
    CombatBattle(BattleRunnerData& data, int unitsPerSide, const BenchEffects* effects = nullptr)
    {
        BattleInit init;
        init.warbandCount = 2;
        init.map = data.GetSheets().GetOrLoadMap("Map_TestField");
        for (std::size_t i = 0; i < 2; ++i)
        {
            init.warbands[i].index = static_cast<std::int32_t>(i);
            init.warbands[i].controllerType = static_cast<std::int32_t>(ControllerType::AI);
        }
        m_battle = SetUpBattle(data.GetWorld(), init, data.GetDesign());
        if (!m_battle || data.GetWorld().GetLevel() == nullptr)
            return;
        const CLevel& level = *data.GetWorld().GetLevel();
        for (std::int32_t side = 0; side < 2; ++side)
        {
            CActorWarband& warband = *m_battle->GetWarband(side);
            for (int i = 0; i < unitsPerSide; ++i)
            {
                auto* record = data.GetSheets().GetDataSheet<DataSheet_Unit>(SIDE_UNITS[side][i % 5]);
                if (record == nullptr)
                    return;
                Math::LocalVector3 position{(side == 0 ? -15.0f : 15.0f) + (side == 0 ? -2.0f : 2.0f) *
                                                                                static_cast<float>(i / 10),
                                            -13.5f + 3.0f * static_cast<float>(i % 10), 0.0f};
                position.z = level.GetHeight(position, 1.0f);
                CActorUnit* unit = warband.SpawnUnitAt(record, position);
                if (unit == nullptr)
                    return;
                warband.AddUnit(unit, position, true, false, Math::Quaternion{});
                ++m_unitCount;
                if (i % 5 == ARCHER_OF_GROUP)
                    unit->SwapWeaponSlot();
                if (effects != nullptr)
                    m_effectCount += effects->PutOn(*unit);
            }
        }
        m_ready = PushBattleFight(*m_battle);
    }

    bool IsReady() const { return m_ready; }
    bool IsOver() const
    {
        return m_steps >= MAX_BATTLE_STEPS || m_battle->GetWarband(0)->IsBattleOver() ||
               m_battle->GetWarband(1)->IsBattleOver();
    }
    // Sends every idle unit at an available enemy, spread over the enemy's list.
    void OrderIdleUnits()
    {
        for (std::int32_t side = 0; side < 2; ++side)
        {
            const CActorWarband& enemies = *m_battle->GetWarband(1 - side);
            const auto& own = m_battle->GetWarband(side)->GetActiveUnits();
            for (std::uint32_t i = 0; i < own.Count(); ++i)
            {
                CActorUnit* unit = own.At(i);
                if (!unit->IsAvailable() || !unit->GetBasicComponent()->IsIdle())
                    continue;
                // Through the unit's queue, whose attack order ends when its target falls.
                if (CActorUnit* target = FirstAvailable(enemies, i))
                    unit->ReceiveCommand(CmdAttack(unit, target, false));
            }
        }
    }
    void Step()
    {
        if (m_steps % REORDER_EVERY == 0)
            OrderIdleUnits();
        m_battle->Step(STEP);
        ++m_steps;
    }
    std::uint32_t Checksum() const { return m_battle->ComputeSyncChecksum(); }
    // Units of both sides no longer available (in agony, dead or routed): the dead leave the active lists.
    int CountFallen() const
    {
        int available = 0;
        for (std::int32_t side = 0; side < 2; ++side)
        {
            const auto& active = m_battle->GetWarband(side)->GetActiveUnits();
            for (std::uint32_t i = 0; i < active.Count(); ++i)
                available += active.At(i)->IsAvailable() ? 1 : 0;
        }
        return m_unitCount - available;
    }
    bool TimedOut() const { return m_steps >= MAX_BATTLE_STEPS; }
    double EffectsPerUnit() const { return m_unitCount > 0 ? static_cast<double>(m_effectCount) / m_unitCount : 0.0; }

private:
    std::unique_ptr<CActorBattle> m_battle;
    bool m_ready = false;
    int m_unitCount = 0;
    int m_effectCount = 0;
    std::int64_t m_steps = 0;
};

// Each iteration is one whole battle from its own seed, and a run is a fixed number of them: every repetition and
// every build simulates the same steps, so two builds' figures compare the same work (a run stopped by time would
// end in a different stretch of a different battle).
void RunCombatSteps(benchmark::State& state, int unitsPerSide, bool withEffects = false)
{
    const BenchEffects benchEffects;
    const BenchEffects* effects = withEffects ? &benchEffects : nullptr;
    BattleRunnerData data;
    std::string error;
    if (!data.Load(DataFolder(), error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    std::int64_t steps = 0;
    std::int64_t battles = 0;
    std::uint32_t checksums = 0;
    std::int64_t fallen = 0;
    std::int64_t timedOut = 0;
    double effectsPerUnit = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        SfmtSeed(12345678u + static_cast<std::uint32_t>(battles));
        auto battle = std::make_unique<CombatBattle>(data, unitsPerSide, effects);
        if (!battle->IsReady())
        {
            state.SkipWithError("the demo battle could not be built");
            break;
        }
        if (battles == 0)
            effectsPerUnit = battle->EffectsPerUnit();
        state.ResumeTiming();
        while (!battle->IsOver())
        {
            battle->Step();
            ++steps;
        }
        state.PauseTiming();
        checksums ^= battle->Checksum();
        fallen += battle->CountFallen();
        timedOut += battle->TimedOut() ? 1 : 0;
        ++battles;
        battle.reset();  // before the next battle loads the level this one stands on
        state.ResumeTiming();
    }
    // Effects that took hold on each unit of the first battle (0 without effects, 3 with them).
    state.counters["effects/unit"] = effectsPerUnit;
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    // The time of one unit's share of a step: flat from few units to many when the step scales with its units.
    state.counters["unit-step ns"] =
        benchmark::Counter(static_cast<double>(steps) * 2.0 * unitsPerSide * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The same steps and the same results in both builds of a comparison: these two must not move.
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["checksum"] = static_cast<double>(checksums);
    state.counters["battles"] = static_cast<double>(battles);
    // Units beaten per battle: shows that the battles fight to a finish.
    state.counters["timed out"] = static_cast<double>(timedOut);
    state.counters["fallen/battle"] = battles > 0 ? static_cast<double>(fallen) / static_cast<double>(battles) : 0.0;
}

void BM_CombatStepsTwoTimesTenUnits(benchmark::State& state)
{
    RunCombatSteps(state, 10);
}
BENCHMARK(BM_CombatStepsTwoTimesTenUnits)->Iterations(BATTLES_OF_10)->Unit(benchmark::kMillisecond);

// The most a battle holds: 32 units a side.
void BM_CombatStepsTwoTimesThirtyTwoUnits(benchmark::State& state)
{
    RunCombatSteps(state, 32);
}
BENCHMARK(BM_CombatStepsTwoTimesThirtyTwoUnits)->Iterations(BATTLES_OF_32)->Unit(benchmark::kMillisecond);

void BM_CombatStepsTwoTimesFiftyUnits(benchmark::State& state)
{
    RunCombatSteps(state, 50);
}
BENCHMARK(BM_CombatStepsTwoTimesFiftyUnits)->Iterations(BATTLES_OF_50)->Unit(benchmark::kMillisecond);

void BM_CombatStepsWithEffectsTwoTimesTenUnits(benchmark::State& state)
{
    RunCombatSteps(state, 10, true);
}
BENCHMARK(BM_CombatStepsWithEffectsTwoTimesTenUnits)->Iterations(BATTLES_OF_10)->Unit(benchmark::kMillisecond);

void BM_CombatStepsWithEffectsTwoTimesThirtyTwoUnits(benchmark::State& state)
{
    RunCombatSteps(state, 32, true);
}
BENCHMARK(BM_CombatStepsWithEffectsTwoTimesThirtyTwoUnits)->Iterations(BATTLES_OF_32)->Unit(benchmark::kMillisecond);

void BM_CombatStepsWithEffectsTwoTimesFiftyUnits(benchmark::State& state)
{
    RunCombatSteps(state, 50, true);
}
BENCHMARK(BM_CombatStepsWithEffectsTwoTimesFiftyUnits)->Iterations(BATTLES_OF_50)->Unit(benchmark::kMillisecond);
}
