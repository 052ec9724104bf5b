// The battle's music on the first campaign map: the level's exploration and fight tracks follow the battle's
// exploration flag, through the real sound manager on the recording fakes.
#include "Support/MapBattle.h"

#include "Game/SoundManager/SoundManagerFakes.h"
#include "SoundManager/SoundManager.h"
#include "World/LevelMusic.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
const Common::Dt STEP(50);
const Common::Dt FRAME(16);

class LevelMusicBattle : public MapBattle
{
protected:
    LevelMusicBattle() : m_loading(TestSupport::BuiltDataRoot())
    {
        m_loading.m_immediate = true;
        m_manager.SetSystemFactory([] { return std::make_unique<TestSupport::FakeSoundSystem>(); });
        m_manager.SetLoading(&m_loading);
        m_manager.SetDataSheets(&m_sheets);
        m_manager.Init(0);
        m_world.SetSoundManager(&m_manager);
    }
    // The battle's end and the level's nodes give their tickets back before the manager goes.
    ~LevelMusicBattle() override
    {
        m_battle.reset();
        m_world.Unload();
        m_manager.Release();
    }
    // The tracks' files are in when the battle starts, as after the loading screen.
    void StartOnTheFirstMap()
    {
        for (const char* track : {"Music_Explore", "Music_Battle"})
            ASSERT_TRUE(m_manager.LoadSoundSheet(m_sheets.GetSoundSheet(track))) << track;
        m_loading.RunAll();
        m_manager.Update(FRAME);
        Start("Map_Camp01_Ashford", "CAMP_Enemy_Map1.warband");
    }
    SoundInstance* InstanceOf(const char* node) const
    {
        const LevelMusicEntry* entry = FindLevelMusic(node);
        for (SoundInstance* instance : m_manager.GetInstances())
        {
            if (entry != nullptr && instance->ticket == entry->ticket)
                return instance;
        }
        return nullptr;
    }
    float VolumeOf(const char* node) const
    {
        SoundInstance* instance = InstanceOf(node);
        return instance != nullptr ? instance->channel->GetVolume() : -1.0f;
    }
    // A frame of the battle, then of the sound manager, as the game runs them.
    void Frame()
    {
        m_battle->Update(FRAME);
        m_manager.Update(FRAME);
    }
    // Steps until the exploration flag is the value asked; false after 40 steps.
    bool StepUntilExploration(bool exploration)
    {
        for (int i = 0; i < 40 && m_battle->IsSaveAllowed() != exploration; ++i)
            m_battle->Step(STEP);
        return m_battle->IsSaveAllowed() == exploration;
    }
    CActorUnit* Fighter() const { return m_battle->GetWarband(0)->GetActiveUnits().At(1); }

    TestSupport::FakeSoundLoading m_loading;
    CSoundManager m_manager;
};

TEST_F(LevelMusicBattle, ExplorationFadesInOnTheFirstFrameFightFollowsAFightAndExplorationTheCalm)
{
    StartOnTheFirstMap();
    const LevelMusicState& music = GetLevelMusic();
    ASSERT_NE(InstanceOf("exploration"), nullptr);
    ASSERT_NE(InstanceOf("fight"), nullptr);
    EXPECT_EQ(VolumeOf("exploration"), 0.0f);
    EXPECT_EQ(VolumeOf("fight"), 0.0f);
    EXPECT_EQ(music.current, nullptr);

    Frame();
    EXPECT_EQ(music.current, FindLevelMusic("exploration"));
    EXPECT_TRUE(m_battle->IsExplorationMusic());
    EXPECT_EQ(InstanceOf("exploration")->state, 2);  // fading in
    for (int i = 0; i < 120; ++i)
        Frame();
    EXPECT_EQ(InstanceOf("exploration")->state, 3);
    EXPECT_GT(VolumeOf("exploration"), 0.0f);
    EXPECT_EQ(VolumeOf("fight"), 0.0f);

    Fighter()->SetTarget(FirstUnit(1));
    ASSERT_TRUE(StepUntilExploration(false));
    EXPECT_EQ(music.current, FindLevelMusic("exploration"));  // no frame yet
    Frame();
    EXPECT_EQ(music.current, FindLevelMusic("fight"));
    EXPECT_EQ(InstanceOf("exploration")->state, 7);  // fading out
    EXPECT_EQ(InstanceOf("fight")->state, 2);

    Fighter()->SetTarget(nullptr);
    ASSERT_TRUE(StepUntilExploration(true));
    Frame();
    EXPECT_EQ(music.current, FindLevelMusic("exploration"));
    EXPECT_EQ(InstanceOf("fight")->state, 7);
}

TEST_F(LevelMusicBattle, ASwitchThatCannotStartItsTrackHappensOnTheNextFrame)
{
    StartOnTheFirstMap();
    Frame();
    ASSERT_EQ(GetLevelMusic().current, FindLevelMusic("exploration"));
    // The fight track no longer runs (and its ticket's wait for a new start has passed), and the muted music group
    // refuses a new start.
    m_manager.StopTicket(FindLevelMusic("fight")->ticket, true);
    ASSERT_EQ(InstanceOf("fight"), nullptr);
    m_manager.Update(Common::Dt(10000));
    m_manager.SetGroupVolume(SOUND_CATEGORY_MUSIC, 0.0f);
    Fighter()->SetTarget(FirstUnit(1));
    ASSERT_TRUE(StepUntilExploration(false));
    Frame();
    EXPECT_TRUE(m_battle->IsExplorationMusic());
    EXPECT_EQ(GetLevelMusic().current, nullptr);  // the old track faded, the new one did not start

    m_manager.SetGroupVolume(SOUND_CATEGORY_MUSIC, 1.0f);
    Frame();
    EXPECT_FALSE(m_battle->IsExplorationMusic());
    EXPECT_EQ(GetLevelMusic().current, FindLevelMusic("fight"));
    ASSERT_NE(InstanceOf("fight"), nullptr);
    EXPECT_EQ(InstanceOf("fight")->state, 2);
}
}
