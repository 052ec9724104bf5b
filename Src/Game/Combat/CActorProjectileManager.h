#pragma once  // Src/Game/Combat/CActorProjectileManager.h
#include "Combat/ProjectileLaunch.h"
#include "Common/Containers/CList.h"
#include "StateMachine/CActor.h"

#include <memory>

class CActorProjectile;
class CActorUnit;

// The battle's projectiles: the live ones in launch order and those that arrived in the current step, both owned.
// Its step walks the live list by position, so when one arrives (and leaves the list) the one behind it is stepped
// only at the next step; the arrived ones are deleted at the end of the step. Made and initialised by the battle,
// stepped in the fight state's order and updated each frame. Main thread only.
class CActorProjectileManager : public CActor
{
public:
    static constexpr std::uint32_t MAX_PROJECTILES = 128;

    CActorProjectileManager() = default;
    // Deletes every projectile (Clear).
    ~CActorProjectileManager() override;

    // Empties both lists. True.
    bool Init() override;
    // Launches the projectile and takes it into the live list. With the list full the projectile is deleted,
    // its callback uncalled, with one log line: false.
    bool Launch(std::unique_ptr<CActorProjectile> projectile, ProjectileLaunch launch);
    // The machine's step, each live projectile's step, then the arrived ones deleted. True.
    bool Step(const Common::Dt& dt) override;
    // The machine's frame update and each live projectile's. True.
    bool Update(const Common::Dt& dt) override;
    // Deletes every live and arrived projectile, last first.
    void Clear() override;
    // The unit is about to be deleted: every projectile lets go of it (CActorProjectile::ForgetUnit).
    void ForgetUnit(const CActorUnit& gone);

    // A live projectile that arrived: from the live list to the finished one.
    void OnArrived(CActorProjectile& projectile);

    std::uint32_t NumActive() const { return m_active.Count(); }
    CActorProjectile* GetActive(std::uint32_t position) const { return m_active.At(position); }
    std::uint32_t NumFinished() const { return m_finished.Count(); }

private:
    void DeleteProjectiles();

    CList<CActorProjectile*, MAX_PROJECTILES> m_active;    // owned
    CList<CActorProjectile*, MAX_PROJECTILES> m_finished;  // owned
};
