/*
 * Builds the shared log line for events that only name a unit, null included.
 */
#include "Events/EventUnitText.h"

#include "Events/DescribeText.h"

std::int32_t DescribeUnitLine(char* buffer, std::int32_t size, const IEventUnit* unit, const char* word)
{
    DescribeText text(buffer, size);
    text.Append(" Unit %s %d%s", UnitName(unit), UnitWarband(unit), word);
    return text.Length();
}
