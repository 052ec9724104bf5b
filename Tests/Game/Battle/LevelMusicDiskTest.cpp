// The first campaign map's exploration music heard: the real sound manager streams the level's tracks through the
// renderer's loading and process threads (over a render thread on the null device) and mixes them on SDL's disk
// driver, whose file the test measures.
#include "Support/MapBattle.h"
#include "Support/SoundFixtures.h"
#include "Support/TempFolder.h"

#include "QelRenderer/Threads/RenderThread.h"
#include "SoundManager/SoundLoadingRenderer.h"
#include "SoundManager/SoundManager.h"
#include "World/LevelMusic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace
{
const Common::Dt STEP(50);

class LevelMusicDisk : public MapBattle
{
protected:
    void SetUp() override
    {
        TestSupport::UseAudioDriver("disk", m_folder / "mix.raw");
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(TestSupport::BuiltDataRoot());  // the loaders read "Data/..." from here
        m_thread = std::make_unique<QelRenderer::RenderThread>();
        m_loading = std::make_unique<CSoundLoadingRenderer>(*m_thread);
        m_manager.SetLoading(m_loading.get());
        m_manager.SetDataSheets(&m_sheets);
        ASSERT_TRUE(m_manager.Init(0));
        m_world.SetSoundManager(&m_manager);
    }
    // The battle and the level's nodes give their tickets back, then the threads stop before the manager goes, as
    // the renderer goes before the sound in the game.
    void TearDown() override
    {
        m_battle.reset();
        m_world.Unload();
        m_thread->ReleaseRenderer();
        m_thread.reset();
        m_manager.Release();
        TestSupport::UseAudioDriver("dummy");
        std::filesystem::current_path(m_previous);
    }

    TestSupport::TempFolder m_folder;
    std::filesystem::path m_previous;
    std::unique_ptr<QelRenderer::RenderThread> m_thread;
    std::unique_ptr<CSoundLoadingRenderer> m_loading;
    CSoundManager m_manager;
};

TEST_F(LevelMusicDisk, TheFirstMapsExplorationTrackIsHeardWithinTwoSecondsOfBattle)
{
    Start("Map_Camp01_Ashford", "CAMP_Enemy_Map1.warband");
    // Two seconds of battle: a fixed step, a battle frame and a sound frame every 50 ms of real time, as the game
    // runs them when frames and steps keep pace.
    for (int i = 0; i < 40; ++i)
    {
        m_battle->Step(STEP);
        m_battle->Update(STEP);
        m_manager.Update(STEP);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const LevelMusicState& music = GetLevelMusic();
    ASSERT_NE(FindLevelMusic("exploration"), nullptr);
    EXPECT_EQ(music.current, FindLevelMusic("exploration"));
    EXPECT_TRUE(m_manager.IsTicketPlaying(FindLevelMusic("exploration")->ticket));
    // The fight track runs muted beside it, so what the mix holds is the exploration track.
    EXPECT_GT(TestSupport::DiskOutputRms(m_folder / "mix.raw"), 0.01);
}
}
