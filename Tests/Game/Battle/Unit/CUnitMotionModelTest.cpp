/*
 * Checks that the game's own record of a unit's animations and the Havok controls that play them
 * stay in step. The fixture loads one skinned actor, and its frame helper drives loading, the
 * world's queued commands and the renderer in turn. The tests play animations through the model,
 * change a field on the game's side or on the kit's, run a sync and compare the two sides. Binding
 * is tried before the skin is loaded, after it, and once the actor has been released, so a control
 * has to behave with or without a kit counterpart.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <memory>

#include "Battle/Unit/CUnitMotionModel.h"
#include "Combat/AnimationKeys.h"
#include "Common/Dt.h"
#include "Platform/Havok/AnimatedSkeleton.h"
#include "Platform/Havok/AnimationControl.h"
#include "Platform/Havok/ThreadMemory.h"
#include "Rendering/CMotionActor.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "Rendering/CGameMotionActor.h"
#include "Game/Rendering/RendererTestFixture.h"
#include "World/CWorld.h"

namespace
{
// A demo skin's motion actor in an empty world on the null device, and the unit model over it.
class CUnitMotionModelTest : public RenderingTest::CRendererTest
{
protected:
    void SetUp() override
    {
        CRendererTest::SetUp();
        // The result tells whether this call set up the thread's kit memory, so that TearDown
        // quits it only in that case.
        m_ownsKitMemory = Havok::InitThreadMemory("CUnitMotionModelTest");
        ASSERT_TRUE(Start());
        SetCurrentRenderer(m_renderer.get());
        m_world = std::make_unique<CWorld>();
        m_renderer->SetWorld(m_world.get());
        m_world->Init();
        MotionActorDesc desc;
        BuildModelPaths(desc, "unit_veskar_warden", true, false);
        m_actor = CGameMotionActor::Create(desc);
        ASSERT_NE(m_actor, nullptr);
        m_model = std::make_unique<CUnitMotionModel>(*m_actor);
    }

    // Also runs after a failed assertion in SetUp, so members may still be null. The model goes
    // before the actor, since it refers to the actor and takes its controls off the actor's
    // skeleton when it ends.
    void TearDown() override
    {
        m_model.reset();
        CGameMotionActor::Delete(m_actor);
        m_world.reset();
        if (m_renderer)
            m_renderer->SetWorld(nullptr);
        SetCurrentRenderer(nullptr);
        m_renderer.reset();
        if (m_ownsKitMemory)
            Havok::QuitThreadMemory();
        CRendererTest::TearDown();
    }

    // One game frame of 16 ms: the loading actors, the world's Link commands, the renderer's frame to its end.
    void Frame()
    {
        CGameMotionActor::UpdateLoading();
        {
            // The inner scope gives the octree lock back before the renderer starts its frame.
            Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
            m_world->GetOctree()->FlushCommands();
        }
        m_renderer->Render(Common::Dt(16));
        Settle();
    }

    bool LoadFully()
    {
        // Gives up after 600 frames, at least 6 seconds of pauses. An actor can leave the loading
        // list without being ready, hence the separate check in the return.
        for (int i = 0; i < 600 && m_actor->IsListed(); ++i)
        {
            Frame();
            SDL_Delay(10);
        }
        return m_actor->IsReady();
    }

    int KitControlCount() const
    {
        // Counts on the skeleton itself rather than in the model, so a control left behind in the
        // kit shows up. The callers load the actor first.
        return m_actor->GetMotionActor()->GetAnimatedSkeleton()->GetNumAnimationControls();
    }

    bool m_ownsKitMemory = false;
    std::unique_ptr<CWorld> m_world;
    CGameMotionActor* m_actor = nullptr;
    std::unique_ptr<CUnitMotionModel> m_model;
};

TEST_F(CUnitMotionModelTest, AControlAskedBeforeTheSkinLoadsIsBoundWithTheGamesFields)
{
    AnimControl* control = m_model->PlayAnimation(AnimationKeys::DEATH, false, 0.4f, 1.5f);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(m_model->GetKitControl(control), nullptr);
    EXPECT_EQ(control->fade.status, AnimationFade::FADING_IN);
    control->localTimeS = 0.25f;
    ASSERT_TRUE(LoadFully());

    // A step of 0 binds the control without advancing its fade, so status and rate can be compared
    // exactly.
    m_model->SyncControls(0.0f);
    Havok::DefaultAnimationControl* kit = m_model->GetKitControl(control);
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ(kit->GetLocalTimeS(), 0.25f);
    EXPECT_EQ(kit->GetPlaybackSpeed(), 1.5f);
    EXPECT_EQ(kit->Ease().status, AnimationFade::FADING_IN);
    EXPECT_EQ(kit->Ease().rate, control->fade.rate);
    EXPECT_EQ(KitControlCount(), 1);
}

TEST_F(CUnitMotionModelTest, EachSyncSendsWhatTheGameChangedAndTakesBackWhatTheKitStepped)
{
    ASSERT_TRUE(LoadFully());
    AnimControl* control = m_model->PlayAnimation(AnimationKeys::DEATH, true, 0.0f, 1.0f);
    ASSERT_NE(control, nullptr);
    // With the skin loaded, PlayAnimation binds at once and no sync is needed first.
    Havok::DefaultAnimationControl* kit = m_model->GetKitControl(control);
    ASSERT_NE(kit, nullptr);
    Frame();
    m_model->SyncControls(0.016f);
    EXPECT_GT(control->localTimeS, 0.0f);  // the kit's frame step came back
    EXPECT_EQ(control->localTimeS, kit->GetLocalTimeS());
    EXPECT_EQ(control->fade.status, AnimationFade::IN);

    // The game stops the animation where it stands and eases it out: only those reach the kit.
    const float kitTime = kit->GetLocalTimeS();
    control->speed = 0.0f;
    StartAnimFadeOut(control->fade, 0.4f);
    kit->SetLocalTimeS(kitTime + 0.5f);  // as a frame would have moved it meanwhile
    // The game has not written its time since the last sync, so the kit's moved time is taken
    // back. 16 ms of a 0.4 s fade is 4 %, so the control is still fading out.
    m_model->SyncControls(0.016f);
    EXPECT_EQ(kit->GetPlaybackSpeed(), 0.0f);
    EXPECT_EQ(kit->Ease().status, AnimationFade::FADING_OUT);
    EXPECT_EQ(control->localTimeS, kitTime + 0.5f);

    control->localTimeS = 0.0f;  // a restart wins over the kit's time
    m_model->SyncControls(0.016f);
    EXPECT_EQ(kit->GetLocalTimeS(), 0.0f);
}

TEST_F(CUnitMotionModelTest, AnAnimationTheModelLacksGivesNoControlOnceReadyAndAnUnboundFadeStillEnds)
{
    // While the skin is loading the model accepts an unknown key; once ready it returns null for
    // the same one.
    AnimControl* early = m_model->PlayAnimation(0x1234567u, false, 0.2f, 1.0f);
    ASSERT_NE(early, nullptr);
    ASSERT_TRUE(LoadFully());
    EXPECT_EQ(m_model->PlayAnimation(0x1234567u, false, 0.2f, 1.0f), nullptr);
    m_model->SyncControls(0.1f);
    EXPECT_EQ(m_model->GetKitControl(early), nullptr);
    EXPECT_EQ(early->fade.status, AnimationFade::FADING_IN);
    // The steps add up: 0.1 s is half of the 0.2 s fade, and 0.25 s is past its end.
    m_model->SyncControls(0.15f);
    EXPECT_EQ(early->fade.status, AnimationFade::IN);
    StartAnimFadeOut(early->fade, 0.1f);
    m_model->SyncControls(0.2f);
    EXPECT_EQ(early->fade.status, AnimationFade::OUT);
    EXPECT_EQ(KitControlCount(), 0);
}

TEST_F(CUnitMotionModelTest, StoppingAndTheModelsEndRemoveTheKitsControls)
{
    ASSERT_TRUE(LoadFully());
    AnimControl* first = m_model->PlayAnimation(AnimationKeys::DEATH, false, 0.0f, 1.0f);
    AnimControl* second = m_model->PlayAnimation(AnimationKeys::KNOCK_OUT, true, 0.0f, 1.0f);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(KitControlCount(), 2);
    m_model->StopAnimation(first);
    // Stopping null is allowed and leaves the second control in place.
    m_model->StopAnimation(nullptr);
    EXPECT_EQ(m_model->GetControlCount(), 1u);
    EXPECT_EQ(KitControlCount(), 1);
    // Ends the model while the actor still lives, so the skeleton can be counted afterwards.
    m_model.reset();
    EXPECT_EQ(KitControlCount(), 0);
}

TEST_F(CUnitMotionModelTest, AReleasedActorsControlsAreNeverTouchedAgain)
{
    ASSERT_TRUE(LoadFully());
    AnimControl* control = m_model->PlayAnimation(AnimationKeys::DEATH, false, 0.0f, 1.0f);
    ASSERT_NE(control, nullptr);
    StartAnimFadeOut(control->fade, 0.1f);
    m_actor->Release();
    EXPECT_FALSE(m_actor->IsReady());
    m_model->SyncControls(0.2f);  // under ASan: the kit's control is gone
    EXPECT_EQ(m_model->GetKitControl(control), nullptr);
    // The 0.2 s step outlasts the 0.1 s fade, which the model finishes on its own without a kit
    // control. The game's control stays listed until it is stopped.
    EXPECT_EQ(control->fade.status, AnimationFade::OUT);
    m_model->StopAnimation(control);
    EXPECT_EQ(m_model->GetControlCount(), 0u);
}
}
