#pragma once  // Src/Game/Battle/Unit/UnitSaveEntry.h
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"

#include <cstdint>
#include <string>

namespace DataSheetSerializer
{
class ISerializer;
}

// One unit's entry in the warband block of a saved game, in stream order.
struct UnitSaveEntry
{
    Math::LocalVector3 position;
    Math::Quaternion orientation;
    float life = 0.0f;
    float energy = 0.0f;  // stamina, mana or faith, by the unit's energy type
    bool active = false;   // in its warband's active list
    bool spawned = false;  // the spawned-available flag
    std::int32_t code = 0;  // a UnitBattleCode
    std::string sheetName;  // the unit record
    bool firstSlot = false;  // weapon slot 1 is current
    bool stance = false;
    bool knockedOut = false;

    // Writes the entry, or reads it (a failed read leaves the serializer failed).
    void Serialize(DataSheetSerializer::ISerializer& serializer);
};
