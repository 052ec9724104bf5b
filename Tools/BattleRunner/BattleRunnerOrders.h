#pragma once  // Tools/BattleRunner/BattleRunnerOrders.h
#include <cstdint>
#include <map>

class CActorBattle;
class CActorUnit;
class CActorWarband;

// What the runner's battles, local and PvP, share: the orders mode's player and the readings of a battle's end.
// Main thread.
namespace BattleRunner
{
// The orders mode's player of one side: remembers, per unit of that side, the turn in which its last attack order
// was pushed. An order pushed during turn t is filed at the boundary that ends t and reaches the unit at the one
// after, so it is on its way while the turn number is below t + 2.
class AttackOrderGiver
{
public:
    explicit AttackOrderGiver(std::int32_t side) : m_side(side) {}
    // Each idle unit of the side with no order on its way gets an attack order on the first available, visible
    // unit of the other side's active list, through its warband's controller. The orders given.
    std::int32_t GiveOrders(CActorBattle& battle);

private:
    static CActorUnit* FirstTarget(const CActorWarband& enemies);

    std::int32_t m_side;
    // Keyed by unit: units live as long as the battle and the giver lives inside it; the map is only looked up.
    std::map<const CActorUnit*, std::int32_t> m_pushedInTurn;
};

// "warband 0 won", "warband 1 won", "both beaten" or "step limit"; a finished scenario battle "warband N won" or
// "warband N lost" for its local warband N by the scenario flag.
const char* OutcomeOf(CActorBattle& battle);
// The battle has reached its finished state.
bool IsFinished(const CActorBattle& battle);
}
