// A unit's sounds in a fight: the swings' whooshes and the voice the unit's own generator picks, the voice line,
// and the agony's heartbeat, over the real sound manager on the recording fakes.
#include "Battle/CActorBattle.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/UnitRef.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Combat/AnimTimingTable.h"
#include "Combat/AnimationKeys.h"
#include "Combat/CActorAnimSequenceAttack.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/UnitConditionStates.h"

#include "Common/CrtRandom.h"
#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_Weapon.h"
#include "Support/BattleFixtures.h"
#include "Support/SoundRequestLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using TestSupport::SoundRequest;

namespace
{
const Common::Dt STEP(50);

// What a unit's swings asked, in order.
struct SwingRun
{
    int swings = 0;       // whoosh requests of the first weapon
    int voices = 0;       // voice requests among the first `limit` swings
    int otherWhooshes = 0;
    bool crtDrawnInAFrame = false;
    bool onTime = true;   // every whoosh at the period minus 100 ms, not a frame before
};

// A swordsman (a second weapon in the hand when asked) swinging an endless attack sequence, with the sound log's
// manager in the battle context.
class SwingSound : public TestSupport::SoundRequestContext, public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_soundStarted);
        m_sword.m_attackSpeed = 0.6f;
        m_sword.m_weaponType = 2;
        m_sword.m_whoosh = Mutable("Sfx_SwordSwing");
        m_dagger.m_attackSpeed = 0.6f;
        m_dagger.m_weaponType = 2;
        m_dagger.m_whoosh = Mutable("Sfx_HexWhine");  // told apart from the sword's in the log
        m_fixture.Build();
        m_fixture.Battle().ChangeState(new CStateBattleFight);
    }
    DataSheet_Sound* Mutable(const char* name) { return const_cast<DataSheet_Sound*>(Sheet(name)); }
    CActorUnit* AddSwordsman(DataSheet_Weapon* secondary, std::int32_t warband = 0, float x = 0.0f)
    {
        auto record = MakeTestUnitRecord("Unit_Swordsman");
        record->m_firstSlotPrimary = &m_sword;
        record->m_firstSlotSecondary = secondary;
        record->m_attackSfx = Mutable("Sfx_WarCry");
        record->m_agonySfx = Mutable("Sfx_Heartbeat");
        CActorUnit* unit = m_fixture.AddUnit(warband, std::move(record), {x, 0.0f, 0.0f});
        unit->SetAnimTimings(&m_timings);
        for (std::uint32_t key : unit->GetCurrentWeaponSlot()->GetRightHandAttackKeys())
            m_timings.Set(key, {0.5f, 15, {{key, 5}}});
        SoundFrame();  // the unit's files arrive
        return unit;
    }
    // The unit attacks a foe beside it that no blow hurts (nor the foe's blows the unit): steps with frames every
    // frameMs until the unit has swung `limit` times, at most maxSteps steps.
    SwingRun Swing(CActorUnit& unit, std::int32_t frameMs, int limit, int maxSteps = 4000)
    {
        CActorUnit* foe = AddSwordsman(nullptr, 1, unit.GetPosition().x + 1.0f);
        foe->SetTakeDamage(false);
        unit.SetTakeDamage(false);
        unit.GetQueue()->AddCommand(std::make_unique<CmdAttack>(&unit, foe, false));
        SwingRun run;
        std::int32_t sinceFrame = 0;
        const UnitRef ref = MakeUnitRef(&unit);
        for (int step = 0; step < maxSteps && run.swings < limit; ++step)
        {
            m_fixture.Battle().Step(STEP);
            for (sinceFrame += STEP.ms; sinceFrame >= frameMs; sinceFrame -= frameMs)
            {
                const auto* sequence =
                    dynamic_cast<const CActorAnimSequenceAttack*>(unit.GetAnimComponent()->GetCurrentSequence());
                const float before = sequence != nullptr ? sequence->GetFrameElapsed() : 0.0f;
                const float period = sequence != nullptr ? sequence->GetFrameRecord().periodMs : 0.0f;
                const std::size_t asked = m_sound.GetRequests().size();
                const std::uint32_t crt = Common::CrtGetState();
                m_sound.SetInFrame(true);
                m_fixture.Battle().Update(Common::Dt(frameMs));
                m_sound.SetInFrame(false);
                run.crtDrawnInAFrame = run.crtDrawnInAFrame || Common::CrtGetState() != crt;
                SoundFrame(frameMs);
                for (std::size_t i = asked; i < m_sound.GetRequests().size(); ++i)
                {
                    const SoundRequest& request = m_sound.GetRequests()[i];
                    if (request.subject != SoundRequest::Subject::Unit || request.unit != ref)
                        continue;  // another unit's
                    EXPECT_TRUE(request.frame);
                    if (request.sheet == "Sfx_SwordSwing")
                    {
                        ++run.swings;
                        // The frame crossed the mark: before it, the elapsed time was short of it.
                        run.onTime = run.onTime && before + static_cast<float>(frameMs) >= period - 100.0f &&
                                     before < period - 100.0f;
                    }
                    else if (request.sheet == "Sfx_WarCry")
                        ++run.voices;
                    else
                        ++run.otherWhooshes;
                }
            }
        }
        return run;
    }

    DataSheet_Weapon m_sword;
    DataSheet_Weapon m_dagger;
    CAnimTimingTable m_timings;
    UnitBattleFixture m_fixture;
};

TEST_F(SwingSound, EachSwingPlaysBothWhooshesOnTheUnitAHundredMillisecondsBeforeItsHit)
{
    CActorUnit* unit = AddSwordsman(&m_dagger);
    const SwingRun run = Swing(*unit, 16, 10);
    EXPECT_EQ(run.swings, 10);
    EXPECT_EQ(run.otherWhooshes, 10);  // the dagger's with every sword's
    EXPECT_TRUE(run.onTime);
    EXPECT_FALSE(run.crtDrawnInAFrame);
}

TEST_F(SwingSound, APausedBattleAndWeaponsWithoutWhooshSwingSilently)
{
    m_sword.m_whoosh = nullptr;
    CActorUnit* unit = AddSwordsman(nullptr);
    const std::size_t before = m_sound.GetRequests().size();
    EXPECT_EQ(Swing(*unit, 16, 1, 200).swings, 0);  // ten seconds: many swings, none heard
    for (std::size_t i = before; i < m_sound.GetRequests().size(); ++i)
        EXPECT_EQ(m_sound.GetRequests()[i].sheet, "Sfx_WarCry");  // the voice still joins some swings

    m_sword.m_whoosh = Mutable("Sfx_SwordSwing");
    CActorUnit* loud = AddSwordsman(nullptr);
    m_fixture.Battle().SetPause(true, false);
    const std::size_t paused = m_sound.GetRequests().size();
    auto* sequence = new CActorAnimSequenceAttack(*loud);
    loud->GetAnimComponent()->PlaySequence(sequence);
    for (int i = 0; i < 200; ++i)
        m_fixture.Battle().Update(Common::Dt(16));
    EXPECT_EQ(sequence->GetFrameElapsed(), 0.0f);
    EXPECT_EQ(m_sound.GetRequests().size(), paused);
}

// The voice joins a swing when 1 + a draw of the unit's generator mod 100 is 20 or less: over the first 100 swings
// as often as that happens in the first 100 draws from the unit's seed, whatever the frames.
TEST_F(SwingSound, TheVoicePickDrawsTheUnitsOwnGeneratorOncePerSwingAtAnyFrameRate)
{
    for (std::int32_t frameMs : {16, 33})
    {
        SCOPED_TRACE(frameMs);
        CActorUnit* unit = AddSwordsman(nullptr);
        Common::CCrtRandom expected(MakeUnitRef(unit));
        EXPECT_EQ(unit->GetPresentationRandom().GetState(), expected.GetState());
        int expectedVoices = 0;
        for (int i = 0; i < 100; ++i)
            expectedVoices += 1 + expected.Next() % 100 <= 20 ? 1 : 0;
        const SwingRun run = Swing(*unit, frameMs, 100);
        ASSERT_EQ(run.swings, 100);
        EXPECT_EQ(run.voices, expectedVoices);
        EXPECT_GT(expectedVoices, 0);
        EXPECT_FALSE(run.crtDrawnInAFrame);
    }
}

TEST_F(SwingSound, ANewVoiceLineStopsThePreviousOneAtOnce)
{
    CActorUnit* unit = AddSwordsman(nullptr);
    Sdk::CSoundTicket* shout = unit->GetSoundTicket(CActorUnit::SoundSlot::Attack);
    Sdk::CSoundTicket* sigh = unit->GetSoundTicket(CActorUnit::SoundSlot::Agony);
    ASSERT_NE(shout, nullptr);
    ASSERT_NE(sigh, nullptr);
    unit->SetVoice(shout);
    EXPECT_EQ(unit->GetVoice(), shout);
    ASSERT_EQ(InstancesOf(shout).size(), 1u);
    unit->SetVoice(sigh);
    EXPECT_TRUE(InstancesOf(shout).empty());  // gone, not fading
    EXPECT_EQ(InstancesOf(sigh).size(), 1u);
    EXPECT_EQ(unit->GetVoice(), sigh);
}

TEST_F(SwingSound, AnAgonyEndedByARevivalFadesItsHeartbeat)
{
    m_sound.GetSystem()->m_defaultLengthMs = 60000;  // the heartbeat outlasts the agony
    CActorUnit* unit = AddSwordsman(nullptr);
    m_timings.Set(AnimationKeys::STAND_UP, {0.5f, 15, {}});
    unit->GetBattleComponent()->SetAgony();
    unit->Step(STEP);
    ASSERT_TRUE(unit->IsInAgony());
    Sdk::CSoundTicket* heartbeat = unit->GetSoundTicket(CActorUnit::SoundSlot::Agony);
    ASSERT_EQ(InstancesOf(heartbeat).size(), 1u);
    SoundFrame();
    EXPECT_NE(InstancesOf(heartbeat)[0]->state, 5);
    static_cast<CStateUnitBattleAgony*>(unit->GetBattleComponent()->GetCurrentState())->BeginRevival();
    for (int i = 0; i < 40 && unit->IsInAgony(); ++i)
        unit->Step(STEP);
    ASSERT_TRUE(unit->IsAvailable());
    ASSERT_EQ(InstancesOf(heartbeat).size(), 1u);
    EXPECT_EQ(InstancesOf(heartbeat)[0]->state, 5);
}
}
