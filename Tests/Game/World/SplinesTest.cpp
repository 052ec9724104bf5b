/*
 * Checks spline nodes from their layout text to the geometry built from them: a textured strip on
 * the ground, copies of a prop mesh bent along the curve, and triangles for navigation. Tests on
 * the Splines fixture write their files to a folder, load a level from it and then fetch the node
 * to examine, so Load has to run before Spline. The remaining tests call the curve, index and
 * deform functions directly with small hand-made inputs whose results can be worked out on paper.
 * Degenerate input runs through the whole set: equal points, zero scale or width and huge
 * coordinates must not put a NaN into any result.
 */
#include "World/CGround.h"
#include "World/CLevel.h"
#include "World/CLevelNavMesh.h"
#include "World/CLevelNodeSpline.h"
#include "World/CMeshSplineData.h"
#include "Common/Math/Half.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "World/SplineMath.h"
#include "World/SplineMesh.h"
#include "World/NavPath.h"

#include "Support/LevelFixtures.h"

#include <gtest/gtest.h>

#include <cstring>

#include <bit>
#include <tinyxml.h>

#include <cmath>
#include <string>

namespace
{
using TestSupport::LayoutText;
using TestSupport::LevelFolder;
using TestSupport::NodeText;
using TestSupport::Vector;

// Keeps the order of the vector, which is the order in which the curve runs through the points.
std::string Points(const std::vector<Math::LocalVector3>& points)
{
    std::string text = "<POINTS>";
    for (const Math::LocalVector3& p : points)
        text += Vector("POINT", p.x, p.y, p.z);
    return text + "</POINTS>";
}

// A NaN or an infinity in one component is enough to fail the point.
bool IsFinite(const Math::LocalVector3& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A flat level of the given size whose props folder holds a fence 4 long (along y), 1 wide and 1 high.
class Splines : public testing::Test
{
protected:
    // Runs before each test body, because the layouts written later refer to the height map and
    // the prop by name.
    void SetUp() override
    {
        m_folder.WriteHeightmap("Flat.pgm", 3, 3, TestSupport::FlatSamples(3, 3, 0));
        m_folder.WriteProp("Fence_01", TestSupport::BoxRecord({-0.5f, 0.0f, 0.0f}, {0.5f, 4.0f, 1.0f}));
    }
    // Writes the layout first and then loads it by its name without the extension. A second call
    // in the same test replaces the file, which the round trip test relies on.
    void Load(const std::vector<std::string>& nodes, std::uint32_t width = 64, std::uint32_t height = 64)
    {
        m_folder.WriteLevelFile("Splines.layout.xml", LayoutText(width, height, "Flat.pgm", 10.0f, {}, nodes));
        m_folder.Load("Splines");
    }
    // The position counts nodes from 0 in the order they were given to Load. A node of another
    // class makes dynamic_cast return null and fails the check.
    CLevelNodeSpline& Spline(std::uint32_t position = 0)
    {
        auto* node = dynamic_cast<CLevelNodeSpline*>(m_folder.World().GetLevel()->GetNode(position));
        EXPECT_NE(node, nullptr);
        return *node;
    }

    LevelFolder m_folder;
};

TEST(SplineMath, ADegenerateSegmentReportsAFarDistanceAndKeepsTAndSide)
{
    // Start values that a projection would hardly give by chance, so the checks on t and side show
    // that they were left alone.
    SplineMath::SegmentProjection projection{0.25f, -1.0f, 0.0f};
    // Both ends are equal, so the squared length a projection divides by is 0. The function
    // reports the fixed distance instead and leaves t and side as the caller had them.
    SplineMath::ProjectOnSegment2({1.0f, 2.0f}, {1.0f, 2.0f}, {5.0f, 5.0f}, projection);
    EXPECT_EQ(projection.distanceSquared, 1000000.0f);
    EXPECT_EQ(projection.t, 0.25f);
    EXPECT_EQ(projection.side, -1.0f);
    // The foot of (5, 2) on the segment from 0 to 10 is x = 5, so t = 5 / 10 and the squared
    // distance is 2 * 2 = 4. The side changes from the -1 left over above to 1, so it is written
    // this time.
    SplineMath::ProjectOnSegment2({0.0f, 0.0f}, {10.0f, 0.0f}, {5.0f, 2.0f}, projection);
    EXPECT_FLOAT_EQ(projection.t, 0.5f);
    EXPECT_EQ(projection.side, 1.0f);
    EXPECT_FLOAT_EQ(projection.distanceSquared, 4.0f);
}

TEST(SplineMath, AStraightSegmentWithThirdTangentsIsUniformAndMeasuresItsChord)
{
    const Math::LocalVector3 p0{0.0f, 0.0f, 0.0f};
    const Math::LocalVector3 p1{9.0f, 0.0f, 0.0f};
    // Tangents are offsets from their own end point, so the inner control points lie at 0 + 3 and
    // 9 - 3. Control points at 0, 3, 6 and 9 are evenly spaced, which makes x grow linearly with
    // t: 9 * 0.25 = 2.25.
    const Math::LocalVector3 t0{3.0f, 0.0f, 0.0f};
    const Math::LocalVector3 t1{-3.0f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(SplineMath::BezierPoint3(p0, t0, p1, t1, 0.25f).x, 2.25f);
    // On a straight, uniform curve a coarse measurement is already exact, so 1.0f will do where
    // the arc below takes 0.01f.
    EXPECT_FLOAT_EQ(SplineMath::BezierLength(p0, t0, p1, t1, 1.0f, 0.0f, 1.0f), 9.0f);
    // A quarter circle's arc is longer than its chord and close to pi/2 r.
    const float arc = SplineMath::BezierLength({10.0f, 0.0f, 0.0f}, {0.0f, 5.52f, 0.0f}, {0.0f, 10.0f, 0.0f},
                                               {5.52f, 0.0f, 0.0f}, 0.01f, 0.0f, 1.0f);
    // For radius 10 the arc is 5 pi = 15.708 while the chord is about 14.14, so the tolerance
    // easily tells them apart. Some tolerance is needed because a cubic only approximates a
    // circle.
    EXPECT_NEAR(arc, 15.708f, 0.05f);
    Math::LocalVector3 position;
    Math::LocalVector3 direction;
    // Two equal points have no direction. Normalizing their zero difference would give NaN, so the
    // expected tangent is the zero vector.
    const std::vector<Math::LocalVector3> same{{1.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};
    SplineMath::SplineTangent3(same, 0, position, direction);
    EXPECT_EQ(direction, (Math::LocalVector3{}));
}

struct SmoothnessCase
{
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    // The XML put into the node as it stands; an empty string leaves the element out and so tests
    // the default.
    std::string element;
    float stored;
};
class SplineSmoothness : public Splines, public testing::WithParamInterface<SmoothnessCase>
{
};
// The stored value stays between 0.001 and 1: 5 drops to 1, while 0 and -1 both rise to 0.001, so
// code that uses the smoothness never meets zero or a negative number.
TEST_P(SplineSmoothness, IsClampedToTheThousandthAndOne)
{
    Load({NodeText(8, GetParam().element)});
    EXPECT_FLOAT_EQ(Spline().GetSmoothness(), GetParam().stored);
}
// The Half and Zero cases show that the reader knows the tag by the spelling SMOOTHNES, so the
// spelling must stay the same here and in the reader.
INSTANTIATE_TEST_SUITE_P(Splines, SplineSmoothness,
                         testing::Values(SmoothnessCase{"Five", "<SMOOTHNES>5</SMOOTHNES>", 1.0f},
                                         SmoothnessCase{"Zero", "<SMOOTHNES>0</SMOOTHNES>", 0.001f},
                                         SmoothnessCase{"Negative", "<SMOOTHNES>-1</SMOOTHNES>", 0.001f},
                                         SmoothnessCase{"Half", "<SMOOTHNES>0.5</SMOOTHNES>", 0.5f},
                                         SmoothnessCase{"Absent", "", 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first node has no POINTS element and the second has one without a POINT in it. Both must end
// up the same: no points, and therefore no strip and no mesh, although textures and a mesh are
// named.
TEST_F(Splines, WithoutPointsNothingIsReadOrBuiltAndSaveWritesNoPoints)
{
    Load({NodeText(8, "<SPLINE_DFF>3D/Textures/Roads/Road_01_DFF.tga</SPLINE_DFF>"
                      "<MESH_PATH_0>3D/Props/Fence_01.fbx</MESH_PATH_0>"),
          NodeText(8, "<POINTS><Other/></POINTS><SPLINE_DFF>3D/Textures/Roads/Road_01_DFF.tga</SPLINE_DFF>")});
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        CLevelNodeSpline& spline = Spline(i);
        EXPECT_TRUE(spline.GetPoints().empty());
        EXPECT_EQ(spline.GetStrip(), nullptr);
        EXPECT_EQ(spline.GetMeshDesc(0), nullptr);
        // Saving such a node drops its texture as well, so what the layout said about it does not
        // survive a load and a save.
        const TiXmlElement saved = spline.Save();
        EXPECT_EQ(saved.FirstChildElement("POINTS"), nullptr);
        EXPECT_EQ(saved.FirstChildElement("SPLINE_DFF"), nullptr);
        std::vector<Math::LocalVector3> vertices;
        std::vector<std::int32_t> indices;
        spline.CollectNavGeometry(vertices, indices);
        EXPECT_TRUE(vertices.empty());
    }
}

TEST_F(Splines, SaveWritesWhatWasReadAndReadsBackTheSameNode)
{
    // The mesh sits in slot 2 with slots 0 and 1 left empty, so the test also shows that the
    // number in the tag selects the slot and that gaps survive saving.
    const std::string inner = Points({{-5.0f, 5.0f, 0.0f}, {5.0f, 5.0f, 0.0f}, {7.0f, 0.0f, 0.0f}}) +
                              "<SMOOTHNES>0.5</SMOOTHNES><SPLINE_WIDTH>2</SPLINE_WIDTH>"
                              "<SPLINE_DFF>3D/Textures/Roads/Road_01_DFF.tga -dxt5</SPLINE_DFF>"
                              "<MESH_PATH_2>3D/Props/Fence_01.fbx</MESH_PATH_2>" +
                              Vector("MESH_SCALE_2", 2.0f, 1.0f, 3.0f) +
                              "<MESH_SPACE_2>0.5</MESH_SPACE_2><MESH_OFFSET_2>1.5</MESH_OFFSET_2>";
    Load({NodeText(8, inner)});
    const TiXmlElement saved = Spline().Save();
    std::string text;
    // TinyXML prints the element as text, which can be handed to Load like any other node.
    text << saved;
    Load({text});
    // Fetched anew, since the second Load has read the node from the saved text.
    CLevelNodeSpline& again = Spline();
    ASSERT_EQ(again.GetPoints().size(), 3u);
    EXPECT_EQ(again.GetPoints()[2], (Math::LocalVector3{7.0f, 0.0f, 0.0f}));
    EXPECT_FLOAT_EQ(again.GetSmoothness(), 0.5f);
    ASSERT_NE(again.GetStrip(), nullptr);
    // The path comes without the option that followed it in the layout.
    EXPECT_EQ(again.GetStrip()->GetPath(), "3D/Textures/Roads/Road_01_DFF.tga");
    // This texture is not named in the layout. It is derived from the first one: _DFF in the name
    // becomes _NMP, and the option is -dxt5nm.
    EXPECT_EQ(again.GetStrip()->GetTextureSources()[1], "3D/Textures/Roads/Road_01_NMP.tga -dxt5nm");
    EXPECT_FLOAT_EQ(again.GetStrip()->GetWidth(), 2.0f);
    EXPECT_EQ(again.GetMeshDesc(0), nullptr);
    const SplineMeshDesc* desc = again.GetMeshDesc(2);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->fileName, "3D/Props/Fence_01.fbx");
    EXPECT_EQ(desc->scale, (Math::LocalVector3{2.0f, 1.0f, 3.0f}));
    EXPECT_FLOAT_EQ(desc->gap, 0.5f);
    EXPECT_FLOAT_EQ(desc->offset, 1.5f);
    ASSERT_NE(desc->meshData, nullptr);
    EXPECT_TRUE(desc->meshData->HasValidBounds());
}

TEST_F(Splines, AStraightStripIsTexturedAcrossAndAlongTheCurve)
{
    Load({NodeText(8, Points({{-5.0f, 5.0f, 0.0f}, {5.0f, 5.0f, 0.0f}}) +
                          "<SPLINE_DFF>3D/Textures/Roads/Road_01_DFF.tga</SPLINE_DFF>")});
    const SplineMesh* strip = Spline().GetStrip();
    ASSERT_NE(strip, nullptr);
    // Measured in repeats of the texture, not in world units: the curve is 10 long and one repeat
    // covers 2, which gives 5.
    EXPECT_FLOAT_EQ(strip->GetSplineLength(), 5.0f);
    ASSERT_FALSE(strip->GetSegments().empty());
    for (const SplineMesh::Segment& segment : strip->GetSegments())
        EXPECT_LT(segment.endLength - segment.startLength, 1.0f);
    // The curve crosses x = 0, the border of the upper tiles 2 and 3.
    ASSERT_EQ(strip->GetBuiltPieceCount(), 2u);
    // The 64 by 64 level has two rows of two tiles. The curve at y = 5 lies in the upper row, left
    // of x = 0 in tile 2 and right of it in tile 3.
    const CGround& ground = *m_folder.World().GetGround();
    std::size_t checked = 0;
    for (std::size_t i = 0; i < 2; ++i)
    {
        const SplineMesh::Piece& piece = strip->GetPieces()[i];
        EXPECT_EQ(piece.tile, 2u + i);
        const CGround::Tile& tile = ground.GetTiles()[piece.tile];
        // The indices form a triangle list, so they come in threes, and each must name a vertex of
        // its own piece.
        EXPECT_EQ(piece.indices.size() % 3, 0u);
        for (std::uint16_t index : piece.indices)
            ASSERT_LT(index, piece.vertices.size());
        for (const SplineMesh::Vertex& v : piece.vertices)
        {
            // UNTOUCHED marks a vertex that no segment gave coordinates to; none may remain in a
            // finished piece.
            EXPECT_NE(v.uv[0], SplineMesh::UNTOUCHED);
            // Vertex positions are relative to the centre of their tile, so the centre is added to
            // compare them with the curve in world space.
            const float x = tile.centreX + v.position[0];
            const float y = tile.centreY + v.position[1];
            // Stays clear of the curve's ends and looks at two rows only: y = 5 on the curve,
            // where u is 0.5, and y = 6 one unit beside it, where u reaches 1.
            if (x > -4.0f && x < 4.0f && (y == 5.0f || y == 6.0f))
            {
                EXPECT_NEAR(v.uv[0], y == 5.0f ? 0.5f : 1.0f, 1e-4f) << x << ", " << y;
                EXPECT_NEAR(v.uv[1], (x + 5.0f) / 2.0f, 1e-4f) << x << ", " << y;
                EXPECT_FLOAT_EQ(v.binormal[0], 1.0f);
                EXPECT_FLOAT_EQ(v.tangent[1], 1.0f);
                ++checked;
            }
        }
    }
    // At a spacing of 0.5 that is 15 positions, and the shared border makes 16 per row. The count
    // also keeps the test from passing when the filter above matches nothing.
    EXPECT_EQ(checked, 2u * 16u);  // x from -3.5 to 3.5 on both rows, x = 0 in both tiles
}

// The level is 17 * 32 = 544 wide and one tile high, so x runs from -272 to 272 and the curve
// touches all 17 tiles. Pieces are filled in tile order up to MAX_PIECES, so piece 15 belongs to
// tile 15 and the last tile gets none.
TEST_F(Splines, AStripOverSeventeenTilesFillsSixteenPieces)
{
    Load({NodeText(8, Points({{-270.0f, 0.0f, 0.0f}, {270.0f, 0.0f, 0.0f}}) +
                          "<SPLINE_DFF>3D/Textures/Roads/Road_01_DFF.tga</SPLINE_DFF>")},
         17 * 32, 32);
    const SplineMesh* strip = Spline().GetStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->GetBuiltPieceCount(), SplineMesh::MAX_PIECES);
    EXPECT_EQ(strip->GetPieces()[15].tile, 15u);
}

TEST_F(Splines, AFenceAlongAStraightSplineLaysThreeCopiesOfFourOverTen)
{
    Load({NodeText(8, Points({{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}}) +
                          "<MESH_PATH_0>3D/Props/Fence_01.fbx</MESH_PATH_0>" + Vector("MESH_SCALE_0", 2.0f, 1.0f, 1.0f))});
    const SplineMeshDesc* desc = Spline().GetMeshDesc(0);
    ASSERT_NE(desc, nullptr);
    ASSERT_NE(desc->meshData, nullptr);
    EXPECT_FLOAT_EQ(desc->meshData->GetMeshLength(), 4.0f);
    // The count is the number of whole mesh lengths that fit plus one: 10 / 4 gives 2 + 1 = 3 and
    // 3 / 4 gives 0 + 1 = 1. The 36 is the box's vertex count, 12 triangles with three vertices
    // each.
    EXPECT_EQ(CountSplineMeshCopies(10.0f, *desc, 36), 3u);
    EXPECT_EQ(CountSplineMeshCopies(3.0f, *desc, 36), 1u);

    const std::vector<Math::LocalVector3>& points = Spline().GetPoints();
    std::vector<SplineSegmentRecord> segments;
    float total = 0.0f;
    BuildSplineSegments(points, Spline().GetSmoothness(), segments, total);
    EXPECT_NEAR(total, 10.0f, 1e-4f);
    const CurveDeformer deformer(points, segments, total, 0.0f, 0.0f, *desc->meshData, desc->scale);
    // Three copies of length 4 would need 12, so each is squeezed to 10 / 3. Copy a then starts
    // exactly where copy a - 1 ends, with no gap or overlap.
    for (std::uint32_t a = 0; a < 3; ++a)
    {
        const Math::LocalVector3 low = deformer.DeformPosition(a, 3, {0.0f, 0.0f, 0.0f});
        const Math::LocalVector3 high = deformer.DeformPosition(a, 3, {0.0f, 4.0f, 0.0f});
        EXPECT_NEAR(low.x, 10.0f * a / 3.0f, 1e-3f);
        EXPECT_NEAR(high.x, 10.0f * (a + 1) / 3.0f, 1e-3f);
        EXPECT_NEAR(low.y, 0.0f, 1e-5f);
    }
    // x = 1 with scale.x 2 lies two units to the side (the side of +x is -y), z is kept.
    const Math::LocalVector3 side = deformer.DeformPosition(1, 3, {1.0f, 2.0f, 0.5f});
    // Copy 1 begins at 10 / 3 and y = 2 is the middle of the 4 long mesh, so x = (1 + 0.5) * 10 /
    // 3 = 5.
    EXPECT_NEAR(side.x, 5.0f, 1e-3f);
    EXPECT_NEAR(side.y, -2.0f, 1e-4f);
    EXPECT_NEAR(side.z, 0.5f, 1e-5f);
    // The mesh's y axis runs along the curve, so a direction along y turns into the curve's own
    // direction, which is +x here.
    const Math::LocalVector3 up = deformer.DeformDirection(1, 3, {0.0f, 2.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    EXPECT_NEAR(up.x, 1.0f, 1e-5f);

    // One vertex is there beforehand to show that the geometry is appended. The new indices must
    // skip it, so they run from 1 to 3 * 36 = 108 instead of from 0 to 107.
    std::vector<Math::LocalVector3> vertices{{9.0f, 9.0f, 9.0f}};
    std::vector<std::int32_t> indices;
    Spline().CollectNavGeometry(vertices, indices);
    ASSERT_EQ(vertices.size(), 1u + 3u * 36u);
    ASSERT_EQ(indices.size(), 3u * 36u);
    EXPECT_EQ(indices.front(), 1);
    EXPECT_EQ(indices.back(), 108);
    for (auto it = vertices.begin() + 1; it != vertices.end(); ++it)
    {
        const Math::LocalVector3& v = *it;
        EXPECT_TRUE(IsFinite(v));
        EXPECT_GE(v.x, -1e-3f);
        EXPECT_LE(v.x, 10.0f + 1e-3f);
        // The box reaches 0.5 to each side and the x scale of 2 doubles that to 1.
        EXPECT_LE(std::fabs(v.y), 1.0f + 1e-4f);
    }
}

TEST_F(Splines, TheArcTableStepsToEachSegmentAndTwoEqualFirstPointsGiveNoNaN)
{
    Load({NodeText(8, Points({{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}, {8.0f, 0.0f, 0.0f}}) +
                          "<MESH_PATH_0>3D/Props/Fence_01.fbx</MESH_PATH_0>")});
    const std::vector<Math::LocalVector3>& points = Spline().GetPoints();
    std::vector<SplineSegmentRecord> segments;
    float total = 0.0f;
    BuildSplineSegments(points, 1.0f, segments, total);
    // Segment 0 joins the two equal points, so segment 1 also starts at 0 and segment 2 starts at
    // 4.
    EXPECT_EQ(segments[1].start, 0.0f);  // two equal points: a segment of length 0
    EXPECT_NEAR(segments[2].start, 4.0f, 1e-4f);
    EXPECT_NEAR(total, 8.0f, 1e-4f);
    const CurveDeformer deformer(points, segments, total, 0.0f, 0.0f, *Spline().GetMeshDesc(0)->meshData,
                                 {1.0f, 1.0f, 1.0f});
    // The table maps even steps along the curve to segments, entry i standing for roughly i / 512
    // of the length. Entry 255 lies just below 4 of 8 and still gives segment 1, while entry 300
    // is near 4.7 and gives segment 2. The empty segment 0 keeps only the first entry.
    EXPECT_EQ(deformer.GetArcEntry(0), 0u);
    EXPECT_EQ(deformer.GetArcEntry(1), 1u);
    EXPECT_EQ(deformer.GetArcEntry(255), 1u);
    EXPECT_EQ(deformer.GetArcEntry(300), 2u);
    EXPECT_EQ(deformer.GetArcEntry(511), 2u);
    // This position falls on the empty segment, where dividing by the segment's length would give
    // NaN.
    const Math::LocalVector3 start = deformer.DeformPosition(0, 2, {0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(IsFinite(start));
    EXPECT_NEAR(start.x, 0.0f, 1e-5f);
    const Math::LocalVector3 end = deformer.DeformPosition(1, 2, {0.0f, 4.0f, 0.0f});
    EXPECT_NEAR(end.x, 8.0f, 1e-3f);
    std::vector<Math::LocalVector3> vertices;
    std::vector<std::int32_t> indices;
    Spline().CollectNavGeometry(vertices, indices);
    // An exact fit still adds a copy: 8 / 4 = 2 whole lengths give 3 copies, unlike the 2 passed
    // to the deformer by hand above.
    EXPECT_EQ(vertices.size(), 3u * 36u);
    for (const Math::LocalVector3& v : vertices)
        ASSERT_TRUE(IsFinite(v));
}

TEST_F(Splines, AFenceLaidAlongASplineBlocksTheRebuiltNavigationMesh)
{
    // A wall 2.5 high, where the fixture's fence is only 1 high.
    m_folder.WriteProp("Wall_01", TestSupport::BoxRecord({-0.5f, 0.0f, 0.0f}, {0.5f, 4.0f, 2.5f}));
    const std::string fence = NodeText(8, Points({{-24.0f, 0.0f, 0.0f}, {24.0f, 0.0f, 0.0f}}) +
                                              "<MESH_PATH_0>3D/Props/Wall_01.fbx</MESH_PATH_0>");
    m_folder.WriteLevelFile("Fence.layout.xml", LayoutText(64, 64, "Flat.pgm", 10.0f, {}, {fence}));
    m_folder.Load("Fence", false);
    CLevelNavMesh& mesh = *m_folder.World().GetLevel()->GetNavMesh();
    // The rebuild has to come before the search, since it is what brings the wall into the
    // navigation mesh.
    ASSERT_TRUE(mesh.FullRebuildNavMesh());
    NavPath path;
    // Start and goal face each other across the middle of the wall. The wall ends at x = -24 and
    // 24 and the level at -32 and 32, which leaves a way round at both ends.
    mesh.FindPath({0.0f, 6.0f, 0.0f}, path, {0.0f, -6.0f, 0.0f}, false);
    ASSERT_GE(path.points.size(), 3u);  // not the straight line through the fence
    bool aroundAnEnd = false;
    for (std::size_t i = 0; i + 1 < path.points.size(); ++i)
    {
        const Math::LocalVector3& a = path.points[i];
        const Math::LocalVector3& b = path.points[i + 1];
        // The two ends differ in sign, so a.y and b.y differ and the division below cannot be by
        // zero.
        if ((a.y < 0.0f) != (b.y < 0.0f))
        {
            // The x at which this leg meets y = 0. A leg from (20, 6) to (28, -6) gives 20 + 8 *
            // (-6) / (-12) = 24.
            const float x = a.x + (b.x - a.x) * (0.0f - a.y) / (b.y - a.y);
            EXPECT_GT(std::fabs(x), 23.5f);  // crosses the line past the fence's ends only
        }
        aroundAnEnd = aroundAnEnd || std::fabs(a.x) > 23.5f;
    }
    EXPECT_TRUE(aroundAnEnd);
}

TEST(SplineMeshes, ReplicatedIndicesShiftEachCopyByTheSourceVertexCount)
{
    // Two triangles over four vertices. Copy c adds 4 * c to each index, so the last one becomes 3
    // + 2 * 4 = 11.
    const std::vector<std::uint16_t> source{0, 1, 2, 2, 1, 3};
    // Sized for three copies of six indices and filled with a value that is not expected, so a
    // slot left unwritten shows up.
    std::vector<std::uint16_t> copies(18, 0xFFFF);
    ReplicateIndexBuffer(source, 3, copies, 4);
    EXPECT_EQ(copies, (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10, 10, 9, 11}));
}

// Turns a quarter about z and moves each copy 10 along x.
class QuarterTurn final : public Deformer
{
public:
    // The point (1, 2, 3) goes to (-2, 1, 3) in copy 0 and to (8, 1, 3) in copy 1.
    Math::LocalVector3 DeformPosition(std::uint32_t copy, std::uint32_t, const Math::LocalVector3& p) const override
    {
        return {-p.y + 10.0f * static_cast<float>(copy), p.x, p.z};
    }
    // Directions turn but do not move with the copy, since a shift would change where a normal
    // points.
    Math::LocalVector3 DeformDirection(std::uint32_t, std::uint32_t, const Math::LocalVector3&,
                                       const Math::LocalVector3& d) const override
    {
        return {-d.y, d.x, d.z};
    }
};

TEST(SplineMeshes, CopiesTurnTheirPositionsAndTheFirstThreeHalvesOfTheirDirections)
{
    const QelRenderer::InputElementDesc elements[3] = {
        QelRenderer::InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
        QelRenderer::InputElementDesc::Make("NORMAL", 113),    // four half floats
        QelRenderer::InputElementDesc::Make("TEXCOORD", 115),  // left as it is
    };
    const QelRenderer::InputLayout layout(elements, 3);
    CMeshSplineData::SourceStream source;
    source.count = 1;
    // 12 bytes of position, 8 of normal and 8 of texture coordinates, which gives the offsets 0,
    // 12 and 20 used below.
    source.stride = 28;
    source.bytes.resize(28);
    const float position[3] = {1.0f, 2.0f, 3.0f};
    // FloatToHalf works on the bits of a float, hence the bit_cast. The fourth half is not part of
    // the direction; its 0.5 must come through unchanged.
    const std::uint16_t normal[4] = {Math::FloatToHalf(std::bit_cast<std::uint32_t>(1.0f)), 0, 0,
                                     Math::FloatToHalf(std::bit_cast<std::uint32_t>(0.5f))};
    const float uv[2] = {0.25f, 0.75f};
    std::memcpy(source.bytes.data(), position, 12);
    std::memcpy(source.bytes.data() + 12, normal, 8);
    std::memcpy(source.bytes.data() + 20, uv, 8);
    std::vector<std::uint8_t> out(56, 0xAB);
    // An inside-out box, so the first vertex sets both corners and later ones can only widen it.
    Math::LocalVector3 low{1e9f, 1e9f, 1e9f};
    Math::LocalVector3 high{-1e9f, -1e9f, -1e9f};
    DeformMeshCopies(source, &layout, 2, QuarterTurn(), out, low, high);
    for (std::uint32_t copy = 0; copy < 2; ++copy)
    {
        SCOPED_TRACE(copy);
        float p[3];
        std::uint16_t n[4];
        float t[2];
        std::memcpy(p, out.data() + 28 * copy, 12);
        std::memcpy(n, out.data() + 28 * copy + 12, 8);
        std::memcpy(t, out.data() + 28 * copy + 20, 8);
        EXPECT_FLOAT_EQ(p[0], -2.0f + 10.0f * static_cast<float>(copy));
        EXPECT_FLOAT_EQ(p[1], 1.0f);
        EXPECT_FLOAT_EQ(p[2], 3.0f);
        // The normal (1, 0, 0) turns into (0, 1, 0) in both copies.
        EXPECT_FLOAT_EQ(std::bit_cast<float>(Math::HalfToFloat(n[0])), 0.0f);
        EXPECT_FLOAT_EQ(std::bit_cast<float>(Math::HalfToFloat(n[1])), 1.0f);
        EXPECT_FLOAT_EQ(std::bit_cast<float>(Math::HalfToFloat(n[2])), 0.0f);
        EXPECT_EQ(n[3], normal[3]);
        EXPECT_FLOAT_EQ(t[0], 0.25f);
        EXPECT_FLOAT_EQ(t[1], 0.75f);
    }
    // The box covers both copies: x is -2 in the first and -2 + 10 = 8 in the second.
    EXPECT_FLOAT_EQ(low.x, -2.0f);
    EXPECT_FLOAT_EQ(high.x, 8.0f);
}

TEST(SplineMeshes, GroundTileIndicesSplitNeighbouringCellsAlongOppositeDiagonals)
{
    // Two by two cells share three rows of three vertices, and 4 cells * 2 triangles * 3 give 24
    // indices. Cell 0 is split from 0 to 4 and its neighbour from 2 to 4, so both diagonals meet
    // at the middle vertex.
    const std::vector<std::uint16_t> indices = BuildGroundTileIndices(2);
    ASSERT_EQ(indices.size(), 24u);
    EXPECT_EQ(std::vector<std::uint16_t>(indices.begin(), indices.begin() + 6),
              (std::vector<std::uint16_t>{0, 4, 3, 0, 1, 4}));
    EXPECT_EQ(std::vector<std::uint16_t>(indices.begin() + 6, indices.begin() + 12),
              (std::vector<std::uint16_t>{1, 2, 4, 4, 2, 5}));
}

// Bad input: each is refused with its line, leaves no NaN in what is built, and the level loads.
struct BadSplineCase
{
    const char* name;
    std::string inner;
    bool strip;  // a strip is asked for
};
class BadSplines : public Splines, public testing::WithParamInterface<BadSplineCase>
{
};
TEST_P(BadSplines, BuildNothingAndLoadTheLevel)
{
    // The second, harmless node shows that loading went on past the bad one.
    Load({NodeText(8, GetParam().inner), NodeText(6, "")});
    ASSERT_EQ(m_folder.World().GetLevel()->GetNodeCount(), 2u);
    CLevelNodeSpline& spline = Spline();
    if (GetParam().strip)
    {
        // Asking for a strip creates the object even when nothing can be built for it, so the
        // failure shows in the piece count and not as a null pointer.
        ASSERT_NE(spline.GetStrip(), nullptr);
        EXPECT_EQ(spline.GetStrip()->GetBuiltPieceCount(), 0u);
    }
    std::vector<Math::LocalVector3> vertices;
    std::vector<std::int32_t> indices;
    spline.CollectNavGeometry(vertices, indices);
    for (const Math::LocalVector3& v : vertices)
        ASSERT_TRUE(IsFinite(v));
    EXPECT_TRUE(vertices.empty());
}
// Each case breaks a different step. The first mesh file does not exist. A y scale of 0 leaves the
// mesh without length along the curve, so the number of copies has no finite value. Squaring 1e30
// overflows a float to infinity when a distance is measured. A width of 0 leaves nothing to spread
// the texture across.
INSTANTIATE_TEST_SUITE_P(
    Splines, BadSplines,
    testing::Values(
        BadSplineCase{"MissingFenceMesh",
                      Points({{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}}) + "<MESH_PATH_0>3D/Props/Nowhere.fbx</MESH_PATH_0>",
                      false},
        BadSplineCase{"MeshScaleYZero",
                      Points({{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}}) +
                          "<MESH_PATH_0>3D/Props/Fence_01.fbx</MESH_PATH_0>" + Vector("MESH_SCALE_0", 1.0f, 0.0f, 1.0f),
                      false},
        BadSplineCase{"PointFarAway",
                      "<POINTS><POINT X=\"0\" Y=\"0\" Z=\"0\"/><POINT X=\"1e30\" Y=\"0\" Z=\"0\"/></POINTS>"
                      "<SPLINE_DFF>3D/Textures/Roads/Road_01_DFF.tga</SPLINE_DFF>"
                      "<MESH_PATH_0>3D/Props/Fence_01.fbx</MESH_PATH_0>",
                      true},
        BadSplineCase{"WidthZero",
                      Points({{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}}) +
                          "<SPLINE_WIDTH>0</SPLINE_WIDTH><SPLINE_DFF>3D/Textures/Roads/Road_01_DFF.tga</SPLINE_DFF>",
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplineMeshes, CopiesAreCutSoThatTheirVerticesStayWithinSixteenBitIndices)
{
    LevelFolder folder;
    folder.WriteProp("Post_01", TestSupport::BoxRecord({-0.5f, 0.0f, 0.0f}, {0.5f, 1.0f, 1.0f}));
    MeshSplineDataCache& cache = *folder.World().GetSplineDataCache();
    SplineMeshDesc desc;
    InitSplineMeshDesc({1.0f, 1.0f, 1.0f}, desc, "3D/Props/Post_01.fbx", 0.0f, 0.0f, &cache, folder.Root());
    ASSERT_NE(desc.meshData, nullptr);
    // Asking for the same path again must return the same object, so the comparison is by pointer.
    EXPECT_EQ(GetMeshSplineData("3D/Props/Post_01.fbx", cache, folder.Root()), desc.meshData);  // cached
    // The post is 1 long, so 60000 would ask for 60001 copies. The limit is 65536 / 36 = 1820,
    // whose 65520 vertices still fit, while one more copy would need 65556.
    EXPECT_EQ(CountSplineMeshCopies(60000.0f, desc, 36), 65536u / 36u);
    // Well below the limit the usual count applies, 100 whole lengths plus one.
    EXPECT_EQ(CountSplineMeshCopies(100.0f, desc, 36), 101u);
}
}
