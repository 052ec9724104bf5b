/*
 * Tests how a level layout becomes a world: tile prototypes, nodes, ground, camera maps,
 * navigation path and checksum, and what is left when the input is damaged or absent. Each test
 * writes its layout, and where needed heightmaps, into the fixture's folder, loads it by its bare
 * name and then asks the world and its level for the results. Files must be written before the
 * load that reads them, and several tests load twice into the same world to check that nothing of
 * the earlier level shows through. A refused ground is recognised by IsBuilt being false and by a
 * height of -1, whereas the flat test ground gives 0.
 */
#include "World/CGround.h"
#include "World/CHeightMap.h"
#include "World/CLevel.h"
#include "World/CLevelNode.h"
#include "World/CLevelNodeStartPoint.h"
#include "World/CLevelNodeTile.h"
#include "World/CWorld.h"
#include "World/LevelNodeIds.h"

#include "Support/LevelFixtures.h"

#include "Common/Crc32.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace
{
using TestSupport::GuidOf;
using TestSupport::LayoutText;
using TestSupport::LevelFolder;
using TestSupport::NodeText;

// The full path is what the tileset lists and what the GUID is hashed from. GuidOf and WriteProp
// take only the stem, so the stem here has to stay the same as theirs; the save test finds the
// hash of this path in the saved crate.
const std::string CRATE = "3D/Props/Crate_01.fbx";
const std::string DOOR = "3D/Props/Door_01.fbx";

using TestSupport::Vector;

// Every node class with its elements, a group with a child, a type without a class with a child, a comment and
// an element of another name among the siblings.
std::vector<std::string> MixedNodes()
{
    // Of these twelve entries, nine nodes result, in this order: IDs 1 to 8, then 10. The comment,
    // NotANode and types 130, 7 and 99 give no node themselves, but the children of 130 and 7 are
    // still loaded. Tests address nodes by index, so inserting an entry shifts the indices and
    // counts they expect.
    return {
        NodeText(6, "<ID>1</ID><Name>Home</Name>" + Vector("Position", -8, -8, 0) + "<Side>1</Side>" +
                        Vector("Camera", -8, -20, 20)),
        NodeText(6, "<ID>2</ID><Name>Enemy</Name>" + Vector("Position", 8, -8, 0) +
                        "<Orientation X=\"0\" Y=\"0\" Z=\"0.707107\" W=\"0.707107\"/><Side>2</Side>"),
        NodeText(4, "<ID>3</ID><Name>Crate</Name>" + Vector("Position", 2, 3, 0) + GuidOf("Crate_01")),
        "<!-- a comment among the nodes -->",
        "<NotANode><ID>40</ID></NotANode>",
        NodeText(25, "<ID>4</ID><Name>Gate</Name>" + Vector("Position", 0, 10, 0) + GuidOf("Door_01") +
                         "<DefaultState>1</DefaultState><Fake>true</Fake>"),
        NodeText(2, "<ID>5</ID><Name>Cover</Name>" + Vector("Position", 4, 4, 0) + Vector("Points", 0, 0, 0) +
                        Vector("Points", 2, 0, 0) + Vector("Points", 2, 2, 0)),
        NodeText(12, "<ID>6</ID><Name>Banner</Name>" + GuidOf("Crate_01") + "<Owner>2</Owner>"),
        NodeText(26, "<ID>7</ID><Name>Check</Name><Radius>3.5</Radius>" + Vector("Plot2Pos", 1, 1, 0)),
        NodeText(130, "<Name>LIGHTS_LOWCONFIG</Name><Children>" +
                          NodeText(4, "<ID>8</ID><Name>GroupedCrate</Name>" + GuidOf("Crate_01")) + "</Children>"),
        NodeText(7, "<ID>9</ID><Name>Marker</Name><Children>" + NodeText(6, "<ID>10</ID><Side>1</Side>") +
                        "</Children>"),
        NodeText(99, "<ID>11</ID>"),
    };
}

// GoogleTest builds a new fixture for each test, so the world and its loaded level are not shared
// between tests. Node IDs are different: they are handed out by free functions and so outlive a
// fixture unless released.
class LevelLoad : public testing::Test
{
protected:
    // Only writes the files that the layouts refer to; nothing is loaded until a test calls Load.
    void SetUp() override
    {
        // All nine samples are zero, so the ground has height 0 whatever maximum height a layout
        // gives it.
        m_folder.WriteHeightmap("Flat.pgm", 3, 3, TestSupport::FlatSamples(3, 3, 0));
        m_folder.WriteProp("Crate_01", TestSupport::BoxRecord({-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 1.0f}));
        m_folder.WriteProp("Door_01", TestSupport::BoxRecord({-1.0f, -0.1f, 0.0f}, {1.0f, 0.1f, 2.0f}));
    }
    // Fetches the level anew on each call, because a load may replace it. Do not keep the
    // reference across Load, and do not call this after Unload, when GetLevel returns null.
    CLevel& Level() { return *m_folder.World().GetLevel(); }
    std::map<std::int32_t, int> CountTypes()
    {
        std::map<std::int32_t, int> counts;
        // A missing key starts at 0 in the map, and a type without nodes gets no key. Comparing
        // the whole map therefore also proves that no unexpected type was made.
        for (std::uint32_t i = 0; i < Level().GetNodeCount(); ++i)
            ++counts[Level().GetNode(i)->GetType()];
        return counts;
    }
    std::vector<std::string> SavedNodes()
    {
        std::vector<std::string> saved;
        for (std::uint32_t i = 0; i < Level().GetNodeCount(); ++i)
        {
            // The printer accumulates what it visits, so each node needs its own to get a separate
            // text.
            TiXmlPrinter printer;
            Level().GetNode(i)->Save().Accept(&printer);
            saved.push_back(printer.CStr());
        }
        return saved;
    }

    LevelFolder m_folder;
};

TEST_F(LevelLoad, MakesOneNodePerClassElementInLayoutOrder)
{
    m_folder.WriteLevelFile("Mixed.layout.xml", LayoutText(64, 64, "Flat.pgm", 10.0f, {CRATE, DOOR}, MixedNodes()));
    m_folder.Load("Mixed");
    EXPECT_EQ(Level().CountTilePrototypes(), 2u);
    // Type 6 counts three: the two start points at the top level and the one inside the type 7
    // entry. Type 4 counts two: the crate and the grouped crate.
    EXPECT_EQ(CountTypes(), (std::map<std::int32_t, int>{{2, 1}, {4, 2}, {6, 3}, {12, 1}, {25, 1}, {26, 1}}));
    ASSERT_EQ(Level().GetNodeCount(), 9u);
    EXPECT_STREQ(Level().GetNode(2)->GetName(), "Crate");
    EXPECT_STREQ(Level().GetNode(7)->GetName(), "GroupedCrate");  // a group's child, after the check point
    EXPECT_EQ(Level().GetNode(8)->GetId(), 10u);                    // a child of a type without a class
    EXPECT_EQ(Level().GetStartPointCount(), 3u);
    EXPECT_EQ(Level().GetStartPoint(1).side, 2);
    EXPECT_EQ(Level().GetStartPoint(0).cameraPosition, (Math::LocalVector3{-8.0f, -20.0f, 20.0f}));
    EXPECT_EQ(Level().GetStartPointList().Count(), 3u);
    EXPECT_EQ(Level().GetScenarioNode(), nullptr);
}

TEST_F(LevelLoad, SavedNodesLoadBackAsTheSameNodes)
{
    m_folder.WriteLevelFile("Mixed.layout.xml", LayoutText(64, 64, "Flat.pgm", 10.0f, {CRATE, DOOR}, MixedNodes()));
    m_folder.Load("Mixed");
    // Saved nodes come out as a flat list, so the second layout holds the former children at top
    // level. The texts must still match one by one, in the same order.
    const std::vector<std::string> first = SavedNodes();
    m_folder.WriteLevelFile("Saved.layout.xml", LayoutText(64, 64, "Flat.pgm", 10.0f, {CRATE, DOOR}, first));
    m_folder.Load("Saved");
    EXPECT_EQ(SavedNodes(), first);
    // Index 2 is the crate with ID 3. Its GUID must be written as the decimal hash of the full
    // tileset path.
    EXPECT_NE(first[2].find("<GUID>" + std::to_string(Common::HashString(CRATE.c_str())) + "</GUID>"),
              std::string::npos);
}

TEST_F(LevelLoad, ASecondNodeWithAUsedIdGetsANewOne)
{
    m_folder.WriteLevelFile("Twice.layout.xml",
                            LayoutText(64, 64, "Flat.pgm", 1.0f, {}, {NodeText(6, "<ID>5</ID>"), NodeText(6, "<ID>5</ID>"),
                                                                     NodeText(6, "<ID>0x6</ID>")}));
    m_folder.Load("Twice");
    ASSERT_EQ(Level().GetNodeCount(), 3u);
    EXPECT_EQ(Level().GetNode(0)->GetId(), 5u);
    EXPECT_NE(Level().GetNode(1)->GetId(), 5u);
    // The middle node is loaded before the third, yet its replacement ID must not be 6, or the
    // third node could not keep the ID its layout gives it.
    EXPECT_NE(Level().GetNode(1)->GetId(), 6u);
    EXPECT_EQ(Level().GetNode(2)->GetId(), 6u);  // base 0: hexadecimal
}

TEST_F(LevelLoad, AFreedIdBelowTheCountIsNotHandedOutAgain)
{
    std::vector<std::string> nodes;
    for (int id = 1; id <= 10; ++id)
        nodes.push_back(NodeText(6, "<ID>" + std::to_string(id) + "</ID>"));
    m_folder.WriteLevelFile("Ten.layout.xml", LayoutText(64, 64, "Flat.pgm", 1.0f, {}, nodes));
    m_folder.Load("Ten");
    // The count covers every ID in use in the process, so exactly ten also requires that levels of
    // earlier tests have given theirs back.
    ASSERT_EQ(CountLevelNodeIds(), 10u);
    delete Level().GetNode(2);  // ID 3: it unlists itself and frees its ID
    EXPECT_EQ(Level().GetNodeCount(), 9u);
    // IDs 1, 2 and 4 to 10 are in use, nine in all. The gap at 3 is left alone and the next free
    // number after 10 is returned.
    EXPECT_EQ(NewLevelNodeId(), 11u);
    // No node owns this ID, so no destructor would free it, and it would upset the count in later
    // tests.
    ReleaseLevelNodeId(11);
}

TEST_F(LevelLoad, InEditorModeOnlyTheTilesetIsRead)
{
    m_folder.WriteLevelFile("AnimViewerMap.layout.xml",
                            LayoutText(64, 64, "Flat.pgm", 1.0f, {CRATE, DOOR}, MixedNodes()));
    // The mode has to be set before the load, since it decides which parts of the layout are read.
    // The same file name gives a navigation path in normal mode, so the empty path below comes
    // from the mode.
    m_folder.World().SetEditorMode(true);
    m_folder.Load("AnimViewerMap");
    EXPECT_EQ(Level().CountTilePrototypes(), 2u);
    EXPECT_EQ(Level().GetNodeCount(), 0u);
    EXPECT_FALSE(m_folder.World().GetGround()->IsBuilt());
    EXPECT_EQ(m_folder.World().GetNavigationPath(), "");
}

TEST_F(LevelLoad, TheNavigationFileIsLookedForBesideALayoutPathLongerThanTenCharacters)
{
    m_folder.WriteLevelFile("AnimViewerMap.layout.xml", LayoutText(64, 64, "Flat.pgm", 1.0f, {}, {}));
    m_folder.Load("AnimViewerMap");
    EXPECT_EQ(m_folder.World().GetNavigationPath(), m_folder.LevelPath("AnimViewerMap.nav"));
    // The path is recorded even when no file is there; whether it exists is a separate answer,
    // taken at load time. That is why the level is loaded again after the file is written.
    EXPECT_FALSE(m_folder.World().HasNavigationFile());
    m_folder.WriteLevelFile("AnimViewerMap.nav", "navigation");
    m_folder.Load("AnimViewerMap");
    EXPECT_TRUE(m_folder.World().HasNavigationFile());

    // A plain world takes the path exactly as given, while the fixture's Load takes a level name.
    // The path is kept even though the load fails.
    CWorld world;
    world.LoadLevel("ab.layout");  // 9 characters: no navigation file, and no file at all
    EXPECT_EQ(world.GetNavigationPath(), "");
    EXPECT_EQ(world.GetLevelChecksum(), CWorld::NO_CHECKSUM);
    EXPECT_STREQ(world.GetLevelPath(), "ab.layout");
}

TEST_F(LevelLoad, TheChecksumIsTheBufferCrcOfTheLayoutFile)
{
    const std::string text = LayoutText(64, 64, "Flat.pgm", 1.0f, {}, {});
    m_folder.WriteLevelFile("Sum.layout.xml", text);
    m_folder.Load("Sum");
    EXPECT_EQ(m_folder.World().GetLevelChecksum(), Crc32Buffer(static_cast<std::uint32_t>(text.size()), text.data()));
    // The bounds are centred on the origin: a width of 64 runs from -32 to 32, and the height
    // likewise.
    EXPECT_EQ(m_folder.World().GetFowInfo().bounds, (std::array<float, 4>{-32.0f, -32.0f, 32.0f, 32.0f}));
    m_folder.World().Unload();
    EXPECT_EQ(m_folder.World().GetLevel(), nullptr);
    EXPECT_STREQ(m_folder.World().GetLevelPath(), "");
    EXPECT_EQ(m_folder.World().GetLevelChecksum(), CWorld::NO_CHECKSUM);
    m_folder.World().Unload();  // again, on the empty world
}

TEST_F(LevelLoad, WithoutCameraMapsBothEqualTheGroundMap)
{
    m_folder.WriteHeightmap("Slope.pgm", 5, 5, TestSupport::SlopeSamples(5, 5));
    m_folder.WriteLevelFile("NoCam.layout.xml", LayoutText(64, 64, "Slope.pgm", 100.0f, {}, {}));
    m_folder.Load("NoCam");
    const CGround& ground = *m_folder.World().GetGround();
    ASSERT_TRUE(ground.IsBuilt());
    for (const CHeightMap* map : {ground.GetCameraPositionMap(), ground.GetCameraLookMap()})
    {
        ASSERT_NE(map, nullptr);
        // The sample lists are equal although the grids are 5 and 129 wide, so this compares the
        // source samples and not the resampled grids.
        EXPECT_EQ(map->GetSamples(), ground.GetHeightMap()->GetSamples());
        EXPECT_EQ(map->GetMaxHeight(), 100.0f);
        EXPECT_EQ(map->GetGridWidth(), 5);  // resampled to its source size
    }
    EXPECT_EQ(ground.GetHeightMap()->GetGridWidth(), 129);
}

TEST_F(LevelLoad, AMissingLookMapTakesTheGroundSamplesWithTheLastMaximumHeight)
{
    m_folder.WriteHeightmap("Slope.pgm", 5, 5, TestSupport::SlopeSamples(5, 5));
    m_folder.WriteHeightmap("Cam.pgm", 5, 5, TestSupport::FlatSamples(5, 5, 7));
    std::string text = LayoutText(64, 64, "Slope.pgm", 100.0f, {}, {});
    // Replacing zero characters inserts the section in front of the width. If the tag were not
    // found, replace would throw std::out_of_range.
    text.replace(text.find("<Width>"), 0,
                 "<CamPosMap><PathWithName>Cam.pgm</PathWithName><MaxHeight>50</MaxHeight></CamPosMap>");
    m_folder.WriteLevelFile("Cam.layout.xml", text);
    m_folder.Load("Cam");
    const CGround& ground = *m_folder.World().GetGround();
    ASSERT_TRUE(ground.IsBuilt());
    EXPECT_EQ(ground.GetCameraPositionMap()->GetSamples(), TestSupport::FlatSamples(5, 5, 7));
    EXPECT_EQ(ground.GetCameraPositionMap()->GetMaxHeight(), 50.0f);
    EXPECT_EQ(ground.GetCameraLookMap()->GetSamples(), ground.GetHeightMap()->GetSamples());
    // The look map has the ground's samples but not its maximum of 100: it keeps the 50 read for
    // the position map just before.
    EXPECT_EQ(ground.GetCameraLookMap()->GetMaxHeight(), 50.0f);
}

// Damaged layouts and heightmaps: each is refused with a log line and leaves an initialised world without
// ground; nothing crashes or reads out of bounds (the sanitizers watch).
TEST_F(LevelLoad, RefusesDamagedGroundSectionsAndLayouts)
{
    m_folder.WriteHeightmap("Good.pgm", 3, 3, TestSupport::FlatSamples(3, 3, 100));
    std::vector<std::uint8_t> pgm = WritePgm16(3, 3, TestSupport::FlatSamples(3, 3, 100));
    // Nine samples of two bytes make 18 bytes; 15 remain, fewer than the header promises.
    pgm.resize(pgm.size() - 3);
    TestSupport::WriteBytes(m_folder.LevelPath("Truncated.pgm"), pgm);
    // 70000 * 70000 is 4,900,000,000 samples, which does not fit in 32 bits, while only 64 bytes
    // of data follow.
    m_folder.WriteLevelFile("Oversized.pgm", "P5\n70000 70000\n65535\n" + std::string(64, '\0'));
    const std::string good = LayoutText(64, 64, "Good.pgm", 10.0f, {CRATE}, MixedNodes());
    // Changes the first match only, and throws if there is none, so a change to the layout text's
    // number format shows up here at once.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Each case damages one thing. A false flag covers text that is cut or empty, and also
    // well-formed XML whose root has another name.
    const struct
    {
        const char* name;
        std::string text;
        bool nodes;  // the layout parses, so its nodes still load
    } cases[] = {
        {"TruncatedHeightmap", replaced("Good.pgm", "Truncated.pgm"), true},
        {"OversizedHeightmap", replaced("Good.pgm", "Oversized.pgm"), true},
        {"MissingHeightmap", replaced("Good.pgm", "Nowhere.pgm"), true},
        {"HeightmapClimbsOut", replaced("Good.pgm", "../Levels/Good.pgm"), true},
        {"CutInTheMiddle", good.substr(0, good.size() / 2), false},
        {"NoGround", LayoutText(64, 64, "", 0.0f, {CRATE}, MixedNodes()), true},
        {"WidthSixteen", replaced("<Width>64</Width>", "<Width>16</Width>"), true},
        {"WidthNotAnInteger", replaced("<Width>64</Width>", "<Width>64.5</Width>"), true},
        {"GridOfSevenGigabytes", LayoutText(8191, 8191, "Good.pgm", 10.0f, {CRATE}, MixedNodes()), true},
        {"NoHeight", replaced("<Height>64</Height>", ""), true},
        {"MaxHeightNaN", replaced("10.000000", "nan"), true},
        {"MaxHeightZero", replaced("10.000000", "0"), true},
        {"EmptyHeightmapPath", replaced("Good.pgm", ""), true},
        {"NoLayoutRoot", "<?xml version=\"1.0\"?><Level/>", false},
        {"Empty", "", false},
    };
    // All cases go through the same world and file name, so each one also checks a load that
    // follows a refused one.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_folder.WriteLevelFile("Bad.layout.xml", c.text);
        m_folder.Load("Bad");
        ASSERT_NE(m_folder.World().GetLevel(), nullptr);
        EXPECT_FALSE(m_folder.World().GetGround()->IsBuilt());
        EXPECT_EQ(Level().GetHeight({0.0f, 0.0f, 0.0f}, 0.0f), -1.0f);
        EXPECT_EQ(Level().GetNodeCount() > 0, c.nodes);
    }
    // The undamaged text must load in the same world, which shows that the refusals came from the
    // damage and left nothing behind.
    m_folder.WriteLevelFile("Good.layout.xml", good);
    m_folder.Load("Good");
    EXPECT_TRUE(m_folder.World().GetGround()->IsBuilt());
}

TEST_F(LevelLoad, ATilesetLongerThanTheNodeListGivesTheEmptyLevelAndOneAtTheBoundLoads)
{
    std::vector<std::string> paths;
    for (std::uint32_t i = 0; i < CLevel::MAX_NODES; ++i)
        paths.push_back("3D/Props/Tile_" + std::to_string(i) + ".fbx");
    // The list still has MAX_NODES entries but one path fewer, hence the expected count of
    // MAX_NODES - 1.
    paths[7] = paths[3];  // a repeated path is one prototype
    m_folder.WriteLevelFile("Full.layout.xml", LayoutText(64, 64, "Flat.pgm", 10.0f, paths, MixedNodes()));
    m_folder.Load("Full");
    EXPECT_EQ(Level().CountTilePrototypes(), CLevel::MAX_NODES - 1);
    const auto* prototype = Level().FindTilePrototype(Common::HashString(paths[3].c_str()));
    ASSERT_NE(prototype, nullptr);
    EXPECT_TRUE(m_folder.World().GetGround()->IsBuilt());

    // Now there are MAX_NODES + 1 entries but only MAX_NODES different paths. The list is still
    // refused, so the bound applies to entries, not to prototypes.
    paths.push_back(CRATE);
    m_folder.WriteLevelFile("Over.layout.xml", LayoutText(64, 64, "Flat.pgm", 10.0f, paths, MixedNodes()));
    // Capturing must begin before the load, or the log line would be missed.
    testing::internal::CaptureStderr();
    m_folder.Load("Over");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("CLevel: the tileset lists more than 65536 tiles; the level is not loaded"), std::string::npos)
        << log;
    EXPECT_EQ(Level().CountTilePrototypes(), 0u);
    EXPECT_EQ(Level().GetNodeCount(), 0u);
    EXPECT_FALSE(m_folder.World().GetGround()->IsBuilt());
}

TEST_F(LevelLoad, ANumberThatIsNotFiniteKeepsTheElementsDefault)
{
    m_folder.WriteLevelFile(
        "Nan.layout.xml",
        LayoutText(64, 64, "Flat.pgm", 1.0f, {},
                   {NodeText(6, "<Position X=\"nan\" Y=\"1\" Z=\"2\"/><Camera X=\"1e999\" Y=\"0\" Z=\"0\"/>"
                                "<Orientation X=\"0\" Y=\"0\" Z=\"inf\" W=\"1\"/><Side>1</Side>"),
                    NodeText(26, "<Radius>-nan</Radius>" + Vector("Plot1Pos", 5, 5, 5))}));
    m_folder.Load("Nan");
    ASSERT_EQ(Level().GetNodeCount(), 2u);
    const StartPointNode& start = Level().GetStartPoint(0);
    // One bad component drops the whole element: Y=1 and Z=2 are not kept beside a default X. The
    // camera's 1e999 is too large for a double and counts as not finite. The valid Side in the
    // same node is still read.
    EXPECT_EQ(start.position, (Math::LocalVector3{}));
    EXPECT_EQ(start.cameraPosition, (Math::LocalVector3{}));
    EXPECT_EQ(start.rotation, (Math::Quaternion{}));
    EXPECT_EQ(start.side, 1);
    // A height of 0, not -1, shows that the default position is usable on the built ground.
    EXPECT_EQ(Level().GetHeight(start.position, 0.0f), 0.0f);
}

TEST_F(LevelLoad, AMissingLayoutLeavesAnInitialisedEmptyWorld)
{
    m_folder.Load("Nowhere");
    ASSERT_NE(m_folder.World().GetLevel(), nullptr);
    EXPECT_EQ(m_folder.World().GetLevelChecksum(), CWorld::NO_CHECKSUM);
    EXPECT_EQ(Level().GetNodeCount(), 0u);
    EXPECT_EQ(Level().GetHeight({1.0f, 2.0f, 3.0f}, 1.0f), -1.0f);
    Math::LocalVector3 point;
    // The ray runs straight down through z = 0, where flat ground would lie, and must find
    // nothing. Line of sight is the reverse: with nothing to block it, it is clear.
    EXPECT_FALSE(Level().PickRay({{0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -20.0f}}, point));
    EXPECT_TRUE(Level().HasLineOfSight(Math::LocalVector3{0.0f, 0.0f, 0.0f}, Math::LocalVector3{50.0f, 0.0f, 0.0f}));
}
}
