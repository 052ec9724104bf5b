#pragma once  // Src/Game/Battle/CActorControlPoint.h
#include "Common/Math/LocalVector3.h"
#include "Events/EventSubjects.h"
#include "StateMachine/CActor.h"

#include <cstdint>

class CActorBattle;
class CActorUnit;
class CLevelNodeControlPoint;

// A point of the level the warbands fight over. The unit standing on it (its influencer, which makes it busy)
// raises its side's influence one tick at a time; at the maximum the point is captured by that side, and a captured
// point whose influence falls below the neutral level is neutralised. Captures, neutralisations and losses award
// victory points through the warbands; an unheld point nobody stands on loses influence by itself. Its id is its
// level node's ID. Made by the node's battle-start hook, owned and stepped by the battle. Main thread only.
class CActorControlPoint final : public CActor, public IEventControlPoint
{
public:
    static constexpr std::int32_t NO_SIDE = 3;

    // The game design's constants; the node's owner 1 starts it captured by warband 0 at the maximum influence,
    // 2 by warband 1, anything else neutral at 0. The node must outlive the point.
    CActorControlPoint(CActorBattle& battle, const CLevelNodeControlPoint& node);

    // The natural-loss clock: held at 0 while busy, else a natural-loss tick each time it reaches the tick time.
    bool Step(const Common::Dt& dt) override;
    // One influence tick of the influencer: the influence it added (positive), took (negative) or 0 (no
    // influencer, or the point just changed owner).
    float InfluenceTick();

    // The unit standing on the point [not null]: busy, influenced by it.
    void Occupy(CActorUnit* unit);
    // Busy and influencer cleared, only when the unit is the influencer.
    void Release(const CActorUnit* unit);
    // The unit is about to be deleted: the point lets go of it.
    void ForgetUnit(const CActorUnit* gone) { Release(gone); }

    std::uint32_t GetId() const { return m_id; }
    const Math::LocalVector3& GetPosition() const;
    float GetInfluence() const { return m_influence; }
    std::int32_t GetOwner() const { return m_owner; }
    std::int32_t GetPreviousOwner() const { return m_previousOwner; }
    std::int32_t GetCaptured() const { return m_captured; }
    bool IsBusy() const { return m_busy; }
    CActorUnit* GetInfluencer() const { return m_influencer; }
    float GetTickTimerMs() const { return m_tickTimerMs; }

    // IEventControlPoint.
    const IEventUnit* GetEventCaptor() const override;
    float GetEventTotalInfluence() const override { return m_influence; }
    std::int32_t GetEventOwner() const override { return m_owner; }
    std::int32_t GetEventState() const override { return m_captured; }

private:
    void NaturalLossTick();
    void CaptureCheck();
    void PostChange(float change, const char* reason) const;
    void Award(std::int32_t side, std::int32_t points) const;

    std::uint32_t m_id = 0;
    float m_maxInfluence = 0.0f;
    float m_neutralInfluence = 0.0f;
    float m_naturalLoss = 0.0f;
    float m_gainPerTick = 0.0f;
    float m_influence = 0.0f;
    float m_tickTime = 0.0f;  // seconds
    float m_tickTimerMs = 0.0f;
    std::int32_t m_owner = NO_SIDE;
    std::int32_t m_previousOwner = NO_SIDE;
    std::int32_t m_captured = 0;
    bool m_busy = false;
    CActorBattle& m_battle;
    CActorUnit* m_influencer = nullptr;
    const CLevelNodeControlPoint& m_node;
};
