#pragma once  // Src/Game/Battle/Unit/CStateUnitInfluencePoint.h
#include "Battle/Unit/CActorUnitBasic.h"

#include <cstdint>

class CActorControlPoint;

// Holding a control point on a use-object order: the unit walks to the point's node; once there it occupies the
// point (when nobody does) and gives it an influence tick every "TicksTimeInfluence" seconds, until the point is
// captured by the unit's warband, which finishes the order. A point another unit occupies while this one is still
// walking refuses the order, and so does a point the battle does not hold. The state keeps the point's id and
// looks the point up whenever it needs it, so it never follows a point the battle has deleted. Interruptions are
// not its to answer. Owned by the action machine. Main thread only.
class CStateUnitInfluencePoint final : public CStateUnit
{
public:
    static constexpr std::int32_t KIND = 20;
    explicit CStateUnitInfluencePoint(CActorUnitBasic& owner) : CStateUnit(owner, KIND) {}

    void Enter(CState* previous) override;
    bool Step(const Common::Dt& dt) override;
    // Lets go of the point when this unit is its influencer.
    void Exit(CState* next) override;

    std::uint32_t GetControlPointId() const { return m_controlPointId; }
    float GetTickElapsedMs() const { return m_tickElapsedMs; }

private:
    CActorControlPoint* FindPoint() const;

    std::uint32_t m_controlPointId = 0;
    float m_tickPeriod = 0.0f;  // seconds
    float m_tickElapsedMs = 0.0f;
};
