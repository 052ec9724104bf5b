/*
 * Carries a skill from its launch to what it does to units and the battlefield. LaunchSkill
 * reports the use, applies the launcher's effects, then runs ApplySkillHit at once or sends a
 * projectile whose SkillHitCallBack runs it on arrival. ApplySkillHit applies the target's
 * effects, then ally or enemy effects to the touched units, and may leave an area, totem or trap.
 * These paths meet in ApplyEffectLinks, which rolls resistance, has effects created and launches
 * bonus skills through LaunchSkill again, with BonusChain as the shared guard against loops. The
 * Remove functions walk the same lists to take effects off.
 */
#include "Combat/SkillLaunch.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorFxManager.h"
#include "Battle/CActorSkillArea.h"
#include "Battle/CActorTotem.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorProjectile.h"
#include "Combat/CActorProjectileManager.h"
#include "Combat/CActorTrap.h"
#include "Combat/CombatChance.h"
#include "Combat/Effects/CActorEffect.h"
#include "Combat/Effects/CActorEffectManager.h"

#include "Common/DebugOutput.h"
#include "Common/Sfmt.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Projectile.h"
#include "Database/DataSheet_SkillFx.h"
#include "Database/GameDesignData.h"
#include "Events/CombatRollEvents.h"
#include "Events/DescribeText.h"
#include "Events/SkillEffectEvents.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr std::int32_t AREA_AT_TARGET = 1;
constexpr std::int32_t AREA_AT_LAUNCHER = 2;
constexpr std::int32_t AREA_AT_BOTH = 3;
// An area type that touches no unit at the hit (it only leaves a skill area behind).
constexpr std::int32_t AREA_TYPE_NO_HIT = 2;
constexpr std::int32_t RESIST_WITH_BRAVERY_CATEGORY = 6;
constexpr std::uint32_t MODIFIER_SKILL_CRITIC = 47;
constexpr std::int32_t BEHAVIOUR_WITH_HIT_FX_LAST = 5;

// The battle a cast acts in: the launcher's, the target's, or the current one.
CActorBattle* BattleOf(const CActorUnit* launcher, const CActorUnit* target)
{
    // The launcher's battle wins over the target's. The current battle serves a cast that has
    // neither, such as a ground cast without a launcher; callers still check the result for null.
    if (launcher != nullptr && launcher->GetBattle() != nullptr)
        return launcher->GetBattle();
    if (target != nullptr && target->GetBattle() != nullptr)
        return target->GetBattle();
    return GetCurrentBattle();
}

bool IsAreaBehaviour(std::int32_t behaviour)
{
    return behaviour >= SKILL_AREA_BEHAVIOUR_FIRST && behaviour <= SKILL_AREA_BEHAVIOUR_MAINTAINED;
}

bool AtTarget(std::int32_t location)
{
    return location == AREA_AT_TARGET || location == AREA_AT_BOTH;
}

bool AtLauncher(std::int32_t location)
{
    return location == AREA_AT_LAUNCHER || location == AREA_AT_BOTH;
}

void CollectInCircle(CActorBattle& battle, const Math::LocalVector3& centre, float radius, CActorArea::UnitList& out)
{
    const CAreaCircle circle(centre, radius);
    battle.CollectUnitsInArea(out, circle);
}

void LeaveSkillArea(CActorBattle& battle, const SkillCast& cast, CActorUnit* launcher, CActorUnit* unit,
                    const Math::LocalVector3& point, bool linked, bool critic, bool launcherArea)
{
    CActorSkillArea::Setup setup;
    setup.cast = cast;
    setup.caster = launcher;
    // An area at a unit starts from its position even when it is not linked; only a linked one
    // keeps the unit as attached. A launcher's area without a launcher gets a null unit and falls
    // back to the point.
    setup.centre = unit != nullptr ? unit->GetPosition() : point;
    setup.attached = unit != nullptr && linked ? unit : nullptr;
    setup.affectsCaster = cast.skill->m_launcherIncludedInAlly;
    setup.critic = critic;
    setup.launcherArea = launcherArea;
    CActorSkillArea::Create(battle, setup);
}

void LayTrap(CActorBattle& battle, const SkillCast& cast, CActorUnit* launcher, const Math::LocalVector3& point,
             bool critic)
{
    const DataSheet_Skill& skill = *cast.skill;
    // The trap takes its side from the launcher's warband, so a cast without a launcher lays
    // nothing.
    if (launcher == nullptr)
    {
        Common::DebugPrint("ApplySkillHit: trap skill \"%s\" cast without a launcher lays no trap\n",
                           skill.GetName());
        return;
    }
    // Asked before the trap is built, as ownership passes to the battle with AddTrap.
    if (!battle.HasRoomForTrap())
    {
        Common::DebugPrint("ApplySkillHit: %u traps already, \"%s\" lays none\n", battle.GetTrapCount(),
                           skill.GetName());
        return;
    }
    auto trap = std::make_unique<CActorTrap>(&battle);
    trap->Init(point, skill.m_trapRadius, launcher->GetWarbandIndex(), skill.m_trapTimer, critic, skill.m_trapSkills);
    battle.AddTrap(std::move(trap));
}

// The skills whose bonus launches are under way, outermost first. Records whose bonus skills come back round (a
// skill lending itself, or two lending each other) would otherwise launch without end and overflow the stack.
std::vector<const DataSheet_Skill*>& BonusChain()
{
    static std::vector<const DataSheet_Skill*> chain;
    return chain;
}

void LaunchBonusSkill(const DataSheet_Skill& bonus, const DataSheet_Skill& from, CActorUnit* target,
                      const Math::LocalVector3& point, bool critic, CActorUnit* launcher)
{
    std::vector<const DataSheet_Skill*>& chain = BonusChain();
    // The chain holds the lending skills, not the one being launched. When A lends B and B lends
    // A, launching B pushes A, and B's link back to A then finds it in the chain and is skipped.
    // The test against from covers a skill lending itself, which is not in the chain yet.
    if (&bonus == &from || std::find(chain.begin(), chain.end(), &bonus) != chain.end())
    {
        Common::DebugPrint("ApplyEffectLinks: bonus skill \"%s\" of \"%s\" is already being launched, skipped\n",
                           bonus.GetName(), from.GetName());
        return;
    }
    // Pushed and popped around the launch, so a later link may launch the same bonus again once
    // this one has returned.
    chain.push_back(&from);
    LaunchSkill(MakeSkillCast(bonus), target, point, critic, true, launcher);
    chain.pop_back();
}

bool HasDetection(const DataSheet_Skill::EffectLinkList& links)
{
    // One effect of the detection type is enough; links without an effect are passed over.
    for (std::uint32_t i = 0; i < links.Num(); ++i)
    {
        const DataSheet_Effect* effect = links.At(i).m_effect;
        if (effect != nullptr && effect->m_type == CActorEffect::TYPE_DETECTION)
            return true;
    }
    return false;
}
}

SkillCast MakeSkillCast(const DataSheet_Skill& skill, std::int32_t side)
{
    // The cast takes the record's own level, so a bonus skill does not inherit the level of the
    // skill that lent it.
    return SkillCast{&skill, skill.m_level, side};
}

// Returns false just for a cast without a skill. True does not mean that the hit was applied: it
// may still be travelling with a projectile, or be left out because fullLaunch is false.
bool LaunchSkill(const SkillCast& cast, CActorUnit* target, const Math::LocalVector3& point, bool critic,
                 bool fullLaunch, CActorUnit* launcher)
{
    if (cast.skill == nullptr)
    {
        Common::DebugPrint("LaunchSkill: no skill\n");
        return false;
    }
    const DataSheet_Skill& skill = *cast.skill;
    auto* event = new CEventUseSkill;
    event->m_unit = launcher;
    event->m_skill = &skill;
    event->m_phase = CEventUseSkill::PHASE_LAUNCHED;
    if (target != nullptr)
    {
        CopyEventName(event->m_targetName, target->GetEventName());
        event->m_targetWarband = target->GetWarbandIndex();
    }
    event->Dispatch();

    // When a unit casts on itself and the skill's target effects exclude the others, its launcher
    // effects are left out, so that the target list alone reaches it.
    const bool selfExcluded =
        launcher == target && skill.m_effectsTarget.Num() > 0 && skill.m_targetEffectExcludeOthers;
    if (!selfExcluded)
    {
        ApplyEffectLinks(cast, launcher, launcher, point, skill.m_effectsLauncher, skill.m_canResistLauncher,
                         skill.m_transmitCriticLauncher, critic);
    }
    // A partial launch ends after the launcher's own effects, with neither projectile nor hit.
    if (!fullLaunch)
        return true;

    CActorBattle* battle = BattleOf(launcher, target);
    CActorProjectileManager* projectiles = battle != nullptr ? battle->GetProjectileManager() : nullptr;
    const GameDesignData* design = battle != nullptr ? battle->GetGameDesignData() : nullptr;
    const DataSheet_Projectile* record = skill.m_projectile;
    if (record == nullptr && design != nullptr)
        record = &design->m_defaultProjectile;
    // Without a launcher a projectile has nowhere to start from: the hit is applied at once.
    if (skill.m_isProjectile && launcher != nullptr && projectiles != nullptr && record != nullptr)
    {
        const Math::LocalVector3& from = launcher->GetPosition();
        ProjectileLaunch launch;
        launch.start = {from.x, from.y, from.z + SKILL_PROJECTILE_HEIGHT};
        launch.record = record;
        launch.targetIsUnit = target != nullptr;
        // A unit is aimed at through an offset from its position, here the height at which the
        // shot also starts; a ground target takes the point unchanged.
        launch.targetOffset = target != nullptr ? Math::LocalVector3{0.0f, 0.0f, SKILL_PROJECTILE_HEIGHT} : point;
        launch.targetUnit = target;
        launch.callback = std::make_unique<SkillHitCallBack>(skill, launcher, target, point, critic);
        projectiles->Launch(std::make_unique<CActorProjectile>(), std::move(launch));
        return true;
    }
    ApplySkillHit(cast, launcher, target, point, critic);
    return true;
}

void ApplySkillHit(const SkillCast& cast, CActorUnit* launcher, CActorUnit* target, const Math::LocalVector3& point,
                   bool critic)
{
    if (cast.skill == nullptr)
        return;
    const DataSheet_Skill& skill = *cast.skill;
    std::int32_t targetLinks = 0;
    if (target != nullptr)
    {
        // This counts the links, not the effects made, so a resisted target effect still excludes
        // the others below.
        targetLinks = ApplyEffectLinks(cast, launcher, target, point, skill.m_effectsTarget, skill.m_canResistTarget,
                                       skill.m_transmitCriticTarget, critic);
    }

    CActorBattle* battle = BattleOf(launcher, target);
    CActorArea::UnitList touched;
    // With an area, the ally and enemy effects go to the units its circles collect, so the target
    // gets them only if it is among those. Without one, the target is the single unit touched.
    if (IsAreaBehaviour(skill.m_behaviourTarget))
    {
        if (battle != nullptr && skill.m_areaTargetType != AREA_TYPE_NO_HIT && AtTarget(skill.m_areaLocation))
            CollectInCircle(*battle, target != nullptr ? target->GetPosition() : point, skill.m_areaTargetRadius,
                            touched);
        if (battle != nullptr && skill.m_areaLauncherType != AREA_TYPE_NO_HIT && AtLauncher(skill.m_areaLocation))
            CollectInCircle(*battle, launcher != nullptr ? launcher->GetPosition() : point,
                            skill.m_areaLauncherRadius, touched);
    }
    else if (target != nullptr)
    {
        touched.InsertAt(0, target);
    }
    if (targetLinks > 0 && skill.m_targetEffectExcludeOthers)
        touched.Clear();
    ApplySkillEffectsToUnits(cast, launcher, touched, critic);

    // The effects above can reach a target without a battle, but areas, totems and traps need one
    // to be placed in.
    if (battle == nullptr)
        return;
    // AREA_TYPE_NO_HIT is not asked here, as it only keeps a circle from touching units at the
    // hit. Location 3 leaves two areas, one at the target and one at the launcher.
    if (skill.m_behaviourTarget == SKILL_AREA_BEHAVIOUR_LASTING ||
        skill.m_behaviourTarget == SKILL_AREA_BEHAVIOUR_MAINTAINED)
    {
        if (AtTarget(skill.m_areaLocation))
            LeaveSkillArea(*battle, cast, launcher, target, point, skill.m_areaLinkToTarget, critic, false);
        if (AtLauncher(skill.m_areaLocation))
            LeaveSkillArea(*battle, cast, launcher, launcher, point, skill.m_areaLinkToLauncher, critic, true);
    }
    else if (skill.m_behaviourTarget == SKILL_BEHAVIOUR_TOTEM)
    {
        if (launcher != nullptr)
            CActorTotem::Summon(*battle, *launcher, skill, point);
        else
            Common::DebugPrint("ApplySkillHit: totem skill \"%s\" cast without a launcher summons none\n",
                               skill.GetName());
    }
    else if (skill.m_behaviourTarget == SKILL_BEHAVIOUR_TRAP)
    {
        LayTrap(*battle, cast, launcher, point, critic);
    }
}

void ApplySkillEffectsToUnits(const SkillCast& cast, CActorUnit* launcher, const CActorArea::UnitList& units,
                              bool critic)
{
    for (std::uint32_t i = 0; i < units.Count(); ++i)
        ApplySkillEffectsByRelation(cast, launcher, *units.At(i), critic);
}

void ApplySkillEffectsByRelation(const SkillCast& cast, CActorUnit* launcher, CActorUnit& unit, bool critic)
{
    if (cast.skill == nullptr || unit.IsDead())
        return;
    const DataSheet_Skill& skill = *cast.skill;
    if (&unit == launcher && !skill.m_launcherIncludedInAlly)
        return;
    // With a launcher the warbands decide and cast.side is not read. Without one, side 1 makes the
    // units of warband 1 allies and the others enemies, while NO_SIDE makes every unit an enemy.
    const bool ally = launcher != nullptr ? unit.GetWarbandIndex() == launcher->GetWarbandIndex()
                                          : cast.side != SkillCast::NO_SIDE && cast.side == unit.GetWarbandIndex();
    if (ally)
        ApplyEffectLinks(cast, launcher, &unit, unit.GetPosition(), skill.m_effectsAlly, skill.m_canResistAlly,
                         skill.m_transmitCriticAlly, critic);
    else
        ApplyEffectLinks(cast, launcher, &unit, unit.GetPosition(), skill.m_effectsEnemy, skill.m_canResistEnemy,
                         skill.m_transmitCriticEnemy, critic);
}

// Returns the number of links on every path, so a caller learns whether the list had entries, not
// whether anything was created. The resistance and the critic are settled once and shared by all
// the links.
std::int32_t ApplyEffectLinks(const SkillCast& cast, CActorUnit* launcher, CActorUnit* target,
                              const Math::LocalVector3& point, const DataSheet_Skill::EffectLinkList& links,
                              bool canResist, bool transmitCritic, bool critic)
{
    const std::int32_t count = static_cast<std::int32_t>(links.Num());
    if (cast.skill == nullptr)
        return count;
    // One test for the whole list, made before the list is looked at: an empty list with the flag set draws too.
    const bool resisted = canResist && target != nullptr ? RollResist(launcher, *cast.skill, *target) : false;
    const bool transmitted = transmitCritic && critic;
    // A cut scene's launcher only shows its skill.
    if (target == nullptr || count == 0 || (launcher != nullptr && !launcher->IsCombatant()))
        return count;
    for (std::uint32_t i = 0; i < links.Num(); ++i)
    {
        const DataSheet_EffectLink& link = links.At(i);
        CActorEffectManager* effects = target->GetEffectManager();
        if (effects == nullptr)
            break;
        // A bonus skill follows only when the effect was made, and it receives the transmitted
        // critic rather than the cast's own.
        const bool made = effects->CreateEffect(link.m_effect, nullptr, launcher, cast.skill, cast.level, resisted,
                                                transmitted, false, link.m_alwaysApplied);
        if (made && link.m_bonusSkill != nullptr)
            LaunchBonusSkill(*link.m_bonusSkill, *cast.skill, target, point, transmitted, launcher);
    }
    return count;
}

// Wisdom 60 against intelligence 50, with modifier 5 and constant 10, gives 120 - 100 + 15 = 35.
// If the clamp leaves that as it is, a roll of 35 resists and one of 36 does not. In category 6, a
// bravery of 20 adds 40, for 75.
bool RollResist(const CActorUnit* launcher, const DataSheet_Skill& skill, CActorUnit& target)
{
    auto* event = new CEventResistTest;
    event->m_unit = &target;
    event->m_launcher = const_cast<CActorUnit*>(launcher);
    const GameDesignData* design = target.GetGameDesignData();
    // A cast without a launcher uses the design data's default value, or 0 when there is no such
    // data.
    const float intelligence = launcher != nullptr ? launcher->GetIntelligence()
                               : design != nullptr ? static_cast<float>(design->m_defaulCaracsVal)
                                                   : 0.0f;
    const float modifier = target.GetResistModifier(skill.m_category);
    float chance = 2.0f * target.GetWisdom() - 2.0f * intelligence + modifier +
                   (design != nullptr ? design->m_magicResistConst : 0.0f);
    if (skill.m_category == RESIST_WITH_BRAVERY_CATEGORY)
        chance += 2.0f * target.GetBravery();
    // Clamped before the comparison, so the event reports the chance that the roll was really
    // measured against.
    chance = ClampCombatChance(chance);
    const auto roll = static_cast<float>(RandomRange(1, 100));
    const bool resisted = chance >= roll;
    event->m_skillModifier = modifier;
    event->m_chance = chance;
    event->m_roll = roll;
    event->m_resisted = resisted;
    event->Dispatch();
    return resisted;
}

bool RollCritic(CActorUnit& launcher, const DataSheet_Skill& skill)
{
    auto* event = new CEventCriticTest;
    event->m_unit = &launcher;
    // The current target is looked up for the event alone; it has no part in the chance.
    if (const CActorUnit* target = launcher.GetTarget())
    {
        event->SetTargetName(target->GetEventName());
        event->m_targetWarband = target->GetWarbandIndex();
        event->m_hasTarget = true;
    }
    event->m_canCritic = skill.m_canCritic;
    // The test is still reported, but nothing is drawn, so a skill that cannot be critical leaves
    // the random sequence where it was.
    if (!skill.m_canCritic)
    {
        event->Dispatch();
        return false;
    }
    const GameDesignData* design = launcher.GetGameDesignData();
    // Intelligence 20, modifier 5 and constant 10 give 40 + 15 = 55 before the clamp. A roll equal
    // to the chance is still critical.
    const float chance =
        ClampCombatChance(2.0f * launcher.GetIntelligence() + launcher.GetModifier(MODIFIER_SKILL_CRITIC) +
                    (design != nullptr ? design->m_magicCriticConst : 0.0f));
    const auto roll = static_cast<float>(RandomRange(1, 100));
    const bool critic = chance >= roll;
    event->m_chance = chance;
    event->m_roll = roll;
    event->m_critic = critic;
    event->Dispatch();
    return critic;
}

void RemoveSkillEffectsFromUnit(const DataSheet_Skill& skill, const CActorUnit* launcher, CActorUnit* unit,
                                const DataSheet_Skill::EffectLinkList& links)
{
    // A null unit, or one without a manager, has nothing to remove. Otherwise each link is removed
    // by launcher, skill and effect together.
    CActorEffectManager* effects = unit != nullptr ? unit->GetEffectManager() : nullptr;
    if (effects == nullptr)
        return;
    for (std::uint32_t i = 0; i < links.Num(); ++i)
        effects->RemoveEffectsOfSkill(launcher, &skill, links.At(i).m_effect);
}

// Goes through the target's list, the launcher's list, then the target's ally or enemy list. It
// does not search areas: for units that a circle touched, the caller hands its own list to
// RemoveSkillEffectsFromUnits.
void RemoveSkillEffects(const DataSheet_Skill& skill, CActorUnit* launcher, CActorUnit* target)
{
    RemoveSkillEffectsFromUnit(skill, launcher, target, skill.m_effectsTarget);
    RemoveSkillEffectsFromUnit(skill, launcher, launcher, skill.m_effectsLauncher);
    if (launcher != nullptr && target != nullptr)
        RemoveSkillEffectsByRelation(launcher, target, skill);
}

void RemoveSkillEffectsByRelation(const CActorUnit* launcher, CActorUnit* unit, const DataSheet_Skill& skill)
{
    if (launcher == nullptr || unit == nullptr)
        return;
    // The relation is worked out from the warbands at this moment, and it has to match the one
    // used when applying for the right list to be walked.
    const bool ally = launcher->GetWarbandIndex() == unit->GetWarbandIndex();
    RemoveSkillEffectsFromUnit(skill, launcher, unit, ally ? skill.m_effectsAlly : skill.m_effectsEnemy);
}

void RemoveSkillEffectsFromUnits(const CActorArea::UnitList& units, const CActorUnit* launcher,
                                 const DataSheet_Skill& skill)
{
    for (std::uint32_t i = 0; i < units.Count(); ++i)
        RemoveSkillEffectsByRelation(launcher, units.At(i), skill);
}

void SetTrapsDetected(const DataSheet_Skill::EffectLinkList& links, const CActorArea::TrapList& traps, bool detected)
{
    for (std::uint32_t i = 0; i < traps.Count(); ++i)
        SetTrapDetectedFromEffects(links, *traps.At(i), detected);
}

void SetTrapDetectedFromEffects(const DataSheet_Skill::EffectLinkList& links, CActorTrap& trap, bool detected)
{
    // Without a detection effect among the links the trap keeps its state, whatever detected says.
    if (HasDetection(links))
        trap.SetDetected(detected);
}

SkillHitCallBack::SkillHitCallBack(const DataSheet_Skill& skill, CActorUnit* launcher, CActorUnit* target,
                                   const Math::LocalVector3& point, bool critic)
    : m_skill(&skill), m_launcher(launcher), m_target(target), m_point(point), m_critic(critic)
{
}

// Shows the impact, then applies the hit with a cast rebuilt from the record at its own level. A
// target that still exists is hit where it stands on arrival, not where it stood at the launch.
void SkillHitCallBack::Hit()
{
    const DataSheet_Skill& skill = *m_skill;
    const Math::LocalVector3 position = m_target != nullptr ? m_target->GetPosition() : m_point;
    CActorBattle* battle = BattleOf(m_launcher, m_target);
    CActorFxManager* fx = battle != nullptr ? battle->GetFxManager() : nullptr;
    if (fx != nullptr)
    {
        const DataSheet_Fx* behaviour = skill.m_skillFx != nullptr ? skill.m_skillFx->m_behaviourFx : nullptr;
        // Behaviours 1 to 5 show the three placements of the skill's own effect; the projectile's
        // hit effect further down does not depend on this test.
        if (skill.m_isProjectile && skill.m_behaviourTarget >= 1 &&
            skill.m_behaviourTarget <= BEHAVIOUR_WITH_HIT_FX_LAST && behaviour != nullptr)
        {
            for (const DataSheet_FxPosition* placement : {&behaviour->m_fx1, &behaviour->m_fx2, &behaviour->m_fx3})
            {
                if (m_target != nullptr)
                    fx->StartFxOnObject(behaviour, *placement, m_target, false, m_target);
                else
                    fx->StartFxAt(behaviour, *placement, position, Math::Quaternion{}, false, nullptr);
            }
        }
        // The pick draws the runtime's generator whatever is shown; nothing drawn there reaches the simulation.
        const CActorProjectile* projectile = GetProjectile();
        const DataSheet_Projectile* record = projectile != nullptr ? projectile->GetRecord() : nullptr;
        if (record != nullptr)
            fx->SpawnRandomHitFx(record->m_hitFxs, m_target);
    }
    // The impact's sound, on a ticket of its own; a skill area (behaviour 5) sounds from its area instead.
    if (skill.m_isProjectile && skill.m_skillFx != nullptr && skill.m_behaviourTarget >= 1 &&
        skill.m_behaviourTarget < BEHAVIOUR_WITH_HIT_FX_LAST)
        PlayBattleSoundOnceAt(skill.m_skillFx->m_behaviourSfx, position);
    ApplySkillHit(MakeSkillCast(skill), m_launcher, m_target, m_point, m_critic);
}

// The pointers are not owned, so each is dropped when its unit goes. The two tests are separate
// because one unit may be both launcher and target.
void SkillHitCallBack::ForgetUnit(const CActorUnit& gone)
{
    if (m_launcher == &gone)
        m_launcher = nullptr;
    if (m_target == &gone)
    {
        m_point = gone.GetPosition();  // the hit lands where the target last stood
        m_target = nullptr;
    }
}
