/*
 * Gives a skill's ally or enemy effects to the units in a circle, when they cross its edge or at a
 * regular tick. Create checks for room, runs Init and hands the area to the battle; Init must come
 * before Step, because the shape, kind and tick timing come from it. Each Step refreshes the
 * members, which drives the enter and leave handlers, and advances the tick count that IsFinished
 * reads. Friend or foe is told by m_caster, or by m_cast.side when there is none.
 */
#include "Battle/CActorSkillArea.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorFxManager.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorTrap.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_SkillFx.h"

#include <algorithm>
#include <memory>
#include <iterator>

namespace
{
// Usages and behaviours that place the area's visual effects.
constexpr std::int32_t USAGE_MAINTAINED = 1;
constexpr std::int32_t USAGE_TARGET = 2;
constexpr std::int32_t USAGE_GROUND = 3;
constexpr std::int32_t USAGE_SELF = 4;
}

CActorSkillArea* CActorSkillArea::Create(CActorBattle& battle, const Setup& setup)
{
    if (setup.cast.skill == nullptr)
    {
        Common::DebugPrint("CActorSkillArea::Create: no skill\n");
        return nullptr;
    }
    // Checked first: the area acts on the units inside as it is set up.
    if (!battle.HasRoomForSkillArea())
    {
        Common::DebugPrint("CActorSkillArea::Create: %u skill areas already, \"%s\" leaves none\n",
                           battle.GetSkillAreaCount(), setup.cast.skill->GetName());
        return nullptr;
    }
    auto area = std::make_unique<CActorSkillArea>(&battle);
    area->Init(setup);
    // Taken before the move, which empties the unique_ptr; it is returned only if the battle
    // accepted the area.
    CActorSkillArea* made = area.get();
    return battle.AddSkillArea(std::move(area)) ? made : nullptr;
}

CActorSkillArea::CActorSkillArea(CActorBattle* battle) : CActorArea(battle) {}

CActorSkillArea::~CActorSkillArea()
{
    // The skill is null when Init never ran, and both the effect removal and RelationLinks
    // dereference it.
    if (m_cast.skill != nullptr)
    {
        // Only this kind ties its effects to being inside; what the other kinds applied to units
        // is left on them.
        if (m_kind == KIND_WHILE_INSIDE)
        {
            const UnitList units = GetUnits();
            for (std::uint32_t i = 0; i < units.Count(); ++i)
                TakeEffectsBack(*units.At(i));
        }
        const TrapList traps = GetTraps();
        for (std::uint32_t i = 0; i < traps.Count(); ++i)
            SetTrapDetectedFromEffects(RelationLinks(traps.At(i)->GetOwnerSide()), *traps.At(i), false);
    }
    CActorBattle* battle = GetBattle();
    if (CActorFxManager* fx = battle != nullptr ? battle->GetFxManager() : nullptr)
    {
        for (FxHandle handle : m_fx)
            fx->StopFx(handle, 0.0f);
    }
    FadeAndReleaseBattleSoundTicket(m_soundMaker, m_sound);
}

void CActorSkillArea::Init(const Setup& setup)
{
    m_cast = setup.cast;
    m_caster = setup.caster;
    // Recorded while the caster is alive, so ForgetUnit can restore the side without asking a unit
    // that is going away.
    m_casterSide = setup.caster != nullptr ? setup.caster->GetWarbandIndex() : setup.cast.side;
    m_excluded = setup.excluded;
    m_affectsCaster = setup.affectsCaster;
    m_critic = setup.critic;
    m_launcherArea = setup.launcherArea;
    const DataSheet_Skill& skill = *m_cast.skill;
    m_kind = m_launcherArea ? skill.m_areaLauncherType : skill.m_areaTargetType;
    const float radius = m_launcherArea ? skill.m_areaLauncherRadius : skill.m_areaTargetRadius;
    const float durationS = m_launcherArea ? skill.m_areaLauncherDuration : skill.m_areaTargetDuration;
    const std::int32_t ticks =
        m_launcherArea ? skill.m_areaLauncherFrequencyTicks : skill.m_areaTargetFrequencyTicks;
    // The first tick comes after a full interval, and the duration is split into one interval
    // fewer than the field's ticks: 5 ticks over 4 s give a count of 4 and an interval of 1000 ms.
    // A field of 0 or 1 still gives a count of 1, which also keeps the division below from
    // dividing by zero.
    m_tickCount = std::max(1, ticks - 1);
    m_tickIntervalMs = durationS * 1000.0f / static_cast<float>(m_tickCount);
    m_tickTimerMs = 0.0f;
    m_ticksDone = 0;
    const bool notifyEntries = m_kind == KIND_WHILE_INSIDE || m_kind == KIND_ENTER_AND_LEAVE;
    // SetShape may call OnUnitEntered at once, so the cast, caster, flags and kind must be set by
    // now. StartPresentation follows because it reads the area's position and attached object.
    SetShape(std::make_unique<CAreaCircle>(setup.centre, radius), setup.attached, notifyEntries, false, true);
    StartPresentation(radius);
}

void CActorSkillArea::StartPresentation(float radius)
{
    const DataSheet_Skill& skill = *m_cast.skill;
    const DataSheet_Fx* record = skill.m_skillFx != nullptr ? skill.m_skillFx->m_behaviourFx : nullptr;
    if (record == nullptr)
        return;
    CActorUnit* attached = dynamic_cast<CActorUnit*>(GetAttached());
    const bool onUnit = (skill.m_usage == USAGE_SELF || skill.m_usage == USAGE_TARGET) &&
                        skill.m_behaviourTarget >= SKILL_AREA_BEHAVIOUR_FIRST &&
                        skill.m_behaviourTarget <= SKILL_AREA_BEHAVIOUR_MAINTAINED;
    // An area attached to nothing, or to something that is not a unit, is presented at its centre
    // whatever its usage. An attached area that matches neither case gets a sound ticket but no
    // playback and no effects.
    const bool atCentre = skill.m_usage == USAGE_GROUND || attached == nullptr;
    m_sound = MakeBattleSoundTicket(skill.m_skillFx->m_behaviourSfx, m_soundMaker);
    if (atCentre)
        PlayBattleSoundAt(m_sound, GetPosition());
    else if (onUnit)
        PlayBattleSoundOn(m_sound, attached);
    CActorBattle* battle = GetBattle();
    CActorFxManager* fx = battle != nullptr ? battle->GetFxManager() : nullptr;
    if (fx == nullptr)
        return;
    const DataSheet_FxPosition* placements[] = {&record->m_fx1, &record->m_fx2, &record->m_fx3};
    for (std::size_t i = 0; i < std::size(placements); ++i)
    {
        CFx* started = nullptr;
        if (atCentre)
            started = fx->StartFxAt(record, *placements[i], GetPosition(), Math::Quaternion{}, true, nullptr);
        else if (onUnit)
            started = fx->StartFxOnObject(record, *placements[i], attached, true, attached);
        if (started != nullptr)
        {
            // The scale grows with the radius: a radius of 4 gives 1, a radius of 8 gives 2.
            started->SetGlobalScale(radius * FX_SCALE_PER_RADIUS, false);
            m_fx[i] = started->GetHandle();
        }
    }
}

bool CActorSkillArea::Skips(const CActorUnit& unit) const
{
    // The excluded unit is skipped even if it is also the caster and m_affectsCaster is set.
    if (&unit == m_excluded || (&unit == m_caster && !m_affectsCaster))
        return true;
    return unit.IsInAgony() || unit.IsRouted() || unit.IsDead();
}

bool CActorSkillArea::IsAllySide(std::int32_t warbandIndex) const
{
    if (m_caster != nullptr)
        return m_caster->GetWarbandIndex() == warbandIndex;
    // NO_SIDE matches no warband, so with neither caster nor side every unit and trap gets the
    // enemy links.
    return m_cast.side != SkillCast::NO_SIDE && m_cast.side == warbandIndex;
}

const DataSheet_Skill::EffectLinkList& CActorSkillArea::RelationLinks(std::int32_t warbandIndex) const
{
    return IsAllySide(warbandIndex) ? m_cast.skill->m_effectsAlly : m_cast.skill->m_effectsEnemy;
}

// Without a caster (none, or deleted since) the effects it made carry no launcher either: they are taken back by
// the cast's side, where RemoveSkillEffectsByRelation would leave them for good.
void CActorSkillArea::TakeEffectsBack(CActorUnit& unit)
{
    if (m_caster != nullptr)
        RemoveSkillEffectsByRelation(m_caster, &unit, *m_cast.skill);
    else
        RemoveSkillEffectsFromUnit(*m_cast.skill, nullptr, &unit, RelationLinks(unit.GetWarbandIndex()));
}

void CActorSkillArea::OnUnitEntered(CActorUnit& unit)
{
    // The kind is tested again here because Step updates the members with both handlers on, for
    // kind 3 too, whose units are served by the ticks instead.
    if ((m_kind != KIND_WHILE_INSIDE && m_kind != KIND_ENTER_AND_LEAVE) || Skips(unit))
        return;
    ApplySkillEffectsByRelation(m_cast, m_caster, unit, m_critic);
}

void CActorSkillArea::OnUnitLeft(CActorUnit& unit)
{
    if (Skips(unit))
        return;
    if (m_kind == KIND_WHILE_INSIDE)
        TakeEffectsBack(unit);
    else if (m_kind == KIND_ENTER_AND_LEAVE)
        ApplySkillEffectsByRelation(m_cast, m_caster, unit, m_critic);
}

void CActorSkillArea::OnTrapEntered(CActorTrap& trap)
{
    if (m_kind == KIND_WHILE_INSIDE || m_kind == KIND_ENTER_AND_LEAVE)
        SetTrapDetectedFromEffects(RelationLinks(trap.GetOwnerSide()), trap, true);
}

void CActorSkillArea::OnTrapLeft(CActorTrap& trap)
{
    if (m_kind == KIND_WHILE_INSIDE || m_kind == KIND_ENTER_AND_LEAVE)
        SetTrapDetectedFromEffects(RelationLinks(trap.GetOwnerSide()), trap, false);
}

bool CActorSkillArea::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    // The area moves first, so that the members are found around its new position.
    FollowAttached();
    UpdateMembers(true, true);
    // The step that ticks adds no time: with an interval of 1000 ms and steps of 50 ms, twenty
    // steps fill the timer and the twenty-first ticks.
    if (m_tickTimerMs < m_tickIntervalMs)
    {
        m_tickTimerMs += static_cast<float>(dt.ms);
        return true;
    }
    // Counted for every kind, since IsFinished also ends the areas of kinds 1 and 2 by this
    // number.
    ++m_ticksDone;
    m_tickTimerMs = 0.0f;
    if (m_kind != KIND_EVERY_TICK)
        return true;
    // Copies: an effect's start may not reshape the lists, but the walk does not depend on it.
    const UnitList units = GetUnits();
    for (std::uint32_t i = 0; i < units.Count(); ++i)
    {
        // Tested just before each application, so a unit that an earlier one in this tick left
        // dead or in agony is passed over.
        if (!Skips(*units.At(i)))
            ApplySkillEffectsByRelation(m_cast, m_caster, *units.At(i), m_critic);
    }
    const TrapList traps = GetTraps();
    for (std::uint32_t i = 0; i < traps.Count(); ++i)
        SetTrapDetectedFromEffects(RelationLinks(traps.At(i)->GetOwnerSide()), *traps.At(i), true);
    return true;
}

bool CActorSkillArea::IsFinished() const
{
    const DataSheet_Skill* skill = m_cast.skill;
    if (skill == nullptr)
        return true;
    // Such an area keeps counting ticks, but the count never ends it.
    if (skill->m_usage == USAGE_MAINTAINED || skill->m_behaviourTarget == SKILL_AREA_BEHAVIOUR_MAINTAINED)
        return false;
    return m_ticksDone >= m_tickCount;
}

void CActorSkillArea::ForgetUnit(const CActorUnit* gone)
{
    CActorArea::ForgetUnit(gone);
    if (gone == nullptr)
        return;
    if (m_caster == gone)
    {
        // Its warband still tells friend from foe: the cast of a unit carries no side of its own.
        m_caster = nullptr;
        m_cast.side = m_casterSide;
    }
    // Tested apart from the caster, as one unit can be both.
    if (m_excluded == gone)
        m_excluded = nullptr;
}
