/*
 * Writes small levels into a folder, loads them and checks how their nodes read their fields and
 * act: points, cover zones, doors and tiles, and the leaf tests over tiles. SetUp puts down a flat
 * heightmap and three cooked props, after which a fixture test calls Load once with its node texts
 * and takes the nodes back with At. The position given to At is the node's place in that list.
 * Doors and tiles are then driven directly, and their state, flags or hit distances are compared
 * with numbers worked out from the box sizes.
 */
#include "World/CLevel.h"
#include "World/CLevelNodeControlPoint.h"
#include "World/CLevelNodeCoverZone.h"
#include "World/CLevelNodeDoor.h"
#include "World/CLevelNodeScenarioCheckPoint.h"
#include "World/CLevelNodeStartPoint.h"
#include "World/CLevelNodeTile.h"
#include "World/LevelTree.h"
#include "World/TilePrototype.h"

#include "Support/LevelFixtures.h"

#include "Common/Crc32.h"

#include <gtest/gtest.h>
#include <recastnavigation/DetourNavMesh.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace
{
using TestSupport::GuidOf;
using TestSupport::LayoutText;
using TestSupport::LevelFolder;
using TestSupport::NodeText;

class LevelNodes : public testing::Test
{
protected:
    void SetUp() override
    {
        m_folder.WriteHeightmap("Flat.pgm", 3, 3, TestSupport::FlatSamples(3, 3, 0));
        // The crate is a unit cube standing on height 0. Door and gate share one box, but the door
        // alone has animation states, which decides how each opens.
        m_folder.WriteProp("Crate_01", TestSupport::BoxRecord({-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 1.0f}));
        m_folder.WriteProp("Door_01",
                           TestSupport::BoxRecord({-1.0f, -0.1f, 0.0f}, {1.0f, 0.1f, 2.0f}, {"Idle", "Close", "Open"}));
        m_folder.WriteProp("Gate_01", TestSupport::BoxRecord({-1.0f, -0.1f, 0.0f}, {1.0f, 0.1f, 2.0f}));
    }
    // Loads the nodes into a 64 x 64 flat level whose tileset holds the three props.
    void Load(const std::vector<std::string>& nodes)
    {
        // Missing_01 is in the tileset although SetUp writes no prop for it, which gives the tiles
        // test a prototype without collision.
        m_folder.WriteLevelFile("Nodes.layout.xml",
                                LayoutText(64, 64, "Flat.pgm", 10.0f,
                                           {"3D/Props/Crate_01.fbx", "3D/Props/Door_01.fbx", "3D/Props/Gate_01.fbx",
                                            "3D/Props/Missing_01.fbx"},
                                           nodes));
        m_folder.Load("Nodes");
    }
    template <typename Node>
    Node& At(std::uint32_t position)
    {
        CLevelNode* node = m_folder.World().GetLevel()->GetNode(position);
        EXPECT_NE(dynamic_cast<Node*>(node), nullptr);
        return *static_cast<Node*>(node);
    }

    LevelFolder m_folder;
};

TEST_F(LevelNodes, StartAndCheckPointsTakeTheirDefaults)
{
    Load({NodeText(6, ""), NodeText(26, "")});
    const auto& start = At<CLevelNodeStartPoint>(0);
    EXPECT_EQ(start.GetSide(), 0u);
    EXPECT_EQ(start.GetCamera(), (Math::LocalVector3{}));
    EXPECT_EQ(start.GetCameraOrientation(), (Math::Quaternion{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(start.GetOrientation(), (Math::Quaternion{0.0f, 0.0f, 0.0f, 1.0f}));
    const auto& check = At<CLevelNodeScenarioCheckPoint>(1);
    EXPECT_EQ(check.GetRadius(), 0.0f);
    EXPECT_EQ(check.GetPlot(0), (Math::LocalVector3{2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(check.GetPlot(1), (Math::LocalVector3{0.0f, 2.0f, 0.0f}));
    EXPECT_EQ(check.GetPlot(2), (Math::LocalVector3{2.0f, 2.0f, 0.0f}));
}

TEST_F(LevelNodes, ControlPointOwnersOtherThanOneAndTwoAreNeutral)
{
    Load({NodeText(12, GuidOf("Crate_01") + "<Owner>3</Owner>"), NodeText(12, "<Owner>1</Owner>"),
          NodeText(12, "<Owner>2</Owner>"), NodeText(12, "")});
    // Owner n in the text becomes warband n - 1 for 1 and 2; the 3 and the missing owner both give
    // -1. The model depends on the GUID, not on the owner.
    EXPECT_EQ(At<CLevelNodeControlPoint>(0).GetOwnerWarband(), -1);
    EXPECT_TRUE(At<CLevelNodeControlPoint>(0).HasModel());
    EXPECT_EQ(At<CLevelNodeControlPoint>(1).GetOwnerWarband(), 0);
    EXPECT_EQ(At<CLevelNodeControlPoint>(2).GetOwnerWarband(), 1);
    EXPECT_EQ(At<CLevelNodeControlPoint>(3).GetOwnerWarband(), -1);
    EXPECT_FALSE(At<CLevelNodeControlPoint>(3).HasModel());
}

TEST_F(LevelNodes, ACoverZoneIsFlattenedAroundItsCentre)
{
    Load({NodeText(2, "<Points X=\"0\" Y=\"0\" Z=\"5\"/><Points X=\"2\" Y=\"0\" Z=\"5\"/>"
                      "<Points X=\"2\" Y=\"2\" Z=\"5\"/><Points X=\"0\" Y=\"2\" Z=\"5\"/>"),
          NodeText(2, "")});
    const auto& zone = At<CLevelNodeCoverZone>(0);
    EXPECT_EQ(zone.GetCentre().x, 1.0f);
    EXPECT_EQ(zone.GetCentre().y, 1.0f);
    EXPECT_FLOAT_EQ(zone.GetRadius(), std::numbers::sqrt2_v<float>);
    ASSERT_EQ(zone.GetPoints().Count(), 4u);
    // The given height of 5 is not kept: the point lies 0.2 above the flat ground.
    EXPECT_EQ(zone.GetPoints().At(2), (Math::LocalVector3{2.0f, 2.0f, 0.2f}));
    ASSERT_EQ(zone.GetOutline().size(), 5u);
    EXPECT_EQ(zone.GetOutline().front(), zone.GetOutline().back());
    EXPECT_EQ(At<CLevelNodeCoverZone>(1).GetRadius(), -1.0f);  // no point: no outline
}

TEST_F(LevelNodes, ACoverZoneKeepsSixtyFourPoints)
{
    std::string points;
    for (int i = 0; i < 70; ++i)
        points += "<Points X=\"" + std::to_string(i) + "\" Y=\"0\" Z=\"0\"/>";
    Load({NodeText(2, points)});
    EXPECT_EQ(At<CLevelNodeCoverZone>(0).GetPoints().Count(), 64u);
}

TEST_F(LevelNodes, DoorSoundNamesAreDerivedFromTheModelPath)
{
    Load({NodeText(25, GuidOf("Gate_01") + "<SoundOpen>Creak</SoundOpen>"), NodeText(25, "<SoundOpen>Creak</SoundOpen>")});
    // No sound manager makes a ticket, so the derived names replace the given ones.
    EXPECT_EQ(At<CLevelNodeDoor>(0).GetOpenSoundName(), "DOOR_OPEN_Gate_01");
    EXPECT_EQ(At<CLevelNodeDoor>(0).GetCloseSoundName(), "DOOR_CLOSE_Gate_01");
    EXPECT_EQ(At<CLevelNodeDoor>(1).GetOpenSoundName(), "Creak");  // no prototype: nothing to derive from
    // The suffix is the first and the last part of the file name, so Door_Wood_01 gives Door_01.
    // It takes a folder separator of either kind, an underscore and an extension; a path that
    // lacks one of them gives an empty suffix.
    const struct
    {
        const char* path;
        const char* suffix;
    } cases[] = {{"3D/Props/Door_Wood_01.fbx", "Door_01"},
                 {"3D\\Props\\Gate_02.fbx", "Gate_02"},
                 {"Door_01.fbx", ""},
                 {"3D/Props/Door.fbx", ""},
                 {"3D/Props/Door_01", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(CLevelNodeDoor::DeriveSoundSuffix(c.path), c.suffix) << c.path;
}

TEST_F(LevelNodes, ADoorOpensAndClosesOnceWithItsTableAnimations)
{
    Load({NodeText(25, GuidOf("Door_01") + "<Animated>false</Animated>")});
    auto& door = At<CLevelNodeDoor>(0);
    dtPoly polygon{};
    polygon.flags = CLevelNodeDoor::CLOSED_DOOR_FLAG | 1;
    // The list holds pointers, so the door changes the flags of this local polygon. The extra bit
    // 1 shows that Open clears the closed flag and leaves the rest.
    door.GetNavigationPolygons().InsertAt(0, &polygon);
    EXPECT_TRUE(door.IsAnimated());
    EXPECT_FALSE(door.IsOpen());

    door.Open();
    EXPECT_TRUE(door.IsOpen());
    EXPECT_TRUE(door.IsAnimationTableFound());
    // States Idle, Close, Open: [Open][Close] holds 100 * 3 + 1, [Close][Open] 100 * 2 + 2.
    EXPECT_EQ(door.GetOpeningAnimation(), 301u);
    // In the table the first index is the state entered and the second the one left, so closing
    // reads [Close][Open].
    EXPECT_EQ(door.GetClosingAnimation(), 202u);
    EXPECT_EQ(door.GetLastAnimation(), 301u);
    EXPECT_EQ(polygon.flags, 1);
    EXPECT_TRUE(door.IsShown());  // an animated door stays shown

    // A fresh value shows that Close adds its flag to what stands there instead of putting the old
    // flags back.
    polygon.flags = 0x10;
    door.Open();  // already open: nothing changes
    EXPECT_EQ(polygon.flags, 0x10);
    door.Close();
    EXPECT_FALSE(door.IsOpen());
    EXPECT_EQ(door.GetLastAnimation(), 202u);
    EXPECT_EQ(polygon.flags, 0x10 | CLevelNodeDoor::CLOSED_DOOR_FLAG);
    door.Close();
    EXPECT_EQ(door.GetLastAnimation(), 202u);
}

TEST_F(LevelNodes, ADoorWithoutAnAnimationTableHidesItsModelWhileOpen)
{
    Load({NodeText(25, GuidOf("Gate_01") + "<Fake>true</Fake>")});
    auto& door = At<CLevelNodeDoor>(0);
    EXPECT_TRUE(door.IsFake());
    // Without a table there is no animation to show the door open, so the model is hidden until
    // the door closes.
    door.Open();
    EXPECT_FALSE(door.IsAnimationTableFound());
    EXPECT_EQ(door.GetLastAnimation(), 0u);
    EXPECT_FALSE(door.IsShown());
    door.Close();
    EXPECT_TRUE(door.IsShown());
}

TEST_F(LevelNodes, TilesWithoutAModelDoNothing)
{
    // The first GUID belongs to no prop of the tileset, the second to a listed prop without a
    // cooked file. Both tiles must pass the calls below without a hit or a vertex.
    Load({NodeText(4, "<GUID>12345</GUID>"), NodeText(4, GuidOf("Missing_01"))});
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        auto& tile = At<CLevelNodeTile>(i);
        EXPECT_FALSE(tile.HasModel());
        EXPECT_FALSE(tile.IntersectRay({{0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, -1.0f}}).hit);
        std::vector<Math::LocalVector3> vertices;
        std::vector<std::int32_t> indices;
        tile.CollectNavGeometry(vertices, indices);
        EXPECT_TRUE(vertices.empty());
    }
    EXPECT_EQ(At<CLevelNodeTile>(1).GetPrototype()->GetCollision(), nullptr);  // its cooked file is missing
}

TEST_F(LevelNodes, ATileHidesShowsAtBattleEndAndNamesItsAnimations)
{
    Load({NodeText(4, GuidOf("Crate_01")), NodeText(4, GuidOf("Door_01") + "<Animated>true</Animated>")});
    auto& crate = At<CLevelNodeTile>(0);
    const Math::Ray down{{0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, -1.0f}};
    ASSERT_TRUE(crate.IntersectRay(down).hit);
    EXPECT_FLOAT_EQ(crate.IntersectRay(down).distance, 4.0f);
    crate.SetEnabled(false);
    EXPECT_FALSE(crate.IntersectRay(down).hit);
    EXPECT_TRUE(crate.RayTestModel(down).hit);  // the leaf tests see hidden props
    m_folder.World().GetLevel()->OnBattleEnd();
    EXPECT_TRUE(crate.IsShown());
    EXPECT_EQ(crate.GetAnimationId("Open"), 0u);  // not animated
    // An animated tile's id is the CRC of the name; a tile that is not animated, or a null name,
    // gives 0.
    EXPECT_EQ(At<CLevelNodeTile>(1).GetAnimationId("Open"), Crc32Strings("Open", nullptr, 0u));
    EXPECT_EQ(At<CLevelNodeTile>(1).GetAnimationId(nullptr), 0u);
}

TEST_F(LevelNodes, NavigationGeometryIsTheTrianglesInWorldSpace)
{
    Load({NodeText(4, GuidOf("Crate_01") + "<Position X=\"10\" Y=\"0\" Z=\"1\"/>"
                                            "<Orientation X=\"0\" Y=\"0\" Z=\"0.7071068\" W=\"0.7071068\"/>")});
    auto& crate = At<CLevelNodeTile>(0);
    // Filled beforehand to show that the geometry is appended: the new indices start at 2, behind
    // the two vertices present, and end at 2 + 36 - 1 = 37. A box is 12 triangles of 3 vertices,
    // none shared, hence 36 of each.
    std::vector<Math::LocalVector3> vertices(2);
    std::vector<std::int32_t> indices{7};
    crate.CollectNavGeometry(vertices, indices);
    ASSERT_EQ(vertices.size(), 2u + 36u);
    ASSERT_EQ(indices.size(), 1u + 36u);
    EXPECT_EQ(indices[1], 2);
    EXPECT_EQ(indices.back(), 37);
    EXPECT_TRUE(crate.GetPrototype()->HasCachedTriangles());
    for (std::size_t i = 2; i < vertices.size(); ++i)
    {
        // The quarter turn about z maps the square base onto itself, so x is 9.5 or 10.5; z is 1
        // or 2, the crate's bottom and top raised by 1.
        EXPECT_NEAR(std::fabs(vertices[i].x - 10.0f), 0.5f, 1e-5f);
        EXPECT_TRUE(std::fabs(vertices[i].z - 1.0f) < 1e-5f || std::fabs(vertices[i].z - 2.0f) < 1e-5f);
    }
}

TEST(TileLeaf, AnEmptyLeafHasNoHeightAndTilesThatAllMissPickNothing)
{
    const LevelLeaf empty;
    // Minus infinity loses against any real height, so it can stand for no tile under the point.
    EXPECT_EQ(TileLeafHeight(empty, {0.0f, 0.0f, 0.0f}, 1.0f), -std::numeric_limits<float>::infinity());
    EXPECT_FALSE(TileLeafPick(empty, {{0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, -1.0f}}).hit);
    EXPECT_FALSE(TileLeafSegmentBlocked(empty, {{0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, -1.0f}}));
}

TEST_F(LevelNodes, TheLeafTestsSeeTheTilesOfTheirLeaf)
{
    Load({NodeText(4, GuidOf("Crate_01") + "<Position X=\"3\" Y=\"3\" Z=\"0\"/>"),
          NodeText(4, GuidOf("Crate_01") + "<Position X=\"3.5\" Y=\"3\" Z=\"0.5\"/>")});
    const CLevelTree& tree = *m_folder.World().GetLevel()->GetLevelTree();
    const LevelLeaf* leaf = nullptr;
    // A negative firstTile marks a leaf without tiles. The crates lie close together, and the
    // checks below need both in the one leaf found here.
    for (const LevelLeaf& candidate : tree.GetLeaves())
    {
        if (candidate.firstTile >= 0)
            leaf = &candidate;
    }
    ASSERT_NE(leaf, nullptr);
    EXPECT_FALSE(TileLeafPick(*leaf, {{20.0f, 20.0f, 5.0f}, {0.0f, 0.0f, -1.0f}}).hit);
    EXPECT_EQ(TileLeafHeight(*leaf, {20.0f, 20.0f, 0.0f}, 3.0f), -std::numeric_limits<float>::infinity());
    // Both crates are under (3.2, 3): the higher top wins the height, the nearer top the pick.
    EXPECT_FLOAT_EQ(TileLeafHeight(*leaf, {3.2f, 3.0f, 0.0f}, 3.0f), 1.5f);
    // The first crate spans x 2.5 to 3.5 with its top at 1, the second 3 to 4 with its top at 1.5.
    // Seen from height 5 the higher top is also the nearer, at 5 - 1.5 = 3.5.
    const NodeRayHit pick = TileLeafPick(*leaf, {{3.2f, 3.0f, 5.0f}, {0.0f, 0.0f, -1.0f}});
    ASSERT_TRUE(pick.hit);
    EXPECT_FLOAT_EQ(pick.distance, 3.5f);
    // The direction's length counts: this segment runs from x 1 to 5 and meets the crate at 2.5,
    // the next one ends at x 2.
    EXPECT_TRUE(TileLeafSegmentBlocked(*leaf, {{1.0f, 3.0f, 0.5f}, {4.0f, 0.0f, 0.0f}}));
    EXPECT_FALSE(TileLeafSegmentBlocked(*leaf, {{1.0f, 3.0f, 0.5f}, {1.0f, 0.0f, 0.0f}}));  // stops short
}
}
