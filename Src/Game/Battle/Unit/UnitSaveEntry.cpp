/*
 * Defines the stream layout of one saved unit, with a single routine for both writing and reading.
 */
#include "Battle/Unit/UnitSaveEntry.h"

#include "Database/DataSheetSerializer.h"

void UnitSaveEntry::Serialize(DataSheetSerializer::ISerializer& serializer)
{
    // The call order is the format: moving, adding or dropping a field makes existing saves read
    // wrongly.
    for (float* value : {&position.x, &position.y, &position.z, &orientation.x, &orientation.y, &orientation.z,
                         &orientation.w, &life, &energy})
        serializer.SerializeFloat(value);
    serializer.SerializeBool(&active);
    serializer.SerializeBool(&spawned);
    serializer.SerializeInt32(&code);
    serializer.SerializeString(&sheetName);
    serializer.SerializeBool(&firstSlot);
    serializer.SerializeBool(&stance);
    serializer.SerializeBool(&knockedOut);
}
