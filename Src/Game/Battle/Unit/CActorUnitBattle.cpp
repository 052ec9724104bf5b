/*
 * Switches a unit between its battle conditions and applies what each one changes on entry and
 * exit: auras, fog, crowd agent, markers, command queue, animation and statistics.
 * CActorUnitBattle allocates a state and gives it to the state machine, which steps it; the
 * animation callbacks then end an agony or settle a corpse. States share nothing directly: they
 * act on the unit, so an Enter must cope with whatever the previous condition left behind, such as
 * an existing crowd agent. A suspended command queue is the main thing to pair up: the stun and
 * agony states remember whether they hold it and release it on exit.
 */
#include "Battle/Unit/CActorUnitBattle.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/CGameMotionActor.h"
#include "Battle/Unit/UnitGauge.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CFowInfoHolderManager.h"
#include "Battle/CActorWarband.h"
#include "Battle/IBattleStatistics.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorWeaponSlot.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Battle/Unit/UnitConditionComponents.h"
#include "Combat/AnimationKeys.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Combat/UnitAnimStates.h"

#include "World/CCrowd.h"
#include "World/CLevelNavMesh.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Database/DataSheet_Codex.h"
#include "Database/DataSheet_Unit.h"
#include "Database/GameDesignData.h"
#include "Events/BattleFlowEvents.h"
#include "Events/CombatRollEvents.h"
#include "Events/SkillEffectEvents.h"


namespace
{
// Compares the machine's current kind with the state's KIND, so the battle states must keep
// distinct KIND values.
template <typename State>
bool IsIn(const CActorUnitBattle& battle)
{
    return battle.IsCurrentKind(State::KIND);
}

// On success the machine takes the new state over; on refusal it is still ours and is deleted
// here. Callers get no result, so they can't tell a refused change from an accepted one.
template <typename State>
void ChangeTo(CActorUnitBattle& battle)
{
    auto* state = new State(battle);
    if (!battle.ChangeState(state))
        delete state;
}

// The event is allocated for the dispatch and is not touched afterwards.
template <typename Event>
void PostUnitEvent(CActorUnit& unit)
{
    auto* event = new Event;
    event->m_unit = &unit;
    event->Dispatch();
}

// The state that suspended the queue lets it go.
void ReleaseQueue(CActorUnit& unit)
{
    if (CActorQueuedList* queue = unit.GetQueue())
        queue->Release();
}

// Units of the local side that are not scripted reveal the fog around them while on the field.
constexpr float REVEAL_RADIUS = 18.0f;

// The holder test keeps one fog holder per unit. Stun and agony leave the holder in place, so a
// unit that goes from available to stunned and back finds it on re-entry and adds no second one.
void RevealOn(const CActorUnit& unit)
{
    CFowInfoHolderManager* fow = GetBattleContext().fow;
    const CActorWarband* warband = unit.GetWarband();
    const bool local = warband != nullptr && warband->GetController() != nullptr && warband->GetController()->IsLocal();
    if (fow != nullptr && local && !unit.IsScripted() && !fow->HasUnitHolder(&unit))
        fow->AddUnitHolder(&unit, REVEAL_RADIUS);
}

// Also reached for units RevealOn never registered, such as those of the other side.
void RevealOff(const CActorUnit& unit)
{
    if (CFowInfoHolderManager* fow = GetBattleContext().fow)
        fow->RemoveUnitHolder(&unit);
}

// Statistics are kept for the local player's own play: never in a network battle.
IBattleStatistics* LocalStatistics(const CActorUnit& unit)
{
    const CActorBattle* battle = unit.GetBattle();
    if (battle == nullptr || battle->IsNetworkBattle())
        return nullptr;
    // May itself be null, so callers test the result before using it.
    return GetBattleContext().statistics;
}

// Counts one more under a key from the data sheets; a sheet without a key counts nothing.
void AddToIntStat(IBattleStatistics& statistics, const char* key)
{
    if (key != nullptr && key[0] != '\0')
        statistics.UpdateIntStat(key, 1, true);
}

void SwitchTargetMarkerOff(CActorUnit& unit)
{
    unit.SetMarkers(CMovableObject::MARKER_TARGET, 0);
}

// The model's node hidden at once (the frame update keeps it so while the unit is not shown).
void HideModel(CActorUnit& unit)
{
    if (CGameMotionActor* model = unit.GetModel())
        model->SetVisible(false);
}

void SetSlotsUsable(CActorUnit& unit, bool usable)
{
    if (CActorWeaponSlot* slot = unit.GetWeaponSlot1())
        slot->SetUsable(usable);
    if (CActorWeaponSlot* slot = unit.GetWeaponSlot2())
        slot->SetUsable(usable);
}

// An idle unit keeps its current idle state instead of being sent into a new one.
void SetIdleUnlessIdle(CActorUnit& unit)
{
    CActorUnitBasic* basic = unit.GetBasicComponent();
    if (!basic->IsIdle())
        basic->SetIdle();
}

// The statistic words of the factions whose units count when they die.
const char* DeathStatistic(std::int32_t race)
{
    switch (race)
    {
    case 2:
        return "ID_DEATH_TYRRAK";
    case 3:
        return "ID_DEATH_UKRA";
    case 4:
        return "ID_DEATH_HROLMAR";
    default:
        return nullptr;
    }
}
}

bool CActorUnitBattle::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    // Availability is read after the machine has stepped, so the condition the unit has by then
    // decides whether its physical component advances.
    if (IsAvailable())
        m_owner.GetPhysicComponent()->Step(dt);
    return true;
}

bool CActorUnitBattle::IsAvailable() const
{
    return IsIn<CStateUnitBattleAvailable>(*this);
}

bool CActorUnitBattle::IsDead() const
{
    return IsIn<CStateUnitBattleDead>(*this);
}

bool CActorUnitBattle::IsAgony() const
{
    return IsIn<CStateUnitBattleAgony>(*this);
}

bool CActorUnitBattle::IsRout() const
{
    return IsIn<CStateUnitBattleRout>(*this);
}

bool CActorUnitBattle::IsRenforcement() const
{
    return IsIn<CStateUnitBattleRenforcement>(*this);
}

bool CActorUnitBattle::IsDisable() const
{
    return IsIn<CStateUnitBattleDisable>(*this);
}

bool CActorUnitBattle::IsDisableNotSpawn() const
{
    return IsIn<CStateUnitBattleDisableNotSpawn>(*this);
}

void CActorUnitBattle::SetAvailable()
{
    ChangeTo<CStateUnitBattleAvailable>(*this);
}

void CActorUnitBattle::SetStun()
{
    ChangeTo<CStateUnitBattleStun>(*this);
}

void CActorUnitBattle::SetAgony()
{
    ChangeTo<CStateUnitBattleAgony>(*this);
}

void CActorUnitBattle::SetDead()
{
    ChangeTo<CStateUnitBattleDead>(*this);
}

void CActorUnitBattle::SetRout()
{
    ChangeTo<CStateUnitBattleRout>(*this);
}

void CActorUnitBattle::SetDisable()
{
    ChangeTo<CStateUnitBattleDisable>(*this);
}

void CActorUnitBattle::SetDisableNotSpawn()
{
    ChangeTo<CStateUnitBattleDisableNotSpawn>(*this);
}

void CActorUnitBattle::SetRenforcement()
{
    ChangeTo<CStateUnitBattleRenforcement>(*this);
}

bool IsStateUnitBattleStun(const CActorUnitBattle& battle)
{
    return IsIn<CStateUnitBattleStun>(battle);
}

bool CStateUnitBattle::Step(const Common::Dt&)
{
    return true;
}

// The reserve, disabled, routed and dead states keep this version, so they send no gauge to the
// panel.
bool CStateUnitBattle::Update(const Common::Dt&)
{
    return true;
}

// Recomputed at each call, so the panel gets the unit's present values.
void CStateUnitBattle::ShowGauge() const
{
    if (IUnitGaugePanel* panel = GetUnit().GetGaugePanel())
        panel->Show(ComputeUnitGauge(GetUnit()));
}

bool CStateUnitBattleAvailable::Update(const Common::Dt&)
{
    ShowGauge();
    return true;
}

bool CStateUnitBattleStun::Update(const Common::Dt&)
{
    ShowGauge();
    return true;
}

bool CStateUnitBattleAgony::Update(const Common::Dt&)
{
    ShowGauge();
    return true;
}

void CStateUnitBattle::OnSequenceTransition(CActorAnimSequence*, std::int32_t, std::int32_t)
{
}

void CStateUnitBattle::OnAnimationEnd(CActorAnimSequence*, std::int32_t, std::int32_t)
{
}

void CStateUnitBattle::AddCrowdAgent()
{
    CActorUnit& unit = GetUnit();
    CCrowd* crowd = unit.GetCrowd();
    // Lets Enter methods call this freely: a unit coming from a stun or agony still has its agent
    // and keeps it. Its parameters are then not refreshed.
    if (crowd == nullptr || unit.GetCrowdAgent() >= 0)
        return;
    const float radius = unit.GetRadius();
    CrowdAgentParams params;
    params.radius = radius;
    params.height = UNIT_AGENT_HEIGHT;
    params.maxAcceleration = UNIT_AGENT_ACCELERATION;
    params.maxSpeed = unit.GetMoveSpeed();
    // Both ranges grow with the unit: a radius of 0.5 gives a query range of 5 and a path
    // optimization range of 7.5.
    params.collisionQueryRange = 10.0f * radius;
    params.pathOptimizationRange = 15.0f * radius;
    params.separationWeight = 0.0f;
    // Scripted units go where their script sends them, without avoiding anyone.
    params.updateFlags = unit.IsScripted() ? 0 : CROWD_OBSTACLE_AVOIDANCE | CROWD_OPTIMIZE_VISIBILITY;
    params.avoidanceSet = 0;
    params.userData = 0;
    float position[3];
    CLevelNavMesh::ToMesh(unit.GetPosition(), position);
    const int agent = crowd->AddAgent(position, params);
    // A refusal is stored too: the negative index means no agent, so a later call tries again.
    unit.SetCrowdAgent(agent);
    if (agent >= 0)
        crowd->SetAgentState(agent, CROWD_AGENT_STOPPED);
}

void CStateUnitBattle::RemoveCrowdAgent()
{
    CActorUnit& unit = GetUnit();
    if (unit.GetCrowdAgent() < 0)
        return;
    // Clearing the active flag frees the agent's place in the crowd. The record is fetched while
    // the unit still has its index, so this must come before the index is reset.
    if (CrowdAgent* agent = unit.GetCrowdAgentRecord())
        agent->active = 0;
    unit.SetCrowdAgent(-1);
}

// Restores what the reserve, off-field or routed states took away: auras, visibility, fog holder
// and crowd agent. Equipment and passive skills are not given back here.
void CStateUnitBattleAvailable::Enter(CState*)
{
    m_availableTimeS = 0.0f;
    GetUnit().ApplyAuras();
    GetUnit().SetShown(true);
    RevealOn(GetUnit());
    AddCrowdAgent();
}

bool CStateUnitBattleAvailable::Step(const Common::Dt& dt)
{
    m_availableTimeS += static_cast<float>(dt.ms) / 1000.0f;
    // Long stays are reported in slices, so a battle cut short loses at most the last one. A stay
    // of 320 seconds adds 5 minutes at the 300 second mark; the 20 seconds left at exit are under
    // the minimum and are dropped.
    if (m_availableTimeS >= REPORT_PERIOD_S)
        ReportPlayTime();
    return true;
}

void CStateUnitBattleAvailable::Exit(CState*)
{
    ReportPlayTime();
}

void CStateUnitBattleAvailable::ReportPlayTime()
{
    CActorUnit& unit = GetUnit();
    IBattleStatistics* statistics = LocalStatistics(unit);
    // Returning here leaves the counter running; it restarts from zero only past this test, even
    // when the unit's sheet has no key.
    if (statistics == nullptr || unit.IsScripted() || m_availableTimeS <= MIN_REPORTED_S)
        return;
    const char* key = unit.GetRecord()->m_battleTimeStat.get();
    // The statistic is kept in minutes, the counter in seconds.
    if (key != nullptr && key[0] != '\0')
        statistics->AddToFloatStat(key, m_availableTimeS / 60.0f);
    m_availableTimeS = 0.0f;
}

// The reserve also drops equipment skills and the selection, which the two disabled states leave
// alone. Markers are updated after the target marker and the selection are cleared, so the update
// sees both gone.
void CStateUnitBattleRenforcement::Enter(CState*)
{
    CActorUnit& unit = GetUnit();
    unit.RemoveEquipmentSkills();
    unit.RemoveAuras();
    unit.SetShown(false);
    HideModel(unit);
    unit.HideOverheadAttachment();
    RevealOff(unit);
    SwitchTargetMarkerOff(unit);
    unit.SetSelected(false);
    unit.ShowHoverInfo(nullptr, false, false);
    unit.UpdateMarkers();
    RemoveCrowdAgent();
    unit.HideOverheadAttachment();
}

void CStateUnitBattleDisableNotSpawn::Enter(CState*)
{
    CActorUnit& unit = GetUnit();
    unit.RemoveAuras();
    unit.SetShown(false);
    HideModel(unit);
    unit.HideOverheadAttachment();
    RevealOff(unit);
    SwitchTargetMarkerOff(unit);
    RemoveCrowdAgent();
    unit.HideOverheadAttachment();
}

// Unlike the other off-play states, this one keeps the unit visible and on the crowd, so it still
// takes up room on the field; only its auras, fog holder and target marker go.
void CStateUnitBattleDisable::Enter(CState*)
{
    CActorUnit& unit = GetUnit();
    unit.RemoveAuras();
    unit.SetShown(true);
    unit.HideOverheadAttachment();
    RevealOff(unit);
    SwitchTargetMarkerOff(unit);
    AddCrowdAgent();
    unit.HideOverheadAttachment();
}

void CStateUnitBattleStun::Enter(CState*)
{
    CActorUnit& unit = GetUnit();
    unit.SetMobile(false);
    unit.SetSilenced(true);
    SetSlotsUsable(unit, false);
    // True when the interrupted action suspended the command queue. Exit releases the queue only
    // in that case, so a lock this stun did not take is left alone.
    m_lockHeld = unit.Interrupt(INTERRUPT_STUN);
    // A reversed unit is petrified once it stands again (Step).
    if (!unit.GetPhysicComponent()->IsReversed())
        Petrify(unit);
    unit.BreakInvisibility();
    AddCrowdAgent();
    PostUnitEvent<CEventStun>(unit);
    if (IBattleStatistics* statistics = LocalStatistics(unit); statistics != nullptr && !unit.IsScripted())
        statistics->UpdateIntStat("ID_TOTAL_STUN", 1, true);
}

bool CStateUnitBattleStun::Step(const Common::Dt&)
{
    CActorUnit& unit = GetUnit();
    // The flag limits this to the first step after the reversal has ended; without it the freeze
    // would be repeated at each step.
    if (!m_petrified && !unit.GetPhysicComponent()->IsReversed())
        Petrify(unit);
    return true;
}

// Mirrors Enter: whatever is switched off there must be switched back on here, whichever condition
// comes next.
void CStateUnitBattleStun::Exit(CState*)
{
    CActorUnit& unit = GetUnit();
    unit.SetMobile(true);
    unit.SetSilenced(false);
    SetSlotsUsable(unit, true);
    if (CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot(); slot != nullptr && slot->CanHideWeapons())
        slot->SetWeaponMeshesVisible(true);
    // Done whether or not Petrify ran, since a stun can end while the unit is still reversed.
    SetActorMaterialFloat("PETRIFY", 0.0f, unit.GetModel());
    unit.GetAnimComponent()->Unfreeze();
    if (m_lockHeld)
        ReleaseQueue(unit);
    m_lockHeld = false;
}

// The stone look (presentation) with the frozen animation.
void CStateUnitBattleStun::Petrify(CActorUnit& unit)
{
    m_petrified = true;
    unit.GetAnimComponent()->Freeze();
    SetActorMaterialFloat("PETRIFY", 1.0f, unit.GetModel());
}

void CStateUnitBattleAgony::Enter(CState*)
{
    CActorUnit& unit = GetUnit();
    unit.PlaySoundOn(CActorUnit::SoundSlot::Agony);
    const CActorBattle* battle = unit.GetBattle();
    const GameDesignData* design = unit.GetGameDesignData();
    // The countdown is in seconds: the design's agony points, a difficulty bonus for warband 0 in
    // scenario battles, and the unit's constitution. With 20 points, a bonus of 5 and a
    // constitution of 4, it lasts 29 seconds in a scenario and 24 elsewhere. Without design data
    // only the constitution counts.
    m_totalS = design != nullptr ? design->m_agonyPoints : 0.0f;
    if (design != nullptr && battle != nullptr && battle->IsScenarioBattle() && unit.GetWarbandIndex() == 0)
        m_totalS += design->m_agonyPointMod.GetValue(battle->GetDifficulty());
    m_totalS += unit.GetConstitution();
    m_remainingS = m_totalS;
    m_elapsedS = 0.0f;
    m_reviving = false;

    m_lockHeld = unit.Interrupt(INTERRUPT_AGONY);
    SetIdleUnlessIdle(unit);
    // The answer to the interruption depends on the action it met, so the queue is emptied here in
    // any case.
    if (CActorQueuedList* queue = unit.GetQueue())
        queue->ClearQueue();
    unit.BreakInvisibility();
    unit.GetEffectManager()->ExpireEffects();
    CActorUnitAnim* anim = unit.GetAnimComponent();
    if (!anim->IsKo())
        anim->RequestKo();
    unit.SetKnockedOut(true);
    HideWeapons(unit);

    if (IBattleStatistics* statistics = LocalStatistics(unit))
    {
        AddToIntStat(*statistics, unit.GetRecord()->m_agonyStat.get());
        if (statistics->IsReady())
            statistics->UpdateIntStat("ID_TOTAL_UNIT_AGONY", 1, true);
    }
    // Set last, so that an animation end signalled while Enter is still running is ignored by
    // OnAnimationEnd.
    m_entered = true;
}

bool CStateUnitBattleAgony::Step(const Common::Dt& dt)
{
    const float seconds = static_cast<float>(dt.ms) / 1000.0f;
    m_elapsedS += seconds;
    // Keeps falling during a revival, and may go below zero then; only the test below spares the
    // unit.
    m_remainingS -= seconds;
    if (!m_reviving && m_remainingS <= 0.0f)
    {
        // Life is zeroed before the change, so the dead state is entered with no life left.
        // Nothing of this state is used after SetDead, because the change may replace it.
        GetUnit().SetLife(0.0f);
        GetComponent().SetDead();
    }
    return true;
}

void CStateUnitBattleAgony::BeginRevival()
{
    if (m_reviving)
        return;
    // Set before the sequence starts, and even when no animation state is there to play it. From
    // here the unit leaves agony through the end of the stand-up animation.
    m_reviving = true;
    if (auto* state = dynamic_cast<CStateUnitAnim*>(GetUnit().GetAnimComponent()->GetCurrentState()))
        PlayAgonyRecoverySequence(*state);
}

void CStateUnitBattleAgony::OnAnimationEnd(CActorAnimSequence*, std::int32_t first, std::int32_t)
{
    // Ids arrive signed while the hash has its top bit set, so they are compared as unsigned. An
    // id of -1, meaning no animation, becomes 0xFFFFFFFF and does not match.
    if (!m_entered || static_cast<std::uint32_t>(first) != STAND_UP_HASH)
        return;
    // Taken before SetAvailable, which may replace this state; the two idle requests then go
    // through the unit alone.
    CActorUnit& unit = GetUnit();
    GetComponent().SetAvailable();
    unit.GetBasicComponent()->SetIdle();
    unit.GetAnimComponent()->SetIdle();
}

void CStateUnitBattleAgony::Exit(CState*)
{
    CActorUnit& unit = GetUnit();
    auto* event = new CEventAgonyEnd;
    event->m_unit = &unit;
    event->m_realDuration = m_elapsedS;
    // A unit whose countdown ran out was not being revived, so it is reported as not saved.
    event->m_unitSaved = m_reviving;
    event->Dispatch();
    unit.StopSound(CActorUnit::SoundSlot::Agony, false);
    if (m_lockHeld)
        ReleaseQueue(unit);
    m_lockHeld = false;
    ShowWeapons(unit);
}

void CStateUnitBattleRout::Enter(CState*)
{
    Common::DebugPrint("Unit enter in state Rout \n");
    CActorUnit& unit = GetUnit();
    unit.RemoveEquipmentSkills();
    unit.RemovePassiveSkills();
    unit.RemoveAuras();
    unit.GetEffectManager()->ExpireEffects();
    unit.SetShown(false);
    unit.HideOverheadAttachment();
    RevealOff(unit);
    SwitchTargetMarkerOff(unit);
    // The result is not kept: this state has no Exit that would release the queue, so it relies on
    // rout being answered without a lock.
    unit.Interrupt(INTERRUPT_ROUT);
    SetIdleUnlessIdle(unit);
    // Ordered after the interruption and the change to idle, so that neither of them acts on this
    // move. The unit must belong to a warband, whose start position is the goal.
    unit.GetMoveComponent()->MoveTo(unit.GetWarband()->GetStartPosition(), unit.GetMoveSpeed());
    unit.SetSelected(false);
    auto* event = new CEventRout;
    event->m_unit = &unit;
    event->m_dead = false;
    event->Dispatch();
    m_elapsedMs = 0.0f;
    const GameDesignData* design = unit.GetGameDesignData();
    // Seconds become milliseconds: a timer of 3 gives 3000. Without design data the time is 0 and
    // the unit leaves at its first step.
    m_routTimeMs = design != nullptr ? design->m_routTimer * 1000.0f : 0.0f;
    unit.BreakInvisibility();
    // Off the crowd at once: the move above is never walked, the unit leaves when the rout time is up.
    RemoveCrowdAgent();
    unit.HideOverheadAttachment();
}

bool CStateUnitBattleRout::Step(const Common::Dt& dt)
{
    CActorUnit& unit = GetUnit();
    // The unit leaves when its movement has ended or when the time is up, whichever is first. The
    // fallen flag set below makes this happen once. Elapsed time is added after the test: with
    // 3000 ms and steps of 100 ms, the timer alone would let it go at the 31st step.
    if (!unit.IsFallen() &&
        (unit.GetMoveComponent()->GetMode() == CActorUnitMove::MODE_NONE || m_routTimeMs <= m_elapsedMs))
    {
        unit.SetPosition(unit.GetWarband()->GetStartPosition(), false);
        unit.SetShown(false);
        unit.SetFallen(true);
        unit.SetRespawnTimer(CActorUnit::RESPAWN_DELAY_MS);
    }
    m_elapsedMs += static_cast<float>(dt.ms);
    return true;
}

void CStateUnitBattleDead::Enter(CState*)
{
    Common::DebugPrint("Unit enter in state Dead \n");
    CActorUnit& unit = GetUnit();
    unit.PlaySoundOn(CActorUnit::SoundSlot::Death);
    SwitchTargetMarkerOff(unit);
    unit.RemovePassiveSkills();
    unit.RemoveAuras();
    unit.RemoveEquipmentSkills();
    // Every effect goes: the lasting ones run out, and what is pending is applied or destroyed now.
    unit.GetEffectManager()->ExpireEffects();
    unit.GetEffectManager()->DiscardPending();
    unit.HideOverheadAttachment();
    RevealOff(unit);
    // As in a rout, no lock is expected and none is remembered, since nothing here would release
    // it.
    unit.Interrupt(INTERRUPT_DEATH);
    unit.ShowHoverInfo(nullptr, false, false);
    unit.SetSelected(false);
    unit.SetFallen(true);
    unit.SetRespawnTimer(CActorUnit::RESPAWN_DELAY_MS);
    CActorUnitAnim* anim = unit.GetAnimComponent();
    // A unit still standing is sent to the knocked-out animation. One already down, typically from
    // agony, plays the death sequence from there, provided it is of a kind that may fall into
    // agony.
    if (!anim->IsKo())
        anim->RequestKo();
    else if (unit.MayFallIntoAgony())
        PlayDeathSequence(*static_cast<CStateUnitAnim*>(anim->GetCurrentState()));
    SetIdleUnlessIdle(unit);
    PostUnitEvent<CEventDeath>(unit);

    // May be null when nobody is recorded as having hit the unit; the experience, codex and
    // statistics below are then skipped.
    CActorUnit* attacker = unit.GetLastAttacker();
    if (attacker != nullptr && attacker->GetWarband() != nullptr)
        attacker->GetWarband()->GiveKillXp(&unit);
    RemoveCrowdAgent();
    unit.HideOverheadAttachment();

    DataSheet_Unit* record = unit.GetRecord();
    DataSheet_CodexUnit* codex = record->m_codexUnit;
    // The first kill of this unit type by warband 0 unlocks its codex entry; later kills find it
    // enabled and do nothing. The flag is set before the save callback runs, so the saved codex
    // includes the new entry.
    if (codex != nullptr && !codex->m_enable && attacker != nullptr && attacker->GetWarbandIndex() == 0)
    {
        codex->m_enable = true;
        auto* event = new CEventAchievement;
        event->m_kind = 0;
        if (GetBattleContext().saveCodex)
            GetBattleContext().saveCodex();
        event->m_unitEntry = codex->GetName();
        event->Dispatch();
    }

    IBattleStatistics* statistics = LocalStatistics(unit);
    if (statistics != nullptr && attacker != nullptr)
    {
        // Two counters can move for one death: the unit's own and its race's. Race 3 adds to
        // ID_DEATH_UKRA as well, while race 1 has no word and adds only to the unit's own.
        AddToIntStat(*statistics, record->m_deathStat.get());
        if (const char* key = DeathStatistic(record->m_race))
            statistics->UpdateIntStat(key, 1, true);
    }
}

void CStateUnitBattleDead::OnAnimationEnd(CActorAnimSequence*, std::int32_t first, std::int32_t)
{
    const auto key = static_cast<std::uint32_t>(first);
    // Either animation can be the last one: the fall for a unit that died standing, the death
    // animation for one already down.
    if (key != AnimationKeys::DEATH && key != AnimationKeys::KNOCK_OUT)
        return;
    // Gives null when the animation machine is in another state by now, and the signal is then
    // dropped.
    if (auto* ko = dynamic_cast<CStateUnitAnimKo*>(GetUnit().GetAnimComponent()->GetCurrentState()))
        ko->OnDeathAnimationEnded();
}
