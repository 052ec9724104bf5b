#include "Battle/CMovableObject.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"

namespace
{
constexpr float MODEL_FX_FADE = 0.1f;

CActorFxManager* BattleFx()
{
    CActorBattle* battle = GetCurrentBattle();
    return battle != nullptr ? battle->GetFxManager() : nullptr;
}
}

CMovableObject::~CMovableObject()
{
    if (CActorFxManager* fx = BattleFx())
    {
        fx->DetachOwner(this);
        fx->StopFx(m_modelFx, MODEL_FX_FADE);
    }
}

bool CMovableObject::CreateModelAsEffect(const char* sourceName, const Math::LocalVector3& position)
{
    CActorFxManager* fx = BattleFx();
    CFx* effect = fx != nullptr ? fx->CreateFx(nullptr, Math::Quaternion{}, sourceName, 1, false, position, true, nullptr)
                                : nullptr;
    if (effect == nullptr)
    {
        m_modelFx = FxHandle{};
        return false;
    }
    // The look goes where the object goes, frame by frame, as a model would.
    effect->SetOwner(this);
    m_modelFx = effect->GetHandle();
    return true;
}

void CMovableObject::SetPosition(const Math::LocalVector3& position, bool teleport)
{
    m_position = position;
    m_extrapolatedPosition = position;
    if (!m_placed || teleport)
    {
        m_placed = true;
        m_previousPosition = position;
        m_renderPosition = position;
        return;
    }
    m_previousPosition = m_position;
}

void CMovableObject::MoveAlong(const Math::LocalVector3& position)
{
    m_position = position;
    m_previousPosition = position;
    m_extrapolatedPosition = position;
    if (!m_placed)
    {
        m_placed = true;
        m_renderPosition = position;
    }
}

// Every coordinate in single precision, in this order, as the drawn position depends on it frame by frame.
void CMovableObject::Interpolate(float frameMs)
{
    m_renderPosition.x = (m_extrapolatedPosition.x + m_renderPosition.x) * 0.5f;
    m_renderPosition.y = (m_extrapolatedPosition.y + m_renderPosition.y) * 0.5f;
    m_renderPosition.z = (m_extrapolatedPosition.z + m_renderPosition.z) * 0.5f;
    const float k = frameMs / STEP_MS;
    m_extrapolatedPosition.x = m_extrapolatedPosition.x + (m_position.x - m_previousPosition.x) * k;
    m_extrapolatedPosition.y = m_extrapolatedPosition.y + (m_position.y - m_previousPosition.y) * k;
    m_extrapolatedPosition.z = m_extrapolatedPosition.z + (m_position.z - m_previousPosition.z) * k;
}

void CMovableObject::SetMarkers(std::uint32_t mask, std::uint32_t value)
{
    m_markerBits = ((m_markerBits & ~mask) | (value & mask)) & m_allowedMarkers;
}

Math::LocalVector3 CMovableObject::GetOverheadPosition() const
{
    return m_renderPosition.Add(Math::LocalVector3{0.0f, 0.0f, OVERHEAD_HEIGHT});
}
