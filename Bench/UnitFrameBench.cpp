// Bench/UnitFrameBench.cpp
// The units' frame update on the null device: two warbands of 32 units each in the fight state, every unit's
// UpdateFrame once a frame, with the demo warden skin and a longsword in its first slot (model, weapon meshes,
// markers, cloak rule, armour look and overhead point all acting), beside the same units without a model in the
// same run: the same record made without a render scene, as headless (the frame's presentation steps then do
// nothing). Figures are nanoseconds per unit per frame; the
// render frame that lets the render thread keep up with the posts runs outside the timing every few frames.
// The simulation does not step: the units stand, so this is the frame's fixed cost per unit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "BenchBattle.h"
#include "BenchWorldScene.h"
#include "Battle/CStateBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Common/Dt.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"
#include "Platform/Havok/ThreadMemory.h"
#include "Platform/Win32/Threads.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "World/CWorld.h"

namespace
{
constexpr int UNITS_PER_SIDE = 32;
constexpr int FRAMES_PER_RENDER = 8;
constexpr std::int32_t FRAME_MS = 16;

HeapText Text(const char* value)
{
    auto out = std::make_unique<char[]>(std::strlen(value) + 1);
    std::strcpy(out.get(), value);
    return out;
}

// The renderer owner current with an empty world; its frames load the actors.
class UnitScene : public Bench::WorldScene
{
public:
    UnitScene() : WorldScene("UnitFrameBench") {}

    void Render()
    {
        CGameMotionActor::UpdateLoading();
        Frame(FRAME_MS);
    }

    // Frames until no actor is loading any more (at most about ten seconds).
    void LoadAll()
    {
        for (int i = 0; i < 1000 && CGameMotionActor::GetNewestLoading() != nullptr; ++i)
        {
            Render();
            Win32::Sleep(10);
        }
        for (int i = 0; i < 4; ++i)
            Render();
    }
};

// Modelled: the units are made in the scene's world; without models there is no render scene at all, as headless.
void RunUnitFrames(benchmark::State& state, bool modelled)
{
    std::optional<UnitScene> scene;
    if (modelled)
    {
        scene.emplace();
        if (!scene->Ready())
        {
            state.SkipWithError("the null device or the world did not come up");
            return;
        }
    }
    GameDesignData design;
    DataSheet_Weapon sword;
    sword.SetName("Weapon_BenchSword");
    sword.m_weaponType = 2;
    sword.m_model = Text("wpn_longsword");
    DataSheet_Unit record;
    record.SetName("Unit_Bench");
    record.m_level = 1;
    record.m_life = 100.0f;
    record.m_radius = 0.5f;
    record.m_scale = 1.0f;
    record.m_firstSlotType = 1;
    record.m_firstSlotPrimary = &sword;
    record.m_model = Text("unit_veskar_warden");

    std::vector<CActorUnit*> units;
    {
        CActorBattle battle(&design);
        InitTwoAiWarbands(battle);
        for (std::int32_t side = 0; side < 2; ++side)
        {
            CActorWarband& warband = *battle.GetWarband(side);
            for (int i = 0; i < UNITS_PER_SIDE; ++i)
            {
                const Math::LocalVector3 position{side == 0 ? -10.0f : 10.0f, static_cast<float>(2 * i), 0.0f};
                units.push_back(AddBenchUnit(warband, record, position));
            }
        }
        battle.ChangeState(new CStateBattleFight);
        battle.Update(Common::Dt(0));
        if (scene)
            scene->LoadAll();
        const bool withModels = std::all_of(units.begin(), units.end(),
                                            [](const CActorUnit* unit) { return unit->GetModel() != nullptr; });
        if (withModels != modelled)
        {
            state.SkipWithError(modelled ? "a unit has no model" : "a unit has a model");
            return;
        }

        const Common::Dt dt(FRAME_MS);
        std::int64_t frames = 0;
        for (auto _ : state)
        {
            for (CActorUnit* unit : units)
                unit->UpdateFrame(dt);
            if (scene && ++frames % FRAMES_PER_RENDER == 0)
            {
                state.PauseTiming();
                scene->Render();
                state.ResumeTiming();
            }
        }
        // Seconds per unit per frame (shown with its SI prefix: "850n" is 850 ns).
        state.counters["unit-frame"] = benchmark::Counter(
            static_cast<double>(units.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    // The battle and its units' models are gone; the world goes after a last frame.
    if (scene)
        scene->Render();
}

void BM_UnitFrameModelled(benchmark::State& state)
{
    RunUnitFrames(state, true);
}
BENCHMARK(BM_UnitFrameModelled)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_UnitFrameWithoutModels(benchmark::State& state)
{
    RunUnitFrames(state, false);
}
BENCHMARK(BM_UnitFrameWithoutModels)->UseRealTime()->Unit(benchmark::kMicrosecond);
}
