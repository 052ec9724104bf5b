#pragma once  // Src/Game/Combat/SkillLaunch.h
#include "Battle/CActorArea.h"
#include "Combat/ProjectileLaunch.h"

#include "Common/Math/LocalVector3.h"
#include "Database/DataSheet_Skill.h"

#include <cstdint>

class CActorTrap;
class CActorUnit;

// How every skill takes effect: the launch half (the launch event, the launcher's own effects, then a projectile
// or the hit at once) and the hit half (the target's effects, the units touched by its area, skill areas, totems
// and traps), with the resist and critic tests of the effect lists. Every draw comes from the battle's shared
// generator in a fixed order: the launcher list's resist test at the launch; the target list's, then each touched
// unit's list in the order it was touched, at the hit. Main thread only, inside the fixed step.

// The record with which a skill is launched or applied: the side is the caster's warband index, NO_SIDE without
// one; it decides ally or enemy only when there is no launcher unit.
struct SkillCast
{
    static constexpr std::int32_t NO_SIDE = 3;
    const DataSheet_Skill* skill = nullptr;  // not owned; must be set
    std::int32_t level = 0;
    std::int32_t side = NO_SIDE;
};
// {skill, its "Level", side}.
SkillCast MakeSkillCast(const DataSheet_Skill& skill, std::int32_t side = SkillCast::NO_SIDE);

// The behaviours ("BehaviourTarget") the hit reads.
constexpr std::int32_t SKILL_AREA_BEHAVIOUR_FIRST = 4;
constexpr std::int32_t SKILL_AREA_BEHAVIOUR_LASTING = 5;
constexpr std::int32_t SKILL_AREA_BEHAVIOUR_MAINTAINED = 6;
constexpr std::int32_t SKILL_BEHAVIOUR_TOTEM = 7;
constexpr std::int32_t SKILL_BEHAVIOUR_TRAP = 8;
// Projectiles of skills start and aim this high above the launcher and the target.
constexpr float SKILL_PROJECTILE_HEIGHT = 1.0f;

// The launch half from the launcher [opt], and with fullLaunch the hit half (at once, or through a projectile
// for a projectile skill). target [opt]: the unit aimed at; point: the ground point, or the target's position.
// A projectile skill without a launcher has no start: its hit is applied at once. False only without a skill.
bool LaunchSkill(const SkillCast& cast, CActorUnit* target, const Math::LocalVector3& point, bool critic,
                 bool fullLaunch, CActorUnit* launcher);
// The hit half. launcher, target [opt]. A trap skill without a launcher lays no trap (one log line); an area,
// totem or trap that would find its battle list full is not made (one log line).
void ApplySkillHit(const SkillCast& cast, CActorUnit* launcher, CActorUnit* target, const Math::LocalVector3& point,
                   bool critic);
// ApplySkillEffectsByRelation for each unit in order.
void ApplySkillEffectsToUnits(const SkillCast& cast, CActorUnit* launcher, const CActorArea::UnitList& units,
                              bool critic);
// The ally or enemy list on one unit a skill touches; nothing for a dead unit, nor for the launcher itself unless
// the skill has "LauncherIncludedInAlly". Ally: the launcher's warband, or without a launcher the cast's side
// (never NO_SIDE).
void ApplySkillEffectsByRelation(const SkillCast& cast, CActorUnit* launcher, CActorUnit& unit, bool critic);
// Creates the list's effects on the target [opt] after one resist test for the whole list (made whenever
// canResist and a target exist, even for an empty list); a link whose effect was made launches its bonus skill.
// Returns the list's count.
std::int32_t ApplyEffectLinks(const SkillCast& cast, CActorUnit* launcher, CActorUnit* target,
                              const Math::LocalVector3& point, const DataSheet_Skill::EffectLinkList& links,
                              bool canResist, bool transmitCritic, bool critic);

// The resist test of the target against the skill (one draw, a CEventResistTest); launcher [opt]: without one
// the design's default characteristic stands for its intelligence. Chances are clamped to [5, 95]; a roll equal
// to the chance resists.
bool RollResist(const CActorUnit* launcher, const DataSheet_Skill& skill, CActorUnit& target);
// The critic test of the launcher's skill (a CEventCriticTest); a skill that cannot critic draws nothing.
bool RollCritic(CActorUnit& launcher, const DataSheet_Skill& skill);

// The effects of the links' records that the launcher's skill made on the unit [opt] end.
void RemoveSkillEffectsFromUnit(const DataSheet_Skill& skill, const CActorUnit* launcher, CActorUnit* unit,
                                const DataSheet_Skill::EffectLinkList& links);
// The target list's from the target [opt], the launcher list's from the launcher [opt], and with both the ally or
// enemy list's from the target.
void RemoveSkillEffects(const DataSheet_Skill& skill, CActorUnit* launcher, CActorUnit* target);
// The ally or enemy list's effects from one unit, or from each unit; nothing without a launcher or a unit.
void RemoveSkillEffectsByRelation(const CActorUnit* launcher, CActorUnit* unit, const DataSheet_Skill& skill);
void RemoveSkillEffectsFromUnits(const CActorArea::UnitList& units, const CActorUnit* launcher,
                                 const DataSheet_Skill& skill);
// The traps' detected flag becomes the value when the links hold an invisibility detection (effect type 36).
void SetTrapsDetected(const DataSheet_Skill::EffectLinkList& links, const CActorArea::TrapList& traps, bool detected);
void SetTrapDetectedFromEffects(const DataSheet_Skill::EffectLinkList& links, CActorTrap& trap, bool detected);

// The hit of a projectile skill on arrival: the hit effects (display only; the pick uses the runtime's rand, never
// the battle's generator), then the hit half with the skill's own level and no side. A launcher or target that
// is deleted first is forgotten: the hit is applied without it (at the point the target last stood).
class SkillHitCallBack final : public ProjectileHitCallBack
{
public:
    SkillHitCallBack(const DataSheet_Skill& skill, CActorUnit* launcher, CActorUnit* target,
                     const Math::LocalVector3& point, bool critic);
    void Hit() override;
    bool ActsFor(const CActorUnit&) const override { return false; }
    void ForgetUnit(const CActorUnit& gone) override;

    CActorUnit* GetLauncher() const { return m_launcher; }
    CActorUnit* GetTarget() const { return m_target; }

private:
    const DataSheet_Skill* m_skill;
    CActorUnit* m_launcher;
    CActorUnit* m_target;
    Math::LocalVector3 m_point;
    bool m_critic;
};
