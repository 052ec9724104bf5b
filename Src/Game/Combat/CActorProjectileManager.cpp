/*
 * Owns the projectiles from launch to deletion, in one list for those in flight and one for those
 * that have arrived. During its own step an arriving projectile calls back into OnArrived, which
 * moves it between the lists, and the manager frees it once the pass is over. It also keeps one
 * sound ticket per sound record, shared by the shots and tied to the sound manager that made it.
 */
#include "Combat/CActorProjectileManager.h"

#include "Battle/BattleContext.h"
#include "Combat/CActorProjectile.h"

#include "Common/DebugOutput.h"
#include "Database/DataSheet_Projectile.h"

namespace
{
template <typename List>
void DeleteAll(List& list)
{
    // Going from the back, no removal shifts an entry still to be visited.
    for (std::uint32_t i = list.Count(); i-- > 0;)
        delete list.RemoveAt(i);
}
}

CActorProjectileManager::~CActorProjectileManager()
{
    // Projectiles go first, as they hold plain pointers to the tickets.
    DeleteProjectiles();
    ReleaseSoundTickets();
}

bool CActorProjectileManager::Init()
{
    DeleteProjectiles();
    return true;
}

void CActorProjectileManager::DeleteProjectiles()
{
    DeleteAll(m_finished);
    DeleteAll(m_active);
}

// A full list would silently refuse the projectile, which then would never fly, arrive or be freed: it goes at
// once instead, its callback uncalled.
bool CActorProjectileManager::Launch(std::unique_ptr<CActorProjectile> projectile, ProjectileLaunch launch)
{
    if (projectile == nullptr || launch.record == nullptr)
    {
        Common::DebugPrint("CActorProjectileManager::Launch: no projectile or no projectile record\n");
        return false;
    }
    if (m_active.Count() >= MAX_PROJECTILES)
    {
        Common::DebugPrint("CActorProjectileManager::Launch: %u projectiles already fly, \"%s\" is dropped\n",
                           m_active.Count(), launch.record->GetName());
        return false;
    }
    projectile->Launch(std::move(launch), this);
    // The list takes over ownership only here, after the launch has set the projectile up.
    m_active.InsertAt(m_active.Count(), projectile.release());
    return true;
}

bool CActorProjectileManager::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    // By position: one that arrives leaves the list, and the one behind it moves into its place and waits for
    // the next step.
    for (std::uint32_t i = 0; i < m_active.Count(); ++i)
        m_active.At(i)->Step(dt);
    // Deleting inside the loop would free a projectile still running its own Step, which goes on
    // to set orientation and flight time after arriving.
    DeleteAll(m_finished);
    return true;
}

bool CActorProjectileManager::Update(const Common::Dt& dt)
{
    CActor::Update(dt);
    for (std::uint32_t i = 0; i < m_active.Count(); ++i)
        m_active.At(i)->Update(dt);
    return true;
}

void CActorProjectileManager::Clear()
{
    CActor::Clear();
    DeleteProjectiles();
    ReleaseSoundTickets();
}

Sdk::CSoundTicket* CActorProjectileManager::GetSoundTicket(const DataSheet_Sound* sound)
{
    CSoundManager* manager = GetBattleContext().sound;
    if (sound == nullptr || manager == nullptr)
        return nullptr;
    // Tickets must go back to the manager that made them, so a change of manager empties the cache
    // first.
    if (m_ticketMaker != manager)
    {
        ReleaseSoundTickets();
        m_ticketMaker = manager;
    }
    const auto cached = m_soundTickets.find(sound);
    if (cached != m_soundTickets.end())
        return cached->second;
    CSoundManager* maker = nullptr;
    Sdk::CSoundTicket* ticket = MakeBattleSoundTicket(sound, maker);
    // A null ticket is cached too, so a failed sound is not requested again for each shot.
    m_soundTickets.emplace(sound, ticket);
    return ticket;
}

void CActorProjectileManager::ReleaseSoundTickets()
{
    for (auto& [sound, ticket] : m_soundTickets)
        ReleaseBattleSoundTicket(m_ticketMaker, ticket);
    m_soundTickets.clear();
    m_ticketMaker = nullptr;
}

void CActorProjectileManager::ForgetUnit(const CActorUnit& gone)
{
    // Arrived projectiles need no notice: their callback was already taken out on arrival.
    for (std::uint32_t i = 0; i < m_active.Count(); ++i)
        m_active.At(i)->ForgetUnit(gone);
}

void CActorProjectileManager::OnArrived(CActorProjectile& projectile)
{
    // Inserting only after a successful removal keeps a projectile from being listed, and so
    // deleted, twice.
    if (m_active.Remove(&projectile))
        m_finished.InsertAt(m_finished.Count(), &projectile);
}
