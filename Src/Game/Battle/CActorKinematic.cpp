/*
 * Plays a scripted cut scene inside a running battle. Start copies the scene data, builds the
 * units it needs and saves the camera; Stop undoes this and hands the battle back. Between the
 * two, Step moves the clock and runs due commands on units, effects, scripts and fades, while
 * Update moves the camera along its keys at frame rate. Tracks hold indices into the spawned list,
 * and camera segments hold pointers into the copied data, so both depend on that copy staying in
 * place. Cut-scene mode, which takes the local units out of play, may begin later than Start when
 * a fade comes first.
 */
#include "Battle/CActorKinematic.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/CStateBattleKinematic.h"
#include "Battle/CStateCamera.h"
#include "Battle/KinematicSeams.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Battle/Unit/CStateUnitSupportStates.h"
#include "Battle/Unit/UnitConditionComponents.h"
#include "Combat/CActorAnimSequence.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "SoundManager/Video/VideoCursor.h"
#include "World/CWorld.h"
#include "World/IScenarioNode.h"
#include "World/WorldContext.h"

#include "Common/Crc32.h"
#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Unit.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr std::int32_t SCENARIO_SLOTS = 4;
constexpr std::uint32_t TARGET_MARKER = 4;

Math::Quaternion Normalised(Math::Quaternion q)
{
    q.Normalize();
    return q;
}
}

CActorKinematic::CActorKinematic(CActorBattle& battle) : m_battle(battle)
{
}

CActorKinematic::~CActorKinematic()
{
    DeleteSpawnedUnits();
}

bool CActorKinematic::Init()
{
    m_elapsedMs = 0.0f;
    return true;
}

// Serves both clocks: frame picks the per-frame update, otherwise the fixed step runs. The spawned
// units belong to this class, so they are driven here after the warbands.
void CActorKinematic::StepWarbands(const Common::Dt& dt, bool frame)
{
    for (std::int32_t i = 0; i < CActorBattle::MAX_WARBANDS; ++i)
    {
        if (CActorWarband* warband = m_battle.GetWarband(i))
        {
            if (frame)
                warband->Update(dt);
            else
                warband->Step(dt);
        }
    }
    for (std::uint32_t i = 0; i < m_spawned.Count(); ++i)
    {
        if (frame)
            m_spawned.At(i)->UpdateFrame(dt);
        else
            m_spawned.At(i)->Step(dt);
    }
}

// While the scene waits for its opening fade, m_running is false and the clock measures the fade
// instead of the commands.
bool CActorKinematic::Step(const Common::Dt& dt)
{
    // The commands run by this clock, which only the fixed step moves: every peer and every frame rate runs them
    // at the same step.
    m_elapsedMs += static_cast<float>(dt.ms);
    // A step has caught up with the frames, so the time they had run ahead starts again from zero.
    m_framesSinceStepMs = 0.0f;
    CActor::Step(dt);
    StepWarbands(dt, false);
    if (m_running)
        RunDueCommands();
    // The fade duration is in seconds and the clock in milliseconds: a fade of 0.5 lets the scene
    // begin once 500 ms have been stepped.
    if (!m_running && m_data != nullptr && m_elapsedMs >= m_data->m_fadeDuration * 1000.0f)
    {
        m_running = true;
        CutSceneMode(false);
        if (IKinematicScreen* screen = GetBattleContext().kinematicScreen)
            screen->SetFade(m_data->m_fadeDuration);
        else if (!m_noScreenLogged)
        {
            m_noScreenLogged = true;
            Common::DebugPrint("CActorKinematic: no cut-scene screen, no fades and no screen change\n");
        }
        // Command times count from the end of the fade, so the time spent waiting must not carry
        // over. Commands due at zero run on the next step, since RunDueCommands has had its turn
        // in this one.
        m_elapsedMs = 0.0f;
    }
    return true;
}

bool CActorKinematic::Update(const Common::Dt& dt)
{
    CActor::Update(dt);
    // Frames add up between two steps so the camera moves smoothly. The cap keeps it from running
    // far ahead of the commands when steps are late.
    m_framesSinceStepMs = std::min(m_framesSinceStepMs + static_cast<float>(dt.ms), MAX_PRESENTATION_AHEAD_MS);
    StepWarbands(dt, true);
    // Camera keys need the same conditions as commands: the scene has begun, its data exists and
    // the battle is in the kinematic state.
    if (m_running && m_data != nullptr && dynamic_cast<const CStateBattleKinematic*>(m_battle.GetCurrentState()))
        RunCameraKeys(GetPresentationTime());
    return true;
}

// Begins a scene, also on top of one that is still playing: old units and segments are dropped
// before the new data takes over. Cut-scene mode and the tracks both read m_data, so they come
// after the copy.
void CActorKinematic::Start(const CKinematicData& data)
{
    m_battle.SetPause(false, false);
    // RunDueCommands and the camera keys do nothing outside this state, so without the change the
    // scene would stand still.
    if (dynamic_cast<const CStateBattleKinematic*>(m_battle.GetCurrentState()) == nullptr)
        m_battle.ChangeState(new CStateBattleKinematic);
    IKinematicScreen* screen = GetBattleContext().kinematicScreen;
    if (screen != nullptr)
    {
        if (!screen->IsKinematicScreenCurrent())
            screen->EnterKinematicScreen(data.m_fadeAtStart, data.m_secondFade, data.m_fadeAtEnd,
                                         data.m_fadeDuration);
    }
    else if (!m_noScreenLogged)
    {
        m_noScreenLogged = true;
        Common::DebugPrint("CActorKinematic: no cut-scene screen, no fades and no screen change\n");
    }
    // With a fade at the start, Step sets this later and enters cut-scene mode then; without one,
    // both happen in this call.
    m_running = !data.m_fadeAtStart;
    DeleteSpawnedUnits();
    m_elapsedMs = 0.0f;
    m_framesSinceStepMs = 0.0f;
    // Segments point at keys inside the old data and would dangle once m_data is replaced below.
    m_segments.clear();
    // The cut scene plays a copy of its own: the script object that built the data may be collected meanwhile.
    m_data = std::make_unique<CKinematicData>(data);
    // Sorting comes before any key is handed out: commands and camera keys are taken in order
    // through cursors, which then start from the beginning.
    m_data->SortTracks();
    m_data->ResetCursors();
    m_data->m_reportUnprocessed = true;
    if (m_running)
        CutSceneMode(false);
    PrepareTracks();

    const BattleContext& context = GetBattleContext();
    m_camera = context.camera ? context.camera() : nullptr;
    if (m_camera != nullptr)
    {
        // Stop puts this view back unless it is told to keep the camera where the scene left it.
        m_savedEye = m_camera->m_eye;
        m_savedTarget = m_camera->m_target;
        if (!m_camera->IsCurrentKind(CStateCamera::KIND_IDLE))
            m_camera->ChangeState(new CStateCameraIdle(m_savedEye, m_savedTarget, true));
    }
    if (context.cursor != nullptr)
        context.cursor->Hide();
    else if (!m_noCursorLogged)
    {
        m_noCursorLogged = true;
        Common::DebugPrint("CActorKinematic: no hardware cursor to hide\n");
    }
}

// Ties each track to a unit. A spawned track gets its index in m_spawned written into the copied
// data; an existing track already names a warband and a unit, which is made visible. An index of
// -1 marks a track without a unit, and FindUnit then returns null so that its commands are
// skipped.
void CActorKinematic::PrepareTracks()
{
    CDataSheetManager* sheets = GetBattleContext().sheets;
    for (const auto& [key, track] : m_data->GetTracks())
    {
        if (track->kind == KinematicTrack::SPAWNED)
        {
            DataSheet_Unit* record =
                sheets != nullptr ? sheets->GetDataSheet<DataSheet_Unit>(track->unitSheet.c_str()) : nullptr;
            if (record == nullptr || m_spawned.Count() >= MAX_SPAWNED)
            {
                Common::DebugPrint("CActorKinematic: track %d spawns no unit \"%s\"\n", key, track->unitSheet.c_str());
                track->unitIndex = -1;
                continue;
            }
            auto* unit = new CActorUnit();
            UnitInit init;
            // The index is the place the unit will take in m_spawned. It is narrowed to a byte, so
            // MAX_SPAWNED must stay within that range.
            init.index = static_cast<std::uint8_t>(m_spawned.Count());
            init.record = record;
            init.warband = m_battle.GetWarband(track->warband);
            init.spawned = true;
            // A unit that fails here has not entered the list, so it uses up no index: if the
            // second of three tracks fails, the others get 0 and 1.
            if (!unit->Init(init))
            {
                unit->Release();
                delete unit;
                track->unitIndex = -1;
                continue;
            }
            // The scene's commands direct the unit, so it must not use skills, help others or take
            // damage by itself.
            unit->SetAutoSkill(false);
            unit->SetAutoHelp(false);
            unit->SetTakeDamage(false);
            track->unitIndex = static_cast<std::int32_t>(m_spawned.InsertAt(m_spawned.Count(), unit));
        }
        else if (track->kind == KinematicTrack::EXISTING)
        {
            const CActorWarband* warband = m_battle.GetWarband(track->warband);
            // The sign is tested before the cast, as a negative index would turn into a huge
            // unsigned one.
            if (warband != nullptr && track->unitIndex >= 0 &&
                static_cast<std::uint32_t>(track->unitIndex) < warband->NumUnits())
            {
                if (CActorUnit* unit = warband->GetUnitByIndex(static_cast<std::uint32_t>(track->unitIndex)))
                    unit->SetShown(true);
            }
        }
    }
}

// Ends the scene and restores the battle; without scene data it does nothing. The data is released
// last because leaving cut-scene mode reads its knocked-out and dead flags. The end function is
// called after the battle state and the screen have been changed back.
void CActorKinematic::Stop(const char* endFunction, bool keepCamera)
{
    if (m_data == nullptr)
        return;
    if (!keepCamera && m_camera != nullptr)
    {
        m_camera->SetEye(m_savedEye, true);
        m_camera->SetTarget(m_savedTarget, true);
    }
    DeleteSpawnedUnits();
    if (IKinematicPresentation* presentation = GetBattleContext().kinematicPresentation)
        presentation->DeletePreviewModels();
    m_segments.clear();
    // Left only when entered: the switches and flags it sets back may be someone else's until then.
    if (m_inCutSceneMode)
        CutSceneMode(true);
    m_elapsedMs = 0.0f;
    m_framesSinceStepMs = 0.0f;
    StopEffects();
    if (dynamic_cast<const CStateBattleKinematic*>(m_battle.GetCurrentState()) != nullptr)
        m_battle.ChangeState(new CStateBattleFight);
    if (IKinematicScreen* screen = GetBattleContext().kinematicScreen)
    {
        if (screen->IsKinematicScreenCurrent())
        {
            const CActorWarband* local = m_battle.GetLocalWarband();
            // Without a local warband the play screen is entered for index 0.
            screen->EnterPlayScreen(local != nullptr ? local->GetIndex() : 0);
        }
    }
    if (endFunction != nullptr && endFunction[0] != '\0')
        CallScript(endFunction);
    if (IVideoCursor* cursor = GetBattleContext().cursor)
        cursor->Show();
    m_running = false;
    m_data.reset();
}

// Turns a track key into a unit through the track's kind: an existing one is looked up in its
// warband, a spawned one in m_spawned. A missing track is logged, while a track marked -1 gives
// null quietly. The result may be null, so callers must test it.
CActorUnit* CActorKinematic::FindUnit(std::int32_t trackKey) const
{
    const KinematicTrack* track = m_data != nullptr ? m_data->FindTrack(trackKey) : nullptr;
    if (track == nullptr)
    {
        Common::DebugPrint("Kinematic actor not found\n");
        return nullptr;
    }
    if (track->unitIndex < 0)
        return nullptr;
    const auto index = static_cast<std::uint32_t>(track->unitIndex);
    if (track->kind == KinematicTrack::EXISTING)
    {
        const CActorWarband* warband = m_battle.GetWarband(track->warband);
        return warband != nullptr ? warband->GetUnitByIndex(index) : nullptr;
    }
    if (track->kind == KinematicTrack::SPAWNED)
        return index < m_spawned.Count() ? m_spawned.At(index) : nullptr;
    return nullptr;
}

// Runs every command whose time has come, in the order the data gives them, so one long step can
// run several. The battle state is tested once, before the first command.
void CActorKinematic::RunDueCommands()
{
    if (m_data == nullptr || dynamic_cast<const CStateBattleKinematic*>(m_battle.GetCurrentState()) == nullptr)
        return;
    while (m_data != nullptr)
    {
        KinematicCommand* command = m_data->NextDueCommand(m_elapsedMs);
        if (command == nullptr)
            return;
        // Marked before it runs, since the command may delete the data it lives in.
        command->processed = 1;
        // A copy: the stop command deletes the data that holds the command.
        const KinematicCommand taken = *command;
        if (!Execute(taken))
            return;
    }
}

// Carries out one command and returns false just for the stop command, after which the caller must
// not go on with the scene. The first switch holds the types that need no unit; the second works
// on the unit named by the key, and a missing unit skips the command without ending the scene.
bool CActorKinematic::Execute(const KinematicCommand& command)
{
    using Type = KinematicCommand::Type;
    switch (command.type)
    {
    case Type::CAMERA_FIX:
    case Type::CAMERA_JUMP:
    case Type::CAMERA_LINEAR:
    case 8:
    case 9:
    case 14:
    case 15:
    case 16:
        return true;  // camera keys are the frame's; the others do nothing
    case Type::POSITION_FX:
        StartRecordEffects(command.text.data(), nullptr, command.position);
        return true;
    case Type::STOP:
        // A camera kept after the scene rests where its keys put it at this step, however the frames fell.
        if (command.flag != 0)
            RunCameraKeys(m_elapsedMs);
        Stop(command.text.data(), command.flag != 0);
        return false;
    case Type::SCRIPT:
        if (command.text[0] != '\0')
            CallScript(command.text.data());
        return true;
    case Type::FADE_TO_BLACK:
    case Type::FADE_BACK:
        if (IKinematicScreen* screen = GetBattleContext().kinematicScreen)
        {
            if (command.type == Type::FADE_TO_BLACK)
                screen->FadeToBlack(command.duration);
            else
                screen->SetFade(command.duration);
        }
        return true;
    default:
        break;
    }

    CActorUnit* unit = FindUnit(command.key);
    if (unit == nullptr)
        return true;
    switch (command.type)
    {
    case Type::MOVE_TO:
        unit->OrderMove(Math::FixedVector3::FromLocal(command.position), command.flag != 0, 0.0f);
        break;
    case Type::ROTATE:
    {
        Math::LocalVector3 direction = command.position;
        // The position field holds a direction here. A zero vector has none and cannot be
        // normalised, so the unit keeps its facing.
        if (direction.Length() > 0.0f)
        {
            direction.Normalize();
            unit->GetMoveComponent()->RequestTurn(direction, unit->GetMoveSpeed());
        }
        break;
    }
    case Type::SET_POSITION:
        unit->SetPosition(command.position, true);
        break;
    case Type::PLAY_ANIM:
    {
        CActorUnitAnim* anim = unit->GetAnimComponent();
        // The component is brought back to idle first, so the new sequence does not start on top
        // of another animation state.
        if (!anim->IsIdle())
            anim->SetIdle();
        AnimSequenceEntry entry;
        // Animations are looked up by the checksum of their name. The entry loops, so it is left
        // to a stop command or another change to end it.
        entry.animation = static_cast<std::int32_t>(Crc32Strings(command.text.data(), nullptr, 0));
        entry.loop = true;
        entry.durationS = 0.0f;
        entry.speed = 1.0f;
        anim->PlaySequence(new CActorAnimSequence(*unit, entry));
        break;
    }
    case Type::STOP_ANIM:
        if (CActorAnimSequence* sequence = unit->GetAnimComponent()->GetCurrentSequence())
        {
            sequence->SetFinished(true);
            sequence->SignalAnimEnd();
            sequence->StopAnimations();
        }
        break;
    case Type::SHOW_UNIT:
    case Type::SHOW_UNIT_TOO:
        unit->SetShown(true);
        break;
    case Type::UNIT_FX:
        StartRecordEffects(command.text.data(), unit, unit->GetPosition());
        break;
    case Type::ATTACK:
        // Here secondKey is the track key of the target; without a target the order is dropped.
        if (CActorUnit* target = FindUnit(command.secondKey))
            unit->OrderAttack(target);
        break;
    case Type::STOP_ATTACK:
        // Both sides stop, so the other unit does not go on with the fight. A missing second unit
        // still lets the first one stop.
        unit->GetAttackComponent()->Stop();
        if (CActorUnit* other = FindUnit(command.secondKey))
            other->GetAttackComponent()->Stop();
        break;
    case Type::USE_ACTIVABLE:
        // For this type secondKey carries the id of the activable, not a track key. It is set
        // before the state is touched, and a unit already in the using state approaches again
        // instead of entering it anew.
        unit->SetActivableId(static_cast<std::uint32_t>(command.secondKey));
        if (auto* use = dynamic_cast<CStateUnitUseActivable*>(unit->GetBasicComponent()->GetCurrentState()))
            use->Approach();
        else
            unit->GetBasicComponent()->SetUseActivable();
        break;
    case Type::IDLE:
        unit->GetBasicComponent()->SetIdle();
        break;
    case Type::HIDE_WEAPONS:
    case Type::SHOW_WEAPONS:
        if (CActorWeaponSlot* slot = unit->GetCurrentWeaponSlot())
        {
            const bool hide = command.type == Type::HIDE_WEAPONS;
            slot->SetWeaponMeshesVisible(!hide);
            slot->SetWeaponsHidden(hide);
            // The states that show and hide weapons leave them so until cut-scene mode changes.
            slot->SetShowOnRestore(false);
        }
        break;
    case Type::SWAP_WEAPONS:
    {
        const bool wantFirst = command.flag != 0;
        // The flag names the slot that should end up current, so repeating the command changes
        // nothing: with the flag set and the first slot in hand, no swap is made.
        if (unit->GetCurrentWeaponSlot() != nullptr && unit->IsFirstSlotCurrent() != wantFirst)
            unit->SwapWeaponSlot();
        break;
    }
    default:
        Common::DebugPrint("CActorKinematic: command type %d is not known\n", command.type);
        break;
    }
    return true;
}

// Starts the three placements of an effect record. With a unit they are attached to it and
// position is not used; without one they are placed at position. Each result goes through
// KeepEffect so that the end of the scene can stop it.
void CActorKinematic::StartRecordEffects(const char* recordName, CActorUnit* unit,
                                         const Math::LocalVector3& position)
{
    CDataSheetManager* sheets = GetBattleContext().sheets;
    const DataSheet_Fx* record = sheets != nullptr ? sheets->GetDataSheet<DataSheet_Fx>(recordName) : nullptr;
    CActorFxManager* fx = m_battle.GetFxManager();
    if (record == nullptr || fx == nullptr)
    {
        Common::DebugPrint("CActorKinematic: no effect record \"%s\"\n", recordName);
        return;
    }
    for (const DataSheet_FxPosition* placement : {&record->m_fx1, &record->m_fx2, &record->m_fx3})
    {
        if (unit != nullptr)
            KeepEffect(fx->StartFxOnObject(record, *placement, unit, true, unit));
        else
            KeepEffect(fx->StartFxAt(record, *placement, position, Math::Quaternion{}, true, nullptr));
    }
}

void CActorKinematic::KeepEffect(CFx* effect)
{
    // A placement may start nothing, which takes no place in the list.
    if (effect == nullptr)
        return;
    if (m_effects.size() >= MAX_EFFECTS)
    {
        // Untracked it would run on past the cut scene.
        Common::DebugPrint("CActorKinematic: %u effects run already, one more is stopped\n", MAX_EFFECTS);
        m_battle.GetFxManager()->StopFx(effect, 1.0f);
        return;
    }
    // The handle is stored instead of the pointer, so nothing here holds on to an effect object
    // between steps.
    m_effects.push_back(effect->GetHandle());
}

// Stops the effects kept during the scene. The list is emptied even without an effect manager, so
// the next scene starts with none.
void CActorKinematic::StopEffects()
{
    CActorFxManager* fx = m_battle.GetFxManager();
    for (FxHandle handle : m_effects)
    {
        if (fx != nullptr)
            fx->StopFx(handle, 1.0f);
    }
    m_effects.clear();
}

void CActorKinematic::CallScript(const char* name)
{
    if (IKinematicScripts* scripts = GetBattleContext().kinematicScripts)
        scripts->CallFunction(name);
    else if (!m_noScriptsLogged)
    {
        m_noScriptsLogged = true;
        Common::DebugPrint("CActorKinematic: no script functions, \"%s\" is not called\n", name);
    }
}

// Empties the list from the back. Each unit leaves it before the others are told to forget it:
// with three units, the last is forgotten by the first two, then the second by the first. The
// destructor calls this too, so the battle must still be alive when this object is destroyed.
void CActorKinematic::DeleteSpawnedUnits()
{
    while (m_spawned.Count() > 0)
    {
        CActorUnit* unit = m_spawned.RemoveAt(m_spawned.Count() - 1);
        // Nothing may keep the unit: the battle's objects, its projectiles, the other units and the rest of the
        // spawned ones.
        if (const CActorWarband* warband = unit->GetWarband())
            warband->ForgetEverywhere(unit);
        else
            m_battle.ForgetUnit(unit);
        for (std::uint32_t i = 0; i < m_spawned.Count(); ++i)
            m_spawned.At(i)->ForgetUnit(unit);
        unit->Release();
        delete unit;
    }
}

// Enters or leaves the mode; every switch here follows leaving or its opposite. Local units named
// by the scenario slots are reset fully by TakeLocalUnit, while active units of the other warbands
// just lose, or regain, auto help and damage.
void CActorKinematic::CutSceneMode(bool leaving)
{
    m_inCutSceneMode = !leaving;
    if (CRenderer* renderer = GetCurrentRenderer())
        renderer->m_cutScene = !leaving;
    if (CWorld* world = GetCurrentWorld())
        world->SetCutScene(!leaving);

    CActorWarband* local = m_battle.GetLocalWarband();
    const IScenarioNode* scenario = m_battle.GetScenarioNode();
    if (scenario != nullptr && m_data != nullptr && local != nullptr)
    {
        for (std::int32_t slot = 0; slot < SCENARIO_SLOTS; ++slot)
        {
            const std::int32_t index = scenario->GetSlotUnitIndex(slot);
            // A negative index marks a slot without a unit.
            CActorUnit* unit = index >= 0 ? local->GetUnitByIndex(static_cast<std::uint32_t>(index)) : nullptr;
            if (unit == nullptr)
                continue;
            const CActorUnitBattle* battle = unit->GetBattleComponent();
            if (battle->IsDisable() || battle->IsDisableNotSpawn())
                continue;
            TakeLocalUnit(*unit, leaving);
        }
    }
    IKinematicPresentation* presentation = GetBattleContext().kinematicPresentation;
    if (presentation == nullptr && !m_noPresentationLogged)
    {
        m_noPresentationLogged = true;
        Common::DebugPrint("CActorKinematic: no unit presentation, overhead attachments stay\n");
    }
    for (std::int32_t i = 0; i < CActorBattle::MAX_WARBANDS; ++i)
    {
        const CActorWarband* other = m_battle.GetWarband(i);
        if (other == nullptr || other == local)
            continue;
        const auto& active = other->GetActiveUnits();
        for (std::uint32_t u = 0; u < active.Count(); ++u)
        {
            CActorUnit* unit = active.At(u);
            if (presentation != nullptr)
                presentation->HideOverheadAttachment(*unit);
            // Hide and show commands may have turned this off during the scene; both entering and
            // leaving turn it back on.
            if (CActorWeaponSlot* slot = unit->GetCurrentWeaponSlot())
                slot->SetShowOnRestore(true);
            unit->SetAutoHelp(leaving);
            unit->SetTakeDamage(leaving);
        }
    }
}

// The unit leaves (or comes back to) the player's hands: orders and effects gone, back on its feet unless the
// data keeps it down, full resources, every component in its first state and its action skills ready.
void CActorKinematic::TakeLocalUnit(CActorUnit& unit, bool leaving) const
{
    if (IKinematicPresentation* presentation = GetBattleContext().kinematicPresentation)
        presentation->HideOverheadAttachment(unit);
    unit.SetMarkers(TARGET_MARKER, 0);
    unit.SetMarkersShown(leaving);
    CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    if (slot != nullptr)
        slot->SetShowOnRestore(true);
    unit.SetShown(true);
    unit.SetAutoSkill(leaving);
    unit.SetAutoHelp(leaving);
    unit.SetTakeDamage(leaving);
    // Weapons hidden by the scene come back here, after the line above has allowed them to be
    // shown again.
    if (leaving && slot != nullptr)
        slot->RestoreWeaponMeshes();
    unit.GetQueue()->FinishCurrentCommand();
    unit.GetQueue()->ClearQueue();
    unit.GetEffectManager()->ExpireEffects();

    CActorUnitBattle* battle = unit.GetBattleComponent();
    const bool agony = battle->IsAgony();
    const bool dead = battle->IsDead();
    // Three outcomes hang on the data's flags. A unit in agony gets up unless m_keepKnockedOut is
    // set, and a dead one returns to the field if m_bringBackDead is set. With m_keepKnockedOut
    // set, a unit in agony that is not dead fails all three tests and stays down. The data is read
    // without a null test, so callers must make sure that it exists.
    if (!m_data->m_keepKnockedOut && agony)
        battle->SetAvailable();
    else if (m_data->m_bringBackDead && dead)
        unit.GetWarband()->ReturnUnitToField(&unit);
    else if (!dead && !agony)
        battle->SetAvailable();
    unit.SetLife(unit.GetMaxLife());
    unit.SetEnergy(unit.GetMaxEnergy());
    // Each component is tested first, so one already in its first state does not enter it again.
    if (!unit.GetBasicComponent()->IsIdle())
        unit.GetBasicComponent()->SetIdle();
    if (!unit.GetAttackComponent()->IsIdle())
        unit.GetAttackComponent()->SetIdle();
    if (!unit.GetMentalComponent()->IsAvailable())
        unit.GetMentalComponent()->SetAvailable();
    if (!unit.GetMoveComponent()->IsIdle())
        unit.GetMoveComponent()->SetIdle();
    if (!unit.GetPhysicComponent()->IsAvailable())
        unit.GetPhysicComponent()->SetAvailable();
    unit.GetAnimComponent()->RequestIdle();
    for (std::int32_t code = CActorUnit::FIRST_SKILL_ACTION; code <= CActorUnit::LAST_SKILL_ACTION; ++code)
    {
        // Action codes without a skill give null and are passed over; both ends of the range are
        // included.
        if (CActorUnitSkill* skill = unit.GetSkillForAction(code))
            skill->ClearCooldown();
    }
}

// Works in two passes. The first takes the due keys and pairs each with the key after it as a
// segment; the last key of a track has no follower and makes none. The second places the camera
// for each segment that leads to a linear key. A segment leading to another type places nothing,
// so the camera holds its view until the next jump.
void CActorKinematic::RunCameraKeys(float timeMs)
{
    for (std::uint32_t track = 0; track < m_data->NumCameraTracks(); ++track)
    {
        const auto index = static_cast<std::int32_t>(track);
        // Every key due by now: one long frame may pass several.
        while (const KinematicCommand* key = m_data->NextDueCameraKey(index, timeMs))
        {
            if (key->type == KinematicCommand::CAMERA_JUMP)
                PlaceCamera(index, key->position, key->target);
            if (const KinematicCommand* next = m_data->PeekCameraKey(index))
                m_segments.push_back({index, key->type, key, next});
        }
    }
    for (auto it = m_segments.begin(); it != m_segments.end();)
    {
        const Segment& segment = *it;
        // A segment whose end a frame has passed still places the camera once, on its end key: otherwise the
        // camera would rest wherever the last frame before that end happened to fall, which the frame rate decides.
        const bool ended = segment.next->time < timeMs;
        if (segment.next->type == KinematicCommand::CAMERA_LINEAR)
        {
            const KinematicCommand& first = *segment.first;
            const KinematicCommand& next = *segment.next;
            float t = 0.0f;
            // With keys at 1000 and 3000 ms, a time of 1500 gives t = 0.25. Testing the end first
            // also covers two keys at the same time, which would otherwise divide by zero.
            if (timeMs >= next.time)
                t = 1.0f;
            else if (timeMs > first.time)
                t = (timeMs - first.time) / (next.time - first.time);
            const Math::LocalVector3 target{first.target.x + t * (next.target.x - first.target.x),
                                            first.target.y + t * (next.target.y - first.target.y),
                                            first.target.z + t * (next.target.z - first.target.z)};
            // The distance is blended apart from the direction, so the eye swings around the
            // target instead of cutting straight across. Distances of 10 and 20 at t = 0.25 give
            // 12.5.
            const float distance =
                (1.0f - t) * first.target.Distance(first.position) + t * next.target.Distance(next.position);
            const Math::Quaternion rotation = FastSlerp(LookAtRotation(first.position, first.target),
                                                        LookAtRotation(next.position, next.target), t);
            // The y axis is forward, matching the order of axes in LookAtRotation. Stepping back
            // from the target along it gives the eye.
            Math::LocalVector3 forward = rotation.Rotate({0.0f, 1.0f, 0.0f});
            forward.Normalize();
            const Math::LocalVector3 eye{target.x - forward.x * distance, target.y - forward.y * distance,
                                         target.z - forward.z * distance};
            PlaceCamera(segment.cameraTrack, eye, target);
        }
        // At exactly the end time the segment is kept for one more call; any later time places the
        // end key and then drops it.
        it = ended ? m_segments.erase(it) : it + 1;
    }
}

// Moves the game camera, or hands the view to the preview camera of the track when the game camera
// is not in use.
void CActorKinematic::PlaceCamera(std::int32_t cameraTrack, const Math::LocalVector3& eye,
                                  const Math::LocalVector3& target)
{
    if (!m_useGameCamera)
    {
        if (IKinematicPresentation* presentation = GetBattleContext().kinematicPresentation)
            presentation->PlacePreviewCamera(cameraTrack, eye, LookAtRotation(eye, target), target);
        return;
    }
    if (m_camera == nullptr)
        return;
    m_camera->SetEye(eye, false);
    m_camera->SetTarget(target, false);
}

// Builds a rotation whose y axis looks from eye to target with z as the world's up. For forward
// (0, 1, 0) the right axis is (1, 0, 0) and up comes out as (0, 0, 1).
Math::Quaternion CActorKinematic::LookAtRotation(const Math::LocalVector3& eye, const Math::LocalVector3& target)
{
    Math::LocalVector3 forward = target.Subtract(eye);
    if (forward.Length() > 0.0f)
        forward.Normalize();
    Math::LocalVector3 right{forward.y, -forward.x, 0.0f};
    // Looking straight up or down, forward x (0, 0, 1) vanishes.
    if (right.Length() > 0.0f)
        right.Normalize();
    else
        right = {1.0f, 0.0f, 0.0f};
    const Math::LocalVector3 up = Math::Cross(right, forward);
    return Math::Quaternion::FromAxes(right, forward, up);
}

// Approximates a spherical blend without trigonometry: t is bent by a cubic, then the components
// are blended linearly and normalised. Exact values of 0 and 1 return the end rotations unchanged.
Math::Quaternion CActorKinematic::FastSlerp(const Math::Quaternion& a, const Math::Quaternion& b, float t)
{
    if (t == 1.0f)
        return b;
    if (t == 0.0f)
        return a;
    const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    const float base = 1.0f - 0.8227968811988831f * d;
    // The correction grows as the rotations move apart. For t = 0.25, equal rotations (d = 1) give
    // s of about 0.252, and d = 0 gives about 0.305.
    const float k = 0.5854921936988831f * base * base;
    // The inner term is zero at u = 0.5 and at u = 1, so the bend leaves the start, the middle and
    // the end in place.
    const auto f = [k](float u) { return u * (1.0f + k * (2.0f * u * u - 3.0f * u + 1.0f)); };
    const float s = t <= 0.5f ? f(t) : 1.0f - f(1.0f - t);
    return Normalised({a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z), a.w + s * (b.w - a.w)});
}
