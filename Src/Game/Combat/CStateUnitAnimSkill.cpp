/*
 * Turns the skill that the unit is using into one animation sequence of up to three entries and
 * plays it. Setup reads the skill from the unit's action state, takes times from the skill record
 * or the timing table, and keeps the keys, lengths and cast moment that CStateUnitUseSkill reads
 * for its callbacks, cast timer and progress. Enter clears the old handle and runs Setup; the
 * skill use state may also call Setup again on a live state. The action state must hold its skill
 * before either runs.
 */
#include "Combat/CStateUnitAnimSkill.h"

#include "Combat/CActorWeaponSlot.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Combat/AnimTimingTable.h"
#include "Combat/CActorAnimSequence.h"
#include "Combat/CStateUnitUseSkill.h"

#include "Common/Crc32.h"
#include "Database/DataSheet_Skill.h"

#include <array>
#include <cstring>

namespace
{
// Null, empty and "None" all mean that the skill has no such animation. The comparison is
// case-sensitive, so "none" would count as a name.
bool IsAnimationName(const HeapText& name)
{
    return name != nullptr && name[0] != '\0' && std::strcmp(name.get(), "None") != 0;
}

std::int32_t KeyOf(const char* name)
{
    return static_cast<std::int32_t>(Crc32Strings(name, nullptr, 0));
}

AnimSequenceEntry MakeEntry(std::int32_t key, bool loop, float signalS, float durationS)
{
    AnimSequenceEntry entry;
    entry.animation = key;
    entry.loop = loop;
    entry.signalTimeS = signalS;
    entry.durationS = durationS;
    entry.speed = 1.0f;
    return entry;
}
}

void CStateUnitAnimSkill::Enter(CState* /*previous*/)
{
    m_sequenceSerial = 0;
    m_castMomentS = 0.0f;
    m_preparationKey = NO_KEY;
    m_castKey = NO_KEY;
    m_maintainKey = NO_KEY;
    Setup();
}

// The serial is compared before the pointer is handed out, so a sequence that has since been
// replaced gives null rather than its successor.
CActorAnimSequence* CStateUnitAnimSkill::GetSequence() const
{
    if (m_sequenceSerial == 0 || m_owner.GetCurrentSequenceSerial() != m_sequenceSerial)
        return nullptr;
    return m_owner.GetCurrentSequence();
}

void CStateUnitAnimSkill::Setup()
{
    CActorUnit& unit = m_owner.GetUnit();
    auto* use = dynamic_cast<CStateUnitUseSkill*>(unit.GetBasicComponent()->GetCurrentState());
    if (use == nullptr || use->GetSkill() == nullptr)
        return;
    const DataSheet_Skill& skill = *use->GetSkill();
    const CAnimTimingTable& timings = unit.GetAnimTimings();

    // Setup can run again on a live state, so what an earlier skill left must go before the new
    // parts are filled in.
    m_preparationKey = NO_KEY;
    m_castKey = NO_KEY;
    m_maintainKey = NO_KEY;
    m_preparationS = 0.0f;
    m_castS = 0.0f;
    m_maintainS = 0.0f;
    m_castMomentS = 0.0f;

    std::array<AnimSequenceEntry, 3> entries;
    std::size_t count = 0;
    if (IsAnimationName(skill.m_preparationAnim))
    {
        // The record's own time wins over the table's length, and the animation loops to fill it:
        // a 1 s animation with a preparation time of 3 s plays for 3 s.
        m_preparationKey = KeyOf(skill.m_preparationAnim.get());
        m_preparationS = skill.m_preparationTime != 0.0f
                             ? skill.m_preparationTime
                             : timings.GetLength(static_cast<std::uint32_t>(m_preparationKey));
        // A length of 0 (a key the table lacks) must not make an endless loop of it.
        entries[count++] = MakeEntry(m_preparationKey, m_preparationS > 0.0f, -1.0f, m_preparationS);
    }
    else if (skill.m_preparationTime > 0.0f)
    {
        m_preparationS = skill.m_preparationTime;
        entries[count++] = MakeEntry(NO_KEY, true, -1.0f, m_preparationS);  // a wait without animation
    }

    if (IsAnimationName(skill.m_launchAnim))
    {
        const CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
        if (std::strcmp(skill.m_launchAnim.get(), WEAPON_SKILL_ANIM) == 0)
            m_castKey = slot != nullptr ? static_cast<std::int32_t>(slot->GetSkillKey()) : NO_KEY;
        else
            m_castKey = KeyOf(skill.m_launchAnim.get());
        const AnimTiming* timing = timings.Find(static_cast<std::uint32_t>(m_castKey));
        m_castS = timing != nullptr ? timing->lengthS : 0.0f;
        m_castMomentS = m_castS;
        std::int32_t tag = 0;
        // The tag is a frame number, so its share of the frame count gives the moment: a cast of
        // 1.2 s with tag 15 of 30 frames launches at 0.6 s. The test for 0 frames guards the
        // division.
        if (timing != nullptr && timing->frameCount != 0 &&
            FindAnimTag(timing->tags, static_cast<std::uint32_t>(m_castKey), tag))
            m_castMomentS = m_castS * static_cast<float>(tag) / static_cast<float>(timing->frameCount);
        // A cast moment equal to the length gets -1 instead of a signal time; the launch then
        // comes from the transition or the end of the sequence.
        entries[count++] = MakeEntry(m_castKey, false, m_castMomentS != m_castS ? m_castMomentS : -1.0f, m_castS);
    }

    if (IsAnimationName(skill.m_maintainAnim))
    {
        m_maintainKey = KeyOf(skill.m_maintainAnim.get());
        m_maintainS = skill.m_skillMaintainDuration != 0.0f
                          ? skill.m_skillMaintainDuration
                          : timings.GetLength(static_cast<std::uint32_t>(m_maintainKey));
        entries[count++] = MakeEntry(m_maintainKey, m_maintainS > 0.0f, -1.0f, m_maintainS);
    }

    if (m_preparationKey == NO_KEY && m_castKey == NO_KEY && m_maintainKey == NO_KEY)
    {
        // Nothing to play: the skill goes at once.
        use->LaunchAndFinish();
        // LaunchAndFinish may already have ended the order, so nothing may follow it here.
        return;
    }
    auto* sequence = new CActorAnimSequence(unit, std::span<const AnimSequenceEntry>(entries.data(), count));
    // The serial is taken only if this very sequence is current after the call; otherwise the
    // handle stays as it was.
    if (m_owner.PlaySequence(sequence) && m_owner.GetCurrentSequence() == sequence)
        m_sequenceSerial = m_owner.GetCurrentSequenceSerial();
}
