#pragma once  // Tests/Game/Battle/WorldSceneFixture.h
#include "Common/Dt.h"
#include "Game/Rendering/RendererTestFixture.h"
#include "Platform/Havok/ThreadMemory.h"
#include "Platform/Win32/Threads.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/CGameMotionActor.h"
#include "World/CWorld.h"

#include <memory>

namespace BattleTest
{
// The step mask of the actor's first draw entry whose effect has the name; 0 without one.
inline std::uint32_t StepMaskOf(QelRenderer::LOctreeRoot& octree, const CGameMotionActor& actor, const char* effect)
{
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(octree);
    for (const QelRenderer::Node& entry : actor.GetLink()->GetHead().drawEntries)
    {
        if (entry.drawGeometry != nullptr && IsEffectNamed(entry.drawGeometry->GetProperty().GetEffect(), effect))
            return entry.drawGeometry->GetProperty().GetStepMask();
    }
    return 0;
}

// A renderer owner on the null device with an empty world readied over it, both current, for what a battle draws
// (models, markers, effects). A test frees what it made in the world's octree in ReleaseScene, which runs before
// the world goes.
class WorldSceneTest : public RenderingTest::CRendererTest
{
protected:
    void SetUp() override
    {
        CRendererTest::SetUp();
        m_ownsKitMemory = Havok::InitThreadMemory("WorldSceneTest");
        ASSERT_TRUE(Start());
        SetCurrentRenderer(m_renderer.get());
        m_world = std::make_unique<CWorld>();
        m_renderer->SetWorld(m_world.get());
        m_world->Init();
        ASSERT_NE(m_world->GetOctree(), nullptr);
    }

    void TearDown() override
    {
        ReleaseScene();
        m_world.reset();
        if (m_renderer)
            m_renderer->SetWorld(nullptr);
        SetCurrentRenderer(nullptr);
        if (m_ownsKitMemory)
            Havok::QuitThreadMemory();
        CRendererTest::TearDown();
    }

    virtual void ReleaseScene() {}

    // The queued Link commands applied, then everything posted run.
    void Frame()
    {
        {
            Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
            m_world->GetOctree()->FlushCommands();
        }
        Settle();
    }

    // Frames, with the loading actors updated, until the actor has left the loading list (about ten seconds at
    // most).
    bool LoadFully(const CGameMotionActor& actor)
    {
        for (int i = 0; i < 600 && actor.IsListed(); ++i)
        {
            CGameMotionActor::UpdateLoading();
            {
                Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
                m_world->GetOctree()->FlushCommands();
            }
            m_renderer->Render(Common::Dt(16));
            Settle();
            if (actor.IsListed())
                Win32::Sleep(10);
        }
        return !actor.IsListed();
    }

    std::uint32_t StepMaskOf(const CGameMotionActor& actor, const char* effect)
    {
        return BattleTest::StepMaskOf(*m_world->GetOctree(), actor, effect);
    }

    bool m_ownsKitMemory = false;
    std::unique_ptr<CWorld> m_world;
};
}
