#include "Battle/Unit/CActorUnit.h"

#include "Combat/CActorWeaponSlot.h"
#include "Rendering/CGui3D.h"

float CActorUnit::GetHitChanceOn(const IOverlayTarget& target) const
{
    const auto* unit = dynamic_cast<const CActorUnit*>(&target);
    if (const CActorWeaponSlot* slot = GetCurrentWeaponSlot())
        return slot->ComputeHitChance(unit);
    return unit != nullptr && unit->IsInAgony() ? 100.0f : 0.0f;
}

CGuiPanel3D* CActorUnit::GetGaugePanel3D() const
{
    return dynamic_cast<CGuiPanel3D*>(GetOverheadAttachment());
}

void CActorUnit::SetGaugePanel3D(std::unique_ptr<CGuiPanel3D> panel)
{
    SetOverheadAttachment(std::move(panel));
}

// The equipment modifier stays until the object goes: the effects on the unit's bones let go of it first.
void CActorUnit::ReleaseOverlays()
{
    ForgetOverlayTarget(this);
    SetOverheadAttachment(nullptr);
}
