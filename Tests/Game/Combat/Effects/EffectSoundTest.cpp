#include "Game/SoundManager/SoundManagerFixture.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/Effects/CActorEffect.h"
#include "Combat/Effects/CActorEffectManager.h"

#include "Common/Dt.h"
#include "Database/DataSheet_Effect.h"
#include "Support/BattleFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
const Common::Dt STEP(50);

// A battle of fixture units whose context carries the sound fixture's manager, over the demo sound records.
class EffectSound : public TestSupport::SoundManagerFixture
{
protected:
    EffectSound() : m_previous(GetBattleContext()) {}
    void SetUp() override
    {
        ASSERT_TRUE(Start());
        GetBattleContext().sound = &m_manager;
        m_battle = std::make_unique<UnitBattleFixture>();
        m_battle->Build();
        unit = m_battle->AddUnit(0, MakeTestUnitRecord("Unit_Target"), {0.0f, 0.0f, 0.0f});
        roar = m_manager.FindSoundSheet("Sfx_FireRoar");
        ASSERT_NE(roar, nullptr);
        // As a unit does for its skills' effects: the files are there before an effect plays.
        ASSERT_TRUE(CActorEffect::PreloadEffectSound(roar));
        m_loading.RunAll();
        Frame();
    }
    void TearDown() override
    {
        m_battle.reset();  // its destruction releases the effect sounds
        GetBattleContext() = m_previous;
    }
    DataSheet_Effect& Record(float duration)
    {
        m_records.push_back(std::make_unique<DataSheet_Effect>());
        DataSheet_Effect& record = *m_records.back();
        record.m_name.text = "Eff_Loud";
        record.m_type = 15;  // a heal: it does nothing a sound could disturb
        record.m_category = 3;
        record.m_baseValue = 1.0f;
        record.m_duration = duration;
        record.m_division = 1;
        record.m_sfx = const_cast<DataSheet_Sound*>(roar);
        return record;
    }
    CActorEffect* Create(const DataSheet_Effect& record)
    {
        CActorEffect* effect = nullptr;
        unit->GetEffectManager()->CreateEffect(&record, &effect, nullptr, nullptr, 1, false, false, false, false);
        return effect;
    }
    std::vector<const Sdk::CSoundTicket*> PlayingTickets() const
    {
        std::vector<const Sdk::CSoundTicket*> tickets;
        for (const SoundInstance* instance : m_manager.GetInstances())
            tickets.push_back(instance->ticket);
        return tickets;
    }
    void EndEverySound()
    {
        for (SoundInstance* instance : m_manager.GetInstances())
            ChannelOf(instance)->m_valid = false;  // collected by the library
        Frame();
    }

    BattleContext m_previous;
    std::unique_ptr<UnitBattleFixture> m_battle;
    std::vector<std::unique_ptr<DataSheet_Effect>> m_records;
    CActorUnit* unit = nullptr;
    const DataSheet_Sound* roar = nullptr;
};

TEST_F(EffectSound, ALastingEffectPlaysItsOwnTicketOnItsTargetAndReleasesItWhenSuspendedOrEnded)
{
    const std::uint32_t ticketsBefore = m_manager.GetTicketGroupCount();
    CActorEffect* first = Create(Record(2.0f));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->GetSoundTicket(), nullptr);
    EXPECT_EQ(CActorEffect::NumCachedEffectSounds(), 1u);
    EXPECT_EQ(PlayingTickets(), std::vector<const Sdk::CSoundTicket*>{first->GetSoundTicket()});
    EXPECT_EQ(ChannelOf(m_manager.GetInstances().front())->m_position, unit->GetRenderPosition());
    // A second effect of the record owns another ticket; the record stays preloaded once.
    CActorEffect* second = Create(Record(4.0f));
    ASSERT_NE(second->GetSoundTicket(), nullptr);
    EXPECT_NE(second->GetSoundTicket(), first->GetSoundTicket());
    EXPECT_EQ(CActorEffect::NumCachedEffectSounds(), 1u);
    EXPECT_EQ(m_manager.GetTicketGroupCount(), ticketsBefore + 2);

    first->Stop();  // a suspension silences the effect for good
    EXPECT_EQ(first->GetSoundTicket(), nullptr);
    unit->GetEffectManager()->Clear();
    // Both tickets were released with their sounds stopping: they go as the stopped sounds end.
    EndEverySound();
    EXPECT_EQ(m_manager.GetTicketGroupCount(), ticketsBefore);
    EXPECT_EQ(CActorEffect::NumDeferredEffectSounds(), 0u);
}

TEST_F(EffectSound, AnInstantEffectsSoundPlaysOutAndItsTicketGoesAtTheFirstFrameAfterIt)
{
    const std::uint32_t ticketsBefore = m_manager.GetTicketGroupCount();
    Create(Record(0.0f));
    EXPECT_EQ(unit->GetEffectManager()->NumHeld(), 0u);
    EXPECT_EQ(CActorEffect::NumDeferredEffectSounds(), 1u);
    ASSERT_EQ(m_manager.GetInstances().size(), 1u);
    m_battle->Battle().Update(STEP);
    EXPECT_EQ(CActorEffect::NumDeferredEffectSounds(), 1u);  // still playing
    EndEverySound();
    m_battle->Battle().Update(STEP);
    EXPECT_EQ(CActorEffect::NumDeferredEffectSounds(), 0u);
    EXPECT_EQ(m_manager.GetTicketGroupCount(), ticketsBefore);
}

// Tickets beyond the 32 that wait are left to the sound manager, which destroys each once its sound has ended.
TEST_F(EffectSound, BeyondThirtyTwoWaitingTicketsTheSoundManagerReleasesTheOthersAndNoneIsKept)
{
    const std::uint32_t ticketsBefore = m_manager.GetTicketGroupCount();
    const DataSheet_Effect& instant = Record(0.0f);
    for (std::uint32_t i = 0; i < CActorEffect::MAX_DEFERRED_SOUNDS + 3; ++i)
        Create(instant);
    EXPECT_EQ(CActorEffect::NumDeferredEffectSounds(), CActorEffect::MAX_DEFERRED_SOUNDS);
    EndEverySound();
    m_battle->Battle().Update(STEP);
    EXPECT_EQ(CActorEffect::NumDeferredEffectSounds(), 0u);
    EXPECT_EQ(m_manager.GetTicketGroupCount(), ticketsBefore);
}

TEST_F(EffectSound, TheBattleTakesTheCacheWithItAndWithoutASoundManagerEffectsHaveNoSound)
{
    Create(Record(0.0f));
    Create(Record(10.0f));
    m_battle.reset();
    EXPECT_EQ(CActorEffect::NumCachedEffectSounds(), 0u);
    EXPECT_EQ(CActorEffect::NumDeferredEffectSounds(), 0u);
    EXPECT_EQ(m_manager.GetTicketGroupCount(), 0u);  // the warbands' level-up tickets went with them

    GetBattleContext().sound = nullptr;
    m_battle = std::make_unique<UnitBattleFixture>();
    m_battle->Build();
    unit = m_battle->AddUnit(0, MakeTestUnitRecord("Unit_Quiet"), {0.0f, 0.0f, 0.0f});
    EXPECT_FALSE(CActorEffect::PreloadEffectSound(roar));
    CActorEffect* quiet = Create(Record(10.0f));
    ASSERT_NE(quiet, nullptr);
    EXPECT_TRUE(quiet->IsStarted());
    EXPECT_EQ(quiet->GetSoundTicket(), nullptr);
    EXPECT_EQ(CActorEffect::NumCachedEffectSounds(), 0u);
}
}
