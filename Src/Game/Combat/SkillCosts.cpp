/*
 * Works out what a skill costs and how long it cools down, from the skill's record and the
 * launcher's effects. The cost functions all go through SkillCost; the mana, faith and stamina
 * prices of a launch first look up the launcher's entry for the skill. The cooldown uses the same
 * entry but takes it as a percentage, not as a sum.
 */
#include "Combat/SkillCosts.h"

#include "Battle/Unit/CActorUnit.h"
#include "Combat/Effects/CActorEffectManager.h"

#include "Database/DataSheet_Skill.h"

#include <algorithm>
#include <cstdint>

namespace
{
constexpr std::uint32_t MODIFIER_COOLDOWN_PERCENT = 66;

// The unit's skill-modifier entry for the skill, matched by name; null without one.
const SkillModifierRecord* FindModifier(const DataSheet_Skill& skill, const CActorUnit* unit)
{
    const CActorEffectManager* effects = unit != nullptr ? unit->GetEffectManager() : nullptr;
    return effects != nullptr ? effects->FindSkillModifier(skill.m_name.text) : nullptr;
}

// Level 1 pays the base alone. Level 3 with base 10, multiplier 2.5 and modifier -4 pays 2 x 2.5 +
// 10 - 4 = 11; a modifier of -20 would give -5, which becomes 0.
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

float ComputeSkillMaintainedLifeCost(const DataSheet_Skill& skill)
{
    return SkillCost(skill.m_level, skill.m_lifeCostMaintained, skill.m_lifeCostMaintainedMulti, 0.0f);
}

float ComputeSkillMaintainedManaCost(const DataSheet_Skill& skill)
{
    return SkillCost(skill.m_level, skill.m_manaCostMaintained, skill.m_manaCostMaintainedMulti, 0.0f);
}

float ComputeSkillMaintainedFaithCost(const DataSheet_Skill& skill)
{
    return SkillCost(skill.m_level, skill.m_faithCostMaintained, skill.m_faithCostMaintainedMulti, 0.0f);
}

float ComputeSkillMaintainedStaminaCost(const DataSheet_Skill& skill)
{
    return SkillCost(skill.m_level, skill.m_staminaCostMaintained, skill.m_staminaCostMaintainedMulti, 0.0f);
}

float ComputeSkillCooldownMs(const CActorUnit* unit, const DataSheet_Skill& skill, bool interrupted)
{
    const float levelSteps = static_cast<float>(skill.m_level - 1);
    float seconds = interrupted ? levelSteps * skill.m_cooldownInterruptedMulti + skill.m_cooldownInterrupted
                                : levelSteps * skill.m_cooldownMulti + skill.m_cooldown;
    if (unit != nullptr)
    {
        // Held at -100 so that this step can at most bring the time to 0; a negative time would
        // turn the next percentage the wrong way round.
        const float percent = std::max(-100.0f, unit->GetModifier(MODIFIER_COOLDOWN_PERCENT));
        seconds = seconds + percent * seconds / 100.0f;
        const SkillModifierRecord* modifier = FindModifier(skill, unit);
        const float skillPercent = modifier != nullptr ? modifier->cooldownPercent : 0.0f;
        // The second percentage works on the result of the first, they are not summed: 10 s with
        // -50 and then -10 gives 5 s and then 4.5 s, returned as 4500. This one has no lower bound
        // of its own, so the final max catches anything below -100.
        seconds = seconds + skillPercent * seconds / 100.0f;
    }
    return std::max(0.0f, seconds * 1000.0f);
}
