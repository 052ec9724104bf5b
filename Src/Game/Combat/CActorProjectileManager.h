#pragma once  // Src/Game/Combat/CActorProjectileManager.h
#include "Combat/ProjectileLaunch.h"
#include "Common/Containers/CList.h"
#include "StateMachine/CActor.h"

#include <map>
#include <memory>

namespace Sdk
{
class CSoundTicket;
}
class CActorProjectile;
class CActorUnit;
class CSoundManager;
class DataSheet_Sound;

// The battle's projectiles: the live ones in launch order and those that arrived in the current step, both owned.
// Its step walks the live list by position, so when one arrives (and leaves the list) the one behind it is stepped
// only at the next step; the arrived ones are deleted at the end of the step. Made and initialised by the battle,
// stepped in the fight state's order and updated each frame. It also keeps one sound ticket per sound record its
// projectiles play while they fly. Main thread only.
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
    // Deletes every live and arrived projectile, last first, then releases every cached sound ticket.
    void Clear() override;
    // The unit is about to be deleted: every projectile lets go of it (CActorProjectile::ForgetUnit).
    void ForgetUnit(const CActorUnit& gone);

    // [opt] The ticket of a sound record, made on the first ask through the battle's sound manager (which must
    // load the record) and kept until Clear; the answer for a record it cannot load is kept too. None for no
    // record or without a sound manager. The tickets are the manager's own: callers play them, never delete them.
    Sdk::CSoundTicket* GetSoundTicket(const DataSheet_Sound* sound);
    std::size_t NumSoundTickets() const { return m_soundTickets.size(); }

    // A live projectile that arrived: from the live list to the finished one.
    void OnArrived(CActorProjectile& projectile);

    std::uint32_t NumActive() const { return m_active.Count(); }
    CActorProjectile* GetActive(std::uint32_t position) const { return m_active.At(position); }
    std::uint32_t NumFinished() const { return m_finished.Count(); }

private:
    void DeleteProjectiles();
    void ReleaseSoundTickets();

    CList<CActorProjectile*, MAX_PROJECTILES> m_active;    // owned
    CList<CActorProjectile*, MAX_PROJECTILES> m_finished;  // owned
    // Looked up only, never walked in the fixed step: the order of the keys cannot reach the simulation.
    std::map<const DataSheet_Sound*, Sdk::CSoundTicket*> m_soundTickets;
    CSoundManager* m_ticketMaker = nullptr;  // the sound manager that made the cached tickets
};
