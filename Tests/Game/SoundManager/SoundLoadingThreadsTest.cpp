// The manager over the renderer's loading and process threads and the sound library on SDL's disk driver.
#include "SoundManager/SoundLoadingRenderer.h"
#include "SoundManager/SoundManager.h"
#include "SoundManager/StreamFileGame.h"
#include "Support/LevelFixtures.h"
#include "Support/SoundFixtures.h"
#include "Support/TempFolder.h"

#include "Database/CDataSheetManager.h"
#include "QelRenderer/Threads/RenderThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace
{
class SoundLoadingThreads : public testing::Test
{
protected:
    void SetUp() override
    {
        TestSupport::UseAudioDriver("disk", m_folder / "mix.raw");
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(TestSupport::BuiltDataRoot());  // the loaders read "Data/..." from here
        m_thread = std::make_unique<QelRenderer::RenderThread>();
        m_loading = std::make_unique<CSoundLoadingRenderer>(*m_thread);
        m_sheets.Init(nullptr, TestSupport::BuiltDataRoot());
        m_manager.SetLoading(m_loading.get());
        m_manager.SetDataSheets(&m_sheets);
        ASSERT_TRUE(m_manager.Init(0));
    }
    void TearDown() override
    {
        // The threads stop before the manager goes, as the renderer goes before the sound in the game.
        m_thread->ReleaseRenderer();
        m_thread.reset();
        m_manager.Release();
        TestSupport::UseAudioDriver("dummy");
        std::filesystem::current_path(m_previous);
    }
    // Frames of 50 ms in real time until done() (at most 10 s).
    bool FramesUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 200 && !done(); ++i)
        {
            m_manager.Update(Common::Dt(50));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }

    TestSupport::TempFolder m_folder;
    std::filesystem::path m_previous;
    std::unique_ptr<QelRenderer::RenderThread> m_thread;
    std::unique_ptr<CSoundLoadingRenderer> m_loading;
    CDataSheetManager m_sheets;
    CSoundManager m_manager;
};

TEST_F(SoundLoadingThreads, TheLevelUpSoundLoadsThroughTheThreadsPlaysToItsEndAndFreesItsInstance)
{
    const DataSheet_Sound* sheet = m_manager.FindSoundSheet("sound_GUI_LvlUp.sound");
    ASSERT_TRUE(m_manager.LoadSound(sheet));
    Sdk::CSoundTicket* ticket = m_manager.CreateTicketForSheet(sheet);
    ASSERT_NE(ticket, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return m_manager.GetPendingLoadCount() == 0; }));
    ASSERT_TRUE(m_manager.Play(ticket));
    ASSERT_EQ(m_manager.GetInstances().size(), 1u);
    EXPECT_NEAR(m_manager.GetInstances().front()->length, 0.4f, 0.01f);
    EXPECT_TRUE(FramesUntil([&] { return m_manager.GetInstances().empty(); }));
    EXPECT_EQ(m_manager.GetInstancePool()->GetInUse(), 0);
    m_manager.DestroyTicket(ticket);
    EXPECT_GT(TestSupport::DiskOutputRms(m_folder / "mix.raw"), 0.01);
}

TEST_F(SoundLoadingThreads, TheBattleMusicStreamsThroughTheLoadingThreadAndLoopsInPlace)
{
    const DataSheet_Sound* sheet = m_manager.FindSoundSheet("Music_Battle");
    ASSERT_TRUE(m_manager.LoadSound(sheet));
    Sdk::CSoundTicket* ticket = m_manager.CreateTicketForSheet(sheet);
    ASSERT_NE(ticket, nullptr);
    EXPECT_FALSE(m_manager.Play(ticket));  // its open is on the way: the ticket waits for the stream
    ASSERT_TRUE(FramesUntil([&] { return !m_manager.GetInstances().empty(); }));
    const float length = m_manager.GetInstances().front()->length;
    EXPECT_GT(length, 0.5f);
    // Past the file's end (on the manager's clock: long frames) it goes on in place.
    const auto frames = static_cast<int>(length * 2.0f) + 4;
    for (int i = 0; i < frames; ++i)
    {
        m_manager.Update(Common::Dt(500));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(m_manager.GetInstances().size(), 1u);
    m_manager.DestroyTicket(ticket);
    EXPECT_TRUE(FramesUntil([&] { return m_manager.GetDeferredDeletionCount() == 0; }));
    EXPECT_GT(TestSupport::DiskOutputRms(m_folder / "mix.raw"), 0.01);
}
}
