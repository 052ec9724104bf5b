/*
 * Checks the binary tree over a level's map: how depth, cells and leaves follow from the map's
 * size, how a segment is matched to the two halves of a cell, and which tiles end up in which
 * leaves. The first three tests need no level, as they build a tree or a cell directly. The
 * fixture tests load a flat level with two crates and walk the tile list of each leaf through the
 * level's own tree.
 */
#include "World/CLevel.h"
#include "World/CLevelNodeTile.h"
#include "World/LevelTree.h"

#include "Support/LevelFixtures.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
TEST(LevelTree, DepthFollowsTheRoundedMapArea)
{
    // The expected depths fit log2 of the area rounded up to a power of two, less 6, and at least
    // 1. 100 x 100 = 10000 goes up to 16384 = 2^14 and gives 8; 8 x 8 = 64 = 2^6 would give 0 and
    // is held at 1, as is the empty map.
    const struct
    {
        std::uint32_t width;
        std::uint32_t height;
        std::uint8_t depth;
    } cases[] = {{100, 100, 8}, {2, 2, 1}, {0, 0, 1}, {8, 8, 1}, {16, 16, 2}, {64, 128, 7}, {3, 2, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const CLevelTree tree(c.width, c.height);
        EXPECT_EQ(tree.GetDepth(), c.depth);
        // Depth 8 gives 256 leaves and 255 inner cells.
        EXPECT_EQ(tree.GetLeafCount(), 1u << c.depth);
        EXPECT_EQ(tree.GetCells().size(), (1u << c.depth) - 1);
        EXPECT_EQ(tree.GetLeaves().size(), 1u << c.depth);
    }
}

TEST(LevelTree, CellsHalveAlongTheLongerSideAndYWhenEqual)
{
    const CLevelTree tree(64, 32);  // 2048 square units: depth 5
    // The cells lie in heap order: the root is 0, its halves are 1 and 2, and cell 3 is the low
    // half of cell 1.
    const auto& cells = tree.GetCells();
    EXPECT_EQ(cells[0].width, 64u);
    EXPECT_EQ(cells[1].centreX, -16.0f);
    EXPECT_EQ(cells[2].centreX, 16.0f);
    EXPECT_EQ(cells[1].width, 32u);
    EXPECT_EQ(cells[3].centreY, -8.0f);  // 32 x 32 cells split along y
    EXPECT_EQ(cells[3].height, 16u);
}

// A segment that is parallel to an axis and enters a cell half from outside still crosses it.
TEST(LevelTree, AnAxisParallelSegmentEnteringFromOutsideCrossesTheHalf)
{
    const LevelMapCell cell{8.0f, 0.0f, 16, 32};  // x 0 .. 16 split along y
    bool low = false;
    bool high = false;
    // The second vector is the displacement, not the end point: x runs from -10 to 30 at y = 5,
    // which is above the split at y = 0.
    RayCrossesCellHalves({{-10.0f, 5.0f, 0.0f}, {40.0f, 0.0f, 0.0f}}, cell, low, high);
    EXPECT_FALSE(low);
    EXPECT_TRUE(high);
    RayCrossesCellHalves({{-10.0f, 5.0f, 0.0f}, {5.0f, 0.0f, 0.0f}}, cell, low, high);  // stops short
    EXPECT_FALSE(high);
    RayCrossesCellHalves({{4.0f, -20.0f, 0.0f}, {0.0f, 40.0f, 0.0f}}, cell, low, high);
    EXPECT_TRUE(low);
    EXPECT_TRUE(high);
}

class LevelTreeOfCrates : public testing::Test
{
protected:
    void SetUp() override
    {
        using TestSupport::NodeText;
        m_folder.WriteHeightmap("Flat.pgm", 3, 3, TestSupport::FlatSamples(3, 3, 0));
        m_folder.WriteProp("Crate_01", TestSupport::BoxRecord({-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 1.0f}));
        const std::string guid = TestSupport::GuidOf("Crate_01");
        m_folder.WriteLevelFile(
            "Crates.layout.xml",
            TestSupport::LayoutText(64, 64, "Flat.pgm", 1.0f, {"3D/Props/Crate_01.fbx"},
                                    {NodeText(4, "<Name>Middle</Name>" + guid), NodeText(4, "<Name>Alone</Name>" + guid +
                                                                                     "<Position X=\"20\" Y=\"20\" Z=\"0\"/>")}));
        m_folder.Load("Crates");
    }
    // The names of the tiles each leaf lists.
    std::vector<std::set<std::string>> LeafContents()
    {
        std::vector<std::set<std::string>> contents;
        for (const LevelLeaf& leaf : m_folder.World().GetLevel()->GetLevelTree()->GetLeaves())
        {
            std::set<std::string> names;
            // A negative index ends the chain, so an empty leaf gives an empty set.
            for (std::int32_t entry = leaf.firstTile; entry >= 0; entry = leaf.tiles->At(entry).next)
            {
                names.insert(leaf.tiles->At(entry).value->GetName());
                if (entry == leaf.lastTile)
                    break;
            }
            contents.push_back(names);
        }
        return contents;
    }
    TestSupport::LevelFolder m_folder;
};

TEST_F(LevelTreeOfCrates, ABoxAcrossACellCentreIsListedInBothHalves)
{
    int middle = 0;
    int alone = 0;
    for (const std::set<std::string>& names : LeafContents())
    {
        middle += static_cast<int>(names.count("Middle"));
        alone += static_cast<int>(names.count("Alone"));
    }
    // Three splits per axis make the leaves 8 x 8, so Alone's box from 19.5 to 20.5 stays within
    // 16 .. 24.
    EXPECT_EQ(middle, 4);  // across x = 0 and y = 0
    EXPECT_EQ(alone, 1);
}

TEST_F(LevelTreeOfCrates, RebuildingTheTreeListsEveryTileOnce)
{
    // Loading has already built the tree once.
    m_folder.World().GetLevel()->BuildLevelTree();
    m_folder.World().GetLevel()->BuildLevelTree();
    int listed = 0;
    for (const std::set<std::string>& names : LeafContents())
        listed += static_cast<int>(names.size());
    // Four leaves with Middle and one with Alone.
    EXPECT_EQ(listed, 5);
}
}
