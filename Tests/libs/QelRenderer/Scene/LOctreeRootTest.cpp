// Tests/libs/QelRenderer/Scene/LOctreeRootTest.cpp
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Threads/Query.h"

namespace
{
using QelRenderer::Link;
using QelRenderer::LOctreeRoot;
using QelRenderer::OctreeCell;
using QelRenderer::QueryBase;

// Places Links in a loose octree and checks which cell holds each one, how the cell array grows,
// and what remains after moves, destruction and Clear. Positions are fixed-point, 1,000,000 to a
// unit. A Link's radius comes from its draw entry and decides the level; its position decides the
// cell on that level. SetPosition only queues the change, so the tests call FlushCommands before
// they look at the result. The last tests cover waiting for a query and using an octree without
// cells.
constexpr std::int64_t UNIT = 1000000;

// Takes whole units, so the expected positions and cell centres are exact integers and can be
// compared for equality.
Math::FixedVector3 At(std::int64_t x, std::int64_t y, std::int64_t z)
{
    return Math::FixedVector3{x * UNIT, y * UNIT, z * UNIT};
}

// The world's octree, with Links whose single draw entry has a given radius.
class OctreeFixture : public testing::Test
{
protected:
    // Makes a loaded Link with one draw entry and places it. The entry keeps a plain pointer to
    // the draw item, so draws owns the item for the test's lifetime. The entry is added under the
    // octree's lock; the flush then applies the position and puts the Link in a cell.
    Link* Place(float radius, const Math::FixedVector3& position)
    {
        auto draw = std::make_unique<QelRenderer::DrawGeometry>();
        draw->SetRadius(radius);
        Link* link = octree.CreateLink();
        link->ClearFlags(Link::FLAG_NOT_LOADED);
        QelRenderer::Node entry;
        entry.drawGeometry = draw.get();
        octree.Lock();
        link->AddDrawEntry(entry);
        octree.Unlock();
        draws.push_back(std::move(draw));
        link->SetPosition(position);
        octree.FlushCommands();
        return link;
    }
    const OctreeCell& CellOf(const Link* link) { return octree.GetCell(link->GetCell()); }
    bool ListedInItsCell(const Link* link)
    {
        const std::vector<Link*>& links = CellOf(link).links;
        return std::find(links.begin(), links.end(), link) != links.end();
    }

    std::vector<std::unique_ptr<QelRenderer::DrawGeometry>> draws;
    // The root reaches 512 units each way from the origin and there are six levels, 0 to 5. Half
    // sizes are 512, 256, 128, 64, 32 and 16. Declared after draws, so the octree is destroyed
    // while the draw items still exist.
    LOctreeRoot octree{512.0f, 6};
};

struct PlacementCase
{
    const char* name;
    float radius;
    std::int64_t x;
    std::int32_t level;
    std::int64_t centreX;  // in units
    std::int64_t centreYZ;
};
// A radius of 1 goes down to level 5, where the cell from 0 to 32 has its centre at 16; x = 32
// belongs to the next cell, centred at 48. A radius of 200 fits a half size of 256 but not 128, so
// it stops at level 1, and 600 is more than the root's 512.
const PlacementCase PLACEMENT_CASES[] = {
    {"SmallAtOriginThroughTheAllPlusChild", 1.0f, 0, 5, 16, 16},
    {"UpperBoundBelongsToTheNextCell", 1.0f, 32, 5, 48, 16},
    {"Radius200StaysAtLevel1", 200.0f, 0, 1, 256, 256},
    {"Radius600StaysInTheRoot", 600.0f, 0, 0, 0, 0},
};

class OctreePlacementTest : public OctreeFixture, public testing::WithParamInterface<PlacementCase>
{
};

TEST_P(OctreePlacementTest, PlacesInTheDeepestCellThatHoldsTheRadius)
{
    const PlacementCase& c = GetParam();
    Link* link = Place(c.radius, At(c.x, 0, 0));
    const OctreeCell& cell = CellOf(link);
    EXPECT_EQ(cell.GetLevel(), c.level);
    EXPECT_EQ(cell.centre, At(c.centreX, c.centreYZ, c.centreYZ));
    EXPECT_TRUE(ListedInItsCell(link));
    // Placement clears both flags, so the Link does not count as moved any more.
    EXPECT_FALSE(link->HasFlags(Link::FLAG_MOVED | Link::FLAG_BOUNDS_CHANGED));
}

INSTANTIATE_TEST_SUITE_P(LOctreeRoot, OctreePlacementTest, testing::ValuesIn(PLACEMENT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OctreeFixture, SplitsStopAtTheLastLevelAndCellsOnlyGrow)
{
    Link* link = Place(0.001f, At(0, 0, 0));
    EXPECT_EQ(CellOf(link).GetLevel(), 5);
    for (std::int32_t i = 0; i < octree.GetCellCount(); ++i)
        EXPECT_LE(octree.GetCell(i).GetLevel(), 5);
    // The root plus eight children for each of the five splits on the way to level 5, 41 cells.
    EXPECT_EQ(octree.GetCellCount(), 1 + 5 * 8);
    EXPECT_TRUE(CellOf(link).IsLeaf());
}

TEST_F(OctreeFixture, MovedOutsideTheRootKeepsItsCell)
{
    Link* link = Place(1.0f, At(0, 0, 0));
    const std::int32_t cell = link->GetCell();
    // 512 is the root's upper bound and already outside it: the position is taken but the cell
    // stays.
    link->SetPosition(At(512, 0, 0));
    octree.FlushCommands();
    EXPECT_EQ(link->GetPosition(), At(512, 0, 0));
    EXPECT_EQ(link->GetCell(), cell);
    link->SetPosition(At(-300, 0, 0));  // back inside: placed again, the old cell's list loses it
    octree.FlushCommands();
    EXPECT_NE(link->GetCell(), cell);
    EXPECT_TRUE(ListedInItsCell(link));
    EXPECT_TRUE(octree.GetCell(cell).links.empty());
}

TEST_F(OctreeFixture, EmptyLinkStaysWithoutForcedLevel)
{
    // Without draw entries the radius is 0, and such a Link stays in the root and causes no split.
    Link* link = octree.CreateLink();
    link->ClearFlags(Link::FLAG_NOT_LOADED);
    EXPECT_EQ(link->ComputeBoundingRadius(), 0);
    link->SetPosition(At(100, 100, 100));
    octree.FlushCommands();
    EXPECT_EQ(link->GetCell(), 0);
    EXPECT_EQ(octree.GetCellCount(), 1);
    // A forced level takes the place of the radius. The flag is set by hand and the placement
    // called directly, without a queued command.
    link->SetForcedLevel(4);
    link->SetFlags(Link::FLAG_BOUNDS_CHANGED);
    octree.UpdateLinkPlacement(link);
    EXPECT_EQ(CellOf(link).GetLevel(), 4);
}

TEST_F(OctreeFixture, CellStorageGrowsBy9Then18Then36WithWalkersIntact)
{
    EXPECT_EQ(octree.GetCellCapacity(), 9);
    // The three radii stop at levels 1, 2 and 3, which need 9, 17 and 25 cells; the capacity
    // doubles from 9 to 18 and then 36.
    const std::pair<float, std::int32_t> steps[] = {{200.0f, 9}, {100.0f, 18}, {50.0f, 36}};
    std::vector<Link*> placed;
    for (const auto& [radius, capacity] : steps)
    {
        placed.push_back(Place(radius, At(1, 1, 1)));
        EXPECT_EQ(octree.GetCellCapacity(), capacity);
        // Links placed before a growth must still be listed in their cells after it.
        for (const Link* link : placed)
            EXPECT_TRUE(ListedInItsCell(link));
    }
    EXPECT_EQ(CellOf(placed[0]).GetLevel(), 1);
    EXPECT_EQ(CellOf(placed[2]).GetLevel(), 3);
    EXPECT_EQ(CellOf(placed[2]).centre, At(64, 64, 64));
}

TEST_F(OctreeFixture, DestroyedLinkLeavesItsCellAndIsNotPlacedAgain)
{
    Link* link = Place(1.0f, At(0, 0, 0));
    const std::int32_t cell = link->GetCell();
    // This move is still queued when the Link is destroyed; the flush must not put the Link back
    // in a cell.
    link->SetPosition(At(200, 0, 0));
    octree.DestroyLink(link);
    octree.FlushCommands();
    EXPECT_TRUE(octree.GetCell(cell).links.empty());
    std::size_t listed = 0;
    for (std::int32_t i = 0; i < octree.GetCellCount(); ++i)
        listed += octree.GetCell(i).links.size();
    EXPECT_EQ(listed, 0u);
    EXPECT_EQ(octree.GetLibrary().GetFreeCount(), 1);
}

TEST(LOctreeRoot, WaitForQueryReturnsAtDoneOrCancelled)
{
    LOctreeRoot octree(512.0f, 6);
    // An empty query counts as finished, so the wait returns at once.
    EXPECT_TRUE(LOctreeRoot::WaitForQuery(QelRenderer::spQuery(), &octree));

    QelRenderer::spQuery cancelled(QueryBase::Create());
    QueryBase::SetStatus(cancelled.Get(), QueryBase::STATUS_CANCELLED);
    EXPECT_TRUE(LOctreeRoot::WaitForQuery(cancelled, nullptr));

    Link* link = octree.CreateLink();
    link->SetFlags(Link::FLAG_NOT_LOADED);
    QelRenderer::spQuery load(QueryBase::Create());
    link->QueueAttachTemplate(nullptr, nullptr, 0, load.Get());
    // No other thread runs here and nothing flushes the octree, so the wait itself has to carry
    // out the queued attach or it would not end.
    EXPECT_TRUE(LOctreeRoot::WaitForQuery(load, &octree));
    EXPECT_EQ(load.GetStatus(), QueryBase::STATUS_DONE);
    EXPECT_TRUE(link->IsLoaded());
}

TEST(LOctreeRoot, ClearFreesCellsAndLinks)
{
    LOctreeRoot octree(512.0f, 6);
    for (int i = 0; i < 3; ++i)
        octree.CreateLink();
    EXPECT_EQ(octree.GetLibrary().GetLinkCount(), 3);
    // The root goes too, so the count is 0 and not 1.
    octree.Clear();
    EXPECT_EQ(octree.GetCellCount(), 0);
    EXPECT_EQ(octree.GetLibrary().GetLinkCount(), 0);
    Link* late = octree.CreateLink();  // no cells: made, but placed nowhere
    ASSERT_NE(late, nullptr);
    late->SetPosition(At(1, 0, 0));
    octree.FlushCommands();
    EXPECT_EQ(late->GetPosition(), At(1, 0, 0));
}
}
