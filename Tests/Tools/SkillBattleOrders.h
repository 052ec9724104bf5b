#pragma once  // Tests/Tools/SkillBattleOrders.h
#include "BattleRunner/BattleRunner.h"

#include "Common/Math/FixedVector3.h"

#include <cstdint>
#include <memory>

class CActorBattle;
class CActorUnit;
class CActorWarband;
class GPCommand;

// The demo battle in which both sides are ordered to use their skills through their warbands' controllers (no AI
// gives orders in a headless battle), on the test field between the campaign's first two warbands.
namespace SkillBattleOrders
{
constexpr std::int32_t SECOND_ORDERS_STEP = 80;

// The runner's options: orders from the test only, 3000 steps at most.
BattleRunnerOptions Options(std::int32_t frameMs);
// Gives a demo skill record to a unit as its next skill; its action code.
std::int32_t Grant(CActorUnit& unit, const char* skillName);
// The point dx, dy from the unit.
Math::FixedVector3 Near(const CActorUnit& unit, float dx, float dy);
void Push(CActorWarband& warband, std::unique_ptr<GPCommand> command);
// The orders due after the step: the archer's spike trap and the chaplain's ward totem after step 1; after
// SECOND_ORDERS_STEP the warden's stun on a slinger, the seer's frost nova, the chaplain's heal on the warden, a
// raider's attack on the chaplain and a raider's charge on the seer.
void Give(CActorBattle& battle, std::int32_t step);
}
