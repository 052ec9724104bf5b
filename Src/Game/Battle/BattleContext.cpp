#include "Battle/BattleContext.h"

#include "Battle/CActorBattle.h"

#include "Events/EventSubjects.h"

namespace
{
CActorBattle* g_currentBattle = nullptr;
}

BattleContext& GetBattleContext()
{
    static BattleContext context;
    return context;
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
