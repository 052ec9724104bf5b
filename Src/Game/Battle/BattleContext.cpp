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
    if (ticket != nullptr && maker != nullptr && maker == GetBattleContext().sound)
        maker->DestroyTicket(ticket);
    ticket = nullptr;
}

CActorBattle* GetCurrentBattle()
{
    return g_currentBattle;
}

void SetCurrentBattle(CActorBattle* battle)
{
    g_currentBattle = battle;
    GetEventContext().battle = battle;
}
