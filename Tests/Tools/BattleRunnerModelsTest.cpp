// The first campaign map's battle with every unit playing its animations on a motion actor of its skin, on the
// null device: the drawn models change nothing of the battle.
#include "BattleRunner/BattleRunner.h"
#include "BattleRunner/BattleRunnerOrders.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorFxManager.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CUnitMotionModel.h"
#include "Common/Dt.h"
#include "Database/DataSheet_Unit.h"
#include "Game/Rendering/RendererTestFixture.h"
#include "Platform/Havok/ThreadMemory.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "Rendering/CGameMotionActor.h"
#include "Support/TempFolder.h"
#include "Support/LevelFixtures.h"
#include "World/CFxLayoutPool.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
class BattleRunnerModelsTest : public RenderingTest::CRendererTest
{
protected:
    void SetUp() override
    {
        CRendererTest::SetUp();
        m_ownsKitMemory = Havok::InitThreadMemory("BattleRunnerModelsTest");
        ASSERT_TRUE(Start());
        SetCurrentRenderer(m_renderer.get());
    }

    void TearDown() override
    {
        m_models.clear();  // before the actors they play on
        for (CGameMotionActor* actor : m_actors)
            CGameMotionActor::Delete(actor);
        m_actors.clear();
        SetCurrentRenderer(nullptr);
        m_renderer.reset();
        if (m_ownsKitMemory)
            Havok::QuitThreadMemory();
        CRendererTest::TearDown();
    }

    static BattleRunnerOptions FirstMap()
    {
        BattleRunnerOptions options;
        options.dataFolder = TestSupport::BuiltDataRoot() + "Data";
        options.mapRecord = "Map_Camp01_Ashford";
        options.warbandRecords[0] = "CAMP_OfficialWarband.warband";
        options.warbandRecords[1] = "CAMP_Enemy_Map1.warband";
        options.frameMs = 50;
        return options;
    }

    // Every active unit without a model gets one over a new motion actor of its skin.
    void BindModels(CActorBattle& battle)
    {
        for (std::int32_t side = 0; side < 2; ++side)
        {
            const CActorWarband* warband = battle.GetWarband(side);
            if (warband == nullptr)
                continue;
            for (std::uint32_t i = 0; i < warband->GetActiveUnits().Count(); ++i)
            {
                CActorUnit* unit = warband->GetActiveUnits().At(i);
                if (unit->GetAnimModel() != nullptr || unit->GetRecord() == nullptr || !unit->GetRecord()->m_model)
                    continue;
                MotionActorDesc desc;
                BuildModelPaths(desc, unit->GetRecord()->m_model.get(), true, false);
                desc.position = Math::FixedVector3::FromLocal(unit->GetPosition());
                CGameMotionActor* actor = CGameMotionActor::Create(desc);
                ASSERT_NE(actor, nullptr);
                m_actors.push_back(actor);
                m_models.push_back(std::make_unique<CUnitMotionModel>(*actor));
                unit->SetAnimModel(m_models.back().get());
            }
        }
    }

    // The battle's frame, then the game's.
    void Frame(CActorBattle& battle, const Common::Dt& dt)
    {
        battle.Update(dt);
        RenderFrame(dt);
        for (const std::unique_ptr<CUnitMotionModel>& model : m_models)
            m_mostBound = std::max(m_mostBound, model->GetBoundCount());
    }

    // The game's frames alone until every actor has loaded (at most about ten seconds), so that the skins play
    // from the start however loaded the machine is; they change nothing of the battle.
    void LoadActors()
    {
        for (int i = 0; i < 1000; ++i)
        {
            if (std::all_of(m_actors.begin(), m_actors.end(), [](CGameMotionActor* a) { return !a->IsListed(); }))
                return;
            RenderFrame(Common::Dt(0));
            Settle();
            SDL_Delay(10);
        }
    }

    // The loading actors, the world's Link commands and the renderer's frame, which steps the kit's controls.
    void RenderFrame(const Common::Dt& dt)
    {
        CWorld* world = GetCurrentWorld();
        m_renderer->SetWorld(world);
        CGameMotionActor::UpdateLoading();
        if (world != nullptr && world->GetOctree() != nullptr)
        {
            Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*world->GetOctree());
            world->GetOctree()->FlushCommands();
        }
        m_renderer->Render(dt);
    }

    // Once the battle is over the actors go before the runner's world does; the models stay bound, and the
    // units' last stops find the actors not ready.
    void ReleaseActors()
    {
        for (CGameMotionActor* actor : m_actors)
            actor->Release();
        m_renderer->SetWorld(nullptr);
    }

    bool m_ownsKitMemory = false;
    std::vector<CGameMotionActor*> m_actors;
    std::vector<std::unique_ptr<CUnitMotionModel>> m_models;
    std::size_t m_mostBound = 0;  // the most kit controls one model held in a frame
};

TEST_F(BattleRunnerModelsTest, UnitsPlayingOnTheirSkinsLeaveTheFirstMapsBattleAsItIs)
{
    const BattleRunnerOptions options = FirstMap();
    TestSupport::TempFolder plainUser;
    BattleRunnerResult plain;
    std::string error;
    ASSERT_TRUE(RunBattle(options, plainUser.Path(), plain, error)) << error;

    TestSupport::TempFolder modelUser;
    BattleRunnerResult drawn;
    std::size_t readyActors = 0;
    bool poolHandedOver = false;
    const auto afterStep = [&](CActorBattle& battle, std::int32_t step) {
        // A drawn world's battle draws its effects' instances from the world's pool.
        if (step == 1)
            poolHandedOver = battle.GetFxManager()->GetLayoutPool() != nullptr &&
                             battle.GetFxManager()->GetLayoutPool() == GetCurrentWorld()->GetFxLayoutPool();
        BindModels(battle);
        LoadActors();
        if (BattleRunner::IsFinished(battle) || step == options.maxSteps)
        {
            for (CGameMotionActor* actor : m_actors)
                readyActors += actor->IsReady() ? 1 : 0;
            ReleaseActors();
        }
    };
    const auto frame = [&](CActorBattle& battle, const Common::Dt& dt) { Frame(battle, dt); };
    ASSERT_TRUE(RunBattle(options, modelUser.Path(), drawn, error, afterStep, frame)) << error;

    EXPECT_EQ(FormatBattleRunnerResult(drawn), "outcome: warband 0 won\nsteps: 677\nchecksum: c05a8d0e\n");
    EXPECT_EQ(FormatBattleRunnerResult(drawn), FormatBattleRunnerResult(plain));
    EXPECT_EQ(drawn.runtimeRandState, plain.runtimeRandState);
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(modelUser / "Event.log"),
              TestSupport::TempFolder::ReadFile(plainUser / "Event.log"));
    EXPECT_FALSE(m_actors.empty());
    EXPECT_EQ(readyActors, m_actors.size());  // every skin loaded and played during the battle
    EXPECT_GT(m_mostBound, 0u);
    EXPECT_TRUE(poolHandedOver);
}
}
