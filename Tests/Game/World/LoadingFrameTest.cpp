// The frames a level load posts to keep the loading screen moving, over a renderer owner on the null device.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include "Game/World/WorldOverRendererFixture.h"
#include "QelRenderer/Animation/CAnimManager.h"
#include "QelRenderer/Threads/DeviceWorkers.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/RendererViews.h"
#include "World/CLevel.h"
#include "World/WorldContext.h"

#include <memory>
#include <string>

namespace
{
// Three tileset entries (one without a "Path": no entry) and five top-level nodes, one a group of two children:
// three entries and seven factory calls.
const char* LAYOUT =
    "<Layout><Props><Tileset>"
    "<Tile><Guid>a</Guid><Path>3D/Props/A.fbx</Path></Tile>"
    "<Tile><Guid>b</Guid><Path>3D/Props/B.fbx</Path></Tile>"
    "<Tile><Guid>c</Guid></Tile>"
    "<Tile><Guid>d</Guid><Path>3D/Props/A.fbx</Path></Tile>"
    "</Tileset><Objects>"
    "<LevelNode Type=\"6\"/><LevelNode Type=\"6\"/><LevelNode/>"
    "<LevelNode Type=\"130\"><Name>G</Name><Children><LevelNode Type=\"6\"/><LevelNode Type=\"6\"/></Children>"
    "</LevelNode>"
    "<LevelNode Type=\"6\"/>"
    "</Objects></Props></Layout>";

class LoadingFrames : public WorldTest::WorldOverRenderer
{
protected:
    void SetUp() override
    {
        WorldOverRenderer::SetUp();
        m_document.Parse(LAYOUT);
        ASSERT_FALSE(m_document.Error());
        m_thread = m_renderer->GetRenderThread();
    }

    // The end scenes and animation frames a load of the layout posts.
    std::pair<std::int32_t, std::uint32_t> Load()
    {
        Settle();
        const std::int32_t posts = m_thread->GetPostCounter();
        const std::uint32_t frames = m_renderer->GetAnimManager()->GetMainFrame();
        CLevel level;
        EXPECT_TRUE(level.LoadNodes(*m_document.RootElement(), false));
        EXPECT_EQ(level.GetNodeCount(), 5u);  // the start points: the group and the typeless element make none
        return {m_thread->GetPostCounter() - posts,
                static_cast<std::uint32_t>(m_renderer->GetAnimManager()->GetMainFrame() - frames)};
    }

    TiXmlDocument m_document;
    QelRenderer::RenderThread* m_thread = nullptr;
};

TEST_F(LoadingFrames, EachEntryAndFactoryCallPostsAFrameUnlessOneIsInFlight)
{
    // The render thread may not have ended one frame when the next is due: those are skipped, never doubled.
    const auto [posted, advanced] = Load();
    EXPECT_GE(posted, 1);
    EXPECT_LE(posted, 10);
    EXPECT_EQ(advanced, static_cast<std::uint32_t>(posted));
}

TEST_F(LoadingFrames, NoFrameWhileAnEndOfSceneIsPending)
{
    Settle();
    // An end-of-scene item that exists and has not run counts as pending.
    auto* pending = new QelRenderer::EndSceneWorker(nullptr, m_thread, false);
    ASSERT_TRUE(QelRenderer::RenderThread::IsEndScenePending());
    const std::int32_t posts = m_thread->GetPostCounter();
    CLevel level;
    EXPECT_TRUE(level.LoadNodes(*m_document.RootElement(), false));
    EXPECT_EQ(m_thread->GetPostCounter(), posts);
    EXPECT_FALSE(m_renderer->RenderLoadingFrame());
    delete pending;
    EXPECT_TRUE(m_renderer->RenderLoadingFrame());
}

TEST_F(LoadingFrames, WithoutARendererALoadPostsNothing)
{
    Settle();
    const std::int32_t posts = m_thread->GetPostCounter();
    SetCurrentRenderer(nullptr);
    CLevel level;
    EXPECT_TRUE(level.LoadNodes(*m_document.RootElement(), false));
    SetCurrentRenderer(m_renderer.get());
    EXPECT_EQ(m_thread->GetPostCounter(), posts);
}
}
