#pragma once  // Bench/BenchBattle.h
#include "Battle/BattleInit.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"

#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"

#include <cstdint>

class CActorUnit;
class DataSheet_Unit;

// Builds the battle with two AI warbands that have no record of their own, for benchmarks that put in units.
inline void InitTwoAiWarbands(CActorBattle& battle)
{
    BattleInit init;
    init.warbandCount = 2;
    for (std::int32_t i = 0; i < 2; ++i)
    {
        init.warbands[static_cast<std::size_t>(i)].index = i;
        init.warbands[static_cast<std::size_t>(i)].controllerType = static_cast<std::int32_t>(ControllerType::AI);
    }
    battle.Init(init);
}

// A new active unit of the record at the position.
inline CActorUnit* AddBenchUnit(CActorWarband& warband, DataSheet_Unit& record, const Math::LocalVector3& position)
{
    CActorUnit* unit = warband.SpawnUnitAt(&record, position);
    warband.AddUnit(unit, position, true, false, Math::Quaternion{});
    return unit;
}
