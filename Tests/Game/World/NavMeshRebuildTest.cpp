// The navigation mesh rebuilt from a level's ground, props and doors.
#include "World/CLevel.h"
#include "World/CLevelNavMesh.h"
#include "World/CLevelNodeDoor.h"
#include "World/CWorld.h"

#include "DataBuilder/LevelFiles.h"
#include "Support/LevelFixtures.h"

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using TestSupport::GuidOf;
using TestSupport::LayoutText;
using TestSupport::LevelFolder;
using TestSupport::NodeText;
using TestSupport::Vector;

const std::string DOOR = "3D/Props/Door_01.fbx";
const std::string CRATE = "3D/Props/Crate_01.fbx";

// A door whose box is its only collision, as the demo's: its passage stays on the mesh.
PropCollision DoorRecord()
{
    PropCollision record;
    record.hasBox = true;
    record.box.min = {-1.0f, -0.5f, 0.0f};
    record.box.max = {1.0f, 0.5f, 2.5f};
    record.box.kind = Math::BoundsKind::Finite;
    return record;
}

// Door_01's box comes with its GUID, so a node written with withModel false is a door that has no
// box to mark on the mesh.
std::string DoorNode(int id, float x, float y, bool fake = false, bool withModel = true)
{
    return NodeText(25, "<ID>" + std::to_string(id) + "</ID>" + Vector("Position", x, y, 0.0f) +
                            (withModel ? GuidOf("Door_01") : std::string()) + "<Fake>" +
                            (fake ? "true" : "false") + "</Fake>");
}

// What At() finds. The defaults stand for no polygon, so a test that reads area 0 as plain ground
// should also check found or the flags.
struct PolygonAt
{
    bool found = false;
    unsigned int area = 0;
    unsigned short flags = 0;
    Math::LocalVector3 nearest;
};

class NavRebuild : public testing::Test
{
protected:
    void SetUp() override
    {
        m_folder.WriteHeightmap("Flat.pgm", 3, 3, TestSupport::FlatSamples(3, 3, 0));
        m_folder.WriteProp("Door_01", DoorRecord());
        m_folder.WriteProp("Crate_01", TestSupport::BoxRecord({-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 1.0f}));
    }
    // Loads a 64 x 64 flat level with the nodes (no navigation file) and rebuilds its mesh.
    void Rebuild(const std::vector<std::string>& nodes)
    {
        // A second Rebuild in one test, or one after SaveAndLoad, could otherwise pick up an older
        // navigation file under the same name. The result is ignored because the file is usually
        // absent.
        std::remove(m_folder.LevelPath("Nav.nav").c_str());
        m_folder.WriteLevelFile("Nav.layout.xml", LayoutText(64, 64, "Flat.pgm", 10.0f, {DOOR, CRATE}, nodes));
        m_folder.Load("Nav", false);
        // A failed ASSERT leaves just this helper; the calling test goes on with whatever mesh
        // there is.
        ASSERT_TRUE(Mesh().FullRebuildNavMesh());
    }
    CLevelNavMesh& Mesh() { return *m_folder.World().GetLevel()->GetNavMesh(); }
    // The cast is unchecked: position must be that of a door node in the list given to Rebuild.
    CLevelNodeDoor& Door(std::uint32_t position)
    {
        return *static_cast<CLevelNodeDoor*>(m_folder.World().GetLevel()->GetNode(position));
    }
    std::vector<std::uint8_t> Bytes()
    {
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(DataBuilder::NavigationFileBytes(Mesh(), bytes));
        return bytes;
    }
    // Writes the mesh as the level's navigation file and loads it into the mesh again.
    void SaveAndLoad()
    {
        // Bytes() takes the current mesh before Load replaces it. Loading is also what hands the
        // doors their polygons, which a rebuild does not do.
        const std::string path = m_folder.LevelPath("Nav.nav");
        TestSupport::WriteBytes(path, Bytes());
        ASSERT_TRUE(Mesh().Load(std::fopen(path.c_str(), "rb"), "Nav.nav"));
    }
    // The polygon under a game point.
    PolygonAt At(float x, float y)
    {
        float point[3];
        CLevelNavMesh::ToMesh({x, y, 0.0f}, point);
        // Half extents in mesh axes, where y is up: a narrow column, so that a neighbouring
        // polygon is not taken for the one under the point.
        const float extents[3] = {0.1f, 1.0f, 0.1f};
        // Detour's default filter accepts any polygon with at least one flag set, so the polygons
        // of closed doors are found too.
        dtQueryFilter filter;
        dtPolyRef reference = 0;
        float nearest[3];
        Mesh().GetQuery()->findNearestPoly(point, extents, &filter, &reference, nearest);
        PolygonAt at;
        const dtMeshTile* tile = nullptr;
        const dtPoly* poly = nullptr;
        // The reference stays 0 when no polygon lies in the search box.
        if (reference == 0 || dtStatusFailed(Mesh().GetMesh()->getTileAndPolyByRef(reference, &tile, &poly)))
            return at;
        return {true, static_cast<unsigned int>(poly->getArea() & CLevelNavMesh::AREA_MASK), poly->flags,
                CLevelNavMesh::FromMesh(nearest)};
    }
    template <typename F>
    void ForEachPolygon(F visit)
    {
        const dtNavMesh& mesh = *Mesh().GetMesh();
        for (int t = 0; t < mesh.getMaxTiles(); ++t)
        {
            // Unused tile slots have a null header, which the inner loop tests before it reads the
            // polygon count.
            const dtMeshTile* tile = mesh.getTile(t);
            for (int p = 0; tile->header != nullptr && p < tile->header->polyCount; ++p)
                visit(tile->polys[p]);
        }
    }

    LevelFolder m_folder;
};

TEST_F(NavRebuild, TheFlatFixtureLevelGivesTheHandWrittenFile)
{
    Rebuild({});
    const std::vector<std::uint8_t> bytes = Bytes();
    // The 64-byte file header and the first record's 4-byte reference. 256 tiles take 8 bits and
    // 8192 polygons 13, so salt 1 stands at bit 21: 0x00200000. The record's size follows at byte
    // 68 and the tile data at byte 72.
    const std::vector<std::uint8_t> header = {
        0x54, 0x45, 0x53, 0x4D, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // "TESM", version 1, one tile
        0x00, 0x00, 0x00, 0xC2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC2,  // origin (-32, 0, -32)
        0x9A, 0x99, 0x99, 0x42, 0x9A, 0x99, 0x99, 0x42,                          // tiles of 76.8
        0x00, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00,                          // 256 tiles, 8192 polygons
        0x00, 0x00, 0x00, 0xC2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC2,  // bounds minimum
        0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x42,  // bounds maximum
        0x00, 0x00, 0x20, 0x00,                                                  // salt 1, tile 0, polygon 0
    };
    // Guards the reads below, which go past the expected header to the record's size.
    ASSERT_GT(bytes.size(), header.size() + 4);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + header.size()), header);
    std::int32_t size = 0;
    std::memcpy(&size, bytes.data() + header.size(), 4);
    EXPECT_EQ(static_cast<std::size_t>(size), bytes.size() - header.size() - 4);  // the record ends the file
    const std::uint8_t detourTile[] = {0x56, 0x41, 0x4E, 0x44, 0x07, 0x00, 0x00, 0x00};  // magic "DNAV", version 7
    EXPECT_EQ(std::memcmp(bytes.data() + header.size() + 4, detourTile, sizeof(detourTile)), 0);
    // The whole map less the agent's radius (0.75) at its edges is walkable ground.
    EXPECT_EQ(At(0.0f, 0.0f).flags, CLevelNavMesh::WALKABLE_FLAG);
    // Inside the walkable edge, which lies at 32 - 0.75 = 31.25.
    EXPECT_TRUE(At(31.0f, -31.0f).found);
    // Starts beyond that edge, so the nearest point has to come back to 31.25 or less. The lower
    // limit of 30.5 catches a mesh that has shrunk too far.
    const PolygonAt edge = At(31.6f, 0.0f);
    EXPECT_LE(edge.nearest.x, 32.0f - 0.75f);
    EXPECT_GT(edge.nearest.x, 30.5f);
}

TEST_F(NavRebuild, TheSameLevelAlwaysGivesTheSameBytes)
{
    const std::vector<std::string> nodes = {DoorNode(1, -10.0f, 3.0f),
                                            NodeText(4, "<ID>2</ID>" + Vector("Position", 5.0f, -7.0f, 0.0f) +
                                                            GuidOf("Crate_01"))};
    // The bytes are compared after a rebuild over the same loaded level and again after the level
    // itself was loaded anew, so neither leftovers in the mesh nor the load may influence them.
    Rebuild(nodes);
    const std::vector<std::uint8_t> first = Bytes();
    ASSERT_TRUE(Mesh().FullRebuildNavMesh());
    EXPECT_EQ(Bytes(), first);
    Rebuild(nodes);
    EXPECT_EQ(Bytes(), first);
    // More than the 64 bytes of the file header, so the comparisons above were not between empty
    // results.
    EXPECT_GT(first.size(), 64u);
}

// An area is 2 plus the door's index among the doors that are not fake: nodes 0, 2 and 3 get 2, 3
// and 4, and the fake node 1 uses up no number. Flags 6 are the walkable and the closed-door flag
// together, 2 is walkable alone.
TEST_F(NavRebuild, NonFakeDoorsOwnAreasFromTwoInNodeOrder)
{
    Rebuild({DoorNode(1, -16.0f, -16.0f), DoorNode(2, 0.0f, -16.0f, true), DoorNode(3, 16.0f, -16.0f),
             DoorNode(4, -16.0f, 16.0f)});
    const struct
    {
        float x, y;
        unsigned int area;
        unsigned short flags;
    } expected[] = {{-16.0f, -16.0f, 2, 6}, {0.0f, -16.0f, 0, 2}, {16.0f, -16.0f, 3, 6}, {-16.0f, 16.0f, 4, 6},
                    {16.0f, 16.0f, 0, 2}};
    for (const auto& e : expected)
    {
        const PolygonAt at = At(e.x, e.y);
        ASSERT_TRUE(at.found) << e.x << ", " << e.y;
        EXPECT_EQ(at.area, e.area) << e.x << ", " << e.y;
        EXPECT_EQ(at.flags, e.flags) << e.x << ", " << e.y;
    }
    // Polygons counted per door area, slot 0 for area 2. A door's area may be cut into several
    // polygons, so the lists are later compared with these counts and not with 1.
    int doorPolygons[3] = {};
    ForEachPolygon([&](const dtPoly& poly) {
        const unsigned int area = poly.getArea() & CLevelNavMesh::AREA_MASK;
        EXPECT_TRUE(area == 0 || (area >= 2 && area <= 4)) << area;  // area 5 and beyond go to no door
        EXPECT_EQ(poly.flags, area == 0 ? 2 : 6);
        if (area >= 2 && area <= 4)
            ++doorPolygons[area - 2];
    });
    // The rebuild leaves the lists empty; the file fills them, a fake door gets none.
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Door(i).GetNavigationPolygons().Count(), 0u);
    SaveAndLoad();
    // The node positions of the doors with areas 2, 3 and 4; position 1 is the fake door.
    const std::uint32_t owner[] = {0, 2, 3};
    for (int d = 0; d < 3; ++d)
    {
        const auto& polygons = Door(owner[d]).GetNavigationPolygons();
        ASSERT_GT(doorPolygons[d], 0);
        EXPECT_EQ(polygons.Count(), static_cast<std::uint32_t>(doorPolygons[d]));
        for (std::uint32_t p = 0; p < polygons.Count(); ++p)
            EXPECT_EQ(polygons.At(p)->getArea(), 2 + d);
    }
    EXPECT_EQ(Door(1).GetNavigationPolygons().Count(), 0u);
}

TEST_F(NavRebuild, ADoorWithoutABoxMarksNoAreaAndKeepsItsNumber)
{
    testing::internal::CaptureStderr();
    Rebuild({DoorNode(1, -16.0f, 0.0f, false, false), DoorNode(2, 16.0f, 0.0f)});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("door  (0 of the door list) has no box"), std::string::npos) << log;
    // Without a box the ground under the door stays plain, yet the door still counts: the next one
    // gets area 3 and not 2.
    EXPECT_EQ(At(-16.0f, 0.0f).area, 0u);
    EXPECT_EQ(At(16.0f, 0.0f).area, 3u);
}

TEST_F(NavRebuild, DoorsFromTheSixtySecondOnGetNoArea)
{
    std::vector<std::string> doors;
    // Rows of eight, 7 apart, so the 2 x 1 boxes stay clear of each other within the map. The
    // integer division picks the row: door 61 stands at x = -24.5 + 7 * 5 = 10.5 and y = -24.5 + 7
    // * 7 = 24.5.
    for (int i = 0; i < 62; ++i)
        doors.push_back(DoorNode(i + 1, -24.5f + 7.0f * static_cast<float>(i % 8), -24.5f + 7.0f * (i / 8)));
    testing::internal::CaptureStderr();
    Rebuild(doors);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("(61 of the door list) gets no area"), std::string::npos) << log;
    const auto centre = [](int i) { return std::make_pair(-24.5f + 7.0f * (i % 8), -24.5f + 7.0f * (i / 8)); };
    EXPECT_EQ(At(centre(0).first, centre(0).second).area, 2u);
    // Index 60 gets 2 + 60 = 62, the last area given to a door.
    EXPECT_EQ(At(centre(60).first, centre(60).second).area, 62u);
    const PolygonAt last = At(centre(61).first, centre(61).second);
    ASSERT_TRUE(last.found);
    EXPECT_EQ(last.area, 0u);  // not 63, which would read as plain ground anyway, and not door 0's area 2
    EXPECT_EQ(last.flags, CLevelNavMesh::WALKABLE_FLAG);
}

TEST_F(NavRebuild, ASecondLoadAndARebuildLeaveNoDoorInAFreedTile)
{
    Rebuild({DoorNode(1, 0.0f, 0.0f)});
    SaveAndLoad();
    const std::uint32_t count = Door(0).GetNavigationPolygons().Count();
    // A count of 0 would make the comparison after the second load meaningless.
    ASSERT_GT(count, 0u);
    SaveAndLoad();  // the first mesh's tiles are freed; the door must hold the new ones, once each
    ASSERT_EQ(Door(0).GetNavigationPolygons().Count(), count);
    Door(0).Open();
    EXPECT_EQ(At(0.0f, 0.0f).flags, CLevelNavMesh::WALKABLE_FLAG);  // the current mesh's polygon was opened
    Door(0).Close();
    EXPECT_EQ(At(0.0f, 0.0f).flags, CLevelNavMesh::WALKABLE_FLAG | CLevelNavMesh::CLOSED_DOOR_FLAG);

    ASSERT_TRUE(Mesh().FullRebuildNavMesh());
    // The lists point into tile data, so a rebuild has to empty them when it replaces the tiles.
    EXPECT_EQ(Door(0).GetNavigationPolygons().Count(), 0u);
    Door(0).Open();  // writes nowhere (the sanitizers would see a write into the freed tiles)
    EXPECT_EQ(At(0.0f, 0.0f).flags, CLevelNavMesh::WALKABLE_FLAG | CLevelNavMesh::CLOSED_DOOR_FLAG);
}
}  // namespace
