#pragma once  // Tests/Game/Battle/WorldSceneFixture.h
#include "Game/Rendering/RendererTestFixture.h"
#include "Platform/Havok/ThreadMemory.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "World/CWorld.h"

#include <memory>

namespace BattleTest
{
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

    bool m_ownsKitMemory = false;
    std::unique_ptr<CWorld> m_world;
};
}
