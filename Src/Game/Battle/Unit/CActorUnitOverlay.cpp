#include "Battle/Unit/CActorUnit.h"

#include "Combat/CActorWeaponSlot.h"
#include "Rendering/BoneModifiers.h"
#include "Rendering/CGui3D.h"

void CActorUnit::SetModelChildList(CHavokChildListModifier* childList)
{
    if (childList != nullptr)
        childList->AddRef();
    if (m_modelChildList != nullptr)
        m_modelChildList->Release();
    m_modelChildList = childList;
}

// The child list publishes its root offset whole from the render thread; its height is 0 until a pose has placed
// the root bone, and the overlays then sit 2 units up.
Math::LocalVector3 CActorUnit::GetOverlayAnchor() const
{
    Math::LocalVector3 offset{0.0f, 0.0f, 2.0f};
    if (m_modelChildList != nullptr)
    {
        float root[3] = {0.0f, 0.0f, 0.0f};
        m_modelChildList->GetRootOffset(root);
        offset = {root[0], root[1], root[2] != 0.0f ? root[2] : 2.0f};
    }
    return GetRenderPosition().Add(offset);
}

float CActorUnit::GetHitChanceOn(const IOverlayTarget& target) const
{
    const auto* unit = dynamic_cast<const CActorUnit*>(&target);
    if (const CActorWeaponSlot* slot = GetCurrentWeaponSlot())
        return slot->ComputeHitChance(unit);
    return unit != nullptr && unit->IsInAgony() ? 100.0f : 0.0f;
}

void CActorUnit::SetGaugePanel3D(std::unique_ptr<CGuiPanel3D> panel)
{
    m_gaugePanel3D = std::move(panel);
}

void CActorUnit::ReleaseOverlays()
{
    ForgetOverlayTarget(this);
    m_gaugePanel3D.reset();
    SetModelChildList(nullptr);
}
