#pragma once  // Tests/Game/World/WorldOverRendererFixture.h
#include <memory>

#include "Game/Rendering/RendererTestFixture.h"
#include "World/CWorld.h"

namespace WorldTest
{
// A world (not yet initialised) over a running renderer owner on the null device, both current while the test runs.
class WorldOverRenderer : public RenderingTest::CRendererTest
{
protected:
    void SetUp() override
    {
        CRendererTest::SetUp();
        ASSERT_TRUE(Start(320, 240, m_editorRenderer));
        m_renderer->CreateRenderContexts();
        SetCurrentRenderer(m_renderer.get());
        m_world = std::make_unique<CWorld>();
        m_renderer->SetWorld(m_world.get());
    }

    void TearDown() override
    {
        m_world.reset();
        if (m_renderer)
            m_renderer->SetWorld(nullptr);
        SetCurrentRenderer(nullptr);
        CRendererTest::TearDown();
    }

    std::unique_ptr<CWorld> m_world;
    bool m_editorRenderer = false;  // set before SetUp: the renderer owner starts in editor mode
};
}
