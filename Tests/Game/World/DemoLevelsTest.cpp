// The demo levels of the built Data folder, read with the game's world.
#include "World/CGround.h"
#include "World/CLevel.h"
#include "World/CLevelNodeLake.h"
#include "World/CLevelNavMesh.h"
#include "World/CLevelNode.h"
#include "World/CLevelNodeDoor.h"
#include "World/CWaterMaterial.h"
#include "World/CWorld.h"
#include "World/ILevelUnit.h"
#include "World/WorldContext.h"

#include "Support/LevelFixtures.h"

#include "Common/Crc32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace
{
// A unit that does nothing but stand at a point, for the sight queries that take units instead of
// positions.
struct StandingUnit final : ILevelUnit
{
    explicit StandingUnit(Math::LocalVector3 at) : position(at) {}
    Math::LocalVector3 GetSimulationPosition() const override { return position; }
    Math::LocalVector3 position;
};

// Makes its own world the current one while a test runs. The destructor puts the former world back
// before m_world is destroyed, so the global pointer is not left on a dead world.
class DemoLevel : public testing::Test
{
protected:
    DemoLevel() : m_previous(GetCurrentWorld())
    {
        m_world.SetAssetRoot(TestSupport::BuiltDataRoot());
        SetCurrentWorld(&m_world);
    }
    ~DemoLevel() override { SetCurrentWorld(m_previous); }
    // Can be called again in one test to go on to another level. The path is joined without a
    // separator, so the data root must end in one. ASSERT_TRUE leaves only this method, not the
    // test that called it, and then the tree is not built.
    void Load(const std::string& name)
    {
        m_world.LoadLevel(TestSupport::BuiltDataRoot() + "Data/3D/Levels/" + name + ".layout.xml");
        ASSERT_TRUE(m_world.GetGround()->IsBuilt()) << name << ": build the DemoData target";
        m_world.GetLevel()->BuildLevelTree();
    }
    CLevel& Level() { return *m_world.GetLevel(); }
    CLevelNode* Find(const char* name)
    {
        for (std::uint32_t i = 0; i < Level().GetNodeCount(); ++i)
        {
            if (std::string(Level().GetNode(i)->GetName()) == name)
                return Level().GetNode(i);
        }
        return nullptr;
    }

    CWorld m_world;
    CWorld* m_previous;
};

TEST_F(DemoLevel, EveryLevelHasItsGroundStartPointsAndNodes)
{
    const struct
    {
        const char* name;
        // Node type to number of nodes. The maps are compared whole, so a node added to a demo
        // level, even of a type not listed, must be entered here.
        std::map<std::int32_t, int> types;
    } levels[] = {
        {"TestField", {{6, 2}, {4, 1}}},
        {"Camp01_Ashford",
         {{6, 2}, {4, 3}, {27, 1}, {29, 2}, {8, 1}, {13, 1}, {16, 1}, {3, 5}, {19, 2}, {20, 1}, {11, 2}, {5, 1}, {18, 1}}},
        {"Camp02_Gatehold", {{6, 2}, {4, 17}, {25, 2}, {2, 2}, {12, 1}, {29, 2}, {16, 1}, {3, 3}, {11, 1}, {13, 1}}},
        {"Camp03_Sunkenkeep", {{6, 2}, {4, 1}, {26, 1}, {13, 1}, {29, 2}, {9, 1}, {21, 1}, {16, 1}, {3, 2}, {19, 1}, {20, 1}}},
        {"Chal01_Ringfield", {{6, 2}, {4, 2}, {16, 1}}},
        {"AnimViewerMap", {{6, 2}, {4, 1}, {16, 1}}},
    };
    // One world takes the levels in turn, so nodes left over from the level before would also show
    // up as wrong counts.
    for (const auto& level : levels)
    {
        SCOPED_TRACE(level.name);
        Load(level.name);
        std::map<std::int32_t, int> types;
        for (std::uint32_t i = 0; i < Level().GetNodeCount(); ++i)
            ++types[Level().GetNode(i)->GetType()];
        EXPECT_EQ(types, level.types);
        // A width that is no multiple of 32 would leave a strip outside the ground's whole tiles.
        EXPECT_EQ(m_world.GetGround()->GetWidth() % 32, 0u);
        EXPECT_NE(m_world.GetLevelChecksum(), CWorld::NO_CHECKSUM);
    }
}

TEST_F(DemoLevel, TheSunkenKeepsLakeFillsItsLowSouthernBand)
{
    Load("Camp03_Sunkenkeep");  // 4 units of rise over 128 along y: 0.5 is reached at y = -48
    Level().BuildLevelTree();
    const CLevelNodeLake* lake = nullptr;
    for (std::uint32_t i = 0; i < Level().GetNodeCount(); ++i)
        lake = lake != nullptr ? lake : dynamic_cast<const CLevelNodeLake*>(Level().GetNode(i));
    ASSERT_NE(lake, nullptr);
    EXPECT_EQ(lake->GetMaterialId(), 1u);
    const CWaterLake::Mesh& mesh = lake->GetMesh();
    ASSERT_FALSE(mesh.vertices.empty());
    // Both start outside the map, which runs from -64 to 64, so the first vertex replaces them.
    // The uv pair holds world x and y here, which is why the shore can be read from it.
    float north = -100.0f;
    float west = 100.0f;
    for (const CWaterLake::Vertex& v : mesh.vertices)
    {
        north = std::max(north, v.uv[1]);
        west = std::min(west, v.uv[0]);
    }
    EXPECT_NEAR(north, -48.0f, 0.01f);  // the shore row, at the level, closes the last wet triangles
    EXPECT_FLOAT_EQ(west, -64.0f);      // from edge to edge
    // Its look is the water-material node's.
    const CWaterMaterial* material = m_world.GetWaterMaterial(1);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "Water_Lake");
    EXPECT_FLOAT_EQ(material->GetParameters().fresnelPow, 8.0f);
}

TEST_F(DemoLevel, HeightsFollowTheSlopeAndRiseOntoCrates)
{
    Load("Camp01_Ashford");  // 8 units of rise over 128 along x
    // The ground's height is (x + 64) / 16: 24 / 16 = 1.5 here and 96 / 16 = 6 on the next line.
    // The z of 0 passed in lies below the ground and makes no difference.
    EXPECT_NEAR(Level().GetHeight({-40.0f, 0.0f, 0.0f}, 0.0f), 1.5f, 1e-3f);
    EXPECT_NEAR(Level().GetHeight({32.0f, -30.0f, 0.0f}, 0.0f), 6.0f, 1e-3f);
    // Crate_A stands on the slope at (0, 10, 4); its top is 5.
    EXPECT_NEAR(Level().GetHeight({0.2f, 10.0f, 4.0f}, 2.0f), 5.0f, 1e-3f);
    // Only the second argument differs from the call above: from z 4 a reach of 2 gets to 6, past
    // the crate's top at 5, while 0.5 gets only to 4.5, so the slope's own 4.0125 is returned.
    EXPECT_NEAR(Level().GetHeight({0.2f, 10.0f, 4.0f}, 0.5f), 8.0f * 64.2f / 128.0f, 1e-3f);  // top out of reach

    CWorld empty;
    empty.Init();
    // With no level loaded there is no ground height to give, and the answer is -1.
    EXPECT_EQ(empty.GetLevel()->GetHeight({0.0f, 0.0f, 0.0f}, 2.0f), -1.0f);
}

TEST_F(DemoLevel, PicksTheCrateInFrontOfTheGroundOrWithoutIt)
{
    Load("Camp02_Gatehold");  // Crate_A at (20, -5) on flat ground, 1 high
    Math::LocalVector3 point;
    // Down and forward: it would meet the ground at y = -2, behind the crate's front face at y = -5.5.
    ASSERT_TRUE(Level().PickRay({{20.0f, -12.0f, 2.0f}, {0.0f, 1.0f, -0.2f}}, point));
    // The front face is 6.5 along y from the start; by then the ray has fallen 6.5 * 0.2 = 1.3,
    // from 2 to 0.7, which is below the crate's top of 1.
    EXPECT_NEAR(point.y, -5.5f, 1e-3f);
    EXPECT_NEAR(point.z, 0.7f, 1e-3f);
    // Level over the ground, missing it.
    ASSERT_TRUE(Level().PickRay({{20.0f, -30.0f, 0.5f}, {0.0f, 100.0f, 0.0f}}, point));
    // A ray level at 0.5 never meets the flat ground, so the crate must be found without a ground
    // hit to compare it with.
    EXPECT_NEAR(point.y, -5.5f, 1e-3f);
    // On open ground.
    ASSERT_TRUE(Level().PickRay({{-30.0f, -20.0f, 10.0f}, {0.0f, 0.0f, -1.0f}}, point));
    EXPECT_NEAR(point.z, 0.0f, 1e-3f);
}

TEST_F(DemoLevel, WallsAndClosedDoorsBlockTheSightBetweenUnits)
{
    Load("Camp02_Gatehold");  // the wall runs along y = 10; the real door is at x = 0, the fake one at x = 10
    // Each pair stands 5 units either side of the wall's line: at a plain stretch of wall, at the
    // real door and at the fake one.
    const StandingUnit beforeWall({-5.0f, 5.0f, 0.0f});
    const StandingUnit behindWall({-5.0f, 15.0f, 0.0f});
    const StandingUnit beforeDoor({0.0f, 5.0f, 0.0f});
    const StandingUnit behindDoor({0.0f, 15.0f, 0.0f});
    const StandingUnit beforeFake({10.0f, 5.0f, 0.0f});
    const StandingUnit behindFake({10.0f, 15.0f, 0.0f});
    EXPECT_FALSE(Level().HasLineOfSightBetweenUnits(beforeWall, behindWall));
    EXPECT_FALSE(Level().HasLineOfSightBetweenUnits(beforeDoor, behindDoor));
    EXPECT_FALSE(Level().HasLineOfSightBetweenUnits(beforeFake, behindFake));
    EXPECT_TRUE(Level().HasLineOfSightBetweenUnits(beforeWall, beforeDoor));
    EXPECT_TRUE(Level().HasLineOfSight({0.0f, 10.0f, 1.0f}, {0.03f, 10.0f, 1.0f}));  // inside the door, 0.03 apart

    auto* gate = dynamic_cast<CLevelNodeDoor*>(Find("Gate_Main"));
    ASSERT_NE(gate, nullptr);
    gate->Open();
    // The door reports a CRC-32 of the animation's name, so the expected value is hashed the same
    // way.
    EXPECT_EQ(gate->GetLastAnimation(), Crc32Strings("Door_01_Open", nullptr, 0u));
    // No world update comes in between, so Open has to free the line at once, just as Close has to
    // block it again below.
    EXPECT_TRUE(Level().HasLineOfSightBetweenUnits(beforeDoor, behindDoor));
    EXPECT_TRUE(Level().HasLineOfSightToPoint({0.0f, 15.0f, 0.0f}, beforeDoor));
    EXPECT_FALSE(Level().HasLineOfSightToPoint({-5.0f, 15.0f, 0.0f}, beforeWall));
    gate->Close();
    EXPECT_EQ(gate->GetLastAnimation(), Crc32Strings("Door_01_Close", nullptr, 0u));
    EXPECT_FALSE(Level().HasLineOfSightBetweenUnits(beforeDoor, behindDoor));
}

TEST_F(DemoLevel, EveryLevelLoadsItsNavigationFileAndJoinsItsSides)
{
    for (const char* name : {"TestField", "Camp01_Ashford", "Camp02_Gatehold", "Camp03_Sunkenkeep", "Chal01_Ringfield",
                             "AnimViewerMap"})
    {
        SCOPED_TRACE(name);
        Load(name);
        ASSERT_TRUE(m_world.HasNavigationFile());
        ASSERT_NE(Level().GetNavMesh()->GetMesh(), nullptr);
        const StartPointNode* first[2] = {nullptr, nullptr};
        for (std::uint32_t i = 0; i < Level().GetStartPointCount(); ++i)
        {
            const StartPointNode& start = Level().GetStartPoint(i);
            // Sides are numbered from 1, so only 1 and 2 fit the array; the first start point of
            // each side is kept.
            if (first[start.side - 1] == nullptr)
                first[start.side - 1] = &start;
        }
        ASSERT_NE(first[0], nullptr);
        ASSERT_NE(first[1], nullptr);
        Math::LocalVector3 from = first[0]->position;
        Math::LocalVector3 to = first[1]->position;
        from.z = Level().GetHeight(from, 0.0f);
        to.z = Level().GetHeight(to, 0.0f);
        NavPath path;
        // The target comes first and the start third. Checking both ends of the result shows that
        // the path really arrives, not merely that some points came back.
        Level().GetNavMesh()->FindPath(to, path, from, false);
        ASSERT_GE(path.points.size(), 2u);
        EXPECT_NEAR(path.points.front().x, from.x, 0.01f);
        EXPECT_NEAR(path.points.front().y, from.y, 0.01f);
        EXPECT_NEAR(path.points.back().x, to.x, 0.01f);
        EXPECT_NEAR(path.points.back().y, to.y, 0.01f);
    }
}

TEST_F(DemoLevel, TheAshfordFenceIsInTheNavigationFileAndPathsGoAroundIt)
{
    // The fence runs 3 units north of the road, from x -52 to 52 near y 47 to 53; the file was rebuilt with it.
    Load("Camp01_Ashford");
    ASSERT_TRUE(m_world.HasNavigationFile());
    Math::LocalVector3 north{0.0f, 58.0f, 0.0f};
    Math::LocalVector3 south{0.0f, 40.0f, 0.0f};
    north.z = Level().GetHeight(north, 0.0f);
    south.z = Level().GetHeight(south, 0.0f);
    NavPath path;
    Level().GetNavMesh()->FindPath(north, path, south, false);
    ASSERT_GE(path.points.size(), 3u);  // not the straight line through the fence
    bool around = false;
    // Looks at the points after the start. Both ends of the path lie at x 0 and the fence reaches
    // to 52 on either side, so a point past 50 shows the path going out to an end of the fence.
    for (std::size_t i = 0; i + 1 < path.points.size(); ++i)
        around = around || std::fabs(path.points[i + 1].x) > 50.0f;
    EXPECT_TRUE(around);
}

TEST_F(DemoLevel, TheClosedGateIsTheOnlyWayNorthAndOpensAStraightPath)
{
    Load("Camp02_Gatehold");
    auto* gate = dynamic_cast<CLevelNodeDoor*>(Find("Gate_Main"));
    auto* fake = dynamic_cast<CLevelNodeDoor*>(Find("Gate_Fake"));
    ASSERT_NE(gate, nullptr);
    ASSERT_NE(fake, nullptr);
    // The real gate must hold some navigation polygons, or opening it could not change a path; the
    // fake door must hold none.
    EXPECT_GT(gate->GetNavigationPolygons().Count(), 0u);
    EXPECT_LE(gate->GetNavigationPolygons().Count(), CLevelNodeDoor::MAX_POLYGONS);
    EXPECT_EQ(fake->GetNavigationPolygons().Count(), 0u);
    const CLevelNavMesh& mesh = *Level().GetNavMesh();
    const Math::LocalVector3 south{0.0f, 0.0f, 0.0f};
    const Math::LocalVector3 north{0.0f, 20.0f, 0.0f};
    for (bool walkableOnly : {false, true})
    {
        SCOPED_TRACE(walkableOnly);
        NavPath closed;
        mesh.FindPath(north, closed, south, walkableOnly);
        EXPECT_TRUE(closed.points.empty());
        NavPath along;  // the wall's south side is reachable
        mesh.FindPath({-30.0f, 5.0f, 0.0f}, along, south, walkableOnly);
        EXPECT_FALSE(along.points.empty());

        gate->Open();
        NavPath open;
        mesh.FindPath(north, open, south, walkableOnly);
        // Two points are the start and the end alone: the line from (0, 0) to (0, 20) goes through
        // the gate at (0, 10) without a corner.
        ASSERT_EQ(open.points.size(), 2u);  // straight through the gate
        EXPECT_NEAR(open.points.back().y, 20.0f, 0.01f);
        EXPECT_NEAR(open.points.back().x, 0.0f, 0.01f);
        // The gate must be shut again here, both for the check below and because the second round
        // begins by expecting no way through.
        gate->Close();
        NavPath closedAgain;
        mesh.FindPath(north, closedAgain, south, walkableOnly);
        EXPECT_TRUE(closedAgain.points.empty());
    }
}

TEST_F(DemoLevel, TheHillHidesUnitsOnEitherSide)
{
    Load("Chal01_Ringfield");  // a 5-unit hill at the centre
    // The line along y = 0 runs through the centre, where the hill stands; the one along y = -24
    // passes 24 units to the side of it and stays clear.
    EXPECT_FALSE(Level().HasLineOfSightBetweenUnits(StandingUnit({-10.0f, 0.0f, 0.0f}), StandingUnit({10.0f, 0.0f, 0.0f})));
    EXPECT_TRUE(Level().HasLineOfSightBetweenUnits(StandingUnit({-24.0f, -24.0f, 0.0f}), StandingUnit({24.0f, -24.0f, 0.0f})));
}
}
