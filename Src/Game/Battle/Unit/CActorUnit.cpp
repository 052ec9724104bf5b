/*
 * Builds and drives one unit of a warband. Its record supplies the figures, and separate state
 * machines hold its battle condition, body, mind, movement, attack, action and animation. Init
 * must succeed before the unit is stepped, since it creates these components and the order queue.
 * Step then advances the simulation by a fixed time and first carries out what was asked for
 * through flags, such as agony, death or a skill preload, while UpdateFrame does the work of a
 * rendered frame. Units point at one another with raw pointers, so ForgetUnit has to reach the
 * others before a unit is deleted.
 */
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CStateUnitUseSkill.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CFowInfoHolderManager.h"
#include "Battle/Unit/IUnitScriptObject.h"
#include "Battle/CActorWarband.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CStateUnitSupportStates.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Battle/Unit/UnitSaveEntry.h"
#include "Battle/Unit/UnitConditionComponents.h"
#include "Battle/UnitRef.h"
#include "Battle/Unit/UnitGauge.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/IUnitAnimModel.h"
#include "Combat/Effects/CActorEffect.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Combat/UnitConditionStates.h"
#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Database/DataSheet_Unit.h"
#include "Database/GameDesignData.h"
#include "Rendering/CGui3D.h"
#include "SoundManager/SoundManager.h"
#include "World/CCrowd.h"
#include "World/CLevelNavMesh.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"


CActorUnit::CActorUnit() = default;

// The previous object gives up its reference when another one, or null, takes its place. Setting
// the same object again must not release it, as the reference is still in use.
void CActorUnit::SetScriptObject(IUnitScriptObject* object)
{
    if (m_scriptObject != nullptr && m_scriptObject != object)
        m_scriptObject->ReleaseScriptReference();
    m_scriptObject = object;
}

CActorUnit::~CActorUnit()
{
    // The script object may outlive the unit (the script state holds it): it must not follow this pointer.
    if (m_scriptObject != nullptr)
        m_scriptObject->OnUnitGone();
    m_scriptObject = nullptr;
    ReleaseOverlays();
    // Leaving states reach the other components, so every machine is emptied before any component goes.
    Release();
    // No reveal holder may outlive its unit, whatever references it still has.
    if (CFowInfoHolderManager* fow = GetBattleContext().fow)
        fow->ForgetUnit(this);
    // The explicit resets fix the order of destruction here instead of leaving it to the reverse
    // order of the member declarations.
    m_anim.reset();
    m_battle.reset();
    m_physic.reset();
    m_mental.reset();
    m_move.reset();
    m_attack.reset();
    m_basic.reset();
    m_effects.reset();
    DestroySoundTickets();
    for (std::uint32_t i = m_skills.Count(); i-- > 0;)
        delete m_skills.RemoveAt(i);
    for (std::uint32_t i = m_passiveSkills.Count(); i-- > 0;)
        delete m_passiveSkills.RemoveAt(i);
    for (std::uint32_t i = m_retiredSkills.Count(); i-- > 0;)
        delete m_retiredSkills.RemoveAt(i);
    m_modifiers.Clear();
    // This points into one of the two slots and owns nothing, so it is cleared before they go.
    m_currentSlot = nullptr;
    m_slot1.reset();
    m_slot2.reset();
    m_target = nullptr;
    m_warband = nullptr;
    m_queue.reset();
}

// Fails only for a missing record, before anything has been changed. Until it succeeds the
// component pointers are null, which is why the query methods further down test m_battle.
bool CActorUnit::Init(const UnitInit& init)
{
    if (init.record == nullptr)
    {
        Common::DebugPrint("CActorUnit::Init: unit %u of warband %d has no record\n", init.index,
                           init.warband != nullptr ? init.warband->GetIndex() : -1);
        return false;
    }
    m_index = init.index;
    m_warband = init.warband;
    m_record = init.record;
    m_spawnedByCutScene = init.spawned;
    m_height = m_record->m_scale * HEIGHT_PER_SCALE;

    m_effects = std::make_unique<CActorEffectManager>(this);
    m_modifiers.Clear();
    // Modifiers are reached by index, so the list gets its full length of zeros at once; inserting
    // at i when i entries exist appends.
    for (std::uint32_t i = 0; i < MODIFIER_COUNT; ++i)
        m_modifiers.InsertAt(i, 0.0f);
    m_silenced = false;

    const CActorBattle* battle = GetBattle();
    const bool scenario = battle != nullptr && battle->IsScenarioBattle();
    // In a scenario battle warband 1 is the scripted side, and further down only units of warband
    // 0 get m_mayFallIntoAgony. Outside a scenario both flags are false.
    m_scripted = scenario && GetWarbandIndex() == 1;
    FillResources();
    CreateSoundTickets();
    m_presentationRandom.Seed(WrappedUnitBits(*this));  // every unit its own seed, summoned ones past 31 too

    // The model is placed where the warband said; the warband places the unit properly afterwards.
    CreateUnitModel(init.position);

    m_anim = std::make_unique<CActorUnitAnim>(*this);
    m_anim->PushState(new CStateUnitAnimIdle(*m_anim));

    // The timings belong to the battle and are shared by model name; the unit keeps only their
    // address, so they have to outlive it.
    if (CActorBattle* owning = GetBattle())
        m_animTimings = &owning->GetAnimTimings(m_record->m_model.get());
    CreateWeaponSlots();
    CollectSkillEvolutionPassives();
    RebuildSkills();
    CollectEquipmentSkills(false);

    m_battle = std::make_unique<CActorUnitBattle>(*this);
    CStateUnitBattle* first = nullptr;
    // Only creates the first condition; it is pushed further down. Available and any number
    // without a case take the default, which alone marks the unit as spawned and available.
    switch (static_cast<UnitBattleCode>(init.startState))
    {
    case UnitBattleCode::Renforcement:
        first = new CStateUnitBattleRenforcement(*m_battle);
        break;
    case UnitBattleCode::Disable:
        first = new CStateUnitBattleDisable(*m_battle);
        break;
    case UnitBattleCode::DisableNotSpawn:
        first = new CStateUnitBattleDisableNotSpawn(*m_battle);
        break;
    default:
        first = new CStateUnitBattleAvailable(*m_battle);
        m_spawnedAvailable = true;
        break;
    }

    m_physic = std::make_unique<CActorUnitPhysic>(*this);
    m_mental = std::make_unique<CActorUnitMental>(*this);
    m_move = std::make_unique<CActorUnitMove>(*this);
    m_attack = std::make_unique<CActorUnitAttack>(*this);
    m_basic = std::make_unique<CActorUnitBasic>(*this);
    // The battle state goes in once every component exists: its Enter may reach any of them.
    m_battle->PushState(first);
    m_physic->PushState(new CStateUnitPhysicAvailable(*m_physic));
    m_mental->PushState(new CStateUnitMentalAvailable(*m_mental));
    m_move->PushState(new CStateUnitMoveIdle(*m_move));
    m_attack->PushState(new CStateUnitAttackIdle(*m_attack));
    m_basic->PushState(new CStateUnitIdle(*m_basic));

    m_mayFallIntoAgony = scenario && GetWarbandIndex() == 0;
    ApplyPassiveSkills();
    // The queue is made after the first states have been pushed, so their Enter must not count on
    // it.
    m_queue = std::make_unique<CActorQueuedList>();
    m_queue->SetOwner(this);
    m_preloadWanted = false;
    PreloadSkills();
    m_free = true;
    return true;
}

// Old tickets go first, so a second call does not leak them. Without a sound manager the tickets
// simply stay null.
void CActorUnit::CreateSoundTickets()
{
    DestroySoundTickets();
    CSoundManager* sound = GetBattleContext().sound;
    if (sound == nullptr)
        return;
    // The order matters: entry i fills ticket i, so it has to match the sound slots, and the
    // ticket array must not be longer than this list.
    const DataSheet_Sound* sheets[] = {m_record->m_hitSfx, m_record->m_agonySfx, m_record->m_deathSfx,
                                       m_record->m_interjectionSfx, m_record->m_attackSfx};
    CSoundManager* maker = nullptr;
    for (std::size_t i = 0; i < m_soundTickets.size(); ++i)
        m_soundTickets[i] = MakeBattleSoundTicket(sheets[i], maker);
}

void CActorUnit::DestroySoundTickets()
{
    // The voice is a borrowed ticket, so it is dropped here without being destroyed.
    m_voice = nullptr;
    CSoundManager* sound = GetBattleContext().sound;
    for (Sdk::CSoundTicket*& ticket : m_soundTickets)
    {
        if (ticket != nullptr && sound != nullptr)
            sound->DestroyTicket(ticket);
        ticket = nullptr;
    }
}

bool CActorUnit::PlaySoundOn(SoundSlot slot)
{
    return PlayBattleSoundOn(GetSoundTicket(slot), this);
}

void CActorUnit::StopSound(SoundSlot slot, bool immediate)
{
    StopBattleSound(GetSoundTicket(slot), immediate);
}

// The line being spoken is cut off before the new one starts, so that one unit's lines do not
// overlap. The ticket stays its owner's.
void CActorUnit::SetVoice(Sdk::CSoundTicket* ticket)
{
    // The line is kept as its ticket: a channel handle would outlive the instance it names.
    StopBattleSound(m_voice, true);
    PlayBattleSoundOn(ticket, this);
    m_voice = ticket;
}

// Without a battle the unit has no slots at all, hence the null tests on them in Step, UpdateFrame
// and ChangeWeaponSlot.
void CActorUnit::CreateWeaponSlots()
{
    const CActorBattle* battle = GetBattle();
    if (battle == nullptr)
        return;
    m_slot1 = std::make_unique<CActorWeaponSlot>();
    m_slot2 = std::make_unique<CActorWeaponSlot>();
    m_slot1->Init(*this, m_record->m_firstSlotType, m_record->m_firstSlotPrimary, m_record->m_firstSlotSecondary,
                  true, 1);
    m_slot2->Init(*this, m_record->m_secondSlotType, m_record->m_secondSlotPrimary,
                  m_record->m_secondSlotSecondary, false, 2);
    // The unit fights with slot 1 at first, so the skills of slot 2 are taken away until
    // ChangeWeaponSlot gives them back. If slot 1 has no primary weapon, no slot is made current
    // here.
    if (m_slot1->GetPrimaryWeapon() != nullptr)
    {
        m_slot2->ApplySkillsToUnit(false);
        m_currentSlot = m_slot1.get();
    }
}

// Each maximum is set before the value that is filled from it. Stamina comes straight from the
// record, while life, mana and faith are computed.
void CActorUnit::FillResources()
{
    m_maxLife = ComputeMaxLife();
    m_life = m_maxLife;
    m_maxStamina = m_record->m_stamina;
    m_stamina = m_maxStamina;
    m_maxMana = ComputeMaxMana();
    m_mana = m_maxMana;
    m_maxFaith = ComputeMaxFaith();
    m_faith = m_maxFaith;
}

// With refill false, FillResources is skipped and the unit goes on with what it has left. The
// components must exist, so this may only follow a successful Init.
void CActorUnit::Reset(bool refill)
{
    SetKoLook(true);
    m_silenced = false;
    m_fallen = false;
    if (refill)
        FillResources();
    RefreshPassives();
    ResetComponents();
    m_knockedOut = false;
    m_preloadWanted = false;
    PreloadSkills();
}

void CActorUnit::RefreshPassives()
{
    // The equipment's passives are gathered afresh, so those of the last time go first; then every passive that
    // is no aura takes effect once (auras come with the available condition).
    RemovePassiveSkills();
    RemoveEquipmentSkills();
    CollectEquipmentSkills(false);
    ApplyPassiveSkills();
}

// The maxima come last, once passives and skills have been rebuilt, so that they are not worked
// out from the old ones.
void CActorUnit::RefreshFromRecord()
{
    if (m_effects != nullptr)
        m_effects->FlushPendingChanges();
    RefreshPassives();
    RebuildSkills();
    RecomputeMaxValues();
}

// Each machine is asked first, so one already at rest is not sent into the same state again. The
// battle condition is put right before the others.
void CActorUnit::ResetComponents()
{
    if (!m_battle->IsAvailable())
        m_battle->SetAvailable();
    if (!m_mental->IsAvailable())
        m_mental->SetAvailable();
    if (!m_physic->IsAvailable())
        m_physic->SetAvailable();
    if (!m_move->IsIdle())
        m_move->SetIdle();
    if (!m_attack->IsIdle())
        m_attack->SetIdle();
    if (!m_basic->IsIdle())
        m_basic->SetIdle();
    m_anim->RequestIdle();
}

// The queue steps before movement and attack, so an order started now can already act in this
// step. The free flag and the facing come near the end and so see what the components have just
// done.
bool CActorUnit::Step(const Common::Dt& dt)
{
    // Agony goes first: if both flags are set, the unit falls into agony in this step and dies in
    // the next.
    if (m_pendingAgony)
    {
        m_pendingAgony = false;
        m_battle->SetAgony();
    }
    else if (m_pendingDeath)
    {
        m_pendingDeath = false;
        m_battle->SetDead();
    }
    if (m_preloadWanted)
    {
        m_preloadWanted = false;
        PreloadSkills();
    }

    m_queue->Step(dt);
    m_anim->Step(dt);
    m_move->Step(dt);
    m_attack->Step(dt);
    m_battle->Step(dt);

    // Read after the battle machine has stepped, so a unit that has just died no longer
    // regenerates. Its effects, weapon slots and skills still step.
    const bool dead = m_battle->IsDead();
    if (!dead)
        Regenerate(dt);

    m_effects->Step(dt);
    if (m_slot1 != nullptr)
        m_slot1->Step(dt);
    if (m_slot2 != nullptr)
        m_slot2->Step(dt);
    for (std::uint32_t i = 0; i < m_skills.Count(); ++i)
        m_skills.At(i)->Step(dt);
    for (std::uint32_t i = 0; i < m_passiveSkills.Count(); ++i)
        m_passiveSkills.At(i)->Step(dt);

    // Runs only while the unit is dead or routed, and stops at exactly 0: with 30 ms left, a step
    // of 50 ms gives -20, which becomes 0.
    if (m_respawnTimerMs > 0.0f && (m_battle->IsDead() || m_battle->IsRout()))
    {
        m_respawnTimerMs -= static_cast<float>(dt.ms);
        if (m_respawnTimerMs < 0.0f)
            m_respawnTimerMs = 0.0f;
    }

    UpdateFreeFlag();

    if (m_helpDelayArmed)
    {
        // Tested before the subtraction, so the delay outlasts its nominal time a little. With 100
        // ms and steps of 50 ms the value goes to 50, 0 and -50, and the fourth step disarms it.
        if (m_helpDelayMs < 0.0f)
            m_helpDelayArmed = false;
        m_helpDelayMs -= static_cast<float>(dt.ms);
    }

    // However many changes asked for it since the last time, the maxima are worked out once in the
    // step.
    if (m_recomputeMaxWanted)
    {
        m_recomputeMaxWanted = false;
        RecomputeMaxValues();
    }

    UpdateFacing();
    return true;
}

// Works out two answers. m_free wants no busy order, no target and no effects but lasting ones of
// its own; m_freeButForSkillOrder also lets a running skill order pass. A waiting or finished
// order does not count as busy.
void CActorUnit::UpdateFreeFlag()
{
    bool busyOrder = false;
    bool skillOrder = false;
    const ICommandUnit* orderTarget = nullptr;
    // A running order keeps the unit busy, but for a walk.
    if (const GPCommand* command = m_queue->GetCurrentCommand();
        command != nullptr && command->GetStatus() == GPCommandStatus::Running &&
        command->GetType() != GPCommandType::MoveTo && command->GetType() != GPCommandType::MoveToNode)
    {
        busyOrder = true;
        skillOrder = command->GetType() == GPCommandType::TargetSkill ||
                     command->GetType() == GPCommandType::GroundSkill;
        if (command->GetType() == GPCommandType::TargetSkill)
            orderTarget = static_cast<const TargetSkillCommand*>(command)->GetTarget();
    }
    const bool effectsFree = m_effects->HasOnlyLastingOwnEffects();
    m_free = !busyOrder && m_target == nullptr && effectsFree;
    // A target is allowed only if the skill order itself aims at it. With a skill running on A and
    // m_target also A, the second flag can be true; with m_target B both are false. A ground skill
    // has no order target, so there any m_target makes both false.
    const bool targetOfOrder = m_target == nullptr || (skillOrder && orderTarget == m_target);
    m_freeButForSkillOrder = (!busyOrder || skillOrder) && targetOfOrder && effectsFree;
}

// Facing a target is simulation state (the defence rules read the orientation), so it is worked out here in the
// fixed step rather than per frame, where frame rates would make peers disagree.
void CActorUnit::UpdateFacing()
{
    // A unit that moves or is not in command of itself keeps its orientation, and a unit that is
    // its own target has no direction to turn to.
    if (m_target == nullptr || m_target == this || !m_move->IsIdle() || !m_battle->IsAvailable() ||
        !m_physic->IsAvailable())
        return;
    FacePoint(m_target->GetPosition());
}

// Height is left out, so the unit turns about the vertical only. From (0, 0) to a point at (0,
// -5), away becomes (0, 1) and right (1, 0): the identity rotation, whose forward -Y does look at
// the point.
void CActorUnit::FacePoint(const Math::LocalVector3& point)
{
    Math::LocalVector3 away = GetPosition().Subtract(point);
    away.z = 0.0f;
    if (away.Normalize() == 0.0f)
        return;  // standing on the point: no direction to face
    // Forward is local -Y, so the Y column points away from the point; +Z stays up.
    const Math::LocalVector3 right{away.y, -away.x, 0.0f};
    SetOrientation(Math::Quaternion::FromAxes(right, away, Math::LocalVector3{0.0f, 0.0f, 1.0f}));
}

bool CActorUnit::UpdateFrame(const Common::Dt& dt)
{
    // The local view's fog at the simulation position: presentation only, read by no simulation code.
    const CWorld* world = GetCurrentWorld();
    // Without a world nothing is fogged, so the unit counts as visible.
    SetHiddenInFog(world != nullptr && world->GetFowInfo().IsHidden(GetPosition().x, GetPosition().y));
    // The shown position moves on before the component updates, and the model follows after them,
    // so it takes up what they set in this same frame.
    Interpolate(static_cast<float>(dt.ms));
    UpdateExploredPoint();
    UpdateWaterContact();
    m_anim->Update(dt);
    m_move->Update(dt);
    m_attack->Update(dt);
    m_basic->Update(dt);
    m_mental->Update(dt);
    m_physic->Update(dt);
    m_battle->Update(dt);
    UpdateModelFrame();
    if (m_slot1 != nullptr)
        m_slot1->Update(dt);
    if (m_slot2 != nullptr)
        m_slot2->Update(dt);
    return true;
}

// Puts the unit somewhere by decree, so what would carry it on from the old place has to be undone
// as well: its movement mode and its crowd agent.
void CActorUnit::SetPosition(const Math::LocalVector3& position, bool teleport)
{
    CMovableObject::SetPosition(position, teleport);
    if (m_warband != nullptr)
        m_warband->NoteLayoutChanged();
    // The movement component is null until late in Init, and the unit may be placed before that.
    if (m_move != nullptr && m_move->GetMode() != CActorUnitMove::MODE_NONE)
        m_move->SetMode(CActorUnitMove::MODE_NONE);
    // A negative index means the unit has no agent. Without the reset, the crowd would go on from
    // the agent's old position; it works in the mesh's coordinates, hence the conversion.
    if (CCrowd* crowd = GetCrowd(); crowd != nullptr && m_crowdAgent >= 0)
    {
        float meshPosition[3];
        CLevelNavMesh::ToMesh(position, meshPosition);
        crowd->ResetAgent(meshPosition, m_crowdAgent);
    }
}

CCrowd* CActorUnit::GetCrowd() const
{
    const CActorBattle* battle = GetBattle();
    return battle != nullptr ? battle->GetCrowd() : nullptr;
}

// Null when the unit has no battle or the battle no crowd, so callers must test it. The record
// belongs to the crowd.
CrowdAgent* CActorUnit::GetCrowdAgentRecord() const
{
    CCrowd* crowd = GetCrowd();
    return crowd != nullptr ? crowd->GetAgent(m_crowdAgent) : nullptr;
}

// Auras and passives are taken back while the components they act on still hold their states. A
// non-null m_battle means Init ran to its end, so the other components and the queue are used here
// without a test.
void CActorUnit::Release()
{
    if (m_battle == nullptr)
        return;  // never initialised
    RemoveAuras();
    RemovePassiveSkills();
    m_battle->Clear();
    m_physic->Clear();
    m_mental->Clear();
    m_move->Clear();
    m_attack->Clear();
    m_basic->Clear();
    m_anim->Clear();
    m_effects->Clear();
    m_queue->Clear();
    if (CFowInfoHolderManager* fow = GetBattleContext().fow)
        fow->RemoveUnitHolder(this);
}

// The warband's list of active units is changed before the condition, so the new state already
// finds the unit in its right place there.
void CActorUnit::SetSpawnedAvailable(bool on)
{
    m_spawnedAvailable = on;
    if (on)
    {
        if (m_warband != nullptr)
            m_warband->ActivateUnit(this);
        if (!m_battle->IsAvailable())
            m_battle->SetAvailable();
    }
    else
    {
        if (m_warband != nullptr)
            m_warband->DeactivateUnit(this);
        if (!m_battle->IsDisableNotSpawn())
            m_battle->SetDisableNotSpawn();
        // A unit taken out of play must not leave any marker showing.
        SetMarkers(ALL_MARKERS, 0);
    }
}

// The first match wins. Other is the answer both for a unit not yet initialised and for a
// condition without a test here, such as rout.
UnitBattleCode CActorUnit::GetBattleCode() const
{
    if (m_battle == nullptr)
        return UnitBattleCode::Other;
    if (m_battle->IsAvailable())
        return UnitBattleCode::Available;
    if (m_battle->IsRenforcement())
        return UnitBattleCode::Renforcement;
    if (m_battle->IsDead())
        return UnitBattleCode::Dead;
    if (IsStateUnitBattleStun(*m_battle))
        return UnitBattleCode::Stun;
    if (m_battle->IsDisable())
        return UnitBattleCode::Disable;
    if (m_battle->IsDisableNotSpawn())
        return UnitBattleCode::DisableNotSpawn;
    if (m_battle->IsAgony())
        return UnitBattleCode::Agony;
    return UnitBattleCode::Other;
}

void CActorUnit::SaveState(DataSheetSerializer::ISerializer& serializer) const
{
    UnitSaveEntry entry;
    entry.position = GetPosition();
    entry.orientation = GetOrientation();
    entry.life = m_life;
    entry.energy = GetEnergy();
    entry.active = m_warband != nullptr && m_warband->IsActive(this);
    entry.spawned = m_spawnedAvailable;
    // Stored exactly as GetBattleCode gives it, whereas RestoreBattleState expects a number one
    // lower, so the one who loads it has to subtract.
    entry.code = static_cast<std::int32_t>(GetBattleCode());
    entry.sheetName = m_record != nullptr ? m_record->GetName() : "";
    entry.firstSlot = IsFirstSlotCurrent();
    entry.stance = m_stance;
    entry.knockedOut = m_knockedOut;
    entry.Serialize(serializer);
}

// Each case asks first, so a unit already in the wanted condition does not go through it again.
void CActorUnit::RestoreBattleState(std::int32_t codeMinusOne)
{
    switch (codeMinusOne)
    {
    case 0:
        if (!m_battle->IsAvailable())
            m_battle->SetAvailable();
        break;
    case 1:
        if (!m_battle->IsRenforcement())
            m_battle->SetRenforcement();
        break;
    case 2:
        if (!m_battle->IsDead())
            m_battle->SetDead();
        break;
    case 4:
        if (!IsStateUnitBattleStun(*m_battle))
            m_battle->SetStun();
        break;
    case 5:
        if (!m_battle->IsDisable())
            m_battle->SetDisable();
        break;
    case 6:
        if (!m_battle->IsDisableNotSpawn())
            m_battle->SetDisableNotSpawn();
        break;
    case 7:
        if (!m_battle->IsAgony())
            m_battle->SetAgony();
        break;
    default:
        break;  // 3 keeps the state; anything else is not a state
    }
}

// The movement component is asked first, and its answer is final if it handled the reason.
// Otherwise the reason goes to the given state or, for null, to the unit's current action. The
// result is the answer of whichever dealt with it.
bool CActorUnit::Interrupt(std::uint32_t reason, CStateUnit* state)
{
    bool handled = false;
    const bool suspended = m_move->OnInterrupt(reason, handled);
    if (state == nullptr)
    {
        // The cast is unchecked, so the basic machine may only hold states derived from
        // CStateUnit.
        auto* current = static_cast<CStateUnit*>(m_basic->GetCurrentState());
        if (current == nullptr || handled)
            return suspended;
        return current->OnInterrupt(reason);
    }
    // A reason the movement component dealt with goes no further, and its answer stands: the caller must not
    // think it holds a suspension the component never took.
    if (handled)
        return suspended;
    return state->OnInterrupt(reason);
}

// One hindrance is enough for false. Death and agony are not tested here, so a caller that cares
// about them has to ask separately.
bool CActorUnit::CanAct() const
{
    return !IsStateUnitBattleStun(*m_battle) && m_mobile && !m_mental->IsFeared() && !m_mental->IsProvoked() &&
           !m_physic->IsReversed() && !m_basic->IsCharmed();
}

// Both the flag and the effect must be there; otherwise nothing is removed.
void CActorUnit::BreakInvisibility()
{
    if (m_invisible && m_effects->FindEffectOfType(CActorEffect::TYPE_INVISIBILITY) != nullptr)
        m_effects->RemoveEffectsOfType(CActorEffect::TYPE_INVISIBILITY, false);
}

void CActorUnit::EndInvisibilityAfterSkill(const DataSheet_Skill* endingSkill)
{
    // The skill that made the unit invisible does not end it by ending.
    const CActorEffect* invisibility = m_effects->FindEffectOfType(CActorEffect::TYPE_INVISIBILITY);
    // If skill S made the unit invisible, the end of S leaves it so, while the end of another
    // skill T breaks it. A null skill matches none and therefore breaks it too.
    if (invisibility != nullptr && (endingSkill == nullptr || invisibility->GetSkill() != endingSkill))
        BreakInvisibility();
}

// The invisibility effect itself is not removed; the unit gets the detection effect of the design
// data on top of it.
void CActorUnit::RevealIfInvisible()
{
    const GameDesignData* design = GetGameDesignData();
    if (design != nullptr && m_effects->FindEffectOfType(CActorEffect::TYPE_INVISIBILITY) != nullptr)
        m_effects->CreateEffect(&design->m_inviDetection, nullptr, this, nullptr, 1, false, false, false, false);
}

// RemoveFirstAidHinder finds this effect again by the address of its record, so both methods must
// use the same entry of the design data. Without a battle neither does anything.
void CActorUnit::ApplyFirstAidHinder()
{
    const GameDesignData* design = GetGameDesignData();
    if (design != nullptr)
        m_effects->CreateEffect(&design->m_hinderFirstAid, nullptr, this, nullptr, 1, false, false, false, false);
}

void CActorUnit::RemoveFirstAidHinder()
{
    const GameDesignData* design = GetGameDesignData();
    if (design != nullptr)
        m_effects->RemoveEffectsOfRecord(&design->m_hinderFirstAid);
}

// This query and the ones below it answer false before Init, so a unit not yet initialised is
// neither dead nor available.
bool CActorUnit::IsDead() const
{
    return m_battle != nullptr && m_battle->IsDead();
}

bool CActorUnit::IsAvailable() const
{
    return m_battle != nullptr && m_battle->IsAvailable();
}

bool CActorUnit::IsInAgony() const
{
    return m_battle != nullptr && m_battle->IsAgony();
}

bool CActorUnit::IsRouted() const
{
    return m_battle != nullptr && m_battle->IsRout();
}

bool CActorUnit::IsStunned() const
{
    return m_battle != nullptr && IsStateUnitBattleStun(*m_battle);
}

// The unit reaches its battle only through its warband, so a unit without one has no battle, crowd
// or design data either.
CActorBattle* CActorUnit::GetBattle() const
{
    return m_warband != nullptr ? m_warband->GetBattle() : nullptr;
}

const GameDesignData* CActorUnit::GetGameDesignData() const
{
    const CActorBattle* battle = GetBattle();
    return battle != nullptr ? battle->GetGameDesignData() : nullptr;
}

std::int32_t CActorUnit::GetWarbandIndex() const
{
    return m_warband != nullptr ? m_warband->GetIndex() : -1;
}

void CActorUnit::ChangeWeaponSlot(bool first)
{
    CActorWeaponSlot* slot = first ? m_slot1.get() : m_slot2.get();
    // Choosing the current slot again must do nothing, or its skills would be taken away and given
    // a second time.
    if (slot == nullptr || slot == m_currentSlot)
        return;
    // The old slot gives up its skills before the new one hands out its own, so the unit never
    // holds both sets because of the change. On the very first choice there is no old slot.
    if (m_currentSlot != nullptr)
    {
        m_currentSlot->SetWeaponMeshesVisible(false);
        m_currentSlot->ApplySkillsToUnit(false);
    }
    m_currentSlot = slot;
    m_currentSlot->SetWeaponMeshesVisible(true);
    m_currentSlot->ApplySkillsToUnit(true);
}

// Clears the links this unit and its components hold to gone. It has to run before gone is
// deleted, since effects and states may still look at it.
void CActorUnit::ForgetUnit(const CActorUnit* gone)
{
    // Without this test, null would equal an empty m_carriedBy and the first-aid hinder would be
    // removed for no reason.
    if (gone == nullptr)
        return;
    if (m_target == gone)
        m_target = nullptr;
    if (m_lastAttacker == gone)
        m_lastAttacker = nullptr;
    if (m_carriedBy == gone)
    {
        // The helper's first aid, which ends after this sweep, no longer finds its mark to take the hinder off.
        m_carriedBy = nullptr;
        if (m_effects != nullptr)
            RemoveFirstAidHinder();
    }
    if (m_move != nullptr)
        m_move->ForgetFollowTarget(gone);
    if (m_effects != nullptr)
        m_effects->ForgetUnit(gone);
    if (m_basic != nullptr)
    {
        // The action machine has one current state, so at most one branch applies. A new action
        // state that keeps a unit pointer needs its own branch here, or the pointer would dangle.
        CState* action = m_basic->GetCurrentState();
        if (auto* charmed = dynamic_cast<CStateUnitCharmed*>(action))
            charmed->ForgetUnit(gone);
        else if (auto* pickUp = dynamic_cast<CStateUnitPickUp*>(action))
            pickUp->ForgetUnit(gone);
        else if (auto* firstAid = dynamic_cast<CStateUnitFirstAid*>(action))
            firstAid->ForgetUnit(gone);
        else if (CStateUnitUseSkill* skill = m_basic->GetUseSkill())
            skill->ForgetUnit(gone);
    }
    // Provocation lives in the mental machine, so it can hold the same unit alongside an action
    // and is checked separately.
    if (m_mental != nullptr)
        if (auto* provoked = dynamic_cast<CStateUnitMentalProvoked*>(m_mental->GetCurrentState()))
            provoked->ForgetUnit(gone);
}

// Arming again while the delay runs starts it over with the new time; Step counts it down and
// disarms it.
void CActorUnit::ArmHelpDelay(float milliseconds)
{
    m_helpDelayMs = milliseconds;
    m_helpDelayArmed = true;
}

// Takes ownership in any case: a skill that finds the list full is destroyed on return. New skills
// go to the end, so the positions of the earlier ones do not change.
bool CActorUnit::AddSkill(std::unique_ptr<CActorUnitSkill> skill)
{
    if (skill == nullptr)
        return false;
    if (m_skills.Count() >= MAX_SKILLS)
    {
        Common::DebugPrint("CActorUnit::AddSkill: unit \"%s\" already holds %u skills\n",
                           m_record != nullptr ? m_record->GetName() : "", m_skills.Count());
        return false;
    }
    m_skills.InsertAt(m_skills.Count(), skill.release());
    return true;
}
