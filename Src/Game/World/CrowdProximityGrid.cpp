#include "World/CrowdProximityGrid.h"

#include <algorithm>
#include <cmath>

bool CrowdProximityGrid::Init(int poolSize, float cellSize)
{
    if (poolSize < 1 || poolSize > 65535)
        return false;
    m_poolSize = poolSize;
    m_cellSize = cellSize;
    m_invCellSize = 1.0f / cellSize;
    m_items.clear();
    m_items.reserve(static_cast<std::size_t>(poolSize));  // every item held takes at least one cell
    m_found.assign(static_cast<std::size_t>(poolSize), Found{});
    m_poolUsed = 0;
    return true;
}

void CrowdProximityGrid::Clear()
{
    m_items.clear();
    m_poolUsed = 0;
}

int CrowdProximityGrid::Cell(float coordinate) const
{
    return static_cast<int>(std::floor(coordinate * m_invCellSize));
}

void CrowdProximityGrid::AddItem(std::uint16_t id, float minX, float minY, float maxX, float maxY)
{
    Item item;
    item.minX = Cell(minX);
    item.minY = Cell(minY);
    item.maxX = Cell(maxX);
    item.maxY = Cell(maxY);
    item.id = id;
    const long long width = item.maxX >= item.minX ? item.maxX - item.minX + 1ll : 0ll;
    const long long height = item.maxY >= item.minY ? item.maxY - item.minY + 1ll : 0ll;
    const long long cells = std::min(width * height, static_cast<long long>(m_poolSize - m_poolUsed));
    if (cells <= 0)
        return;
    item.cells = static_cast<int>(cells);
    m_poolUsed += item.cells;
    m_items.push_back(item);
}

int CrowdProximityGrid::QueryItems(float minX, float minY, float maxX, float maxY, std::uint16_t* ids,
                                   int maxIds) const
{
    // Cells past 16 bits are never found, as the grid keeps its cells' coordinates in 16 bits.
    const auto limit = [](int cell) { return std::clamp(cell, -32768, 32767); };
    const int queryMinX = limit(Cell(minX));
    const int queryMinY = limit(Cell(minY));
    const int queryMaxX = limit(Cell(maxX));
    const int queryMaxY = limit(Cell(maxY));
    const int capacity = std::min(maxIds, static_cast<int>(m_found.size()));
    int count = 0;
    for (const Item& item : m_items)
    {
        if (item.maxX < queryMinX || item.minX > queryMaxX || item.maxY < queryMinY || item.minY > queryMaxY)
            continue;
        // The first of the shared cells row by row; the item is there unless the pool ran out before it.
        const Found first{std::max(item.minX, queryMinX), std::max(item.minY, queryMinY)};
        const long long sequence = static_cast<long long>(first.y - item.minY) * (item.maxX - item.minX + 1ll) +
                                   (first.x - item.minX);
        if (sequence >= item.cells)
            continue;
        // Before every item found at the same cell or later: within a cell the newest comes first.
        int at = count;
        while (at > 0 && (m_found[at - 1].y > first.y || (m_found[at - 1].y == first.y && m_found[at - 1].x >= first.x)))
            --at;
        if (at >= capacity)
            continue;
        const int last = std::min(count, capacity - 1);
        for (int i = last; i > at; --i)
        {
            m_found[i] = m_found[i - 1];
            ids[i] = ids[i - 1];
        }
        m_found[at] = first;
        ids[at] = item.id;
        count = std::min(count + 1, capacity);
    }
    return count;
}
