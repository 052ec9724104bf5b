#pragma once  // Src/Game/Battle/IArmyPainterCamera.h
#include "Common/Math/LocalVector3.h"

// What the army painter's game state asks of its camera state (the camera state of kind KIND_ARMY_PAINTER
// implements it): zooming, turning and placing the camera around the painted warband. Main thread.
class IArmyPainterCamera
{
public:
    virtual ~IArmyPainterCamera() = default;
    // One zoom step in the direction's sign.
    virtual void ZoomStep(float direction) = 0;
    virtual void TurnPositive() = 0;
    virtual void TurnNegative() = 0;
    // Puts the eye and the target where they are given.
    virtual void Place(const Math::LocalVector3& eye, const Math::LocalVector3& target) = 0;
    virtual void SetZoomOffset(float offset) = 0;
    virtual void TryZoom(float step, float offset) = 0;
};
