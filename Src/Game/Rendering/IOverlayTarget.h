#pragma once  // Src/Game/Rendering/IOverlayTarget.h
#include <memory>

#include "Common/Math/LocalVector3.h"

class CGuiPanel3D;

// What the overlays drawn above a unit read of it; the battle's units implement it. A target that goes tells the
// overlays first (ForgetOverlayTarget). Main thread.
class IOverlayTarget
{
public:
    // The point the overlays sit on, in level units: the drawn position raised by the model's root offset.
    virtual Math::LocalVector3 GetOverlayAnchor() const = 0;
    // As attacker: the hit chance in percent shown against target (100 on a target in agony).
    virtual float GetHitChanceOn(const IOverlayTarget& target) const = 0;
    // The target's own gauge panel [opt]; the target owns it and deletes it when it goes.
    virtual CGuiPanel3D* GetGaugePanel3D() const = 0;
    virtual void SetGaugePanel3D(std::unique_ptr<CGuiPanel3D> panel) = 0;

protected:
    ~IOverlayTarget() = default;
};
