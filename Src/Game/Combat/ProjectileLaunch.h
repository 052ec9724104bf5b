#pragma once  // Src/Game/Combat/ProjectileLaunch.h
#include "Common/Math/LocalVector3.h"

#include <memory>

class CActorProjectile;
class CActorUnit;
class DataSheet_Projectile;

// What a projectile does when it arrives: called at most once, in the fixed step of arrival, then freed by the
// projectile. A callback that is never called (its projectile deleted first, or a unit it acts for deleted) is
// freed uncalled. Main thread only.
class ProjectileHitCallBack
{
public:
    virtual ~ProjectileHitCallBack() = default;
    virtual void Hit() = 0;
    // The callback acts for that unit (as attacker or as the one hit): once the unit is deleted it must not run.
    virtual bool ActsFor(const CActorUnit& unit) const = 0;
    // The unit is about to be deleted and the callback does not act for it: it lets go of any pointer to it.
    virtual void ForgetUnit(const CActorUnit& /*gone*/) {}

    // The projectile that carries the callback; set at launch, none before.
    CActorProjectile* GetProjectile() const { return m_projectile; }
    void SetProjectile(CActorProjectile* projectile) { m_projectile = projectile; }

private:
    CActorProjectile* m_projectile = nullptr;
};

// A shot as its launcher describes it.
struct ProjectileLaunch
{
    Math::LocalVector3 start;
    const DataSheet_Projectile* record = nullptr;  // not owned; must be set
    bool targetIsUnit = false;
    // The offset from the target unit's position when the target is a unit, else the ground point.
    Math::LocalVector3 targetOffset;
    CActorUnit* targetUnit = nullptr;  // not owned; none for a ground point
    std::unique_ptr<ProjectileHitCallBack> callback;  // [opt] none: the shot lands without effect
};
