#pragma once  // Src/Game/Battle/Unit/UnitInit.h
#include "Common/Math/LocalVector3.h"

#include <cstdint>

class CActorWarband;
class DataSheet_Unit;

// The battle condition a unit is in, as saved games and the warband's start states number it.
enum class UnitBattleCode : std::int32_t
{
    Other = -1,  // rout, or no state
    Available = 1,
    Renforcement = 2,
    Dead = 3,
    NoChange = 4,  // a saved code that leaves the unit's condition as it is
    Stun = 5,
    Disable = 6,
    DisableNotSpawn = 7,
    Agony = 8,
};

// What a warband builds a unit from.
struct UnitInit
{
    std::uint8_t index = 0;  // the unit's place in its warband
    DataSheet_Unit* record = nullptr;
    CActorWarband* warband = nullptr;
    Math::LocalVector3 position;
    // 2 reinforcement, 6 disabled, 7 disabled and not spawned; any other value starts the unit available.
    std::int32_t startState = static_cast<std::int32_t>(UnitBattleCode::Available);
    // Made by a cut scene, which owns it: it is filed in none of its warband's lists.
    bool spawned = false;
};
