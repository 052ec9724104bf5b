// The unit's skill lists: the active skills rebuilt from its skill evolutions, and the passive skills gathered from
// skill evolutions, weapons, armour, equipment evolutions and their glyphs.
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Combat/CActorWeaponSlot.h"

#include "Common/DebugOutput.h"
#include "Database/DataSheet_Armor.h"
#include "Database/DataSheet_Evolution.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_Weapon.h"

namespace
{
constexpr std::int32_t USAGE_PASSIVE = 1;

// [opt] The skill an unlocked skill evolution gives now: entry UnlockIndex - 1 of its skills.
const DataSheet_Skill* CurrentEvolutionSkill(const DataSheet_SkillEvolution* evolution, std::int32_t level)
{
    if (evolution == nullptr || evolution->m_unlockLvl > level)
        return nullptr;
    const std::int32_t entry = evolution->m_internalUnlockIndex - 1;
    if (entry < 0 || static_cast<std::uint32_t>(entry) >= evolution->m_skills.Count())
        return nullptr;
    return evolution->m_skills.At(static_cast<std::uint32_t>(entry));
}

template <typename List>
void AppendSkills(std::vector<const DataSheet_Skill*>& out, const List& skills)
{
    for (std::uint32_t i = 0; i < skills.Count(); ++i)
        if (skills.At(i) != nullptr)
            out.push_back(skills.At(i));
}

// Glyph skills first, then the granted skill, for every evolution of the list. grantedTaken: whether the granted
// skills count (the armour's only count with an armour). True when a granted skill was taken.
bool CollectEvolutionSkills(std::vector<const DataSheet_Skill*>& out, const DataSheet_Unit::EvolutionList& list,
                            bool grantedTaken)
{
    bool granting = false;
    for (std::uint32_t i = 0; i < list.Num(); ++i)
    {
        const DataSheet_EquipmentEvo& evolution = list.At(i);
        if (evolution.m_glyph.m_glyph != nullptr)
            AppendSkills(out, evolution.m_glyph.m_glyph->m_skills);
        const DataSheet_Skill* granted = CActorUnit::GetEvolutionSkill(evolution);
        if (granted != nullptr && grantedTaken)
        {
            out.push_back(granted);
            granting = true;
        }
    }
    return granting;
}

// [opt] slot: none for a unit made outside a battle, which has no slots.
void AppendSlotSkills(std::vector<const DataSheet_Skill*>& out, const CActorWeaponSlot* slot)
{
    if (slot != nullptr)
        AppendSkills(out, slot->GetSlotSkills());
}

bool Contains(const std::vector<const DataSheet_Skill*>& list, const DataSheet_Skill* skill)
{
    for (const DataSheet_Skill* entry : list)
        if (entry == skill)
            return true;
    return false;
}
}

void CActorUnit::RebuildSkills()
{
    if (m_record == nullptr)
        return;
    CList<CActorUnitSkill*, MAX_SKILLS> previous = m_skills;
    m_skills.Clear();
    m_preloadWanted = true;
    for (std::uint32_t i = 0; i < m_record->m_skillEvo.Count(); ++i)
    {
        const DataSheet_Skill* skill = CurrentEvolutionSkill(m_record->m_skillEvo.At(i), m_record->m_level);
        if (skill == nullptr)
            continue;
        CActorUnitSkill* actor = nullptr;
        // The same actor carries on, and with it its cooldown.
        for (std::uint32_t j = 0; j < previous.Count(); ++j)
            if (previous.At(j)->GetSkill() == skill)
            {
                actor = previous.RemoveAt(j);
                break;
            }
        if (actor == nullptr)
        {
            actor = new CActorUnitSkill(false);
            actor->Init(this, skill);
        }
        else
            actor->MakeLevelSkill();  // a slot's skill that the level now gives as well
        if (m_skills.Count() >= MAX_SKILLS)
        {
            Common::DebugPrint("CActorUnit::RebuildSkills: unit \"%s\" already holds %u skills\n",
                               m_record->GetName(), m_skills.Count());
            delete actor;
            continue;
        }
        m_skills.InsertAt(m_skills.Count(), actor);
    }
    // What the weapon slots gave is no part of the evolutions: it follows them, withdrawn or not, with its
    // cooldown, until the slot takes it away.
    for (std::uint32_t i = 0; i < previous.Count(); ++i)
    {
        CActorUnitSkill* actor = previous.At(i);
        if (actor->IsWeaponSkill() && m_skills.Count() < MAX_SKILLS)
            m_skills.InsertAt(m_skills.Count(), actor);
        else
            Retire(actor);
    }
}

void CActorUnit::Retire(CActorUnitSkill* skill)
{
    if (m_retiredSkills.Count() >= MAX_SKILLS)
    {
        Common::DebugPrint("CActorUnit: unit \"%s\" already holds %u retired skills\n",
                           m_record != nullptr ? m_record->GetName() : "", m_retiredSkills.Count());
        delete skill;
        return;
    }
    m_retiredSkills.InsertAt(m_retiredSkills.Count(), skill);
}

CActorUnitSkill* CActorUnit::AppendPassive(const DataSheet_Skill* skill)
{
    if (m_passiveSkills.Count() >= MAX_PASSIVE_SKILLS)
    {
        Common::DebugPrint("CActorUnit: unit \"%s\" already holds %u passive skills\n",
                           m_record != nullptr ? m_record->GetName() : "", m_passiveSkills.Count());
        return nullptr;
    }
    auto* actor = new CActorUnitSkill(false);
    actor->Init(this, skill);
    m_passiveSkills.InsertAt(m_passiveSkills.Count(), actor);
    return actor;
}

void CActorUnit::CollectSkillEvolutionPassives()
{
    if (m_record == nullptr)
        return;
    for (std::uint32_t i = 0; i < m_record->m_skillEvo.Count(); ++i)
    {
        const DataSheet_Skill* skill = CurrentEvolutionSkill(m_record->m_skillEvo.At(i), m_record->m_level);
        if (skill != nullptr && skill->m_usage == USAGE_PASSIVE)
            AppendPassive(skill);
    }
}

void CActorUnit::GatherEquipmentEvolutionSkills()
{
    const bool armoured = m_record->m_armor != nullptr;
    m_evolutionSkills.clear();
    // An armour whose evolutions grant skills may look otherwise now: the look is chosen again at the next frame.
    if (CollectEvolutionSkills(m_evolutionSkills, m_record->m_armorEvolution, armoured))
        m_armourVariantChosen = false;
    const auto refill = [this](CActorWeaponSlot* slot, const DataSheet_Unit::EvolutionList& evolutions)
    {
        if (slot == nullptr)
            return;
        std::vector<const DataSheet_Skill*> skills;
        CollectEvolutionSkills(skills, evolutions, true);
        slot->SetSlotSkills(skills);
    };
    refill(m_slot1.get(), m_record->m_slot1Evolution);
    refill(m_slot2.get(), m_record->m_slot2Evolution);
}

void CActorUnit::CollectEquipmentSkills(bool apply)
{
    if (m_record == nullptr)
        return;
    GatherEquipmentEvolutionSkills();
    std::vector<const DataSheet_Skill*> candidates;
    const bool firstCurrent = IsFirstSlotCurrent();
    const bool secondCurrent = m_currentSlot != nullptr && m_currentSlot == m_slot2.get();
    // Per slot: the primary weapon's skills, the slot's evolution skills while it is current, the secondary's.
    const auto addSlot = [&](const DataSheet_Weapon* primary, const CActorWeaponSlot* slot, bool current,
                             const DataSheet_Weapon* secondary)
    {
        if (primary != nullptr)
            AppendSkills(candidates, primary->m_skills);
        if (current)
            AppendSlotSkills(candidates, slot);
        if (secondary != nullptr)
            AppendSkills(candidates, secondary->m_skills);
    };
    addSlot(m_record->m_firstSlotPrimary, m_slot1.get(), firstCurrent, m_record->m_firstSlotSecondary);
    addSlot(m_record->m_secondSlotPrimary, m_slot2.get(), secondCurrent, m_record->m_secondSlotSecondary);
    if (m_record->m_armor != nullptr)
    {
        AppendSkills(candidates, m_record->m_armor->m_skills);
        candidates.insert(candidates.end(), m_evolutionSkills.begin(), m_evolutionSkills.end());
    }
    // Auras are left to the aura switch of the available condition, which a reset unit enters next: applied here
    // as well, their areas would be made twice.
    for (const DataSheet_Skill* skill : candidates)
    {
        if (skill->m_usage != USAGE_PASSIVE || AppendPassive(skill) == nullptr || !apply)
            continue;
        if (!IsAura(*skill))
            ApplyPassiveSkill(skill);
    }
    m_recomputeMaxWanted = true;
}

void CActorUnit::RemoveEquipmentSkills()
{
    if (m_record == nullptr)
        return;
    std::vector<const DataSheet_Skill*> candidates = m_evolutionSkills;
    if (m_record->m_armor != nullptr)
        AppendSkills(candidates, m_record->m_armor->m_skills);
    AppendSlotSkills(candidates, m_slot1.get());
    if (m_record->m_firstSlotPrimary != nullptr)
        AppendSkills(candidates, m_record->m_firstSlotPrimary->m_skills);
    AppendSlotSkills(candidates, m_slot2.get());
    if (m_record->m_secondSlotPrimary != nullptr)
        AppendSkills(candidates, m_record->m_secondSlotPrimary->m_skills);
    for (std::uint32_t i = m_passiveSkills.Count(); i-- > 0;)
    {
        if (!Contains(candidates, m_passiveSkills.At(i)->GetSkill()))
            continue;
        RemovePassiveSkill(m_passiveSkills.At(i)->GetSkill());
        delete m_passiveSkills.RemoveAt(i);
    }
}

CActorUnitSkill* CActorUnit::AddWeaponPassive(const DataSheet_Skill* skill)
{
    if (skill == nullptr)
        return nullptr;
    CActorUnitSkill* actor = FindPassive(skill);
    if (actor == nullptr)
        actor = AppendPassive(skill);
    if (actor != nullptr)
        ApplyPassiveSkill(skill);
    return actor;
}

CActorUnitSkill* CActorUnit::FindPassive(const DataSheet_Skill* skill) const
{
    for (std::uint32_t i = 0; i < m_passiveSkills.Count(); ++i)
        if (m_passiveSkills.At(i)->GetSkill() == skill)
            return m_passiveSkills.At(i);
    return nullptr;
}

CActorUnitSkill* CActorUnit::GrantSkill(const DataSheet_Skill* skill)
{
    if (skill == nullptr)
        return nullptr;
    for (std::uint32_t i = 0; i < m_skills.Count(); ++i)
        if (m_skills.At(i)->GetSkill() == skill)
        {
            m_skills.At(i)->SetWithdrawn(false);
            return m_skills.At(i);
        }
    auto actor = std::make_unique<CActorUnitSkill>(true);
    actor->Init(this, skill);
    CActorUnitSkill* granted = actor.get();
    return AddSkill(std::move(actor)) ? granted : nullptr;
}
