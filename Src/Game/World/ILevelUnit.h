#pragma once  // Src/Game/World/ILevelUnit.h
#include "Common/Math/LocalVector3.h"

// What the level reads of a unit: where the simulation has it (feet on the ground, z up). The battle's unit
// implements it; the sight tests add the eye height themselves. Main thread only.
class ILevelUnit
{
public:
    virtual Math::LocalVector3 GetSimulationPosition() const = 0;

protected:
    ~ILevelUnit() = default;
};
