/*
 * Runs one effect on a target unit, from its record to its end. Init copies the launch data and
 * works out value, duration and tick period; Start shows visuals and plays the sound; Step counts
 * time and reports the ticks on which the effect is due; Apply creates the follow-up effects
 * through the target's effect manager. End posts the closing event, tells the father of a
 * sub-effect and lets go of sound and visuals. Value, duration and the tick counters are shared by
 * these steps, so Init must come first, with a record that isn't null.
 */
#include "Combat/Effects/CActorEffect.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CStateBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/Effects/CActorEffectManager.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Skill.h"
#include "Database/GameDesignData.h"
#include "Events/DescribeText.h"
#include "Events/SkillEffectEvents.h"
#include "SoundManager/SoundManager.h"

#include <algorithm>
#include <cstring>

namespace
{
// Caps nearby enemies as well as allies: with 7 allies near and a bonus of 2 each, the value gains
// 10, not 14.
constexpr std::int32_t ALLY_BONUS_CAP = 5;

// Gives an empty string for a missing record or name, so the event copies get a valid pointer.
const char* RecordName(const DataSheet_Effect* record)
{
    return record != nullptr && record->m_name.text != nullptr ? record->m_name.text : "";
}

// Reads the record without a null test, so it may run only once Init has stored one.
void PostCompute(const CActorEffect& effect, const char* what, bool subEffect, float base, float multiplier,
                 float final)
{
    const DataSheet_Effect& record = *effect.GetRecord();
    auto* event = new CEventComputeEffect;
    event->m_unit = effect.GetTarget();
    CopyEventName(event->m_what, what);
    CopyEventName(event->m_effectName, RecordName(&record));
    event->m_subEffect = subEffect;
    event->m_criticApplied = effect.IsCritic();
    event->m_resistApplied = effect.IsResisted();
    event->m_baseValue = base;
    event->m_skillLevel = effect.GetSkillLevel();
    event->m_resistCoefficient = record.m_coefResist;
    event->m_criticCoefficient = record.m_coefCritic;
    event->m_linkedCharacteristicModifier = multiplier;
    event->m_finalValue = final;
    event->Dispatch();
}

// A null unit, or one without a battle, counts as not finished, so End still posts its event for
// it.
bool IsBattleFinished(const CActorUnit* unit)
{
    const CActorBattle* battle = unit != nullptr ? unit->GetBattle() : nullptr;
    return battle != nullptr && dynamic_cast<const CStateBattleFinished*>(battle->GetCurrentState()) != nullptr;
}
}

CActorEffect::~CActorEffect()
{
    // End reads the record, target, launcher and father, so it has to run before the pointers are
    // cleared.
    End();
    m_started = false;
    m_target = nullptr;
    m_launcher = nullptr;
    m_record = nullptr;
    m_skill = nullptr;
}

void CActorEffect::Clear()
{
    End();
}

std::int32_t CActorEffect::GetType() const
{
    return m_record != nullptr ? m_record->m_type : 0;
}

std::int32_t CActorEffect::GetCategory() const
{
    return m_record != nullptr ? m_record->m_category : 0;
}

bool CActorEffect::IsInstant() const
{
    // Tests the record's duration, not the computed m_duration, so a characteristic, resist or
    // critic coefficient doesn't change the answer.
    return m_record->m_duration <= 0.0f && !m_endless && !m_passive;
}

bool CActorEffect::IsFixedBySkill() const
{
    // A skill of a type other than 2 keeps the record's plain value and duration and posts no
    // compute events. An effect without a skill isn't fixed: it goes through the computation with
    // a multiplier of 1.
    return m_skill != nullptr && m_skill->m_type != 2;
}

bool CActorEffect::Init(const EffectInit& init)
{
    m_record = init.record;
    m_skill = init.skill;
    m_skillLevel = init.skillLevel;
    m_resisted = init.resisted;
    m_critic = init.critic;
    m_subEffect = init.subEffect;
    m_alwaysApplied = init.alwaysApplied;
    m_launcher = init.launcher;
    m_target = init.target;
    // Must be set before ComputeDuration, which forces it to true for a sub-effect.
    m_endless = m_record->m_endLess;
    if (m_skill != nullptr)
    {
        const std::int32_t behaviour = m_skill->m_behaviourTarget;
        m_passive = m_skill->m_usage == 1 && behaviour != 4 && behaviour != 5 && behaviour != 6;
        m_areaEffect = (behaviour == 5 || behaviour == 6) &&
                       (m_skill->m_areaTargetType == 1 || m_skill->m_areaLauncherType == 1);
    }
    m_heldByFather = m_subEffect;
    m_soundTicket = GetEffectSoundTicket(m_record->m_sfx);
    // Both computations use the launcher, skill and flags stored above, so they come last.
    ComputeValue();
    ComputeDuration();
    return true;
}

float CActorEffect::GetLinkedCharacMultiplier() const
{
    if (m_launcher == nullptr || m_skill == nullptr)
        return 1.0f;
    const GameDesignData* design = m_launcher->GetGameDesignData();
    // The table starts at skill category 2: category 2 reads entry 0, and a lower one gives a
    // negative entry and falls back to 1.
    const std::int32_t entry = m_skill->m_category - 2;
    if (design == nullptr || entry < 0 || static_cast<std::uint32_t>(entry) >= design->m_linkedCharacOfSkill.Num())
    {
        // Logged once: a category without an entry is a data fault, and effects are created every step.
        static bool logged = false;
        if (!logged)
        {
            logged = true;
            Common::DebugPrint("CActorEffect: skill category %d has no linked characteristic; multiplier 1\n",
                               m_skill->m_category);
        }
        return 1.0f;
    }
    const std::int32_t kind = design->m_linkedCharacOfSkill.At(static_cast<std::uint32_t>(entry)).m_characteristic;
    if (kind == 1)
        return 1.0f;
    // The cast drops the fraction toward zero, and 10 is neutral. Each whole point above adds 2.5
    // %, each one below takes off 1 %: 18.7 gives 8 and 1.2, 7 gives -3 and 0.97, and 9.5 gives 0
    // and 1.
    const auto c = static_cast<std::int32_t>(m_launcher->GetCharacteristic(kind) - 10.0f);
    if (c > 0)
        return 1.0f + static_cast<float>(c) * 2.5f / 100.0f;
    if (c < 0)
        return 1.0f - static_cast<float>(-c) / 100.0f;
    return 1.0f;
}

void CActorEffect::ComputeValue()
{
    // The order of the steps matters: the ally and enemy bonus isn't scaled by the characteristic,
    // but resist and critic do scale it. Base 20 with multiplier 1.25 is 25, a bonus of 10 makes
    // 35, a resist coefficient of 0.5 makes 17.5 and a critic coefficient of 2 makes 35.
    m_value = m_record->m_baseValue;
    if (IsFixedBySkill())
        return;
    const float multiplier = GetLinkedCharacMultiplier();
    if (m_record->m_valueInfluencedByCharac)
        m_value *= multiplier;
    if (m_launcher != nullptr)
    {
        const std::int32_t allies = std::min(m_launcher->CountAlliesNear(), ALLY_BONUS_CAP);
        const std::int32_t enemies = std::min(m_launcher->CountEnemiesNear(), ALLY_BONUS_CAP);
        m_value += m_record->m_valueBonusPerAlly * static_cast<float>(allies) +
                   m_record->m_valueBonusPerEnnemy * static_cast<float>(enemies);
    }
    if (m_resisted && m_record->m_resistModifyValue)
        m_value *= m_record->m_coefResist;
    if (m_critic && m_record->m_criticModifyValue)
        m_value *= m_record->m_coefCritic;
    PostCompute(*this, "Value", false, m_record->m_baseValue, multiplier, m_value);
}

void CActorEffect::ComputeDuration()
{
    m_duration = m_record->m_duration;
    float multiplier = 1.0f;
    if (m_subEffect)
    {
        // A sub-effect lives as long as its father keeps it.
        m_endless = true;
    }
    else if (!IsFixedBySkill())
    {
        multiplier = GetLinkedCharacMultiplier();
        if (m_record->m_durationInfluencedByCharac)
            m_duration *= multiplier;
        if (m_resisted && m_record->m_resistModifyDuration)
            m_duration *= m_record->m_coefResist;
        if (m_critic && m_record->m_criticModifyDuration)
            m_duration *= m_record->m_coefCritic;
    }
    // At least one tick, so the division below is valid. 10 s in 5 divisions gives a period of
    // 2000 ms; a duration of 0 gives a period of 0, which the first counted step already reaches.
    m_tickCount = std::max(m_record->m_division, 1);
    m_tickPeriodMs = m_duration / static_cast<float>(m_tickCount) * 1000.0f;
    if (!IsFixedBySkill())
        PostCompute(*this, "Duration", m_subEffect, m_record->m_duration, multiplier, m_duration);
}

// Ticks already done are kept: with 3 of 5 done, a new duration of 20 s leaves 2 ticks of 4000 ms.
void CActorEffect::SetDuration(float seconds)
{
    m_duration = seconds;
    m_tickCount = std::max(m_record->m_division, 1);
    m_tickPeriodMs = m_duration / static_cast<float>(m_tickCount) * 1000.0f;
}

bool CActorEffect::Step(const Common::Dt& dt)
{
    if (!IsRunning())
        return false;
    m_timeSinceTickMs += static_cast<float>(dt.ms);
    if (m_timeSinceTickMs < m_tickPeriodMs)
        return false;
    // Time beyond the period isn't carried over: with 30 ms steps and a 2000 ms period, the tick
    // comes at 2010 ms and counting restarts at 0.
    m_timeSinceTickMs = 0.0f;
    ++m_ticksDone;
    // A stopped effect counts its ticks but does nothing with them.
    return m_started;
}

float CActorEffect::GetRemainingTime() const
{
    // -1 marks an effect without a time limit. Otherwise, with 2 of 5 ticks of 2000 ms done and
    // 500 ms into the next, 5.5 s remain.
    if (m_endless || m_passive)
        return -1.0f;
    return (static_cast<float>(m_tickCount - m_ticksDone) * m_tickPeriodMs - m_timeSinceTickMs) * 0.001f;
}

void CActorEffect::Expire()
{
    // Counts all ticks as done, so End reports the full planned duration as elapsed.
    m_ticksDone = m_tickCount;
    m_passive = false;
    // Sub-effects and area effects keep their endless flag and their sound here; for them only the
    // passive flag and the tick count change.
    if (!m_subEffect && !m_areaEffect)
    {
        m_endless = false;
        ReleaseSound();
    }
}

void CActorEffect::Start()
{
    m_started = true;
    auto* event = new CEventCreateEffect;
    event->m_unit = m_target;
    CopyEventName(event->m_effectName, RecordName(m_record));
    event->m_effect = this;
    event->Dispatch();
    if (m_record->m_fx != nullptr)
    {
        if (CActorFxManager* fx = BattleFxOf(m_target))
        {
            const DataSheet_Fx& visuals = *m_record->m_fx;
            const DataSheet_FxPosition* placements[] = {&visuals.m_fx1, &visuals.m_fx2, &visuals.m_fx3};
            // The loop runs over m_visuals but indexes placements, so m_visuals may hold no more
            // than three handles.
            for (std::size_t i = 0; i < m_visuals.size(); ++i)
            {
                CFx* started = fx->StartFxOnObject(&visuals, *placements[i], m_target, true, m_target);
                m_visuals[i] = started != nullptr ? started->GetHandle() : FxHandle{};
            }
        }
    }
    if (m_soundTicket != nullptr)
        if (CSoundManager* sound = GetBattleContext().sound)
            sound->PlayOn(m_soundTicket, m_target);
}

void CActorEffect::Stop()
{
    // Step goes on counting ticks after this but returns false for them. The sound ticket is given
    // up too, so a later Start plays no sound.
    m_started = false;
    StopVisuals(1.0f);
    ReleaseSound();
}

void CActorEffect::ReleaseSound()
{
    if (m_soundTicket == nullptr)
        return;
    if (CSoundManager* sound = GetBattleContext().sound)
        sound->ReleaseTicket(m_soundTicket, true);
    // Clearing the ticket makes a second release do nothing.
    m_soundTicket = nullptr;
}

void CActorEffect::StopVisuals(float fadeSeconds)
{
    CActorFxManager* fx = BattleFxOf(m_target);
    for (FxHandle& handle : m_visuals)
    {
        // A handle whose effect is gone finds nothing.
        if (fx != nullptr)
            fx->StopFx(handle, fadeSeconds);
        handle = FxHandle{};
    }
}

void CActorEffect::Apply()
{
    CActorEffectManager* manager = m_target != nullptr ? m_target->GetEffectManager() : nullptr;
    if (manager == nullptr)
        return;
    // The children of a critical hit are created with both flags false, while the consequences
    // below inherit this effect's resisted and critic flags.
    if (m_critic)
        manager->CreateEffects(m_record->m_childEffects, m_launcher, m_skill, m_skillLevel, false, false);
    for (std::uint32_t i = 0; i < m_record->m_effectConditionArray.Num(); ++i)
    {
        const EffectCondition& condition = m_record->m_effectConditionArray.At(i);
        const bool met = condition.m_effectType == TYPE_MODIFIER
                             ? manager->FindModifierEffect(condition.m_modifierType) != nullptr
                             : manager->FindEffectOfType(condition.m_effectType) != nullptr;
        if (met)
        {
            manager->CreateEffects(m_record->m_consequenceEffects, m_launcher, m_skill, m_skillLevel, m_resisted,
                                   m_critic);
            // One met condition is enough: the consequences are created once, however many
            // conditions hold.
            break;
        }
    }
}

bool CActorEffect::IsSameKind(const CActorEffect& other) const
{
    // Compares type and category only; launcher, skill, level and value may differ.
    return GetType() == other.GetType() && GetCategory() == other.GetCategory();
}

void CActorEffect::End()
{
    if (m_record == nullptr)
        return;
    if (!m_quiet && !IsBattleFinished(m_target))
    {
        auto* event = new CEventEffectEnd;
        event->m_unit = m_target;
        if (m_launcher != nullptr)
        {
            CopyEventName(event->m_launcherName, m_launcher->GetEventName());
            event->m_launcherWarband = m_launcher->GetWarbandIndex();
        }
        else
        {
            CopyEventName(event->m_launcherName, "No launcher");
            event->m_launcherWarband = 1;
        }
        CopyEventName(event->m_effectName, RecordName(m_record));
        event->m_plannedDuration = m_duration;
        // Counts whole ticks only: 2 of 5 ticks of a 10 s effect report 4 s, without the time
        // spent in the current tick.
        event->m_elapsedDuration =
            static_cast<float>(static_cast<double>(m_ticksDone) / static_cast<double>(m_tickCount) * m_duration);
        event->m_effect = this;
        event->Dispatch();
    }
    if (m_subEffect && m_father != nullptr)
    {
        CActorEffect* father = m_father;
        // Cleared before the call, so if the father's handling leads back to End, it isn't told
        // again.
        m_father = nullptr;
        father->OnChildEnded(this);
    }
    // An instant effect's visuals and sound play out; a lasting one's fade quickly.
    const bool lasting = m_duration != 0.0f || m_endless || m_passive;
    if (lasting)
        ReleaseSound();
    else if (m_soundTicket != nullptr)
    {
        DeferEffectSoundRelease(m_soundTicket);
        m_soundTicket = nullptr;
    }
    StopVisuals(lasting ? 2.0f : 16.0f);
}
