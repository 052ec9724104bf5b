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
    const auto size = static_cast<std::size_t>(poolSize);  // every item held takes at least one cell
    m_items.clear();
    m_items.reserve(size);
    for (std::vector<int>* coordinates : {&m_minX, &m_minY, &m_maxX, &m_maxY, &m_overlapping})
        coordinates->assign(size, 0);
    m_keys.assign(size, 0);
    m_sortedKeys.assign(size, 0);
    m_cellCounts.assign(QUERY_CELLS + 1, 0);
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
    const std::size_t at = m_items.size();
    m_minX[at] = item.minX;
    m_minY[at] = item.minY;
    m_maxX[at] = item.maxX;
    m_maxY[at] = item.maxY;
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
    if (queryMaxX < queryMinX || queryMaxY < queryMinY || maxIds <= 0)
        return 0;
    // Without branches, so the compiler tests several items an instruction.
    const int itemCount = static_cast<int>(m_items.size());
    const int* minXs = m_minX.data();
    const int* minYs = m_minY.data();
    const int* maxXs = m_maxX.data();
    const int* maxYs = m_maxY.data();
    int* overlapping = m_overlapping.data();
    int overlapCount = 0;
    for (int i = 0; i < itemCount; ++i)
    {
        overlapping[overlapCount] = i;
        overlapCount += (maxXs[i] >= queryMinX) & (minXs[i] <= queryMaxX) & (maxYs[i] >= queryMinY) &
                        (minYs[i] <= queryMaxY);
    }

    // Each item's place: the first of its cells in the query, row by row, unless the pool ran out before it.
    const long long width = queryMaxX - queryMinX + 1ll;
    const long long cells = width * (queryMaxY - queryMinY + 1ll);
    std::uint64_t* keys = m_keys.data();
    int visible = 0;
    for (int n = 0; n < overlapCount; ++n)
    {
        const Item& item = m_items[static_cast<std::size_t>(overlapping[n])];
        const int firstX = std::max(item.minX, queryMinX);
        const int firstY = std::max(item.minY, queryMinY);
        const long long sequence =
            static_cast<long long>(firstY - item.minY) * (item.maxX - item.minX + 1ll) + (firstX - item.minX);
        if (sequence >= item.cells)
            continue;
        // Cell order, then within a cell the newest first.
        const auto cell = static_cast<std::uint64_t>((firstY - queryMinY) * width + (firstX - queryMinX));
        keys[visible++] = (cell << 32) | (0xFFFFFFFFu - static_cast<std::uint32_t>(overlapping[n]));
    }
    const int count = std::min(visible, maxIds);
    if (cells < static_cast<long long>(m_cellCounts.size()))  // the counts need one entry past the last cell
    {
        // A counting sort over the query's cells: linear in the cells and the items.
        std::uint32_t* starts = m_cellCounts.data();
        std::fill(starts, starts + cells + 1, 0u);
        for (int n = 0; n < visible; ++n)
            ++starts[(keys[n] >> 32) + 1];
        for (long long c = 0; c < cells; ++c)
            starts[c + 1] += starts[c];
        std::uint64_t* sorted = m_sortedKeys.data();
        for (int n = visible; n > 0; --n)  // newest first into each cell
            sorted[starts[keys[n - 1] >> 32]++] = keys[n - 1];
        keys = sorted;
    }
    else
    {
        std::partial_sort(keys, keys + count, keys + visible);
    }
    for (int n = 0; n < count; ++n)
        ids[n] = m_items[0xFFFFFFFFu - static_cast<std::uint32_t>(keys[n])].id;
    return count;
}
