#include "Script/UnitDistanceList.h"

#include <utility>

bool UnitDistanceList::Append(CActorUnit* unit, float distance)
{
    if (m_count >= CAPACITY)
        return false;
    m_units[m_count] = unit;
    m_distances[m_count] = distance;
    m_order[m_count] = static_cast<std::uint8_t>(m_count);
    ++m_count;
    return true;
}

void UnitDistanceList::Sort()
{
    if (m_count > 1)
        SortRange(0, static_cast<std::int32_t>(m_count) - 1);
}

// The pivot is parked at the end while the elements not farther than it move to the front; it then takes the
// place after them.
void UnitDistanceList::SortRange(std::int32_t first, std::int32_t last)
{
    while (first < last)
    {
        const std::int32_t middle = first + (last - first) / 2;
        std::swap(m_order[middle], m_order[last]);
        const float pivot = m_distances[m_order[last]];
        std::int32_t store = first;
        for (std::int32_t i = first; i < last; ++i)
        {
            if (!(m_distances[m_order[i]] > pivot))
                std::swap(m_order[i], m_order[store++]);
        }
        std::swap(m_order[store], m_order[last]);
        // The smaller side first keeps the recursion shallow.
        if (store - first < last - store)
        {
            SortRange(first, store - 1);
            first = store + 1;
        }
        else
        {
            SortRange(store + 1, last);
            last = store - 1;
        }
    }
}

void SortUnitDistanceList(UnitDistanceList& list)
{
    list.Sort();
}
