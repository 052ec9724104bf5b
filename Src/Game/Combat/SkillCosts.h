#pragma once  // Src/Game/Combat/SkillCosts.h
class CActorUnit;
class DataSheet_Skill;

// What one launch of a skill costs its launcher, at the skill's own level: (level - 1) x multiplier + base, never
// below 0. The mana, faith and stamina prices also take the launcher's per-skill modifiers, which its effects
// give; a unit without such effects (or no unit) pays the record's price. Main thread only.
float ComputeSkillLifeCost(const DataSheet_Skill& skill);
// unit [opt]: the launcher.
float ComputeSkillManaCost(const DataSheet_Skill& skill, const CActorUnit* unit);
float ComputeSkillFaithCost(const DataSheet_Skill& skill, const CActorUnit* unit);
float ComputeSkillStaminaCost(const DataSheet_Skill& skill, const CActorUnit* unit);

// What a maintained skill costs at each of its payments: (level - 1) x multiplier + base, never below 0, without
// the unit's per-skill modifiers.
float ComputeSkillMaintainedLifeCost(const DataSheet_Skill& skill);
float ComputeSkillMaintainedManaCost(const DataSheet_Skill& skill);
float ComputeSkillMaintainedFaithCost(const DataSheet_Skill& skill);
float ComputeSkillMaintainedStaminaCost(const DataSheet_Skill& skill);

// The skill's cooldown in milliseconds, never below 0: the interrupted or normal cooldown at the skill's level,
// then, with a unit [opt], its cooldown percent (modifier 66, counted from -100 up) and the percent of its
// per-skill modifier entry, one after the other.
float ComputeSkillCooldownMs(const CActorUnit* unit, const DataSheet_Skill& skill, bool interrupted);
