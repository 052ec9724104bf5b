#include "Events/CombatRollEvents.h"

#include "Events/DescribeText.h"
#include "Events/EventUnitText.h"

std::int32_t CEventDeath::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    text.Append(" Unit %s %d dead", UnitName(m_unit), UnitWarband(m_unit));
    return text.Length();
}
