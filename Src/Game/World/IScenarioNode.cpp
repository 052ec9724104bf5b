/*
 * Searches the slots from the highest down, so of duplicates the last wins.
 */
#include "World/IScenarioNode.h"

std::int32_t IScenarioNode::FindSlotOfUnit(std::int32_t unitIndex) const
{
    for (std::int32_t slot = SLOT_COUNT; slot-- > 0;)
    {
        if (GetSlotUnitIndex(slot) == unitIndex)
            return slot;
    }
    return -1;
}
