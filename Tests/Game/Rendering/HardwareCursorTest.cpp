/*
 * Checks when the game's cursor hands its image, hot spot and visibility to the render thread. The
 * fixture puts a recording poster between the cursor and a render thread on the null device, so a
 * test can count the posts that Apply makes. Posting waits for the image to load, and an unchanged
 * state is not posted again. The last two tests use a cursor without a render thread, one of them
 * under a video player.
 */
#include "Rendering/HardwareCursor.h"

#include "DataBuilder/VideoWriter.h"
#include "SoundManager/Video/VideoImageTexture.h"
#include "SoundManager/Video/VideoPlayer.h"
#include "Support/TempFolder.h"
#include "libs/QelRenderer/DeviceThreadTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace
{
struct Post
{
    QelRenderer::Texture* texture;
    int hotSpotX, hotSpotY;
    bool visible;
};

// The game's cursor on a render thread of the null device; the posts are counted on their way to it.
class HardwareCursorTest : public ThreadsTest::DeviceThreadTest
{
protected:
    void SetUp() override
    {
        StartThread("Data/Gui/Cursors/CursorsBasic.dds");
        // Without a running thread the cursor stays empty; TearDown can still reset it, as that
        // does nothing to an empty optional.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_cursor.emplace(m_thread.get());
        // Records the post, then passes it on and returns the thread's own answer, so the cursor
        // behaves as it would without the recorder.
        m_cursor->SetPoster([this](QelRenderer::Texture* texture, int x, int y, bool visible)
        {
            m_posts.push_back({texture, x, y, visible});
            return m_thread->PostSetCursor(texture, x, y, visible);
        });
    }
    void TearDown() override
    {
        // The cursor holds the thread's bare pointer, so it goes before the base fixture takes the
        // thread down.
        m_cursor.reset();
        DeviceThreadTest::TearDown();
    }
    // Frames until the cursor's image has loaded; false after a bounded wait.
    bool WaitForImage()
    {
        return ThreadsTest::WaitUntil([&] { return RunFrame() && m_cursor->GetTexture()->IsReady(); });
    }

    std::optional<HardwareCursor> m_cursor;
    std::vector<Post> m_posts;
};
}

TEST_P(HardwareCursorTest, TheImageIsPostedOnceLoadedAndAgainAfterEachChange)
{
    ASSERT_TRUE(m_cursor->Load("Gui/Cursors/CursorsBasic.tga", 4, 4));
    QelRenderer::Texture* texture = m_cursor->GetTexture();
    ASSERT_NE(texture, nullptr);
    // The path keeps the .tga name asked for, though the fixture starts with a .dds file, and
    // gains the load options.
    EXPECT_STREQ(texture->m_desc.GetPath(), "Gui/Cursors/CursorsBasic.tga -u8888 -nomipmap");
    EXPECT_STREQ(texture->m_desc.GetName(), "DIFFUSE");
    m_cursor->SetVisible(true);
    // The image may already be in by now, so the check for no early post runs only while it is
    // still loading.
    if (!texture->IsReady())
    {
        m_cursor->Apply();
        EXPECT_TRUE(m_posts.empty());  // still loading
    }
    ASSERT_TRUE(WaitForImage());
    EXPECT_EQ(texture->GetWidth(), 32u);
    m_cursor->Apply();
    // Nothing has changed since the first Apply, so this one must not post.
    m_cursor->Apply();
    ASSERT_EQ(m_posts.size(), 1u);
    EXPECT_EQ(m_posts[0].texture, texture);
    EXPECT_EQ(m_posts[0].hotSpotX, 4);
    EXPECT_EQ(m_posts[0].hotSpotY, 4);
    EXPECT_TRUE(m_posts[0].visible);
    // Hiding and showing make one post each, and the last Apply none: 1 + 2 = 3.
    m_cursor->Hide();
    m_cursor->Apply();
    m_cursor->Show();
    m_cursor->Apply();
    m_cursor->Apply();
    ASSERT_EQ(m_posts.size(), 3u);
    EXPECT_FALSE(m_posts[1].visible);
    EXPECT_TRUE(m_posts[2].visible);
    EXPECT_TRUE(RunFrame());  // the device takes the posts
}
INSTANTIATE_TEST_SUITE_P(NullDevice, HardwareCursorTest, testing::Values(true));

TEST(HardwareCursor, WithoutARenderThreadNothingLoads)
{
    HardwareCursor cursor(nullptr);
    EXPECT_FALSE(cursor.Load("Gui/Cursors/CursorsBasic.tga", 4, 4));
    cursor.SetVisible(true);
    cursor.Apply();
    EXPECT_FALSE(cursor.IsApplied());
}

// The video player hides the game's cursor while a video plays.
TEST(HardwareCursor, AVideoHidesItUntilItStops)
{
    DataBuilder::VideoSource source;
    source.width = 32;
    source.height = 32;
    source.fps = 25;
    source.frames = 5;
    source.draw = [](std::uint32_t, DataBuilder::VideoFrame& frame)
    {
        std::fill(frame.y.begin(), frame.y.end(), 100);
        std::fill(frame.cb.begin(), frame.cb.end(), 128);
        std::fill(frame.cr.begin(), frame.cr.end(), 128);
    };
    const std::vector<std::uint8_t> bytes = DataBuilder::EncodeVideo(source);
    TestSupport::TempFolder folder;
    const std::string path = folder / "clip.ogv";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    HardwareCursor cursor(nullptr);
    cursor.SetVisible(true);
    CVideoImageTexture texture;
    // Declared after the cursor and texture it uses, so it is destroyed before them.
    CVideoPlayer player(texture, &cursor);
    player.Play(path);
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_FALSE(cursor.IsVisible());
    player.Stop();
    EXPECT_TRUE(cursor.IsVisible());
    // With no render thread the player's hiding and showing change the visible flag alone.
    EXPECT_FALSE(cursor.IsApplied());
}
