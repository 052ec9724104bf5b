#include "Combat/SkillCosts.h"

#include "Database/DataSheet_Skill.h"

#include <algorithm>
#include <cstdint>

namespace
{
// The per-skill modifier terms come from the launcher's effects; no unit carries any until effects exist.
float SkillCost(std::int32_t level, std::int32_t base, float multi, float modifier)
{
    return std::max(0.0f, static_cast<float>(level - 1) * multi + static_cast<float>(base) + modifier);
}
}

float ComputeSkillLifeCost(const DataSheet_Skill& skill)
{
    return SkillCost(skill.m_level, skill.m_lifeCost, skill.m_lifeCostMulti, 0.0f);
}

float ComputeSkillManaCost(const DataSheet_Skill& skill, const CActorUnit* /*unit*/)
{
    return SkillCost(skill.m_level, skill.m_manaCost, skill.m_manaCostMulti, 0.0f);
}

float ComputeSkillFaithCost(const DataSheet_Skill& skill, const CActorUnit* /*unit*/)
{
    return SkillCost(skill.m_level, skill.m_faithCost, skill.m_faithCostMulti, 0.0f);
}

float ComputeSkillStaminaCost(const DataSheet_Skill& skill, const CActorUnit* /*unit*/)
{
    return SkillCost(skill.m_level, skill.m_staminaCost, skill.m_staminaCostMulti, 0.0f);
}
