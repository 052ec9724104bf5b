/*
 * Runs a fighting unit's endless attack cycle on two separate clocks: the fixed step, which picks
 * attacks and reports finished swings, and the frame update, which blends animations, trails and
 * sounds. Both take their attacks by number from a ring of three records. Only the step side
 * refills the ring, one attack ahead, so the frame side shows the same picks without drawing any
 * itself. When a swing starts, each side copies its record, because the swing usually outlasts the
 * period it began in.
 */
#include "Combat/CActorAnimSequenceAttack.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorWeaponSlot.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Combat/AnimTimingTable.h"
#include "Combat/IUnitAnimModel.h"

#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "StateMachine/CFSM.h"

#include <algorithm>

namespace
{
constexpr float EASE_IN_S = 0.2f;
constexpr float HIDDEN_EASE_OUT_S = 0.1f;
}

std::int32_t AttackAnimInfo::GetHitFrame()
{
    if (hitFrameKnown)
        return hitFrame;
    // The fallback is stored without setting hitFrameKnown, so a later call searches the tags
    // again; only a tag that was found is kept for good.
    const auto fallback = static_cast<std::int32_t>(static_cast<double>(frameCount) * HitTimeLookup::DEFAULT_SHARE);
    hitFrame = fallback;
    if (unit == nullptr)
        return hitFrame;
    HitTimeLookup lookup;
    lookup.table = &unit->GetAnimTimings();
    lookup.length = frameCount;
    lookup.tagKey = static_cast<std::uint32_t>(animation);
    const std::int32_t value = lookup.Get();
    if (lookup.found)
    {
        hitFrame = value;
        hitFrameKnown = true;
    }
    return hitFrame;
}

// The infos come from the skin's table, whatever the model: the picks' draws and the hit frames never depend on
// whether a model has been bound.
CActorAnimSequenceAttack::CActorAnimSequenceAttack(CActorUnit& owner) : CActorAnimSequence(owner)
{
    IUnitAnimModel* model = owner.GetAnimModel();
    const CActorWeaponSlot* slot = owner.GetCurrentWeaponSlot();
    if (slot != nullptr && model != nullptr)
        m_stanceControl = model->PlayAnimation(slot->GetStanceKey(), true, EASE_IN_S, 1.0f);
    if (slot != nullptr)
    {
        // The order is a contract with Prepare, which reads index 0 for the main hand, 1 for the
        // other hand and 2 for a special attack.
        const std::span<const std::uint32_t> lists[3] = {slot->GetRightHandAttackKeys(),
                                                         slot->GetLeftHandAttackKeys(), slot->GetDoubleAttackKeys()};
        const CAnimTimingTable& table = owner.GetAnimTimings();
        for (std::size_t list = 0; list < 3; ++list)
        {
            for (std::uint32_t key : lists[list])
            {
                // A key without timings is left out, so it can never be picked.
                if (table.Find(key) == nullptr)
                    continue;
                auto info = std::make_unique<AttackAnimInfo>();
                info->unit = &owner;
                info->frameCount = table.GetFrameCount(key);
                info->animation = static_cast<std::int32_t>(key);
                if (model != nullptr)
                {
                    // Each attack's control is created here and faded out at once; a swing later
                    // only has to rewind it and fade it in.
                    info->control = model->PlayAnimation(key, false, EASE_IN_S, 1.0f);
                    if (info->control != nullptr)
                        StartAnimFadeOut(info->control->fade, HIDDEN_EASE_OUT_S);  // present, not shown
                }
                info->GetHitFrame();
                // The map is keyed by animation, so a key listed twice replaces its earlier info
                // and gets no greater chance of being picked.
                m_maps[list][info->animation] = std::move(info);
            }
        }
    }
    m_currentControl = m_stanceControl;
    m_cycleArmed = false;
    if (m_stanceControl != nullptr)
    {
        m_stanceControl->localTimeS = 0.0f;
        StartAnimFadeIn(m_stanceControl->fade, EASE_IN_S);
    }
    // The maps must be filled by now, since Prepare picks from them. The frame side copies the
    // first pick instead of preparing its own, which could draw another animation and would
    // advance the shared generator.
    Prepare(m_stepRecord);
    m_frameRecord = m_stepRecord;
    for (AttackRecord& record : m_ring)
        Prepare(record);
}

const CAnimTimingTable* CActorAnimSequenceAttack::GetTagTable() const
{
    // A unit without timings hands out the shared empty table, recognised by its address.
    const CAnimTimingTable& table = GetOwner().GetAnimTimings();
    return &table != &CAnimTimingTable::Empty() ? &table : nullptr;
}

CActorAnimSequenceAttack::~CActorAnimSequenceAttack()
{
    Release();
}

void CActorAnimSequenceAttack::Clear()
{
    Release();
}

void CActorAnimSequenceAttack::Release()
{
    // Clear and the destructor both end up here, so a second call must do nothing. The first one
    // needs a living owner, because it touches the trails and the model.
    if (m_released)
        return;
    m_released = true;
    GetOwner().SetWeaponTrails(0.0f, 0.0f);
    m_currentControl = nullptr;
    if (IUnitAnimModel* model = GetOwner().GetAnimModel())
        model->StopAnimation(m_stanceControl);
    m_stanceControl = nullptr;
    for (auto& map : m_maps)
        map.clear();
    // The records point into the maps just cleared, so each of these pointers would dangle if it
    // were kept.
    m_stepRecord.info = nullptr;
    m_frameRecord.info = nullptr;
    m_stepCopy.info = nullptr;
    m_frameCopy.info = nullptr;
    for (AttackRecord& record : m_ring)
        record.info = nullptr;
}

void CActorAnimSequenceAttack::Prepare(AttackRecord& record)
{
    const CActorUnitAttack* attack = GetOwner().GetAttackComponent();
    const bool special = attack != nullptr && attack->IsSpecial();
    const bool mainHand = attack != nullptr && attack->IsMainHand();
    std::size_t list = 1;
    m_listChoice = 1;
    // Special wins over main hand. Without an attack component both flags are false and the
    // left-hand list is used. The choice numbers differ from the list indices: lists 0, 1 and 2
    // give choices 2, 1 and 3.
    if (special)
    {
        list = 2;
        m_listChoice = 3;
    }
    else if (mainHand)
    {
        list = 0;
        m_listChoice = 2;
    }
    const auto& map = m_maps[list];
    AttackAnimInfo* info = nullptr;
    // A single entry is taken without a draw, so the shared generator advances only where there is
    // a real choice. An empty list leaves a null info and animation -1.
    if (map.size() == 1)
    {
        info = map.begin()->second.get();
    }
    else if (map.size() > 1)
    {
        auto it = map.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(SfmtNext32() % map.size()));
        info = it->second.get();
    }
    record.started = false;
    record.stanceReturned = false;
    record.animation = info != nullptr ? info->animation : -1;
    record.info = info;
    ComputeTimings(record);
}

void CActorAnimSequenceAttack::ComputeTimings(AttackRecord& record) const
{
    record.periodMs = GetOwner().GetAttackSpeed() * 1000.0f;
    // An info of 0 frames (bad data) is timed as a pick without one, which also keeps the hit offset defined.
    if (record.info == nullptr || record.info->frameCount <= 0)
    {
        record.playTimeMs = record.periodMs;
        record.animationLengthMs = record.periodMs;
        record.startTimeMs = record.periodMs * 0.5f;
        return;
    }
    record.animationLengthMs = GetLength(record.animation) * 1000.0f;
    // A swing never plays longer than the period. With a period of 2000 ms, an animation of 1000
    // ms and hit frame 12 of 30, the hit lies 400 ms into the swing, so it starts at 1600. With a
    // period of 800 ms the play time shrinks to 800, the hit offset to 320, and the start is 480.
    record.playTimeMs = std::min(record.periodMs, record.animationLengthMs);
    const float hitOffset = static_cast<float>(record.info->GetHitFrame()) * record.playTimeMs /
                            static_cast<float>(record.info->frameCount);
    record.startTimeMs = record.periodMs - hitOffset;
}

bool CActorAnimSequenceAttack::Step(const Common::Dt& dt)
{
    CallGuard guard(*this);
    const float ms = static_cast<float>(dt.ms);
    m_stepElapsedMs += ms;
    // This runs on the copy and before the start check below: the swing of the previous attack may
    // still be playing in this period, and a new start would overwrite its timer. A swing begun at
    // 1600 of 2000 ms that plays 1000 ms ends 600 ms into the next period.
    if (m_stepCopy.started)
    {
        m_stepTimerMs += ms;
        if (m_stepTimerMs >= m_stepCopy.playTimeMs)
        {
            m_stepTimerMs = 0.0f;
            if (m_cycleArmed)
            {
                // If the current state is not a CStateUnit, no strike is passed on, but the cycle
                // is still signalled as done.
                const CActorUnitBasic* basic = GetOwner().GetBasicComponent();
                if (auto* action = basic != nullptr ? dynamic_cast<CStateUnit*>(basic->GetCurrentState()) : nullptr)
                {
                    CFSM::CRunningStateScope scope(*action);
                    action->OnAttackStrike(-1, -1);
                }
                SignalCycleDone();
            }
        }
    }
    // Checked before the period's end, so that a long step covering both still starts this attack
    // before its record is replaced. The flag is set before copying, because the block above tests
    // the copy's flag.
    if (m_stepElapsedMs >= m_stepRecord.startTimeMs && !m_stepRecord.started)
    {
        m_stepTimerMs = 0.0f;
        m_stepRecord.started = true;
        m_stepCopy = m_stepRecord;
        m_cycleArmed = true;
    }
    if (m_stepElapsedMs >= m_stepRecord.periodMs)
    {
        ++m_stepAttackNumber;
        // The excess is carried over, so the rhythm does not drift: 2010 ms of a 2000 ms period
        // leaves 10.
        m_stepElapsedMs -= m_stepRecord.periodMs;
        m_stepRecord = m_ring[static_cast<std::uint32_t>(m_stepAttackNumber) % 3];
        // Attack 4 takes slot 1 and prepares attack 5 in slot 2, while slot 0 still holds attack 3
        // for a frame side that lags behind.
        Prepare(m_ring[static_cast<std::uint32_t>(m_stepAttackNumber + 1) % 3]);
    }
    return true;
}

namespace
{
// 0 up to a, 1 from b on, linear between.
float Ramp(float t, float a, float b)
{
    if (t <= a)
        return 0.0f;
    if (t >= b)
        return 1.0f;
    // Reached only with a < t < b, so the divisor is above zero even when a caller passes equal
    // bounds.
    return (t - a) / (b - a);
}
}

float CActorAnimSequenceAttack::GetTrailStrength(float timerMs, float playTimeMs)
{
    const float p = playTimeMs;
    // For a swing of 1000 ms the strength is 0.5 at 350 ms, 1 at 450, 0.5 again at 525 and 0 from
    // 600 on.
    return Ramp(timerMs, 0.25f * p, 0.45f * p) - Ramp(timerMs, 0.45f * p, 0.6f * p);
}

bool CActorAnimSequenceAttack::Update(const Common::Dt& dt)
{
    const CActorBattle* battle = GetOwner().GetBattle();
    // Returning before any time is added freezes the frame clock, so the swing goes on from the
    // same point after the pause.
    if (battle != nullptr && battle->IsPaused())
        return true;
    const float ms = static_cast<float>(dt.ms);
    m_frameElapsedMs += ms;
    if (!m_frameCopy.started || m_frameCopy.stanceReturned)
    {
        GetOwner().SetWeaponTrails(0.0f, 0.0f);
    }
    else
    {
        m_frameTimerMs += ms;
        if (m_frameTimerMs >= m_frameCopy.playTimeMs)
        {
            // With the timer back at 0 the strength computed below is 0 too, so the trails vanish
            // in the same frame as the stance begins to return.
            m_frameTimerMs = 0.0f;
            m_frameCopy.stanceReturned = true;
            if (m_currentControl != nullptr)
                StartAnimFadeOut(m_currentControl->fade, STANCE_FADE_S);
            m_currentControl = m_stanceControl;
            if (m_currentControl != nullptr)
                StartAnimFadeIn(m_currentControl->fade, STANCE_FADE_S);
        }
        const float strength = GetTrailStrength(m_frameTimerMs, m_frameCopy.playTimeMs);
        // Choice 1 lights the first trail argument, choice 2 the second, and choice 3 both.
        const bool first = m_listChoice == 2 || m_listChoice == 3;
        const bool second = m_listChoice == 1 || m_listChoice == 3;
        GetOwner().SetWeaponTrails(second ? strength : 0.0f, first ? strength : 0.0f);
    }
    if (m_frameElapsedMs >= m_frameRecord.startTimeMs && !m_frameRecord.started)
    {
        m_soundsPending = true;
        if (m_currentControl != nullptr)
            StartAnimFadeOut(m_currentControl->fade, STANCE_FADE_S);
        const float period = m_frameRecord.periodMs;
        // An animation longer than the period is sped up to fit: 1000 ms in a period of 800 plays
        // at 1.25. A shorter one keeps its normal speed.
        const float speed = period > 0.0f && period < m_frameRecord.animationLengthMs
                                ? m_frameRecord.animationLengthMs / period
                                : 1.0f;
        // A pick without a control shows nothing, yet its timers still run and bring the stance
        // back at the end.
        m_currentControl = m_frameRecord.info != nullptr ? m_frameRecord.info->control : nullptr;
        if (m_currentControl != nullptr)
        {
            m_currentControl->speed = speed;
            m_currentControl->localTimeS = 0.0f;
            StartAnimFadeIn(m_currentControl->fade, STANCE_FADE_S);
        }
        m_frameTimerMs = 0.0f;
        m_frameRecord.started = true;
        m_frameCopy = m_frameRecord;
    }
    if (m_frameElapsedMs >= m_frameRecord.periodMs)
    {
        ++m_frameAttackNumber;
        m_frameElapsedMs -= m_frameRecord.periodMs;
        m_frameRecord = m_ring[static_cast<std::uint32_t>(m_frameAttackNumber) % 3];
    }
    // With a period of 2000 ms the sounds play from 1900 on. A swing that starts later than that
    // plays them in its starting frame, since the start is handled above.
    if (m_frameElapsedMs >= m_frameRecord.periodMs - SWING_SOUND_LEAD_MS && m_soundsPending)
    {
        m_soundsPending = false;
        PlaySwingSounds();
    }
    return true;
}

void CActorAnimSequenceAttack::PlaySwingSounds()
{
    CActorUnit& unit = GetOwner();
    // The unit's own generator: a frame's draw never moves what the fixed step draws, and one unit's picks do not
    // depend on how frames interleave the units. It draws with or without sound, so its sequence is the same.
    const int roll = 1 + unit.GetPresentationRandom().Next() % 100;
    // A roll of 20 speaks, 21 does not.
    if (roll <= VOICE_CHANCE)
        unit.SetVoice(unit.GetSoundTicket(CActorUnit::SoundSlot::Attack));
    if (const CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot())
    {
        PlayBattleSoundOn(slot->GetWhooshSound(false), &unit);
        PlayBattleSoundOn(slot->GetWhooshSound(true), &unit);
    }
}

void CActorAnimSequenceAttack::FadeOut(float /*seconds*/)
{
    // The requested duration is ignored; the fade takes STANCE_FADE_S.
    if (m_currentControl != nullptr)
        StartAnimFadeOut(m_currentControl->fade, STANCE_FADE_S);
}

bool CActorAnimSequenceAttack::IsFadedOut() const
{
    // Having no control counts as faded out, so whoever waits for the fade is not held up.
    return m_currentControl == nullptr || m_currentControl->fade.status == AnimationFade::OUT;
}

bool CActorAnimSequenceAttack::IsFadingOut() const
{
    return m_currentControl == nullptr || m_currentControl->fade.status == AnimationFade::OUT ||
           m_currentControl->fade.status == AnimationFade::FADING_OUT;
}

void CActorAnimSequenceAttack::Pause()
{
    if (m_currentControl != nullptr)
        m_currentControl->speed = 0.0f;
}

void CActorAnimSequenceAttack::Resume()
{
    if (m_currentControl != nullptr)
        m_currentControl->speed = 1.0f;
}

void CActorAnimSequenceAttack::Resynchronise(std::int32_t attackNumber)
{
    // The fight state's timer joins with the fight states; until then an attack restarts from 0.
    const float fightTimerMs = 0.0f;
    // The two sides can be on different attacks, so each is matched by its own number. The copies
    // are left alone: a swing under way ends by the play time it began with.
    if (attackNumber == m_stepAttackNumber)
    {
        m_stepElapsedMs = fightTimerMs;
        ComputeTimings(m_stepRecord);
    }
    if (attackNumber == m_frameAttackNumber)
    {
        m_frameElapsedMs = fightTimerMs;
        ComputeTimings(m_frameRecord);
    }
    if (attackNumber != m_stepAttackNumber)
        ComputeTimings(m_ring[static_cast<std::uint32_t>(attackNumber) % 3]);
}
