// Hostile lake, water-material, spline and bent-mesh node data in a level file: each is refused or defaulted with
// its line, nothing built holds a NaN or an infinity, and the level loads with every node.
#include "World/CLevel.h"
#include "World/CLevelNodeLake.h"
#include "World/CLevelNodeSpline.h"
#include "World/CWorld.h"
#include "World/SplineMesh.h"

#include "Support/LevelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace
{
using TestSupport::LayoutText;
using TestSupport::LevelFolder;
using TestSupport::NodeText;
using TestSupport::Vector;

// The largest 16-bit height sample. The basin's rim uses it for its eight outer samples, while the
// fifth of the nine, the centre, is 0.
constexpr std::uint16_t H = 65535;

// std::isfinite refuses NaN and both infinities, so one call per value covers what the tests look
// for. An empty span counts as finite.
bool AllFinite(std::span<const float> values)
{
    for (float v : values)
    {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// Makes a two-point spline along the x axis, with y and z at 0. The extra text is appended
// unchecked after the points, which lets a case slip in a broken element of its own.
std::string Line(float x0, float x1, const std::string& extra)
{
    return "<POINTS>" + Vector("POINT", x0, 0.0f, 0.0f) + Vector("POINT", x1, 0.0f, 0.0f) + "</POINTS>" + extra;
}
const std::string STRIP = "<SPLINE_DFF>3D/Textures/Roads/Road_01_DFF.tga</SPLINE_DFF>";
// The name must stay that of the prop SetUp writes, or the fence cases would no longer reach the
// checks on scale, gap and offset.
const std::string FENCE = "<MESH_PATH_0>3D/Props/Fence_01.fbx</MESH_PATH_0>";

struct HostileCase
{
    // Becomes the test's name suffix through the lambda at the end of the table, so it must be
    // unique and hold letters, digits or underscores alone, as GoogleTest demands.
    const char* name;
    std::string node;  // one node of the level, before a start point
    const char* line;  // a text the log must hold ("" when the value is simply used)
};

class HostileWaterAndRoads : public testing::TestWithParam<HostileCase>
{
protected:
    // A basin: high edges round a low centre, and a fence 4 long in the props folder.
    void SetUp() override
    {
        m_folder.WriteHeightmap("Basin.pgm", 3, 3, {H, H, H, H, 0, H, H, H, H});
        // The box runs from 0 to 4 along y, which is the length that the gap of -4 in
        // FenceGapCancelsItsLength takes away again: 4 - 4 = 0, no advance from one copy to the
        // next.
        m_folder.WriteProp("Fence_01", TestSupport::BoxRecord({-0.5f, 0.0f, 0.0f}, {0.5f, 4.0f, 1.0f}));
    }
    LevelFolder m_folder;
};

TEST_P(HostileWaterAndRoads, AreRefusedOrDefaultedAndTheLevelLoads)
{
    // The hostile node is written first, so it is node 0 below. The node after it shows that
    // loading went on past the bad one.
    m_folder.WriteLevelFile("Hostile.layout.xml",
                            LayoutText(64, 64, "Basin.pgm", 10.0f, {}, {GetParam().node, NodeText(6, "")}));
    // Between here and GetCapturedStderr nothing may leave the test: GoogleTest allows one stderr
    // capture at a time, and one left open would abort the next case. That is why the code in
    // between tests for null instead of asserting.
    testing::internal::CaptureStderr();
    m_folder.Load("Hostile");
    // The navigation input is what the rebuild asks of a spline; a fence's refusal is logged there.
    CLevel* level = m_folder.World().GetLevel();
    CLevelNode* node = level != nullptr && level->GetNodeCount() > 0 ? level->GetNode(0) : nullptr;
    auto* spline = dynamic_cast<CLevelNodeSpline*>(node);
    std::vector<Math::LocalVector3> vertices;
    std::vector<std::int32_t> indices;
    if (spline != nullptr)
        spline->CollectNavGeometry(vertices, indices);
    const std::string log = testing::internal::GetCapturedStderr();
    // The capture is closed now, so fatal assertions may end the test from here on.
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetNodeCount(), 2u);
    EXPECT_NE(log.find(GetParam().line), std::string::npos) << log;

    if (spline != nullptr)
    {
        // A refused strip may be null. The case then rests on its log text and on the navigation
        // geometry checked below.
        if (const SplineMesh* strip = spline->GetStrip())
        {
            EXPECT_TRUE(std::isfinite(strip->GetSplineLength()));
            for (const SplineMesh::Piece& piece : strip->GetPieces())
            {
                for (const SplineMesh::Vertex& v : piece.vertices)
                {
                    ASSERT_TRUE(AllFinite(v.position)) << piece.tile;
                    ASSERT_TRUE(AllFinite(v.uv)) << piece.tile;
                }
            }
        }
        for (const Math::LocalVector3& v : vertices)
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        // Indices are signed here, so both ends are checked. When no vertices were collected, a
        // single index is enough to fail.
        for (std::int32_t index : indices)
            ASSERT_TRUE(index >= 0 && static_cast<std::size_t>(index) < vertices.size());
    }
    else if (auto* lake = dynamic_cast<CLevelNodeLake*>(node))
    {
        const CWaterLake::Mesh& mesh = lake->GetMesh();
        // Checked outside the loops, so that a lake left without vertices still has to report a
        // finite radius.
        EXPECT_TRUE(std::isfinite(mesh.radius));
        for (const CWaterLake::Vertex& v : mesh.vertices)
        {
            ASSERT_TRUE(AllFinite(v.position));
            ASSERT_TRUE(AllFinite(v.normal));
            ASSERT_TRUE(AllFinite(v.uv));
        }
        for (std::uint16_t index : mesh.indices)
            ASSERT_LT(index, mesh.vertices.size());
    }
    else
    {
        // Reached by the water-material rows, which have no mesh to inspect: they are judged by
        // the log text and by the node still being in the level.
        ASSERT_NE(node, nullptr);
    }
}

// In these rows node type 8 carries the splines, 9 the lakes and 21 the water materials. The value
// 3e38 lies just below the largest float, about 3.4e38, so it parses as a finite number and gets
// past a plain parse check, yet the first sum or product overflows: from -3e38 to 3e38 is 6e38, an
// infinity. The rows with nan, inf or x fail earlier, while the text is read.
INSTANTIATE_TEST_SUITE_P(
    World, HostileWaterAndRoads,
    testing::Values(
        HostileCase{"StripWidthNegative", NodeText(8, Line(0, 10, "<SPLINE_WIDTH>-2</SPLINE_WIDTH>" + STRIP)),
                    "is not above 0; no strip"},
        HostileCase{"StripWidthHuge", NodeText(8, Line(0, 10, "<SPLINE_WIDTH>3e38</SPLINE_WIDTH>" + STRIP)), ""},
        HostileCase{"StripWidthNotANumber", NodeText(8, Line(0, 10, "<SPLINE_WIDTH>nan</SPLINE_WIDTH>" + STRIP)),
                    "not a finite number"},
        HostileCase{"PointsAtTheEndsOfTheFloats", NodeText(8, Line(-3e38f, 3e38f, STRIP + FENCE)), "no strip"},
        HostileCase{"PointNotANumber",
                    NodeText(8, "<POINTS><POINT X=\"nan\" Y=\"0\" Z=\"0\"/>" + Vector("POINT", 10.0f, 0.0f, 0.0f) +
                                    "</POINTS>" + STRIP + FENCE),
                    "an attribute"},
        HostileCase{"AllPointsEqual",
                    NodeText(8, "<POINTS>" + Vector("POINT", 1.0f, 1.0f, 0.0f) + Vector("POINT", 1.0f, 1.0f, 0.0f) +
                                    Vector("POINT", 1.0f, 1.0f, 0.0f) + "</POINTS>" + STRIP + FENCE),
                    ""},
        HostileCase{"SmoothnessNotANumber", NodeText(8, Line(0, 10, "<SMOOTHNES>inf</SMOOTHNES>" + STRIP + FENCE)),
                    "not a finite number"},
        HostileCase{"FenceScaleHuge", NodeText(8, Line(0, 10, FENCE + Vector("MESH_SCALE_0", 3e38f, 3e38f, 3e38f))),
                    ""},
        HostileCase{"FenceScaleYNegative", NodeText(8, Line(0, 10, FENCE + Vector("MESH_SCALE_0", 1.0f, -1.0f, 1.0f))),
                    "cannot be laid"},
        HostileCase{"FenceGapCancelsItsLength", NodeText(8, Line(0, 10, FENCE + "<MESH_SPACE_0>-4</MESH_SPACE_0>")),
                    "cannot be laid"},
        HostileCase{"FenceGapHuge", NodeText(8, Line(0, 10, FENCE + "<MESH_SPACE_0>3e38</MESH_SPACE_0>")), ""},
        HostileCase{"FenceOffsetHuge", NodeText(8, Line(0, 10, FENCE + "<MESH_OFFSET_0>3e38</MESH_OFFSET_0>")), ""},
        HostileCase{"LakeFarAbove", NodeText(9, Vector("Position", 0.0f, 0.0f, 3e38f)), ""},
        HostileCase{"LakeFarAside", NodeText(9, Vector("Position", -3e38f, 0.0f, 2.0f)), "lies outside"},
        HostileCase{"LakePositionNotANumber",
                    NodeText(9, "<Position X=\"0\" Y=\"nan\" Z=\"2\"/><MATERIAL_ID>0x1</MATERIAL_ID>"),
                    "an attribute"},
        HostileCase{"LakeMaterialNotANumber",
                    NodeText(9, Vector("Position", 0.0f, 0.0f, 2.0f) + "<MATERIAL_ID>x</MATERIAL_ID>"),
                    "\"MATERIAL_ID\" holds \"x\""},
        HostileCase{"WaterMaterialIdNotANumber", NodeText(21, "<Name>W</Name><MaterialId>x</MaterialId>"),
                    "is not a number"},
        HostileCase{"WaterRecordsAtTheEndsOfTheFloats",
                    NodeText(21, "<Name>W</Name><MaterialId>2</MaterialId><WaterAngle0>3e38</WaterAngle0>"
                                 "<WaterScale1>-3e38</WaterScale1><FlowSpeed>nan</FlowSpeed>"),
                    "not a finite number"}),
    [](const auto& info) { return std::string(info.param.name); });
}
