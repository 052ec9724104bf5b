#include "Combat/SkillCosts.h"

#include "Battle/Unit/CActorUnit.h"
#include "Combat/Effects/CActorEffectManager.h"

#include "Database/DataSheet_Skill.h"

#include <algorithm>
#include <cstdint>

namespace
{
// The unit's skill-modifier entry for the skill, matched by name; null without one.
const SkillModifierRecord* FindModifier(const DataSheet_Skill& skill, const CActorUnit* unit)
{
    const CActorEffectManager* effects = unit != nullptr ? unit->GetEffectManager() : nullptr;
    return effects != nullptr ? effects->FindSkillModifier(skill.m_name.text) : nullptr;
}

float SkillCost(std::int32_t level, std::int32_t base, float multi, float modifier)
{
    return std::max(0.0f, static_cast<float>(level - 1) * multi + static_cast<float>(base) + modifier);
}
}

float ComputeSkillLifeCost(const DataSheet_Skill& skill)
{
    return SkillCost(skill.m_level, skill.m_lifeCost, skill.m_lifeCostMulti, 0.0f);
}

float ComputeSkillManaCost(const DataSheet_Skill& skill, const CActorUnit* unit)
{
    const SkillModifierRecord* modifier = FindModifier(skill, unit);
    return SkillCost(skill.m_level, skill.m_manaCost, skill.m_manaCostMulti,
                     modifier != nullptr ? modifier->manaCost : 0.0f);
}

float ComputeSkillFaithCost(const DataSheet_Skill& skill, const CActorUnit* unit)
{
    const SkillModifierRecord* modifier = FindModifier(skill, unit);
    return SkillCost(skill.m_level, skill.m_faithCost, skill.m_faithCostMulti,
                     modifier != nullptr ? modifier->faithCost : 0.0f);
}

float ComputeSkillStaminaCost(const DataSheet_Skill& skill, const CActorUnit* unit)
{
    const SkillModifierRecord* modifier = FindModifier(skill, unit);
    return SkillCost(skill.m_level, skill.m_staminaCost, skill.m_staminaCostMulti,
                     modifier != nullptr ? modifier->staminaCost : 0.0f);
}
