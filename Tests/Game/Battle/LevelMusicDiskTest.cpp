// The first campaign map's exploration music heard, and a unit's effect sound played at its first application: the
// real sound manager streams the level's tracks and loads the memory sounds through the renderer's loading and
// process threads (over a render thread on the null device) and mixes them on SDL's disk driver, whose file the test
// measures.
#include "Support/MapBattle.h"
#include "Support/SoundFixtures.h"
#include "Support/SkillFixtures.h"
#include "Support/TempFolder.h"

#include "Combat/Effects/CActorEffectManager.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "SoundManager/SoundLoadingRenderer.h"
#include "SoundManager/SoundManager.h"
#include "World/LevelMusic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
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

// The battle context carries the manager, as the game's does: effects reach their sounds through it.
class EffectSoundDisk : public LevelMusicDisk
{
protected:
    void SetUp() override
    {
        LevelMusicDisk::SetUp();
        GetBattleContext().sound = &m_manager;
    }
    void TearDown() override
    {
        m_battle.reset();  // the effect sound cache goes with the battle, before the context forgets the manager
        GetBattleContext().sound = m_previousSound;
        LevelMusicDisk::TearDown();
    }

    CSoundManager* m_previousSound = GetBattleContext().sound;
    SkillRecords m_records;
};

// A skill whose effect names a memory sound that nothing of this battle loads: the unit preloads it with its skills,
// the loading thread reads it while frames pass, and the effect's first application plays it rather than asking for
// a sound still empty.
TEST_F(EffectSoundDisk, AUnitsPreloadedSkillEffectSoundStartsAtTheEffectsFirstApplication)
{
    Start("Map_Camp01_Ashford", "CAMP_Enemy_Map1.warband");
    const char* const label = "Hex whine";
    ASSERT_EQ(m_manager.FindSoundGroup(label), nullptr) << "loaded by the battle already: the test would show nothing";
    DataSheet_Effect* whine = m_records.Effect("Eff_Whine", 15, 1.0f, 0.0f);  // an instant heal
    whine->m_sfx = const_cast<DataSheet_Sound*>(m_manager.FindSoundSheet("Sfx_HexWhine"));
    ASSERT_NE(whine->m_sfx, nullptr);
    DataSheet_Skill* hex = m_records.Skill("Skill_Hex");
    SkillRecords::Link(hex->m_effectsTarget, whine);
    CActorUnit& caster = *FirstUnit(0);
    CActorUnit& target = *FirstUnit(1);
    ASSERT_NE(caster.GrantSkill(hex), nullptr);
    caster.PreloadSkills();
    for (int i = 0; i < 200 && m_manager.GetPendingLoadCount() > 0; ++i)
    {
        m_manager.Update(STEP);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(m_manager.GetPendingLoadCount(), 0u) << "the loading thread read no file within two seconds";

    const auto whinePlaying = [&] {
        const SoundGroupRecord* group = m_manager.FindSoundGroup(label);
        const auto& instances = m_manager.GetInstances();
        return group != nullptr && std::any_of(instances.begin(), instances.end(), [&](const SoundInstance* instance) {
            return instance->ticket->GetGroup() == group->group.get() && m_manager.IsTicketPlaying(instance->ticket);
        });
    };
    ASSERT_FALSE(whinePlaying());

    // The effect is instant: it is gone when the call returns, its ticket left to play out.
    testing::internal::CaptureStderr();
    const bool applied =
        target.GetEffectManager()->CreateEffect(whine, nullptr, &caster, hex, 1, false, false, false, true);
    m_manager.Update(STEP);
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(applied);
    EXPECT_EQ(printed.find("cannot be read"), std::string::npos) << printed;
    EXPECT_TRUE(whinePlaying());
}
}
