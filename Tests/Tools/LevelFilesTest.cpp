/*
 * Runs the data builder's level checks and its navigation writer on small levels made up in a
 * temporary folder. The fixtures put heightmaps and prop records there, join strings of node text
 * into a layout, write it to the same Level.layout.xml on each attempt and then call the builder,
 * which answers with a bool. Refused navigation is also held to its message and to leaving no
 * file. Further tests cover the blend image painter, the warband level check and a rebuild of demo
 * navigation, which must match the built files byte for byte.
 */
#include "DataBuilder/GroundFiles.h"
#include "DataBuilder/LevelFiles.h"

#include "Support/LevelFixtures.h"
#include "Support/TempFolder.h"

#include "Common/AssetPathMapper.h"
#include "Database/CDataSheetManager.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using TestSupport::GuidOf;
using TestSupport::LayoutText;
using TestSupport::NodeText;

const std::string CRATE = "3D/Props/Crate_01.fbx";

// gtest makes a new fixture, and so a new folder object, for each test; within a test the cooked
// files add up while the layout is overwritten by each Check.
class LevelRules : public testing::Test
{
protected:
    void SetUp() override
    {
        m_folder.WriteHeightmap("Hill.pgm", 9, 9, TestSupport::SlopeSamples(9, 9));
        m_folder.WriteProp("Crate_01", TestSupport::BoxRecord({-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 1.0f}));
        m_sheets.Init(nullptr, TestSupport::BuiltDataRoot());  // the demo's sound records
    }
    bool Check(const std::string& text)
    {
        m_folder.WriteLevelFile("Level.layout.xml", text);
        return DataBuilder::CheckLevel(m_folder.Root() + "Data", "Data/3D/Levels/Level", m_sheets);
    }
    // The level's nodes and one more.
    static std::vector<std::string> NodesWith(const std::string& node)
    {
        std::vector<std::string> nodes = Nodes();
        nodes.push_back(node);
        return nodes;
    }
    static std::vector<std::string> Nodes(const std::string& tile = GuidOf("Crate_01"))
    {
        return {NodeText(6, "<Side>1</Side>"), NodeText(6, "<Side>2</Side>"), NodeText(4, tile)};
    }

    // A two-point spline laying the mesh in slot 0.
    static std::string SplineWith(const std::string& mesh)
    {
        return NodeText(8, "<POINTS><POINT X=\"-10\" Y=\"0\" Z=\"0\"/><POINT X=\"10\" Y=\"0\" Z=\"0\"/></POINTS>"
                           "<MESH_PATH_0>" + mesh + "</MESH_PATH_0>");
    }

    // A cooked file where the asset mapper puts the source path's (its bytes are not read by the check).
    void WriteCooked(const std::string& source) const
    {
        // The mapper turns the source path into the cooked one, so callers need not spell out
        // cooked names. m_path is taken relative to the folder's root. A failed assert returns
        // from this helper only.
        AssetRequest request;
        request.Set(source.c_str(), 0, 0, nullptr);
        ASSERT_TRUE(AssetPathMapper::GetInstance().MapAssetPath(request)) << source;
        const std::filesystem::path path = m_folder.Root() + request.m_path;
        std::filesystem::create_directories(path.parent_path());
        TestSupport::WriteBytes(path.string(), {1, 2, 3});
    }
    // base is the path up to the suffix: 3D/Decals/Crack_01 stands for Crack_01_DFF.tga,
    // Crack_01_NMP.tga and Crack_01_SFC.tga, all of which a decal's family needs.
    void WriteFamily(const std::string& base) const
    {
        for (const char* suffix : {"_DFF.tga", "_NMP.tga", "_SFC.tga"})
            WriteCooked(base + suffix);
    }
    // Names the diffuse texture only; the check has to work out the family's other files from that
    // path.
    static std::string Decal(const std::string& diffuse)
    {
        return NodeText(11, "<TEXTURE_DFF>" + diffuse + "</TEXTURE_DFF>");
    }
    static std::string Strip(const std::string& diffuse)
    {
        return NodeText(8, "<POINTS><POINT X=\"-10\" Y=\"0\" Z=\"0\"/><POINT X=\"10\" Y=\"0\" Z=\"0\"/></POINTS>"
                           "<SPLINE_DFF>" + diffuse + "</SPLINE_DFF>");
    }
    static std::string Particle(const std::string& file) { return NodeText(5, "<Filename>" + file + "</Filename>"); }
    static std::string Sky(const std::string& path) { return NodeText(16, "<SkyMeshPath>" + path + "</SkyMeshPath>"); }

    // The level's nodes and a cover zone of those points (x, y pairs).
    static std::vector<std::string> NodesWithZone(const std::vector<std::pair<float, float>>& points)
    {
        std::string zone;
        for (const auto& [x, y] : points)
            zone += "<Points X=\"" + std::to_string(x) + "\" Y=\"" + std::to_string(y) + "\" Z=\"0\"/>";
        std::vector<std::string> nodes = Nodes();
        nodes.push_back(NodeText(2, zone));
        return nodes;
    }

    TestSupport::LevelFolder m_folder;
    CDataSheetManager m_sheets;
};

TEST_F(LevelRules, AcceptsALevelThatKeepsTheRules)
{
    // The sides differ, 64 by 96: each is a multiple of 32, but the map need not be square.
    EXPECT_TRUE(Check(LayoutText(64, 96, "Hill.pgm", 5.0f, {CRATE}, Nodes())));
    // Convex cover zones, turning either way, with a straight corner.
    EXPECT_TRUE(Check(LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE}, NodesWithZone({{-2, -1}, {2, -1}, {2, 1}, {-2, 1}}))));
    // Clockwise, where the zone above runs counter-clockwise. At (0, 1) the edges (2, 0) and (2,
    // 0) have a cross product of 0, which must not count as a change of turn.
    EXPECT_TRUE(Check(LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE},
                                 NodesWithZone({{-2, 1}, {0, 1}, {2, 1}, {2, -1}, {-2, -1}}))));
    // Sound and music nodes naming sound records.
    EXPECT_TRUE(Check(LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE},
                                 NodesWith(NodeText(27, "<SheetName>Ambient_Brazier</SheetName>")))));
    EXPECT_TRUE(Check(LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE},
                                 NodesWith(NodeText(29, "<SheetName>Music_Battle</SheetName>")))));
    // A cooked prop laid along a spline.
    EXPECT_TRUE(Check(LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE}, NodesWith(SplineWith(CRATE)))));
}

TEST_F(LevelRules, RefusesLevelsThatBreakThem)
{
    // Puts a 9 over the first character of the first Guid value, 6 being the length of the opening
    // tag. This breaks the hash only while the true value does not itself start with 9.
    std::string wrongGuid = LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE}, Nodes());
    wrongGuid.replace(wrongGuid.find("<Guid>") + 6, 1, "9");
    // 48 is above 32 but not a multiple of it. ConcaveCoverZone turns the other way at (0, 0)
    // alone: a cross product of -8 against positive ones elsewhere. StarCoverZone turns the same
    // way at all five corners, with negative products throughout, yet its edges cross, so
    // comparing the signs of the turns is not enough to refuse it.
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"NoMultipleOf32", LayoutText(48, 64, "Hill.pgm", 5.0f, {CRATE}, Nodes())},
        {"TooSmall", LayoutText(16, 64, "Hill.pgm", 5.0f, {CRATE}, Nodes())},
        {"NoGround", LayoutText(64, 64, "", 5.0f, {CRATE}, Nodes())},
        {"NoSideTwo", LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE}, {NodeText(6, "<Side>1</Side>")})},
        {"TileGuidIsNotThePathHash", wrongGuid},
        {"PropNotCooked", LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE, "3D/Props/Barrel_01.fbx"}, Nodes())},
        {"NodeNamesNoTilesetProp", LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE}, Nodes(GuidOf("Barrel_01")))},
        {"EmptyPath", LayoutText(64, 64, "Hill.pgm", 5.0f, {""}, Nodes())},
        {"ConcaveCoverZone",
         LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE}, NodesWithZone({{-2, -2}, {2, -2}, {0, 0}, {2, 2}, {-2, 2}}))},
        {"StarCoverZone", LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE},
                                     NodesWithZone({{0, 3}, {1, -2}, {-2, 1}, {2, 1}, {-1, -2}}))},
        {"CoverZoneOfTwoPoints", LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE}, NodesWithZone({{0, 0}, {1, 0}}))},
        {"SoundNodeOfNoRecord", LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE},
                                           NodesWith(NodeText(27, "<SheetName>Ambient_Nowhere</SheetName>")))},
        {"MusicNodeWithoutSheet", LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE}, NodesWith(NodeText(29, "")))},
        {"SplineMeshNotCooked",
         LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE}, NodesWith(SplineWith("3D/Props/Fence_99.fbx")))},
    };
    // Check gives no reason, so a case should differ from an accepted level in one thing only, or
    // it could be refused for something else.
    for (const auto& c : cases)
        EXPECT_FALSE(Check(c.text)) << c.name;
}

TEST_F(LevelRules, NodesNamingTextureFamiliesOrLayoutsNeedTheirWrittenFiles)
{
    WriteFamily("3D/Decals/Crack_01");
    WriteFamily("3D/Textures/Roads/Road_01");
    WriteCooked("3D/Decals/Scorch_01_DFF.tga");
    WriteCooked("3D/Decals/Scorch_01_NMP.tga");  // no specular file
    WriteCooked("3D/FX/Sparks.layout");
    const auto level = [](const std::string& node) { return LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE}, NodesWith(node)); };
    // The option after the path is not part of the file name and must not upset the search for the
    // family.
    EXPECT_TRUE(Check(level(Decal("3D/Decals/Crack_01_DFF.tga -dxt5"))));
    EXPECT_TRUE(Check(level(Decal(""))));  // names no file
    EXPECT_TRUE(Check(level(Strip("3D/Textures/Roads/Road_01_DFF.tga"))));
    EXPECT_TRUE(Check(level(Particle("3D/FX/Sparks.layout"))));
    WriteCooked("3D/Levels/Skies/Dusk_01.fbx");
    for (const char* sky : {"3D/Levels/Skies/Dusk_01.fbx", "3D/Levels/Skies/Desertdome_01.fbx", ""})
        EXPECT_TRUE(Check(level(Sky(sky)))) << sky;  // written, the previous dome (kept), none (removed)
    // _DFF.tga has nothing before its suffix and so names no family, unlike the empty path, which
    // a decal may have. A particle node gets no such leave: its empty Filename is refused.
    const struct
    {
        const char* name;
        std::string node;
    } cases[] = {
        {"DecalFamilyMissing", Decal("3D/Decals/Missing_01_DFF.tga")},
        {"DecalSpecularMissing", Decal("3D/Decals/Scorch_01_DFF.tga")},
        {"DecalPathNamesNoFamily", Decal("_DFF.tga")},
        {"StripFamilyMissing", Strip("3D/Textures/Roads/Missing_01_DFF.tga")},
        {"StripPathNamesNoFamily", Strip("_DFF.tga")},
        {"ParticleLayoutMissing", Particle("3D/FX/Missing.layout")},
        {"ParticleWithoutLayout", Particle("")},
        {"SkyModelMissing", Sky("3D/Levels/Skies/Missing_01.fbx")},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(Check(level(c.node))) << c.name;
}

// The ground's blend images must be the builder's own of the map's size, its layers numbered 1 to 8 and naming
// written textures.
TEST_F(LevelRules, AStencilmapNeedsWrittenBlendImagesOfTheMapsSizeAndLayersOneToEight)
{
    WriteCooked("3D/Textures/Ground/Grass_01.tga");
    const std::string levels = m_folder.Root() + "Data/3D/Levels/";
    // The map is 64 by 64, so blend64.png fits it and blend32.png is a readable image of the wrong
    // size.
    for (const auto& [name, side] : {std::pair<const char*, int>{"blend64.png", 64}, {"blend32.png", 32}})
    {
        const std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4, 0);
        ASSERT_NE(stbi_write_png((levels + name).c_str(), side, side, 4, rgba.data(), side * 4), 0);
    }
    // Just the start of a PNG signature: the file exists, so the refusal has to come from decoding
    // it.
    TestSupport::WriteBytes(levels + "broken.png", {0x89, 'P', 'N', 'G'});
    const auto level = [](const std::string& blend, const std::string& layers) {
        std::string text = LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE}, Nodes());
        text.insert(text.find("</Layout>"), "<Stencilmap><PathWithName>" + blend + "</PathWithName><Layers>" + layers +
                                                "</Layers></Stencilmap>");
        return text;
    };
    const auto layer = [](const std::string& id, const std::string& file) {
        return "<Layer><ID>" + id + "</ID><Filename>" + file + "</Filename></Layer>";
    };
    const std::string grass = "3D/Textures/Ground/Grass_01.tga";
    // Ids 1 and 8 are the two ends of the allowed range, and an option after the texture path is
    // accepted here too.
    EXPECT_TRUE(Check(level("blend64.png", layer("1", grass) + layer("8", grass + " -dxt1"))));
    EXPECT_TRUE(Check(level("", layer("1", grass))));  // no blend image named
    // ../Levels/blend64.png leads back to the good image, so its refusal comes from the path and
    // not from a missing file. Ids 0 and 9 lie one step outside the range.
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"BlendImageNotWritten", level("blend99.png", layer("1", grass))},
        {"BlendImageOutsideTheFolder", level("../Levels/blend64.png", layer("1", grass))},
        {"BlendImageOfAnotherSize", level("blend32.png", layer("1", grass))},
        {"BlendImageThatDoesNotDecode", level("broken.png", layer("1", grass))},
        {"LayerTextureNotWritten", level("blend64.png", layer("1", "3D/Textures/Ground/Missing_01.tga"))},
        {"LayerWithoutFilename", level("blend64.png", layer("2", ""))},
        {"LayerIdZero", level("blend64.png", layer("0", grass))},
        {"LayerIdNine", level("blend64.png", layer("9", grass))},
        {"LayerIdNotANumber", level("blend64.png", layer("x", grass))},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(Check(c.text)) << c.name;
}

// A band is whole between its ends and fades over its feather; a disc is whole at its centre and gone at its
// radius; overlapping paints of a channel keep the larger value and leave the other channels alone.
TEST(BlendImages, BandsAndDiscsRaiseTheirChannelAndOverlapsKeepTheLarger)
{
    using DataBuilder::BlendPaint;
    // Whole from x = 2 to 4 and gone at 0 and 6, a feather's width out on either side; alongX
    // makes the value depend on x alone.
    BlendPaint band;
    band.channel = 3;
    band.alongX = true;
    band.from = 2.0;
    band.to = 4.0;
    band.feather = 2.0;
    BlendPaint disc;
    // Centred on (8, 1) and gone at x = 4 and x = 12 on that row, so it reaches into the band's
    // fading side.
    disc.shape = BlendPaint::Shape::Disc;
    disc.channel = 3;
    disc.x = 8.0;
    disc.y = 1.0;
    disc.radius = 4.0;
    const std::vector<std::uint8_t> image = DataBuilder::PaintBlendImage(16, 4, {band, disc});
    ASSERT_EQ(image.size(), 16u * 4u * 4u);
    const auto alpha = [&](int x, int y) { return image[(static_cast<std::size_t>(y) * 16 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(1, 2), 128);  // half way through the feather
    EXPECT_EQ(alpha(2, 3), 255);
    EXPECT_EQ(alpha(4, 0), 255);
    // The band gives 128 here, and the disc, whose centre is about 3.6 away, a little as well;
    // adding the two would go past 128.
    EXPECT_EQ(alpha(5, 3), 128);
    EXPECT_EQ(alpha(8, 1), 255);  // the disc's centre
    EXPECT_EQ(alpha(10, 1), 128);  // half its radius: cos(pi / 2)
    EXPECT_EQ(alpha(12, 1), 0);
    EXPECT_EQ(alpha(6, 1), 128);  // the band has faded out there, the disc is half
    // The OR is 0 only when the three channels that were not painted are all 0, and the loop
    // visits every texel.
    for (std::size_t i = 0; i < image.size(); i += 4)
        EXPECT_EQ(image[i] | image[i + 1] | image[i + 2], 0) << i / 4;
}

TEST_F(LevelRules, RefusesAMapWhoseLayoutIsMissing)
{
    EXPECT_FALSE(DataBuilder::CheckLevel(m_folder.Root() + "Data", "Data/3D/Levels/Nowhere", m_sheets));
    EXPECT_FALSE(DataBuilder::CheckLevel(m_folder.Root() + "Data", "Levels/Level", m_sheets));
}
}

namespace
{
using TestSupport::Vector;

std::string StartNode(int id, int side, float x, float y)
{
    return NodeText(6, "<ID>" + std::to_string(id) + "</ID>" + Vector("Position", x, y, 0.0f) + "<Side>" +
                           std::to_string(side) + "</Side>");
}

// type decides what the prop is to the navigation: 4 places it as an obstacle, 25 makes it a door.
// more is node text added at the end, such as the Fake element.
std::string PropNode(int type, int id, const char* prop, float x, float y, const std::string& more = {})
{
    return NodeText(type, "<ID>" + std::to_string(id) + "</ID>" + Vector("Position", x, y, 0.0f) + GuidOf(prop) + more);
}

// Writes navigation for levels on a 64 by 64 map centred on the origin, so x and y run from -32 to
// 32. All four props are in every tileset, used or not.
class NavigationRules : public testing::Test
{
protected:
    void SetUp() override
    {
        m_folder.WriteHeightmap("Flat.pgm", 3, 3, TestSupport::FlatSamples(3, 3, 0));
        m_folder.WriteHeightmap("Steep.pgm", 9, 9, TestSupport::SlopeSamples(9, 9));
        m_folder.WriteProp("Crate_01", TestSupport::BoxRecord({-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 1.0f}));
        m_folder.WriteProp("Wall_01", TestSupport::BoxRecord({-16.0f, -0.5f, 0.0f}, {16.0f, 0.5f, 3.0f}));
        m_folder.WriteProp("Door_01", DataBuilder::MakeBoxRecord({-1.0f, -0.5f, 0.0f}, {1.0f, 0.5f, 2.5f}, false));
        m_folder.WriteProp("Hall_01", DataBuilder::MakeBoxRecord({-10.0f, -10.0f, 0.0f}, {10.0f, 10.0f, 2.5f}, false));
    }
    // maxHeight scales the heightmap: Flat.pgm, all zero samples, stays level under any value,
    // while Steep.pgm needs a large one to become unwalkable.
    bool Write(const std::vector<std::string>& nodes, const std::string& heightmap = "Flat.pgm",
               float maxHeight = 1.0f)
    {
        const std::vector<std::string> props = {"3D/Props/Crate_01.fbx", "3D/Props/Wall_01.fbx", "3D/Props/Door_01.fbx",
                                                "3D/Props/Hall_01.fbx"};
        m_folder.WriteLevelFile("Level.layout.xml", LayoutText(64, 64, heightmap, maxHeight, props, nodes));
        return DataBuilder::WriteNavigation(m_folder.Root() + "Data", "Data/3D/Levels/Level");
    }
    // A wall across the map along y = 0 with a gate at x = 0; the sides start south and north of it.
    static std::vector<std::string> GatedWall(bool fakeGate)
    {
        // Wall_01 reaches 16 to each side of its centre, so the walls cover -34 to -2 and 2 to 34,
        // past both map edges. The gap of 4 holds a door 2 wide; a closed one must block the
        // passage although a strip 1 wide is left on each side.
        return {StartNode(1, 1, 0.0f, -20.0f), StartNode(2, 2, 0.0f, 20.0f), PropNode(4, 3, "Wall_01", -18.0f, 0.0f),
                PropNode(4, 4, "Wall_01", 18.0f, 0.0f),
                PropNode(25, 5, "Door_01", 0.0f, 0.0f, fakeGate ? "<Fake>true</Fake>" : "")};
    }

    TestSupport::LevelFolder m_folder;
};

TEST_F(NavigationRules, WritesTheFileOfALevelThatKeepsThemAndLoadsItBack)
{
    ASSERT_TRUE(Write(GatedWall(true)));  // a fake gate leaves the passage open
    const std::vector<std::uint8_t> first = TestSupport::ReadBytes(m_folder.LevelPath("Level.nav"));
    ASSERT_GT(first.size(), 64u);
    // Writing over an existing file must give the same bytes, so nothing that changes from run to
    // run may enter it.
    ASSERT_TRUE(Write(GatedWall(true)));
    EXPECT_EQ(TestSupport::ReadBytes(m_folder.LevelPath("Level.nav")), first);
}

TEST_F(NavigationRules, RefusesLevelsThatBreakThem)
{
    std::vector<std::string> manyDoors = {StartNode(1, 1, -20.0f, -28.0f), StartNode(2, 2, 20.0f, -28.0f)};
    // 62 doors, one over the limit of 61, in columns 7 apart from x = -24.5 to 24.5 and rows 6
    // apart from y = -21 to 21. A door is 2 by 1, so none touch. i / 8 must stay an integer
    // division, and ids begin at 3, after the two start points.
    for (int i = 0; i < 62; ++i)
        manyDoors.push_back(PropNode(25, 3 + i, "Door_01", -24.5f + 7.0f * (i % 8), -21.0f + 6.0f * (i / 8)));
    // A door whose footprint covers most of the map, broken up by crates, owns far more than 16 polygons.
    std::vector<std::string> hall = {StartNode(1, 1, -28.0f, -28.0f), StartNode(2, 2, 28.0f, 28.0f),
                                     PropNode(25, 3, "Hall_01", 0.0f, 0.0f)};
    // Crates stand at x = -20, -12, -4, 4, 12 and 20 and at y = -6 and 0; the four at x = -4 and 4
    // are inside the hall's 20 by 20 footprint and break up its polygons.
    for (int i = 0; i < 12; ++i)
        hall.push_back(PropNode(4, 4 + i, "Crate_01", -20.0f + 8.0f * (i % 6), -6.0f + 6.0f * (i / 6)));
    // A maxHeight of 1000 makes the slope of EmptyMesh too steep to walk on. x = 36 lies 4 outside
    // the map. GatedWall(false) differs from the accepted level only in its Fake element.
    const struct
    {
        const char* name;
        std::vector<std::string> nodes;
        std::string heightmap;
        float maxHeight;
        const char* message;
    } cases[] = {
        {"EmptyMesh", {StartNode(1, 1, -20.0f, 0.0f), StartNode(2, 2, 20.0f, 0.0f)}, "Steep.pgm", 1000.0f,
         "empty navigation mesh"},
        {"StartPointOffTheMap", {StartNode(1, 1, -20.0f, 0.0f), StartNode(2, 2, 36.0f, 0.0f)}, "Flat.pgm", 1.0f,
         "start point without a navigation polygon"},
        {"ClosedGateBetweenTheSides", GatedWall(false), "Flat.pgm", 1.0f, "no navigation path"},
        {"DoorWithMoreThan16Polygons", hall, "Flat.pgm", 1.0f, "more navigation polygons than its list holds"},
        {"MoreThan61Doors", manyDoors, "Flat.pgm", 1.0f, "more non-fake doors than door areas"},
    };
    for (const auto& c : cases)
    {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Write(c.nodes, c.heightmap, c.maxHeight)) << c.name;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.message), std::string::npos) << c.name << ": " << log;
        // A refused level must leave no navigation behind. The cases share one folder, so a file
        // left by an earlier case would show up here as well.
        EXPECT_FALSE(std::filesystem::exists(m_folder.LevelPath("Level.nav"))) << c.name;
    }
}

TEST(DemoNavigation, BuildingTheDemoLevelsAgainGivesTheFilesOfTheBuild)
{
    TestSupport::TempFolder folder;
    const std::filesystem::path built = TestSupport::BuiltDataRoot() + "Data/3D";
    const std::filesystem::path data = folder / "Data";
    std::filesystem::create_directories(data / "3D");
    std::filesystem::copy(built / "Props", data / "3D" / "Props", std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(data / "3D" / "Levels");
    // The built .nav files are left out so that the comparison below cannot pass on copies; each
    // has to be written anew.
    for (const auto& entry : std::filesystem::directory_iterator(built / "Levels"))
    {
        // The scene levels in folders of their own have no navigation.
        if (entry.is_regular_file() && entry.path().extension() != ".nav")
            std::filesystem::copy_file(entry.path(), data / "3D" / "Levels" / entry.path().filename());
    }
    for (const char* name : {"TestField", "Camp01_Ashford", "Camp02_Gatehold", "Camp03_Sunkenkeep", "Chal01_Ringfield",
                             "AnimViewerMap"})
    {
        SCOPED_TRACE(name);
        const std::string level = std::string("Data/3D/Levels/") + name;
        const std::vector<std::uint8_t> expected = TestSupport::ReadBytes((built / "Levels" / name).string() + ".nav");
        ASSERT_GT(expected.size(), 64u) << "build the DemoData target";
        // The second run writes over the first one's file, whose presence must change nothing.
        for (int run = 0; run < 2; ++run)
        {
            ASSERT_TRUE(DataBuilder::WriteNavigation(data, level));
            EXPECT_EQ(TestSupport::ReadBytes((data / "3D" / "Levels" / name).string() + ".nav"), expected);
        }
    }
}
}

namespace
{
// A map's warband level must be one of the side screens' levels the builder builds, with either separator.
TEST(WarbandLevels, AMapsWarbandLevelMustBeABuiltSceneLevel)
{
    struct Case
    {
        const char* level;
        bool accepted;
    };
    // The last path is a level the builder does build, but not a warband one; the fourth lacks the
    // .layout.xml ending, which is required here.
    const Case cases[] = {
        {"Data\\3D\\Levels\\WarbandMaps\\CAMP_Warband_Keep001.layout.xml", true},
        {"Data/3D/Levels/WarbandMaps/CAMP_Warband_Forest001.layout.xml", true},
        {"Data\\3D\\Levels\\WarbandMaps\\CAMP_Warband_Nowhere.layout.xml", false},
        {"Data\\3D\\Levels\\WarbandMaps\\CAMP_Warband_Keep001", false},
        {"Data/3D/Levels/Camp01_Ashford.layout.xml", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        testing::internal::CaptureStderr();
        EXPECT_EQ(DataBuilder::CheckWarbandLevel("Map_Keep", c.level), c.accepted);
        const std::string message = testing::internal::GetCapturedStderr();
        // Compares two bools: the message must name Map_Keep.Extra1 when the level is refused and
        // must not when it is accepted.
        EXPECT_EQ(message.find("Map_Keep.Extra1") != std::string::npos, !c.accepted) << message;
    }
}
}  // namespace
