/*
 * Runs the objects that units work on in a battle: buttons, switches and chests. CreateActivable
 * picks the class for a type, and Init lists the object in the current battle and gives it a model
 * and sounds where it can. StartActivation begins the work, Step counts its time, and OnActivated
 * then lets the class choose the new state. SetState announces that state and starts its
 * transition animation, while Update times the animation and follows it with the state's loop.
 * Model, tickets and script object may each be absent, and the state logic runs without them.
 */
#include "Battle/CActorActivable.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "Common/Sfmt.h"
#include "Events/BattleFlowEvents.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CMotionActor.h"
#include "SoundManager/SoundManager.h"
#include "World/CLevel.h"
#include "World/CWorld.h"
#include "World/TilePrototype.h"
#include "World/WorldContext.h"

#include <utility>

namespace
{
constexpr std::int32_t CHEST_KIND_BANDAGES = 7;
constexpr std::size_t SOUND_NAME_CHARACTERS = 255;
// The wait before PlayStateLoop is tried again when its animation could not be started.
constexpr std::uint32_t LOOP_RETRY_MS = 2000;
}

CActorActivable::~CActorActivable()
{
    // The members' addresses are listed, not their values, so that each release also clears the
    // member itself.
    for (Sdk::CSoundTicket** ticket : {&m_ambientTicket, &m_prepareTicket, &m_activeTicket, &m_inactiveTicket})
        ReleaseBattleSoundTicket(m_soundMaker, *ticket);
    m_soundMaker = nullptr;
    m_animControl = nullptr;  // went with the model's animated instance
    CGameMotionActor::Delete(m_model);
    m_model = nullptr;
    m_battle = nullptr;
    // Told last, when the tickets and the model are already gone.
    if (m_scriptObject != nullptr)
        m_scriptObject->OnActivableGone();
}

bool CActorActivable::Init(const ActivableInit& init)
{
    m_initialised = true;
    CActorBattle* battle = GetCurrentBattle();
    if (battle == nullptr)
    {
        Common::DebugPrint("CActorActivable::Init: no battle to list the activable in\n");
        return false;
    }
    // A full list would give this one the id of another and leave it owned by nobody.
    const std::int32_t id = battle->AddActivable(this);
    if (id == NO_ID)
    {
        Common::DebugPrint("CActorActivable::Init: the battle holds %u activables already, this one is refused\n",
                           CActorBattle::MAX_ACTIVABLES);
        return false;
    }
    // The fields are filled only once the battle has accepted the object; a refused one returns
    // before this.
    m_battle = battle;
    m_id = id;
    m_elapsed = 0.0f;
    m_activationTime = init.activationTime;
    m_state = init.initialState;
    m_previousState = ActivableState::Neutral;
    m_position = init.position;
    m_orientation = init.orientation;
    m_guid = init.guid;
    const CWorld* world = GetCurrentWorld();
    // Without a world, a level or a prototype for the guid the object has no model and no sound,
    // but it can still be worked and change state.
    m_tilePrototype = world != nullptr && world->GetLevel() != nullptr
                          ? world->GetLevel()->FindTilePrototype(init.guid)
                          : nullptr;
    if (m_tilePrototype != nullptr)
    {
        // A prototype was found, so world cannot be null here.
        m_animTable = m_tilePrototype->LoadCollision(world->GetAssetRoot());
        MakeModel(init);
        MakeTickets();
    }
    m_once = init.once;
    m_freeOpening = init.freeOpening;
    // With free opening the object is worked at its own position. Otherwise the offset turns with
    // the object: at (10, 5, 0), turned half round about z, an offset of (2, 0, 0) gives (8, 5,
    // 0).
    m_operatingPoint = init.position;
    if (!m_freeOpening)
        m_operatingPoint = m_operatingPoint.Add(init.orientation.Rotate(init.operatingOffset));
    m_operatingOffset = init.operatingOffset;
    m_type = init.type;
    m_scriptObject = init.scriptObject;
    m_animElapsedMs = 0;
    // While this stays false, Update keeps trying the first transition, which may have to wait for
    // the model.
    m_transitionStarted = false;
    m_animControl = nullptr;
    PlayTransition();  // from Neutral to the initial state
    return true;
}

void CActorActivable::MakeModel(const ActivableInit& init)
{
    // Without a render scene m_model stays null, which the animation and outline methods test for.
    if (!CGameMotionActor::HasRenderScene())
        return;
    const std::string& modelPath = m_tilePrototype->GetModelPath();
    MotionActorDesc desc;
    desc.kind = MotionActorDesc::KIND_MODEL;
    CopyActorText(desc.modelPath, sizeof(desc.modelPath), modelPath.c_str());
    const std::string animationPath = PropAnimationPath(modelPath);
    if (animationPath.empty())
        Common::DebugPrint("CActorActivable: %s has no extension to find its animations by; none are played\n",
                           modelPath.c_str());
    else
        CopyActorText(desc.animationPath, sizeof(desc.animationPath), animationPath.c_str());
    desc.animated = animationPath.empty() ? 0 : 1;
    // The model's own material holds the OUTLINE_COLOR the outline step draws its rim in.
    desc.outline = 1;
    desc.position = Math::FixedVector3::FromLocal(init.position);
    m_model = CGameMotionActor::Create(desc);
    if (m_model == nullptr)
        return;
    m_model->GetLink()->SetPosition(desc.position);
    m_model->GetLink()->SetRotation(init.orientation);
    // The description asked for the outline, so it is taken off again until SetHighlight wants it.
    SwitchOutline(false);
}

// Builds the name from the model's file name without folders or extensions:
// "3D/Props/Lever.old.mdl" with "_0" gives "ACTIVABLE_Lever_0". A backslash counts as a separator
// only when the path has no forward slash.
std::string CActorActivable::SoundSheetName(const std::string& modelPath, const char* suffix)
{
    std::size_t start = modelPath.rfind('/');
    if (start == std::string::npos)
        start = modelPath.rfind('\\');
    start = start == std::string::npos ? 0 : start + 1;
    // The search starts at the file name, so dots in folder names do not count, and it stops at
    // the first dot, not the last.
    const std::size_t dot = modelPath.find('.', start);
    std::string name = "ACTIVABLE_" + modelPath.substr(start, dot == std::string::npos ? dot : dot - start) + suffix;
    // The cut is made at the end, so an overlong name loses its suffix first.
    if (name.size() > SOUND_NAME_CHARACTERS)
        name.resize(SOUND_NAME_CHARACTERS);
    return name;
}

// A sheet that is missing or does not load leaves its ticket empty; the others are made all the same.
void CActorActivable::MakeTickets()
{
    CSoundManager* sound = GetBattleContext().sound;
    if (sound == nullptr)
        return;
    // The numbered suffixes follow the states: "_0" sounds on becoming Active, "_1" on becoming
    // Inactive.
    const std::pair<const char*, Sdk::CSoundTicket**> tickets[] = {{"_AMBIENT", &m_ambientTicket},
                                                                   {"_PREPARE", &m_prepareTicket},
                                                                   {"_0", &m_activeTicket},
                                                                   {"_1", &m_inactiveTicket}};
    for (const auto& [suffix, ticket] : tickets)
    {
        const std::string name = SoundSheetName(m_tilePrototype->GetModelPath(), suffix);
        // A local takes the maker because a failed ticket sets it to null, which would wipe out
        // the maker of the tickets already made.
        CSoundManager* maker = nullptr;
        *ticket = MakeBattleSoundTicket(sound->FindSoundSheet(name.c_str()), maker);
        if (maker != nullptr)
            m_soundMaker = maker;
    }
}

// Tickets of a sound manager that has left the battle context went with it.
void CActorActivable::PlayTicket(Sdk::CSoundTicket* ticket) const
{
    if (ticket != nullptr && m_soundMaker != nullptr && m_soundMaker == GetBattleContext().sound)
        m_soundMaker->PlayAt(ticket, m_position);
}

void CActorActivable::StopTicket(Sdk::CSoundTicket* ticket, bool immediate) const
{
    if (ticket != nullptr && m_soundMaker != nullptr && m_soundMaker == GetBattleContext().sound)
        m_soundMaker->StopTicket(ticket, immediate);
}

// Looks up the animation that leads from one state to another; callers take 0 as none. The matrix
// is square, with a row for each target state and a column for each starting state. With three
// states at indices Active 0, Inactive 1 and Neutral 2, Inactive from Active is entry 1 * 3 + 0 =
// 3, and Active from Neutral is entry 0 * 3 + 2 = 2.
std::int32_t FindActivableAnimation(const PropCollision& table, ActivableState to, ActivableState from)
{
    const std::size_t count = table.animStates.size();
    if (count == 0 || table.animMatrix.size() < count * count)
        return 0;  // no entry to index
    const auto index = [&table](ActivableState state) {
        // Indexed by the state's numeric value, so the names must stand in the order of the
        // ActivableState values.
        static const char* const NAMES[] = {"Active", "Inactive", "Neutral"};
        return FindAnimIndexByName(table, NAMES[static_cast<std::size_t>(state)]);
    };
    return table.animMatrix[index(to) * count + index(from)];
}

// While the model loads, or without a table, nothing starts and the next frame tries again.
void CActorActivable::PlayTransition()
{
    if (m_model == nullptr || m_animTable == nullptr || !m_animTable->hasAnimTable || m_model->IsListed())
        return;
    // Set before the lookup, so a transition that has no animation is not looked up again every
    // frame; only a failed start clears it below.
    m_transitionStarted = true;
    m_animDurationMs = 0;
    // An unchanged state has no transition; its entry in the matrix is the loop, which
    // PlayStateLoop plays.
    const std::int32_t animation =
        m_previousState == m_state ? 0 : FindActivableAnimation(*m_animTable, m_state, m_previousState);
    if (m_animControl != nullptr)
    {
        m_model->StopAnimation(m_animControl);
        m_animControl = nullptr;
    }
    if (animation == 0)
    {
        Common::DebugPrint("No activable anim ! \n");
        return;
    }
    m_animControl = m_model->PlayAnimation(false, animation, false, 0.0f, 1.0f);
    if (m_animControl == nullptr)
    {
        // Lets the next Update try this same transition again.
        m_transitionStarted = false;
        return;
    }
    m_animElapsedMs = 0;
    const float seconds = m_model->GetMotionActor()->GetAnimationDuration(static_cast<std::uint32_t>(animation));
    // Update starts the loop when this time has run out: 0.75 seconds become 750 ms.
    m_animDurationMs = static_cast<std::uint32_t>(seconds * 1000.0f);
    // The sound of the work fades out as the sound of its result begins.
    StopTicket(m_prepareTicket, false);
    if (m_state == ActivableState::Active)
        PlayTicket(m_activeTicket);
    else if (m_state == ActivableState::Inactive)
        PlayTicket(m_inactiveTicket);
}

void CActorActivable::PlayStateLoop()
{
    if (m_model == nullptr || m_animTable == nullptr || !m_animTable->hasAnimTable || m_model->IsListed())
        return;
    // The same state on both sides picks the matrix's diagonal, where the loops are.
    const std::int32_t animation = FindActivableAnimation(*m_animTable, m_state, m_state);
    // With 0 Update times nothing more, so a loop that starts below runs on until the next
    // transition. Without a loop animation the finished transition's control is left as it is.
    m_animDurationMs = 0;
    if (animation == 0)
        return;
    if (m_animControl != nullptr)
    {
        m_model->StopAnimation(m_animControl);
        m_animControl = nullptr;
    }
    if (m_model->IsReady())
        m_animControl = m_model->PlayAnimation(true, animation, true, 0.0f, 1.0f);
    // A made-up duration: Update finds it run out after 2000 ms and calls this method again.
    if (m_animControl == nullptr)
        m_animDurationMs = LOOP_RETRY_MS;
    m_animElapsedMs = 0;
}

void CActorActivable::SwitchOutline(bool on)
{
    if (m_model == nullptr)
        return;
    const std::uint32_t outline = CGameMotionActor::OUTLINE_STEP;
    // The outline step goes in the last argument to switch it on and in the one before to switch
    // it off.
    CGameMotionActor::UpdateRenderStep("UnifiedShader", m_model, on ? 0 : outline, on ? outline : 0);
    m_model->SetOutlineColor(1.0f, 1.0f, 0.0f);
}

void CActorActivable::SetHighlight(bool on)
{
    SwitchOutline(on);
}

void CActorActivable::ClearHighlight()
{
    SwitchOutline(false);
}

// The ambient sound stops for good with the first activation; the worked time is not reset here.
void CActorActivable::StartActivation(CActorUnit* unit)
{
    StopTicket(m_ambientTicket, true);
    m_ambientStopped = true;
    PlayTicket(m_prepareTicket);
    // Neither finishing nor cancelling clears the user, because SetState and the chest still read
    // it afterwards.
    m_user = unit;
    m_activating = true;
    m_ended = false;
}

void CActorActivable::CancelActivation()
{
    StopTicket(m_prepareTicket, false);
    // Cancelled work is lost: the next attempt starts from zero.
    m_elapsed = 0.0f;
    m_activating = false;
    m_ended = true;
}

// The base has no state to go to. An override should end in SetState, which sets m_ended;
// otherwise Step would call it again on every step.
void CActorActivable::OnActivated()
{
}

void CActorActivable::SetState(ActivableState state)
{
    // PlayTransition picks its animation by this pair, so the old state is saved before it is
    // overwritten.
    m_previousState = m_state;
    m_state = state;
    auto* event = new CEventActivation;
    // May be null, as when the unit has gone. The event leaves after the state has changed, so its
    // handlers see the new one, and the script object hears of it after them.
    event->m_unit = m_user;
    event->m_activable = this;
    event->Dispatch();
    if (m_scriptObject != nullptr)
        m_scriptObject->OnActivation(*this);
    if (m_initialised)
        PlayTransition();
    // Stops Step from counting. m_activating stays set, so ForgetUnit can still cancel a
    // maintained button that has already become Active.
    m_ended = true;
    // Any change of state uses the object up, including the one to Inactive when a maintained
    // button is cancelled.
    if (m_once)
    {
        SwitchOutline(false);
        m_canUse = false;
    }
}

// The worked time is tested before it grows: an activation time of 0 completes on the first step, and in general
// on the first step that starts with the time reached.
bool CActorActivable::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    if (m_activating && !m_ended)
    {
        // With a time of 0.5 s and steps of 250 ms, the first two steps bring the worked time to
        // 0.25 and 0.5, and the third completes the work.
        if (m_elapsed >= m_activationTime)
            OnActivated();
        else
            m_elapsed += static_cast<float>(dt.ms) / 1000.0f;
    }
    return true;
}

bool CActorActivable::Update(const Common::Dt& dt)
{
    CActor::Update(dt);
    if (!m_transitionStarted)
        PlayTransition();
    m_animElapsedMs += static_cast<std::uint32_t>(dt.ms);
    // A duration of 0 means nothing is being timed; otherwise a transition has ended or the wait
    // for a loop's retry is over.
    if (m_animDurationMs != 0 && m_animElapsedMs >= m_animDurationMs)
    {
        if (!m_ambientStopped)
            PlayTicket(m_ambientTicket);
        PlayStateLoop();
    }
    return true;
}

// The unit's use state ends only after this sweep, when it can no longer tell its own work from another's: the
// work stops here, or the object would stay worked by nobody and never be free again.
void CActorActivable::ForgetUnit(const CActorUnit* gone)
{
    // Without the null test a null argument would match an object that has no user.
    if (gone == nullptr || m_user != gone)
        return;
    // Cleared before cancelling, so the event a maintained button sends from there does not carry
    // the unit that is going.
    m_user = nullptr;
    if (m_activating)
        CancelActivation();
}

// Goes one way only: working it again sends the event once more, but Active to Active plays no
// transition.
void CActorPushButton::OnActivated()
{
    SetState(ActivableState::Active);
}

// The work is stopped before the state changes. Letting go early also ends here, so Inactive is
// announced even when the button never became Active.
void CActorMaintainedButton::CancelActivation()
{
    CActorActivable::CancelActivation();
    SetState(ActivableState::Inactive);
}

void CActorMaintainedButton::OnActivated()
{
    SetState(ActivableState::Active);
}

void CActorSwitchButton::OnActivated()
{
    // Neutral counts as not Active, so the first use of a neutral switch turns it on.
    SetState(GetState() == ActivableState::Active ? ActivableState::Inactive : ActivableState::Active);
}

// Bounds given the wrong way round are put right where they are stored, so the script reads them back so too.
void CActorChest::OnActivated()
{
    // The chest opens first, so its activation event goes out before the one for the bandages. An
    // opening without a user gives nothing.
    CActorPushButton::OnActivated();
    CActorUnit* user = GetUser();
    if (user == nullptr)
        return;
    if (m_minBandages > m_maxBandages)
        std::swap(m_minBandages, m_maxBandages);
    const std::uint32_t bandages = RandomRange(m_minBandages, m_maxBandages);
    if (CActorWarband* warband = user->GetWarband())
        warband->SetBandages(warband->GetBandages() + static_cast<std::int32_t>(bandages));
    auto* event = new CEventActionChest;
    event->m_kind = CHEST_KIND_BANDAGES;
    event->m_amount = static_cast<std::int32_t>(bandages);
    event->Dispatch();
    if (CActorBattle* battle = GetBattle())
        battle->UnlockRandomGalleryImage();
}

CActorActivable* CreateActivable(const ActivableInit& init, bool canUse, std::uint32_t chestMaxBandages,
                                 std::uint32_t chestMinBandages)
{
    CActorActivable* activable = nullptr;
    // A second pointer to the same object, kept because the bandage bounds are set through the
    // chest's own type.
    CActorChest* chest = nullptr;
    switch (init.type)
    {
    case ActivableType::PushButton:
        activable = new CActorPushButton;
        break;
    case ActivableType::MaintainedButton:
        activable = new CActorMaintainedButton;
        break;
    // Both types behave alike; only the type that Init stores tells them apart.
    case ActivableType::SwitchButton:
    case ActivableType::SwitchButtonAlt:
        activable = new CActorSwitchButton;
        break;
    case ActivableType::Chest:
        chest = new CActorChest;
        activable = chest;
        break;
    default:
        Common::DebugPrint("CreateActivable: unknown activable type %d\n", static_cast<std::int32_t>(init.type));
        return nullptr;
    }
    // A refused object is in no battle's list, so it is deleted here and the caller gets null.
    if (!activable->Init(init))
    {
        delete activable;
        return nullptr;
    }
    activable->SetCanUse(canUse);
    // The maximum comes before the minimum, here and in this function's own parameters.
    if (chest != nullptr)
        chest->SetBandageBounds(chestMaxBandages, chestMinBandages);
    return activable;
}
