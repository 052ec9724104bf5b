/*
 * Plays one side of a battle by sending its idle units to attack, and reads a battle's end as a
 * fixed text. GiveOrders takes both warbands from the battle, has FirstTarget pick one enemy for
 * the whole call, and hands the commands to the side's controller. The map of last pushes keeps a
 * unit from being ordered again while its order is still on its way. OutcomeOf needs IsFinished to
 * tell a finished scenario battle from one that was cut short.
 */
#include "BattleRunner/BattleRunnerOrders.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"

#include <memory>

namespace BattleRunner
{
std::int32_t AttackOrderGiver::GiveOrders(CActorBattle& battle)
{
    CActorWarband* own = battle.GetWarband(m_side);
    CActorWarband* enemies = own != nullptr ? own->GetOpponent() : nullptr;
    if (own == nullptr || enemies == nullptr || own->GetController() == nullptr)
        return 0;
    // Every order of this call shares the one target. With no available, visible enemy nothing is
    // pushed and the map stays as it was.
    CActorUnit* target = FirstTarget(*enemies);
    if (target == nullptr)
        return 0;
    const std::int32_t turn = battle.GetTurnNumber();
    std::int32_t given = 0;
    const auto& active = own->GetActiveUnits();
    for (std::uint32_t i = 0; i < active.Count(); ++i)
    {
        CActorUnit* unit = active.At(i);
        if (!unit->GetBasicComponent()->IsIdle())
            continue;
        // A unit still looks idle until its order reaches it. Pushed in turn 5, it is passed over
        // in turns 5 and 6 and may be ordered again in turn 7.
        const auto pushed = m_pushedInTurn.find(unit);
        if (pushed != m_pushedInTurn.end() && turn < pushed->second + 2)
            continue;
        own->GetController()->PushCommand(std::make_unique<CmdAttack>(unit, target, false));
        m_pushedInTurn[unit] = turn;
        ++given;
    }
    return given;
}

CActorUnit* AttackOrderGiver::FirstTarget(const CActorWarband& enemies)
{
    const auto& active = enemies.GetActiveUnits();
    for (std::uint32_t i = 0; i < active.Count(); ++i)
    {
        CActorUnit* unit = active.At(i);
        if (unit->IsAvailable() && !unit->IsInvisible())
            return unit;
    }
    return nullptr;
}

const char* OutcomeOf(CActorBattle& battle)
{
    CActorWarband* first = battle.GetWarband(0);
    CActorWarband* second = battle.GetWarband(1);
    // A finished scenario battle: the local warband's flag, which the scenario's end call set, tells.
    if (battle.IsScenarioBattle() && IsFinished(battle))
    {
        const CActorWarband* local = battle.GetLocalWarband();
        if (local != nullptr && local->GetIndex() == 0)
            return local->IsScenarioEnded() ? "warband 0 won" : "warband 0 lost";
        if (local != nullptr && local->GetIndex() == 1)
            return local->IsScenarioEnded() ? "warband 1 won" : "warband 1 lost";
    }
    // A warband's battle is over when every unit of its opponent is beaten.
    const bool firstWon = first != nullptr && first->IsBattleOver();
    const bool secondWon = second != nullptr && second->IsBattleOver();
    // Tested before the single wins, which would otherwise report only the first warband's.
    if (firstWon && secondWon)
        return "both beaten";
    if (firstWon)
        return "warband 0 won";
    if (secondWon)
        return "warband 1 won";
    return "step limit";
}

bool IsFinished(const CActorBattle& battle)
{
    return dynamic_cast<const CStateBattleFinished*>(battle.GetCurrentState()) != nullptr;
}
}
