// The effect sound cache of CActorEffect.
#include "Combat/Effects/CActorEffect.h"

#include "Battle/BattleContext.h"
#include "SoundManager/SoundManager.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
// One per process. It remembers the manager its tickets came from: a battle context that names another manager
// (a new game object, a test) finds an empty cache, as that manager never saw these tickets.
struct EffectSoundCache
{
    CSoundManager* sound = nullptr;
    std::vector<std::pair<const DataSheet_Sound*, Sdk::CSoundTicket*>> preloaded;  // few records: a flat list
    std::vector<Sdk::CSoundTicket*> deferred;
};

EffectSoundCache& Cache()
{
    static EffectSoundCache cache;
    return cache;
}

// The context's manager, the cache following it when it changed.
CSoundManager* CurrentSound()
{
    EffectSoundCache& cache = Cache();
    CSoundManager* sound = GetBattleContext().sound;
    if (sound != cache.sound)
    {
        cache.preloaded.clear();
        cache.deferred.clear();
        cache.sound = sound;
    }
    return sound;
}
}

bool CActorEffect::PreloadEffectSound(const DataSheet_Sound* sound)
{
    CSoundManager* manager = CurrentSound();
    if (sound == nullptr || manager == nullptr)
        return false;
    EffectSoundCache& cache = Cache();
    const bool known = std::any_of(cache.preloaded.begin(), cache.preloaded.end(),
                                   [sound](const auto& entry) { return entry.first == sound; });
    if (known)
        return true;
    if (!manager->LoadSoundSheet(sound))
        return false;
    Sdk::CSoundTicket* ticket = manager->CreateTicketForSheet(sound);
    if (ticket == nullptr)
        return false;
    cache.preloaded.emplace_back(sound, ticket);
    return true;
}

Sdk::CSoundTicket* CActorEffect::GetEffectSoundTicket(const DataSheet_Sound* sound)
{
    if (!PreloadEffectSound(sound))
        return nullptr;
    return Cache().sound->CreateTicketForSheet(sound);
}

// With the list full, the sound manager's own deferred release takes the ticket: the sound still plays out and
// the ticket goes when it ends, so neither a sound is cut nor a ticket kept for ever.
void CActorEffect::DeferEffectSoundRelease(Sdk::CSoundTicket* ticket)
{
    CSoundManager* manager = CurrentSound();
    if (ticket == nullptr || manager == nullptr)
        return;
    EffectSoundCache& cache = Cache();
    if (cache.deferred.size() >= MAX_DEFERRED_SOUNDS)
    {
        manager->ReleaseTicket(ticket, false);
        return;
    }
    cache.deferred.push_back(ticket);
}

void CActorEffect::ReleaseFinishedEffectSounds()
{
    CSoundManager* manager = CurrentSound();
    if (manager == nullptr)
        return;
    std::erase_if(Cache().deferred, [manager](Sdk::CSoundTicket* ticket) {
        if (manager->IsTicketPlaying(ticket))
            return false;
        manager->DestroyTicket(ticket);
        return true;
    });
}

void CActorEffect::ReleaseEffectSoundCache()
{
    CSoundManager* manager = CurrentSound();
    EffectSoundCache& cache = Cache();
    if (manager != nullptr)
    {
        for (const auto& entry : cache.preloaded)
            manager->DestroyTicket(entry.second);
        // Destroyed too: only emptying the list would leave these tickets with the manager until it goes.
        for (Sdk::CSoundTicket* ticket : cache.deferred)
            manager->DestroyTicket(ticket);
    }
    cache.preloaded.clear();
    cache.deferred.clear();
}

std::uint32_t CActorEffect::NumCachedEffectSounds()
{
    CurrentSound();
    return static_cast<std::uint32_t>(Cache().preloaded.size());
}

std::uint32_t CActorEffect::NumDeferredEffectSounds()
{
    CurrentSound();
    return static_cast<std::uint32_t>(Cache().deferred.size());
}
