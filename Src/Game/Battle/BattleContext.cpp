/*
 * Keeps the one battle context and the pointer to the running battle, and wraps the context's
 * sound manager so that callers need no null tests of their own. A ticket travels with the manager
 * that made it: making one hands out both, and giving it back first compares that maker with the
 * context's present manager.
 */
#include "Battle/BattleContext.h"

#include "Battle/CActorBattle.h"

#include "Events/EventSubjects.h"
#include "SoundManager/SoundManager.h"

namespace
{
CActorBattle* g_currentBattle = nullptr;
}

BattleContext& GetBattleContext()
{
    // Built on the first call and shared from then on; what start-up sets through this reference
    // is what every later caller sees.
    static BattleContext context;
    return context;
}

Sdk::CSoundTicket* MakeBattleSoundTicket(const DataSheet_Sound* sound, CSoundManager*& outMaker)
{
    outMaker = nullptr;
    CSoundManager* manager = GetBattleContext().sound;
    if (sound == nullptr || manager == nullptr || !manager->LoadSoundSheet(sound))
        return nullptr;
    Sdk::CSoundTicket* ticket = manager->CreateTicketForSheet(sound);
    if (ticket != nullptr)
        outMaker = manager;
    return ticket;
}

void ReleaseBattleSoundTicket(CSoundManager* maker, Sdk::CSoundTicket*& ticket)
{
    // Only the two addresses are compared before the call, so a maker that has already been
    // destroyed is not touched.
    if (ticket != nullptr && maker != nullptr && maker == GetBattleContext().sound)
        maker->DestroyTicket(ticket);
    ticket = nullptr;
}

bool PlayBattleSoundOn(Sdk::CSoundTicket* ticket, ISoundActor* actor)
{
    CSoundManager* sound = GetBattleContext().sound;
    return sound != nullptr && ticket != nullptr && sound->PlayOn(ticket, actor);
}

bool PlayBattleSoundAt(Sdk::CSoundTicket* ticket, const Math::LocalVector3& position)
{
    CSoundManager* sound = GetBattleContext().sound;
    return sound != nullptr && ticket != nullptr && sound->PlayAt(ticket, position);
}

bool PlayBattleSoundOnceAt(const DataSheet_Sound* sound, const Math::LocalVector3& position)
{
    CSoundManager* maker = nullptr;
    Sdk::CSoundTicket* ticket = MakeBattleSoundTicket(sound, maker);
    if (ticket == nullptr)
        return false;
    // A ticket came back, so maker is set: MakeBattleSoundTicket fills both or neither.
    const bool started = maker->PlayAt(ticket, position);
    maker->ReleaseTicket(ticket, false);
    return started;
}

void StopBattleSound(Sdk::CSoundTicket* ticket, bool immediate)
{
    if (CSoundManager* sound = GetBattleContext().sound; sound != nullptr && ticket != nullptr)
        sound->StopTicket(ticket, immediate);
}

void FadeAndReleaseBattleSoundTicket(CSoundManager* maker, Sdk::CSoundTicket*& ticket)
{
    if (ticket != nullptr && maker != nullptr && maker == GetBattleContext().sound)
    {
        maker->StopTicket(ticket, false);
        maker->ReleaseTicket(ticket, false);
    }
    ticket = nullptr;
}

CActorBattle* GetCurrentBattle()
{
    return g_currentBattle;
}

void SetCurrentBattle(CActorBattle* battle)
{
    g_currentBattle = battle;
    // The events read the battle from their own context, so both pointers must change together.
    GetEventContext().battle = battle;
}

bool IsGuiDisplayOn()
{
    const BattleContext& context = GetBattleContext();
    // Calling an empty std::function throws, so the unset switch is tested first.
    return !context.guiDisplay || context.guiDisplay();
}
