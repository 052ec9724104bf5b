#include "Battle/CActorActivable.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Events/BattleFlowEvents.h"

#include <utility>

namespace
{
constexpr std::int32_t CHEST_KIND_BANDAGES = 7;
}

CActorActivable::~CActorActivable()
{
    m_battle = nullptr;
    if (m_scriptObject != nullptr)
        m_scriptObject->OnActivableGone();
}

bool CActorActivable::Init(const ActivableInit& init)
{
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
    m_battle = battle;
    m_id = id;
    m_elapsed = 0.0f;
    m_activationTime = init.activationTime;
    m_state = init.initialState;
    m_previousState = ActivableState::Neutral;
    m_position = init.position;
    m_orientation = init.orientation;
    m_guid = init.guid;
    m_once = init.once;
    m_freeOpening = init.freeOpening;
    m_operatingPoint = init.position;
    if (!m_freeOpening)
        m_operatingPoint = m_operatingPoint.Add(init.orientation.Rotate(init.operatingOffset));
    m_operatingOffset = init.operatingOffset;
    m_type = init.type;
    m_scriptObject = init.scriptObject;
    m_animElapsedMs = 0;
    return true;
}

// The ambient sound stops for good with the first activation; the worked time is not reset here.
void CActorActivable::StartActivation(CActorUnit* unit)
{
    m_ambientStopped = true;
    m_user = unit;
    m_activating = true;
    m_ended = false;
}

void CActorActivable::CancelActivation()
{
    m_elapsed = 0.0f;
    m_activating = false;
    m_ended = true;
}

void CActorActivable::OnActivated()
{
}

void CActorActivable::SetState(ActivableState state)
{
    m_previousState = m_state;
    m_state = state;
    auto* event = new CEventActivation;
    event->m_unit = m_user;
    event->m_activable = this;
    event->Dispatch();
    if (m_scriptObject != nullptr)
        m_scriptObject->OnActivation(*this);
    m_ended = true;
    if (m_once)
        m_canUse = false;
}

// The worked time is tested before it grows: an activation time of 0 completes on the first step, and in general
// on the first step that starts with the time reached.
bool CActorActivable::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    if (m_activating && !m_ended)
    {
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
    m_animElapsedMs += static_cast<std::uint32_t>(dt.ms);
    return true;
}

// The unit's use state ends only after this sweep, when it can no longer tell its own work from another's: the
// work stops here, or the object would stay worked by nobody and never be free again.
void CActorActivable::ForgetUnit(const CActorUnit* gone)
{
    if (gone == nullptr || m_user != gone)
        return;
    m_user = nullptr;
    if (m_activating)
        CancelActivation();
}

void CActorPushButton::OnActivated()
{
    SetState(ActivableState::Active);
}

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
    SetState(GetState() == ActivableState::Active ? ActivableState::Inactive : ActivableState::Active);
}

// Bounds given the wrong way round are put right where they are stored, so the script reads them back so too.
void CActorChest::OnActivated()
{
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
    CActorChest* chest = nullptr;
    switch (init.type)
    {
    case ActivableType::PushButton:
        activable = new CActorPushButton;
        break;
    case ActivableType::MaintainedButton:
        activable = new CActorMaintainedButton;
        break;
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
    if (!activable->Init(init))
    {
        delete activable;
        return nullptr;
    }
    activable->SetCanUse(canUse);
    if (chest != nullptr)
        chest->SetBandageBounds(chestMaxBandages, chestMinBandages);
    return activable;
}
