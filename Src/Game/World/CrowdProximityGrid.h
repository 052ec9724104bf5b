#pragma once  // Src/Game/World/CrowdProximityGrid.h
#include <cstdint>
#include <vector>

// The crowd's neighbour search: items (agents' squares in x-z) on a grid of square cells, and the items whose
// cells meet a query rectangle. A query gives the items in the order of DetourCrowd's proximity grid, for the
// same pool and cell size: the query's cells row by row (y outer), a cell's items newest first, each item at its
// first cell, and items whose cells fell past the pool's end not at all. The crowd keeps the first found of
// neighbours at equal distance and the first ones found when more are near than it takes, so the order is part
// of the result. Instead of walking every cell of the query, a query tests each item's cell rectangle, which is
// cheaper for the few dozen agents of a battle. Main thread only.
class CrowdProximityGrid
{
public:
    // Room for poolSize item cells (cells beyond it are dropped as the pool would drop them). False for a pool
    // below 1 or above 65535. [Limit: cellSize > 0]
    bool Init(int poolSize, float cellSize);
    void Clear();
    // The item covers the cells of floor(coordinate / cell size) from min to max; its cells past -32768 .. 32767
    // are never found. [Limit: each id at most once between two clears]
    void AddItem(std::uint16_t id, float minX, float minY, float maxX, float maxY);
    // Writes at most maxIds ids of the items in the rectangle, in the order above; returns their count.
    int QueryItems(float minX, float minY, float maxX, float maxY, std::uint16_t* ids, int maxIds) const;
    float GetCellSize() const { return m_cellSize; }

private:
    struct Item
    {
        int minX = 0;
        int minY = 0;
        int maxX = 0;
        int maxY = 0;
        int cells = 0;  // of its cells in row order, those the pool held
        std::uint16_t id = 0;
    };
    int Cell(float coordinate) const;

    int m_poolSize = 0;
    int m_poolUsed = 0;
    float m_cellSize = 0.0f;
    float m_invCellSize = 0.0f;
    std::vector<Item> m_items;  // in the order added; reserved at Init
    // The items' rectangles again, a coordinate an array, so the query's overlap test runs over all of them in
    // vector registers.
    std::vector<int> m_minX;
    std::vector<int> m_minY;
    std::vector<int> m_maxX;
    std::vector<int> m_maxY;
    // A query's scratch: its items whose rectangles meet it, their sort keys (cell, then newest first), the keys
    // sorted, and the counting sort's cell counts for queries of up to QUERY_CELLS cells.
    static constexpr std::size_t QUERY_CELLS = 4096;
    mutable std::vector<int> m_overlapping;
    mutable std::vector<std::uint64_t> m_keys;
    mutable std::vector<std::uint64_t> m_sortedKeys;
    mutable std::vector<std::uint32_t> m_cellCounts;
};
