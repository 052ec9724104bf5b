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
