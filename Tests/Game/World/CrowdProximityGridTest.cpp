#include "World/CrowdProximityGrid.h"

#include <recastnavigation/DetourProximityGrid.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace
{
struct Square
{
    std::uint16_t id;
    float x;
    float y;
    float radius;
};

// The ids each grid gives for the rectangle, as many as maxIds allows.
void ExpectSameQuery(const CrowdProximityGrid& grid, const dtProximityGrid& reference, float minX, float minY,
                     float maxX, float maxY, int maxIds)
{
    std::vector<std::uint16_t> ids(static_cast<std::size_t>(maxIds));
    std::vector<unsigned short> expected(static_cast<std::size_t>(maxIds));
    const int count = grid.QueryItems(minX, minY, maxX, maxY, ids.data(), maxIds);
    const int expectedCount = reference.queryItems(minX, minY, maxX, maxY, expected.data(), maxIds);
    ids.resize(static_cast<std::size_t>(count));
    expected.resize(static_cast<std::size_t>(expectedCount));
    EXPECT_EQ(ids, std::vector<std::uint16_t>(expected.begin(), expected.end()))
        << "query " << minX << ", " << minY << " .. " << maxX << ", " << maxY << " at most " << maxIds;
}

// Detour's grid is the reference for the order: crowds crammed into a few cells (many items a cell, squares on
// the cells' edges and at negative coordinates), queries cut short by maxIds, and a pool too small for every
// cell, which drops the last items' cells part way through a square.
TEST(CrowdProximityGrid, GivesTheItemsInTheOrderOfDetoursGrid)
{
    struct Case
    {
        int pool;
        int items;
        float spread;
        int maxIds;
    };
    const Case cases[] = {{2048, 64, 12.0f, 32}, {2048, 200, 6.0f, 32}, {2048, 40, 30.0f, 8}, {37, 30, 8.0f, 64}};
    std::mt19937 random(7);
    for (const Case& test : cases)
    {
        const float cellSize = 1.5f;
        CrowdProximityGrid grid;
        ASSERT_TRUE(grid.Init(test.pool, cellSize));
        const std::unique_ptr<dtProximityGrid, void (*)(dtProximityGrid*)> reference(dtAllocProximityGrid(),
                                                                                   dtFreeProximityGrid);
        ASSERT_TRUE(reference->init(test.pool, cellSize));
        std::uniform_real_distribution<float> place(-test.spread, test.spread);
        std::uniform_real_distribution<float> size(0.1f, 1.2f);
        for (int round = 0; round < 3; ++round)
        {
            grid.Clear();
            reference->clear();
            std::vector<Square> squares;
            for (int i = 0; i < test.items; ++i)
            {
                // Every fourth square on a cell boundary.
                const float x = i % 4 == 0 ? cellSize * static_cast<float>(i % 7 - 3) : place(random);
                squares.push_back({static_cast<std::uint16_t>((i * 37) % 500), x, place(random), size(random)});
            }
            for (const Square& s : squares)
            {
                grid.AddItem(s.id, s.x - s.radius, s.y - s.radius, s.x + s.radius, s.y + s.radius);
                reference->addItem(s.id, s.x - s.radius, s.y - s.radius, s.x + s.radius, s.y + s.radius);
            }
            for (const Square& s : squares)
            {
                const float range = s.radius * 10.0f;
                ExpectSameQuery(grid, *reference, s.x - range, s.y - range, s.x + range, s.y + range, test.maxIds);
            }
            ExpectSameQuery(grid, *reference, -2.0f * test.spread, -2.0f * test.spread, 2.0f * test.spread,
                            2.0f * test.spread, test.maxIds);
            // A rectangle inside one cell, one turned inside out, and one where no item is.
            ExpectSameQuery(grid, *reference, 0.1f, 0.1f, 0.2f, 0.2f, test.maxIds);
            ExpectSameQuery(grid, *reference, 3.0f, 3.0f, -3.0f, -3.0f, test.maxIds);
            ExpectSameQuery(grid, *reference, 500.0f, 500.0f, 510.0f, 510.0f, test.maxIds);
            // Rows of 4,096 and 4,097 cells: the largest query sorted by cell counts and the smallest one past it.
            for (const float cells : {4096.0f, 4097.0f})
                ExpectSameQuery(grid, *reference, 0.1f, 0.1f, (cells - 1.0f) * cellSize + 0.1f, 0.2f, test.maxIds);
        }
    }
}

TEST(CrowdProximityGrid, AnItemCutShortByAFullPoolIsFoundOnlyInTheCellsItGot)
{
    // A pool of three cells: item 1 takes one, item 2 of four cells (2 x 2) only its first row, item 3 none.
    CrowdProximityGrid grid;
    ASSERT_TRUE(grid.Init(3, 1.0f));
    const std::unique_ptr<dtProximityGrid, void (*)(dtProximityGrid*)> reference(dtAllocProximityGrid(),
                                                                               dtFreeProximityGrid);
    ASSERT_TRUE(reference->init(3, 1.0f));
    const float squares[3][4] = {{5.5f, 5.5f, 5.6f, 5.6f}, {0.5f, 0.5f, 1.5f, 1.5f}, {0.2f, 0.2f, 0.3f, 0.3f}};
    for (std::uint16_t id = 1; id <= 3; ++id)
    {
        const float* s = squares[id - 1];
        grid.AddItem(id, s[0], s[1], s[2], s[3]);
        reference->addItem(id, s[0], s[1], s[2], s[3]);
    }
    std::uint16_t ids[4] = {};
    EXPECT_EQ(grid.QueryItems(1.2f, 1.2f, 1.4f, 1.4f, ids, 4), 0);  // item 2's second row
    ASSERT_EQ(grid.QueryItems(0.0f, 0.0f, 9.0f, 9.0f, ids, 4), 2);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], 1);
    ExpectSameQuery(grid, *reference, 1.2f, 1.2f, 1.4f, 1.4f, 4);
    ExpectSameQuery(grid, *reference, 0.0f, 0.0f, 9.0f, 9.0f, 4);
}

TEST(CrowdProximityGrid, RefusesAPoolItCannotNumber)
{
    CrowdProximityGrid grid;
    EXPECT_FALSE(grid.Init(0, 1.0f));
    EXPECT_FALSE(grid.Init(65536, 1.0f));
    EXPECT_TRUE(grid.Init(65535, 1.0f));
}
}
