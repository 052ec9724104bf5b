// The unit's passive skills taking effect: the launcher effects they put on the unit, and the skill areas of its
// auras, which follow the unit while it is available.
#include "Battle/Unit/CActorUnit.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorSkillArea.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Combat/SkillLaunch.h"

#include "Database/DataSheet_Skill.h"

namespace
{
constexpr std::int32_t AREA_AT_LAUNCHER = 2;

// A range test: it relies on the area behaviours having consecutive values, both ends included.
bool IsAreaSkill(const DataSheet_Skill& skill)
{
    return skill.m_behaviourTarget >= SKILL_AREA_BEHAVIOUR_FIRST &&
           skill.m_behaviourTarget <= SKILL_AREA_BEHAVIOUR_MAINTAINED;
}

}

bool CActorUnit::IsAura(const DataSheet_Skill& skill)
{
    return IsAreaSkill(skill) && skill.m_areaLocation == AREA_AT_LAUNCHER;
}

// Puts the launcher effects on the unit, which is both launcher and target, and for an aura also
// creates an area. Area skills placed elsewhere than at the launcher are left out altogether.
void CActorUnit::ApplyPassiveSkill(const DataSheet_Skill* skill)
{
    if (skill == nullptr)
        return;
    if (IsAreaSkill(*skill) && !IsAura(*skill))
        return;
    const SkillCast cast = MakeSkillCast(*skill, GetWarbandIndex());
    // Comes before the battle test, so an aura's launcher effects are applied even when there is
    // no battle to hold its area.
    ApplyEffectLinks(cast, this, this, GetPosition(), skill->m_effectsLauncher, skill->m_canResistLauncher,
                     skill->m_transmitCriticLauncher, false);
    if (!IsAreaSkill(*skill))
        return;
    CActorBattle* battle = GetBattle();
    if (battle == nullptr)
        return;
    CActorSkillArea::Setup setup;
    setup.cast = cast;
    setup.caster = this;
    // Being attached to the unit makes the area follow it; the centre is only where it starts.
    setup.attached = this;
    setup.centre = GetPosition();
    setup.affectsCaster = skill->m_launcherIncludedInAlly;
    setup.launcherArea = true;
    CActorSkillArea::Create(*battle, setup);
}

void CActorUnit::ApplyPassiveSkills()
{
    // The flag keeps a second call from applying the same effects twice.
    if (m_passivesApplied)
        return;
    m_passivesApplied = true;
    for (std::uint32_t i = 0; i < m_passiveSkills.Count(); ++i)
    {
        const DataSheet_Skill* skill = m_passiveSkills.At(i)->GetSkill();
        // Auras are left to ApplyAuras, which has its own flag, so they can go on and off while
        // the other passives stay.
        if (skill != nullptr && !IsAreaSkill(*skill))
            ApplyPassiveSkill(skill);
    }
}

void CActorUnit::RemovePassiveSkills()
{
    if (!m_passivesApplied)
        return;
    m_passivesApplied = false;
    for (std::uint32_t i = 0; i < m_passiveSkills.Count(); ++i)
    {
        const DataSheet_Skill* skill = m_passiveSkills.At(i)->GetSkill();
        // The same test as in ApplyPassiveSkills, so that what is removed is what was applied
        // there.
        if (skill != nullptr && !IsAreaSkill(*skill))
            RemoveSkillEffectsFromUnit(*skill, this, this, skill->m_effectsLauncher);
    }
}

void CActorUnit::ApplyAuras()
{
    if (m_aurasOn)
        return;
    m_aurasOn = true;
    for (std::uint32_t i = 0; i < m_passiveSkills.Count(); ++i)
    {
        const DataSheet_Skill* skill = m_passiveSkills.At(i)->GetSkill();
        if (skill != nullptr && IsAura(*skill))
            ApplyPassiveSkill(skill);
    }
}

void CActorUnit::RemoveAuras()
{
    // Without auras on there is nothing to take back, and a repeated call does no harm.
    if (!m_aurasOn)
        return;
    m_aurasOn = false;
    for (std::uint32_t i = 0; i < m_passiveSkills.Count(); ++i)
    {
        const DataSheet_Skill* skill = m_passiveSkills.At(i)->GetSkill();
        if (skill != nullptr && IsAura(*skill))
            RemovePassiveSkill(skill);
    }
}

// Undoes ApplyPassiveSkill for one skill and leaves both flags as they are.
void CActorUnit::RemovePassiveSkill(const DataSheet_Skill* skill)
{
    if (skill == nullptr)
        return;
    RemoveSkillEffectsFromUnit(*skill, this, this, skill->m_effectsLauncher);
    if (IsAura(*skill))
    {
        if (CActorBattle* battle = GetBattle())
            battle->RemoveSkillAreasOf(this, skill);
    }
}

// The skill is marked and not taken out of the list: GetSkillForAction finds skills by position,
// so a removed entry would shift the action codes of those after it.
void CActorUnit::WithdrawSkill(const DataSheet_Skill* skill)
{
    if (skill == nullptr)
        return;
    // Only an instance the slot gave goes out of use: one the unit has from its level stays usable.
    for (std::uint32_t i = 0; i < m_skills.Count(); ++i)
        if (m_skills.At(i)->GetSkill() == skill && m_skills.At(i)->IsWeaponSkill())
            m_skills.At(i)->SetWithdrawn(true);
    RemoveSkillEffectsFromUnit(*skill, this, this, skill->m_effectsLauncher);
    // Wider than the test in RemovePassiveSkill: areas the unit placed away from itself with this
    // skill go too, not only its aura.
    if (IsAreaSkill(*skill))
    {
        if (CActorBattle* battle = GetBattle())
            battle->RemoveSkillAreasOf(this, skill);
    }
}
