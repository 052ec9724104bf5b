/*
 * Checks how a lake is found and kept, from bare height grids up to saved levels. A fill starts at
 * one triangle and spreads through neighbours that dip below the water level; the triangles it
 * marks become a flat mesh, whose buffers are reused while the counts stay equal. On top of that,
 * lake and water-material nodes are loaded from layout text, compared with what the world then
 * holds, and saved again. A lake needs its ground before it is built, and a moved lake node
 * changes its mesh only when the level's tree is rebuilt.
 */
#include "World/CGround.h"
#include "World/CHeightMap.h"
#include "World/CLevel.h"
#include "World/CLevelNodeLake.h"
#include "World/CLevelNodeWaterMaterial.h"
#include "World/CWaterMaterial.h"
#include "World/CWorld.h"
#include "World/CWaterLake.h"

#include "Support/LevelFixtures.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <string>

namespace
{
using TestSupport::LayoutText;
using TestSupport::LevelFolder;
using TestSupport::NodeText;
using TestSupport::Vector;

// The triangles with a vertex below the level, by brute force.
std::vector<std::uint8_t> WetTriangles(const std::vector<float>& heights, std::uint32_t gw, std::uint32_t gh,
                                       float level)
{
    // Two triangles for each cell, and one cell less than vertices in each direction: a 7 x 7 grid
    // has 2 * 6 * 6 = 72.
    std::vector<std::uint8_t> wet(2 * (gw - 1) * (gh - 1), 0);
    for (std::uint32_t t = 0; t < wet.size(); ++t)
    {
        std::uint32_t v[3];
        CWaterLake::TriangleVertices(t, gw, v);
        // Strictly above: a vertex exactly at the water level counts as dry. One low corner is
        // enough to make the triangle wet.
        wet[t] = level > heights[v[0]] || level > heights[v[1]] || level > heights[v[2]] ? 1 : 0;
    }
    return wet;
}

TEST(LakeFill, TakesTheWetTrianglesReachedThroughWetOnes)
{
    // A 7 x 7 grid at height 10 with two pits: vertex (2, 2) and vertex (5, 5), three cells apart.
    const std::uint32_t gw = 7;
    std::vector<float> heights(gw * gw, 10.0f);
    // Vertices are numbered row by row, so the two pits are vertices 2 * 7 + 2 = 16 and 5 * 7 + 5
    // = 40.
    heights[2 * gw + 2] = 0.0f;
    heights[5 * gw + 5] = 0.0f;
    std::vector<std::uint8_t> selection;
    // The start is 2 * (1 + 6 * 1) = 14, the first triangle of the cell at column 1, row 1, which
    // has the pit (2, 2) as a corner.
    ASSERT_TRUE(CWaterLake::Fill(heights, gw, gw, 5.0f, 2 * (1 + (gw - 1) * 1), selection));
    const std::vector<std::uint8_t> wet = WetTriangles(heights, gw, gw, 5.0f);
    std::size_t lake = 0;
    std::size_t other = 0;
    for (std::uint32_t t = 0; t < wet.size(); ++t)
    {
        std::uint32_t v[3];
        CWaterLake::TriangleVertices(t, gw, v);
        const bool first = v[0] == 2 * gw + 2 || v[1] == 2 * gw + 2 || v[2] == 2 * gw + 2;
        EXPECT_EQ(selection[t], first ? 1 : 0) << t;  // the second pit is wet but reached only through dry land
        lake += first && wet[t];
        other += !first && wet[t];
    }
    // Without these two counts the loop could pass on a grid where neither pit had any wet
    // triangle.
    EXPECT_GE(lake, 6u);
    EXPECT_GE(other, 3u);
}

TEST(LakeFill, NeighboursFollowTheCellDiagonals)
{
    // A wet row of cells along the bottom edge: every triangle of row 0 is reached, nothing above it.
    const std::uint32_t gw = 6;
    const std::uint32_t gh = 4;
    std::vector<float> heights(gw * gh, 10.0f);
    // Only the lowest row of vertices is under water. A triangle uses three of its cell's four
    // corners, so each triangle in row 0 has at least one of them, and no triangle in row 1 has
    // any.
    for (std::uint32_t c = 0; c < gw; ++c)
        heights[c] = 0.0f;
    std::vector<std::uint8_t> selection;
    // Triangle 4 is the first of cell 2, inside the row, so the fill has to spread to both sides.
    ASSERT_TRUE(CWaterLake::Fill(heights, gw, gh, 5.0f, 4, selection));
    // Row 0 has five cells, so its triangles are 0 to 9.
    for (std::uint32_t t = 0; t < selection.size(); ++t)
        EXPECT_EQ(selection[t], t < 2 * (gw - 1) ? 1 : 0) << t;
}

TEST(LakeFill, FailsOnADryStartAndPastSixtyFiveThousandTriangles)
{
    const std::uint32_t gw = 200;
    std::vector<float> heights(gw * gw, 0.0f);
    std::vector<std::uint8_t> selection;
    // Level and heights are both 0, and equal is dry, so there is nothing to start from.
    EXPECT_FALSE(CWaterLake::Fill(heights, gw, gw, 0.0f, 0, selection));
    EXPECT_FALSE(CWaterLake::Fill(heights, gw, gw, 1.0f, 0, selection));  // 79,202 wet triangles
    // After a failed fill no triangle may stay marked, or a caller would take a part of the area
    // for a lake.
    for (std::uint8_t mark : selection)
        ASSERT_EQ(mark, 0);
    const std::uint32_t small = 150;  // 44,402 triangles
    std::vector<float> fewer(small * small, 0.0f);
    // 149 * 149 * 2 = 44,402 triangles are under the limit. The selection from the failed call is
    // handed in again, so Fill must cope with a vector of another size.
    EXPECT_TRUE(CWaterLake::Fill(fewer, small, small, 1.0f, 0, selection));
}

constexpr std::uint16_t H = 65535;  // the heightmap's top, 10 units

// A 32 x 32 ground (a 65 x 65 grid) from a 3 x 3 heightmap of the given samples, maximum height 10.
class LakeGround : public testing::Test
{
protected:
    void Build(const std::vector<std::uint16_t>& samples)
    {
        // 65 vertices over 32 units make a grid step of half a unit, with the map reaching from
        // -16 to 16 on both axes.
        ASSERT_TRUE(m_ground.Build(32, 32, std::make_unique<CHeightMap>(3, 3, samples, 10.0f), nullptr, nullptr));
        m_lake.SetGround(&m_ground);
    }
    // Declared before the lake, which keeps a pointer to it, so it is destroyed after the lake.
    CGround m_ground;
    CWaterLake m_lake;
};

TEST_F(LakeGround, ABasinGivesAFlatMeshTexturedByWorldPosition)
{
    Build({H, H, H, H, 0, H, H, H, H});
    // The start lies off the middle of the basin on purpose, so that the start position and the
    // mesh's centre can be told apart.
    m_lake.Build({0.5f, 0.25f, 2.0f});
    const CWaterLake::Mesh& mesh = m_lake.GetMesh();
    ASSERT_FALSE(mesh.vertices.empty());
    ASSERT_EQ(mesh.indices.size() % 3, 0u);
    EXPECT_FLOAT_EQ(mesh.centre.z, 2.0f);
    EXPECT_NEAR(mesh.centre.x, 0.0f, 1e-4f);  // the basin is symmetric around the map's centre
    for (const CWaterLake::Vertex& v : mesh.vertices)
    {
        // Positions are relative to the mesh's centre, which itself lies on the water level, so z
        // is 0. Adding the centre to x and y gives the world position, which is also the texture
        // coordinate.
        EXPECT_FLOAT_EQ(v.position[2], 0.0f);
        EXPECT_FLOAT_EQ(v.uv[0], v.position[0] + mesh.centre.x);
        EXPECT_FLOAT_EQ(v.uv[1], v.position[1] + mesh.centre.y);
        // The sign is left open; only a normal that leans away from the vertical fails.
        EXPECT_NEAR(std::fabs(v.normal[2]), 1.0f, 1e-5f);
        // Every vertex is a corner of a triangle that dips below the level: none far out on the slope.
        EXPECT_LT(std::hypot(v.uv[0], v.uv[1]), 16.0f);
    }
    // An index past the vertices would make the renderer read beyond the vertex buffer.
    for (std::uint16_t index : mesh.indices)
        ASSERT_LT(index, mesh.vertices.size());
    // The radius is half the box's diagonal, so it reaches every vertex.
    float low[2] = {1e9f, 1e9f};
    float high[2] = {-1e9f, -1e9f};
    for (const CWaterLake::Vertex& v : mesh.vertices)
    {
        for (int k = 0; k < 2; ++k)
        {
            low[k] = std::min(low[k], v.position[k]);
            high[k] = std::max(high[k], v.position[k]);
        }
        EXPECT_LE(std::hypot(v.position[0], v.position[1]), mesh.radius + 1e-4f);
    }
    // For a box of 6 x 8 units this would be 10 / 2 = 5.
    EXPECT_FLOAT_EQ(mesh.radius, std::hypot(high[0] - low[0], high[1] - low[1]) / 2.0f);
}

TEST_F(LakeGround, MovingALakeReusesTheBuffersAtEqualCountsOnly)
{
    Build({H, H, H, H, 0, H, H, H, H});
    m_lake.Build({0.0f, 0.0f, 2.0f});
    const std::size_t vertices = m_lake.GetMesh().vertices.size();
    // A small move at the same level stays in the same basin and reaches the same triangles, so
    // the counts are equal.
    m_lake.Build({0.3f, -0.2f, 2.0f});
    EXPECT_EQ(m_lake.GetMesh().vertices.size(), vertices);
    // The four builds in order: the first makes buffers, the second rewrites them, the third needs
    // larger ones, and the fourth, after the device reset, rewrites again. That gives two buffer
    // sets and two rewrites in the end.
    EXPECT_EQ(m_lake.GetInPlaceCount(), 1u);
    EXPECT_EQ(m_lake.GetBufferCount(), 1u);
    m_lake.Build({0.0f, 0.0f, 3.0f});
    EXPECT_GT(m_lake.GetMesh().vertices.size(), vertices);
    EXPECT_EQ(m_lake.GetBufferCount(), 2u);
    m_lake.OnDeviceReset();  // rebuilds at the stored position
    EXPECT_EQ(m_lake.GetBuildCount(), 4u);
    EXPECT_EQ(m_lake.GetInPlaceCount(), 2u);
}

// A terrain and a lake position that together give no water. The name becomes part of the test's
// name, so it may hold only letters, digits and underscores.
struct EmptyLakeCase
{
    const char* name;
    std::vector<std::uint16_t> samples;
    Math::LocalVector3 position;
};
class EmptyLakes : public LakeGround, public testing::WithParamInterface<EmptyLakeCase>
{
};
TEST_P(EmptyLakes, DrawNothing)
{
    Build(GetParam().samples);
    // A lake at the centre first: on the three terrains with a pit it has a mesh, which the second
    // Build then has to clear away.
    m_lake.Build({0.0f, 0.0f, 2.0f});
    m_lake.Build(GetParam().position);
    EXPECT_TRUE(m_lake.GetMesh().vertices.empty());
    EXPECT_TRUE(m_lake.GetMesh().indices.empty());
    // The position is kept even though nothing is drawn, so that a later rebuild starts from where
    // the lake was put.
    EXPECT_EQ(m_lake.GetSourcePosition(), GetParam().position);
}
// On the hill the start is dry, as the ground there stands at 10 and the water at 2. The level 11
// is above the highest ground. The last two lie outside the map's range of -16 to 16, one far off
// in x and one by only half a unit in y.
INSTANTIATE_TEST_SUITE_P(
    Lakes, EmptyLakes,
    testing::Values(EmptyLakeCase{"OnAHill", {0, 0, 0, 0, H, 0, 0, 0, 0}, {0.0f, 0.0f, 2.0f}},
                    EmptyLakeCase{"AboveTheWholeTerrain", {H, H, H, H, 0, H, H, H, H}, {0.0f, 0.0f, 11.0f}},
                    EmptyLakeCase{"OutsideTheMap", {H, H, H, H, 0, H, H, H, H}, {40.0f, 0.0f, 2.0f}},
                    EmptyLakeCase{"BelowTheMap", {H, H, H, H, 0, H, H, H, H}, {0.0f, -16.5f, 2.0f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LakeGround, ALakeOnTheHighEdgeTakesTheLastCell)
{
    Build({H, H, H, H, H, H, H, H, 0});
    // Exactly on the edge the cell index would be (16 + 16) / 0.5 = 64, while cells run from 0 to
    // 63, so the lookup has to fall back to 63.
    m_lake.Build({16.0f, 16.0f, 1.0f});
    const CWaterLake::Mesh& mesh = m_lake.GetMesh();
    ASSERT_FALSE(mesh.vertices.empty());
    for (const CWaterLake::Vertex& v : mesh.vertices)
    {
        // Only the corner sample is low, so the water must stay within 2.5 units of both high
        // edges.
        EXPECT_GE(v.uv[0], 13.5f);
        EXPECT_GE(v.uv[1], 13.5f);
    }
}

TEST_F(LakeGround, WithoutAGroundNothingIsBuilt)
{
    // A lake of its own, as the fixture's SetGround is not called here. Build must stand having no
    // ground and still store the position.
    CWaterLake lake;
    lake.Build({1.0f, 2.0f, 3.0f});
    EXPECT_TRUE(lake.GetMesh().vertices.empty());
    EXPECT_EQ(lake.GetSourcePosition(), (Math::LocalVector3{1.0f, 2.0f, 3.0f}));
}

TEST(LakeNodes, ALevelLakeIsBuiltAtTheTreeRebuildAndSavesItsMaterial)
{
    LevelFolder folder;
    const std::uint16_t h = 65535;
    folder.WriteHeightmap("Basin.pgm", 3, 3, {h, h, h, h, 0, h, h, h, h});
    // The material number is written in hexadecimal, to check that it is read as 3. Saving below
    // gives it back as the decimal text "3".
    const std::string lake = NodeText(9, Vector("Position", 0.0f, 0.0f, 2.0f) + "<MATERIAL_ID>0x3</MATERIAL_ID>");
    // A ground of 64 x 64 reaches only to 32, so x = 500 is outside. The node is still made, with
    // an empty mesh, and without a MATERIAL_ID it gets material 0.
    const std::string outside = NodeText(9, Vector("Position", 500.0f, 0.0f, 2.0f));
    folder.WriteLevelFile("Lake.layout.xml", LayoutText(64, 64, "Basin.pgm", 10.0f, {}, {lake, outside}));
    folder.Load("Lake");
    CLevel& level = *folder.World().GetLevel();
    ASSERT_EQ(level.GetNodeCount(), 2u);
    auto* node = dynamic_cast<CLevelNodeLake*>(level.GetNode(0));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetMaterialId(), 3u);
    EXPECT_FALSE(node->GetMesh().vertices.empty());
    auto* far = dynamic_cast<CLevelNodeLake*>(level.GetNode(1));
    ASSERT_NE(far, nullptr);
    EXPECT_TRUE(far->GetMesh().vertices.empty());
    EXPECT_EQ(far->GetMaterialId(), 0u);

    const std::size_t built = node->GetMesh().vertices.size();
    // The level goes from 2 to 4, which widens the lake, so the vertex count tells whether the
    // mesh has been rebuilt.
    node->SetPosition({1.0f, 0.0f, 4.0f});
    EXPECT_EQ(node->GetMesh().vertices.size(), built);  // moved only: rebuilt with the tree
    level.BuildLevelTree();
    EXPECT_GT(node->GetMesh().vertices.size(), built);

    const TiXmlElement saved = node->Save();
    const TiXmlElement* material = saved.FirstChildElement("MATERIAL_ID");
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetText(), "3");
}

// A level of water-material nodes over a flat ground; the nodes come first in the level's list.
class WaterMaterialNodes : public testing::Test
{
protected:
    void Load(const std::vector<std::string>& nodes)
    {
        m_folder.WriteHeightmap("Flat.pgm", 3, 3, TestSupport::FlatSamples(3, 3, 0));
        m_folder.WriteLevelFile("Water.layout.xml", LayoutText(64, 64, "Flat.pgm", 10.0f, {}, nodes));
        m_folder.Load("Water");
    }
    // The position must hold a water-material node. EXPECT stands here because gtest's ASSERT can
    // be used only in functions that return void.
    CLevelNodeWaterMaterial& Node(std::uint32_t position)
    {
        auto* node = dynamic_cast<CLevelNodeWaterMaterial*>(m_folder.World().GetLevel()->GetNode(position));
        EXPECT_NE(node, nullptr) << position;
        return *node;
    }
    // The names of the direct children in document order. Text and comment nodes are left out.
    static std::vector<std::string> ChildNames(const TiXmlElement& element)
    {
        std::vector<std::string> names;
        for (const TiXmlElement* child = element.FirstChildElement(); child != nullptr;
             child = child->NextSiblingElement())
            names.emplace_back(child->Value());
        return names;
    }
    LevelFolder m_folder;
};

TEST_F(WaterMaterialNodes, ANodeGivesTheWorldsMaterialItsNameAndRecords)
{
    // 80 characters, of which 63 are kept when the node is read.
    const std::string longName(80, 'n');
    Load({NodeText(21, "<Name>Pond</Name><MaterialId>1</MaterialId><MinAlpha>0.25</MinAlpha>"
                       "<FlowSpeed>3</FlowSpeed><WaterAngle1>45</WaterAngle1>"),
          NodeText(21, "<Name>" + longName + "</Name><MaterialId>0x2</MaterialId>")});
    CWaterMaterial* material = m_folder.World().GetWaterMaterial(1);
    ASSERT_NE(material, nullptr);
    // The node does not own a copy: it points at the very material that the world gives out for
    // this number.
    EXPECT_EQ(Node(0).GetMaterial(), material);
    EXPECT_EQ(material->GetName(), "Pond");
    // The expected record is the defaults with one change, so comparing it whole also proves that
    // no other parameter was touched.
    WaterParameters parameters = DefaultWaterParameters();
    parameters.minAlpha = 0.25f;
    EXPECT_EQ(material->GetParameters(), parameters);
    EXPECT_FLOAT_EQ(material->GetFlow().flowSpeed, 3.0f);
    EXPECT_FLOAT_EQ(material->GetWaveLayer(1).angle, 45.0f);
    EXPECT_EQ(material->GetWaveLayer(0), DefaultWaterWaveLayer(0));
    ASSERT_NE(Node(1).GetMaterial(), nullptr);
    EXPECT_EQ(Node(1).GetMaterial()->GetId(), 2);
    EXPECT_EQ(Node(1).GetMaterial()->GetName(), std::string(63, 'n'));
}

TEST_F(WaterMaterialNodes, WithoutAMaterialOnlyTheBaseIsSaved)
{
    // Absent, all bits set, and a text that is not a number (which must not fall back to the sea's material 0).
    Load({NodeText(21, "<Name>A</Name>"), NodeText(21, "<Name>B</Name><MaterialId>-1</MaterialId>"),
          NodeText(21, "<Name>C</Name><MaterialId>x</MaterialId>"),
          NodeText(21, "<Name>D</Name><MaterialId>0xFFFFFFFF</MaterialId>")});
    ASSERT_EQ(m_folder.World().GetLevel()->GetNodeCount(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(Node(i).GetMaterial(), nullptr) << i;
        // MaterialId and all water keys are left out; what remains are the four elements that the
        // node's base writes.
        EXPECT_EQ(ChildNames(Node(i).Save()), (std::vector<std::string>{"ID", "Name", "Position", "Orientation"}))
            << i;
    }
    // Had "x" been read as 0, the third node would have taken material 0 and put its own name on
    // it.
    EXPECT_NE(m_folder.World().GetWaterMaterial(0)->GetName(), "C");
}

TEST_F(WaterMaterialNodes, WrittenThenReadGivesTheNodeBack)
{
    // The two wave maps are the defaults in swapped places, so a layer that was not read back
    // would show the other map.
    Load({NodeText(21, "<Name>Lagoon</Name><MaterialId>4</MaterialId><WaterHeight>1.5</WaterHeight>"
                       "<AmbiantColor X=\"0.1\" Y=\"0.2\" Z=\"0.3\"/><FlowActive>true</FlowActive>"
                       "<FlowColor X=\"0.5\" Y=\"0.5\" Z=\"1\"/><WaterScale0>0.7</WaterScale0>"
                       "<PathLayer0>3D/Textures/Water/NormalNoise/Lnd_WaterX_WaveXX_01_N.tga -dxt5nm</PathLayer0>"
                       "<PathLayer1>3D/Textures/Water/NormalNoise/Lnd_WaterX_WaveXX_00_N.tga</PathLayer1>")});
    const TiXmlElement saved = Node(0).Save();
    const std::vector<std::string> names = ChildNames(saved);
    ASSERT_GE(names.size(), 5u);
    // The base writes four elements, at 0 to 3, so the material's number is the first thing the
    // node itself adds.
    EXPECT_EQ(names[4], "MaterialId");
    CWaterMaterial* first = Node(0).GetMaterial();
    ASSERT_NE(first, nullptr);
    // Taken as copies, to be compared with what the second world reads.
    const WaterParameters parameters = first->GetParameters();
    const WaterFlowSettings flow = first->GetFlow();
    const WaterWaveLayer layers[2] = {first->GetWaveLayer(0), first->GetWaveLayer(1)};
    EXPECT_FLOAT_EQ(parameters.waterHeight, 1.5f);
    EXPECT_TRUE(flow.flowActive);
    EXPECT_FLOAT_EQ(layers[0].scale, 0.7f);
    EXPECT_EQ(layers[0].path, "3D/Textures/Water/NormalNoise/Lnd_WaterX_WaveXX_01_N.tga");  // the option cut

    TiXmlPrinter printer;
    saved.Accept(&printer);
    // A second folder with its own world, so the values can come only from the printed text and
    // not from materials already present.
    LevelFolder again;
    again.WriteHeightmap("Flat.pgm", 3, 3, TestSupport::FlatSamples(3, 3, 0));
    again.WriteLevelFile("Water.layout.xml", LayoutText(64, 64, "Flat.pgm", 10.0f, {}, {printer.CStr()}));
    again.Load("Water");
    auto* node = dynamic_cast<CLevelNodeWaterMaterial*>(again.World().GetLevel()->GetNode(0));
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->GetMaterial(), nullptr);
    EXPECT_EQ(node->GetMaterial()->GetId(), 4);
    EXPECT_EQ(node->GetMaterial()->GetName(), "Lagoon");
    EXPECT_EQ(node->GetMaterial()->GetParameters(), parameters);
    EXPECT_EQ(node->GetMaterial()->GetFlow(), flow);
    EXPECT_EQ(node->GetMaterial()->GetWaveLayer(0), layers[0]);
    EXPECT_EQ(node->GetMaterial()->GetWaveLayer(1), layers[1]);
}
}
