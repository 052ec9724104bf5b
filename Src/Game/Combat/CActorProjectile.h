#pragma once  // Src/Game/Combat/CActorProjectile.h
#include "Battle/CMovableObject.h"
#include "Combat/ProjectileLaunch.h"
#include "StateMachine/CActor.h"

#include <memory>

namespace Sdk
{
class CSoundTicket;
}
class CActorProjectileManager;

// A shot in flight from its start to a unit or a ground point. A homing projectile (ConstraintType 1) flies at
// its record's speed straight at a unit, or keeps its launch velocity toward a ground point; any other starts on
// its thrown velocity and bends toward the target until, after as many seconds as it had units to fly, it flies
// straight at the speed. It arrives when one step's move would reach the target point: it lands there, calls its
// callback and leaves its manager's live list for the finished one. Owned by the projectile manager from its
// launch on. Main thread only, in the fixed step (flight) and the frame update (display).
class CActorProjectile : public CActor, public CMovableObject
{
public:
    CActorProjectile() = default;
    // A callback that was never called is freed uncalled.
    ~CActorProjectile() override;

    // Takes the description: placed at the start, velocity from the record (a zero direction gives 0), and the
    // record's "Hit Sfx" played on the projectile when the sound manager knows it. The record must be set. The
    // manager calls it (CActorProjectileManager::Launch).
    void Launch(ProjectileLaunch launch, CActorProjectileManager* manager);
    // One fixed step of flight; arrival calls the callback and moves the projectile to the finished list. True.
    bool Step(const Common::Dt& dt) override;
    // The machine's frame update and the render position's glide. True.
    bool Update(const Common::Dt& dt) override;
    // The unit is about to be deleted: aimed at it, the projectile goes on to where it last was; a callback
    // acting for it is freed uncalled.
    void ForgetUnit(const CActorUnit& gone);

    // The target unit's position plus the offset, or the ground point.
    Math::LocalVector3 GetTargetPoint() const;
    const DataSheet_Projectile* GetRecord() const { return m_record; }
    CActorUnit* GetTargetUnit() const { return m_targetUnit; }
    bool IsTargetUnit() const { return m_targetIsUnit; }
    const Math::LocalVector3& GetVelocity() const { return m_velocity; }
    float GetStartDistance() const { return m_startDistance; }
    float GetFlightTime() const { return m_flightTimeS; }
    bool HasArrived() const { return m_arrived; }
    bool HasCallBack() const { return m_callback != nullptr; }
    // [opt] The projectile manager's ticket playing while it flies; none for a silent shot.
    Sdk::CSoundTicket* GetFlightSound() const { return m_flightSound; }

private:
    void Arrive(const Math::LocalVector3& point);
    void StartFlightSound();

    const DataSheet_Projectile* m_record = nullptr;
    bool m_targetIsUnit = false;
    Math::LocalVector3 m_targetOffset;  // or the ground point
    CActorUnit* m_targetUnit = nullptr;
    std::unique_ptr<ProjectileHitCallBack> m_callback;
    Math::LocalVector3 m_velocity;  // units per second
    float m_startDistance = 0.0f;
    float m_flightTimeS = 0.0f;
    bool m_arrived = false;
    CActorProjectileManager* m_manager = nullptr;
    Sdk::CSoundTicket* m_flightSound = nullptr;  // the manager's
};
