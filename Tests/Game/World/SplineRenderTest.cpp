// What a spline's ground-following strip gives the renderer on the null device: a "SplineTest" Link per ground
// tile it covers, each with one "Spline" entry over the piece's own geometry, and the strip's draw state.
#include <gtest/gtest.h>

#include "Common/Math/FixedVector3.h"
#include "Game/World/WorldOverRendererFixture.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/RendererViews.h"
#include "World/CGround.h"
#include "World/CHeightMap.h"
#include "World/CMeshSplineData.h"
#include "World/CWorld.h"
#include "World/SplineMesh.h"
#include "World/WorldContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The tests that use this path expect Setup to resolve it into three non-null texture holders, so
// the texture family has to be present among the test assets.
constexpr const char* ROAD = "3D/Textures/Roads/Road_01_DFF.tga";

// Gives each test a current world with flat ground. The strip is not made in SetUp, because the
// fence tests work through a SplineMeshDesc and never need one.
class SplineRender : public WorldTest::WorldOverRenderer
{
protected:
    void SetUp() override
    {
        WorldOverRenderer::SetUp();
        m_world->Init();
        SetCurrentWorld(m_world.get());
        // Nine zero samples make the ground flat, so heights in the tests come from the curve
        // alone. The 64 x 64 map is centred on the origin and splits into 2 x 2 tiles of 32 units,
        // which the expected piece counts and tile centres rest on. A failed assertion here makes
        // gtest skip the test body.
        ASSERT_TRUE(m_world->SetMapSize(
            64, 64, std::make_unique<CHeightMap>(3, 3, std::vector<std::uint16_t>(9, 0), 10.0f), nullptr, nullptr));
    }
    // Runs in the reverse order of SetUp: the strip goes while its world is still current, then
    // the current world is cleared, and only then does the base fixture tear down.
    void TearDown() override
    {
        m_strip.reset();
        SetCurrentWorld(nullptr);
        WorldOverRenderer::TearDown();
    }

    // Replaces any earlier strip, which also drops its pieces. Tests that want to reuse buffers
    // call Setup on the existing strip instead.
    void Make(const char* path, float width)
    {
        m_strip = std::make_unique<SplineMesh>();
        m_strip->Setup(width, path);
    }
    // Lays the strip over the world's ground, then flushes, so that a test can read links and draw
    // entries straight after the call.
    void Build(const std::vector<Math::LocalVector3>& points)
    {
        m_strip->Build(points, 1.0f, m_world->GetGround());
        Flush();
    }
    // Settle runs before the octree lock is taken; the lock is then held while the queued scene
    // commands are applied.
    void Flush()
    {
        Settle();
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
        m_world->GetOctree()->FlushCommands();
    }
    // The draw entry of a piece, or none.
    const QelRenderer::DrawGeometry* Entry(const SplineMesh::Piece& piece)
    {
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
        const auto& entries = piece.link->GetHead().drawEntries;
        // EXPECT is used because gtest's fatal assertions cannot appear in a function that returns
        // a value. The empty check that follows keeps front() from being called on an empty list.
        EXPECT_EQ(entries.size(), 1u);
        return entries.empty() ? nullptr : entries.front().drawGeometry;
    }
    float MaterialFloat(const char* name)
    {
        // A sentinel: if GetParameter writes nothing, the caller compares against -99 and the test
        // fails.
        float value = -99.0f;
        m_strip->GetMaterial()->GetParameter(name, &value, 1, 0, sizeof(value));
        return value;
    }

    std::unique_ptr<SplineMesh> m_strip;
};

TEST_F(SplineRender, EachPieceDrawsAtItsTileWithTheStripsDrawState)
{
    Make(ROAD, 1.0f);
    ASSERT_NE(m_strip->GetMaterial(), nullptr);
    for (std::size_t kind = 0; kind < 3; ++kind)
        EXPECT_NE(m_strip->GetHolder(kind), nullptr) << kind;
    // The same bit is tested again on each draw entry below, so the strip's state and the state
    // the entries carry must agree.
    EXPECT_FALSE(m_strip->GetProperty().TestStepBit(3));
    // Along y = 0 from x -20 to 20: both rows of the 2 x 2 tiles are within reach of the curve.
    Build({{-20.0f, 0.0f, 0.0f}, {20.0f, 0.0f, 0.0f}});
    ASSERT_EQ(m_strip->GetBuiltPieceCount(), 4u);
    EXPECT_FLOAT_EQ(MaterialFloat("SPLINE_LENGTH"), 20.0f);  // 40 / (2 x 1)
    // A piece stores the index of its tile in this list, so the expected position is looked up
    // through piece.tile and not through the loop counter.
    const std::vector<CGround::Tile>& tiles = m_world->GetGround()->GetTiles();
    for (std::size_t i = 0; i < 4; ++i)
    {
        const SplineMesh::Piece& piece = m_strip->GetPieces()[i];
        ASSERT_NE(piece.link, nullptr) << i;
        ASSERT_NE(piece.geometry, nullptr) << i;
        EXPECT_STREQ(piece.link->GetName(), "SplineTest");
        EXPECT_FALSE(piece.link->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
        const CGround::Tile& tile = tiles[piece.tile];
        EXPECT_EQ(piece.link->GetPosition(),
                  Math::FixedVector3::FromLocal({tile.centreX, tile.centreY, tile.referenceHeight}));
        // On a first build the buffers match the piece exactly, with no spare room. The next test
        // covers the slack that appears once a piece outgrows them.
        EXPECT_EQ(piece.geometry->GetVertexCount(), static_cast<std::int32_t>(piece.vertices.size()));
        EXPECT_EQ(piece.geometry->GetIndexCount(), static_cast<std::int32_t>(piece.indices.size()));
        // Half the diagonal of a 32-unit tile: 16 * 16 + 16 * 16 = 512, whose root is about 22.6.
        // Flat ground adds nothing for height.
        EXPECT_FLOAT_EQ(piece.geometry->GetRadius(), std::sqrt(512.0f));
        const QelRenderer::DrawGeometry* entry = Entry(piece);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->GetProperty().GetEffect(), nullptr);
        EXPECT_EQ(entry->GetProperty().GetEffect()->GetSourceText(), "Spline");
        EXPECT_FALSE(entry->GetProperty().TestStepBit(3));
    }
}

TEST_F(SplineRender, AWiderStripGrowsThePiecesBuffersAndANarrowerOneRewritesThemInPlace)
{
    Make(ROAD, 1.0f);
    Build({{-20.0f, 4.0f, 0.0f}, {-4.0f, 4.0f, 0.0f}});  // one tile: (-32..0, 0..32)
    ASSERT_EQ(m_strip->GetBuiltPieceCount(), 1u);
    // Held by reference across the rebuilds below, so later reads show the piece's current
    // vertices, indices and link.
    const SplineMesh::Piece& piece = m_strip->GetPieces()[0];
    QelRenderer::Geometry* geometry = piece.geometry;
    ASSERT_NE(geometry, nullptr);
    // Copied as a number, because the next Build changes piece.vertices.
    const auto n = static_cast<std::int32_t>(piece.vertices.size());

    // Setup is called on the same strip; Make would destroy it and leave the piece reference
    // dangling.
    m_strip->Setup(2.0f, ROAD);
    Build({{-20.0f, 4.0f, 0.0f}, {-4.0f, 4.0f, 0.0f}});
    const auto wide = static_cast<std::int32_t>(piece.vertices.size());
    const auto wideTriangles = static_cast<std::int32_t>(piece.indices.size() / 3);
    ASSERT_GT(wide, n);
    EXPECT_EQ(piece.geometry, geometry);
    EXPECT_EQ(geometry->GetVertexCount(), 2 * wide);  // grown to 2 n and 6 m
    EXPECT_EQ(geometry->GetIndexCount(), 6 * wideTriangles);
    // Buffer capacity and drawn range are separate: the geometry holds twice what is needed, while
    // the entry must cover only the used part. With 10 vertices in use, the buffer holds 20 and
    // the entry draws 10.
    const QelRenderer::DrawGeometry* entry = Entry(piece);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetPrimitiveCount(), wideTriangles);
    EXPECT_EQ(entry->GetVertexCount(), wide);

    m_strip->Setup(1.0f, ROAD);
    Build({{-20.0f, 4.0f, 0.0f}, {-4.0f, 4.0f, 0.0f}});
    EXPECT_EQ(geometry->GetVertexCount(), 2 * wide);  // kept: the narrow piece fits
    entry = Entry(piece);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetPrimitiveCount(), static_cast<std::int32_t>(piece.indices.size() / 3));
    // Back at the first width, the same curve gives the same vertex count as the first build,
    // although the buffer keeps its wide size.
    EXPECT_EQ(entry->GetVertexCount(), n);

    // Fewer than two points hide the pieces.
    Build({{-20.0f, 4.0f, 0.0f}});
    EXPECT_TRUE(piece.link->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
}

TEST_F(SplineRender, AMissingFamilyIsNotAskedForAndTheStripStillDraws)
{
    Make("3D/Textures/Roads/Missing_01_DFF.tga", 1.0f);
    for (std::size_t kind = 0; kind < 3; ++kind)
        EXPECT_EQ(m_strip->GetHolder(kind), nullptr) << kind;
    Build({{-20.0f, 4.0f, 0.0f}, {-4.0f, 4.0f, 0.0f}});
    ASSERT_EQ(m_strip->GetBuiltPieceCount(), 1u);
    ASSERT_NE(m_strip->GetPieces()[0].link, nullptr);
    EXPECT_FALSE(m_strip->GetPieces()[0].link->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
    for (const SplineMesh::Vertex& v : m_strip->GetPieces()[0].vertices)
    {
        // With no textures to take data from, the coordinates must still come out finite, not as
        // NaN or infinity from a bad division.
        for (float f : v.uv)
            ASSERT_TRUE(std::isfinite(f));
    }
}

// A buffer's bytes read back from the device; empty when the read does not complete.
std::vector<std::uint8_t> ReadBuffer(QelRenderer::RenderThread& thread, QelRenderer::BufferReference* buffer)
{
    QelRenderer::BufferUpdate* update = QelRenderer::AllocBufferUpdate(buffer, 0, 0, 0, 0);
    QelRenderer::spQuery query(thread.CreateQuery());
    thread.PostRetrieveDeviceData(update);
    std::vector<std::uint8_t> bytes;
    // If the wait fails, bytes stays empty and the caller's size check reports it. The data is
    // copied out here because the update is freed before returning.
    if (ThreadsTest::WaitUntil([&] { return query.GetStatus() == QelRenderer::QueryBase::STATUS_DONE; }))
        bytes.assign(update->data, update->data + update->size);
    QelRenderer::FreeBufferUpdate(update);
    return bytes;
}

TEST_F(SplineRender, AFenceIsLaidInCopiesBentAlongTheCurve)
{
    SplineMeshDesc desc;
    InitSplineMeshDesc({1.0f, 1.0f, 1.0f}, desc, "3D/Props/Fence_01.fbx", 0.0f, 0.0f, m_world->GetSplineDataCache(),
                       m_world->GetAssetRoot());
    ASSERT_NE(desc.meshData, nullptr);
    ASSERT_TRUE(desc.meshData->HasValidBounds());
    ASSERT_TRUE(desc.meshData->HasGeometry());
    EXPECT_FLOAT_EQ(desc.meshData->GetMeshLength(), 4.0f);
    ASSERT_NE(desc.meshData->GetSourceLink(), nullptr);
    // The source mesh's own link stays hidden; the visible fence is drawn through desc.link.
    EXPECT_TRUE(desc.meshData->GetSourceLink()->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
    const std::uint32_t vertices = desc.meshData->GetVertexCount();
    ASSERT_GT(vertices, 0u);

    // A straight curve of 10 along x at y = 4, relative to its centre (-15, 4, 0): three copies of the 4-long fence.
    const Math::LocalVector3 centre{-15.0f, 4.0f, 0.0f};
    const std::vector<Math::LocalVector3> points{{-5.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f}};
    // The copy count is floor(10 / 4 + 1) = 3. Three copies would be 12 long unbent, yet the
    // checks below expect them to end exactly at -5 and 5, so they are squeezed to fit the curve.
    BuildSplineMesh(centre, desc, points, 1.0f);
    Flush();
    ASSERT_NE(desc.link, nullptr);
    ASSERT_NE(desc.drawGeometry, nullptr);
    EXPECT_STREQ(desc.link->GetName(), "MeshSpline");
    EXPECT_FALSE(desc.link->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
    EXPECT_EQ(desc.link->GetPosition(), Math::FixedVector3::FromLocal(centre));
    EXPECT_EQ(desc.copies, 3u);
    QelRenderer::Geometry* geometry = desc.drawGeometry->GetGeometry();
    EXPECT_EQ(geometry->GetVertexCount(), static_cast<std::int32_t>(3 * vertices));
    EXPECT_EQ(desc.drawGeometry->GetPrimitiveCount(), 3 * desc.meshData->GetPrimitiveCount());
    EXPECT_EQ(desc.drawGeometry->GetProperty().GetEffect(), desc.meshData->GetEffect());

    // Every deformed position lies along the curve: x within its ends, y within the fence's half-width of it.
    QelRenderer::BufferReference* stream = geometry->GetBuffer(0);
    const std::uint32_t stride = stream->GetStride();
    std::uint32_t size = 0;
    const std::uint32_t offset = stream->GetElementOffset("POSITION", &size, false);
    // Three floats of four bytes, which the copy into p below depends on.
    ASSERT_EQ(size, 12u);
    const std::vector<std::uint8_t> bytes = ReadBuffer(*m_renderer->GetRenderThread(), stream);
    // Checked before the loop, which indexes the raw bytes by stride without any bounds test of
    // its own.
    ASSERT_EQ(bytes.size(), std::size_t{3} * vertices * stride);
    // The extremes start inverted, so the first vertex replaces both.
    float low = 1e9f;
    float high = -1e9f;
    for (std::size_t v = 0; v < 3u * vertices; ++v)
    {
        float p[3];
        std::memcpy(p, bytes.data() + v * stride + offset, sizeof(p));
        ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
        EXPECT_NEAR(p[1], 0.0f, 0.1f + 1e-4f) << v;
        EXPECT_GE(p[2], -1e-4f);
        EXPECT_LE(p[2], 1.2f + 1e-4f);
        low = std::min(low, p[0]);
        high = std::max(high, p[0]);
    }
    EXPECT_NEAR(low, -5.0f, 1e-3f);
    EXPECT_NEAR(high, 5.0f, 1e-3f);
    // The curve's ends lie 5 from the link's position, so a radius left at the size of a single
    // 4-long fence would fail here.
    EXPECT_GT(geometry->GetRadius(), 4.9f);

    // Longer: more copies in new buffers of the same geometry; fewer than two points hide the mesh.
    BuildSplineMesh(centre, desc, std::vector<Math::LocalVector3>{{-9.0f, 0.0f, 0.0f}, {9.0f, 0.0f, 0.0f}}, 1.0f);
    Flush();
    EXPECT_EQ(desc.copies, 5u);  // floor(18 / 4 + 1)
    EXPECT_EQ(desc.drawGeometry->GetGeometry(), geometry);
    EXPECT_EQ(geometry->GetVertexCount(), static_cast<std::int32_t>(5 * vertices));
    EXPECT_EQ(desc.drawGeometry->GetPrimitiveCount(), 5 * desc.meshData->GetPrimitiveCount());
    BuildSplineMesh(centre, desc, std::vector<Math::LocalVector3>{{0.0f, 0.0f, 0.0f}}, 1.0f);
    EXPECT_TRUE(desc.link->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
}

// The builder's navigation rebuild runs without a renderer: the fence's deformed collision triangles it collects
// are the ones a drawing game collects, since both come from the cooked file.
TEST_F(SplineRender, AFencesNavigationTrianglesAreTheSameWithoutARenderer)
{
    SplineMeshDesc drawn;
    InitSplineMeshDesc({1.0f, 1.0f, 1.0f}, drawn, "3D/Props/Fence_01.fbx", 0.5f, 2.0f, m_world->GetSplineDataCache(),
                       m_world->GetAssetRoot());
    ASSERT_NE(drawn.meshData, nullptr);
    ASSERT_TRUE(drawn.meshData->HasGeometry());

    // A separate cache makes the second load start afresh, not from the world's cache, which was
    // filled while a renderer was present.
    MeshSplineDataCache bareCache;
    SplineMeshDesc bare;
    SetCurrentRenderer(nullptr);
    InitSplineMeshDesc({1.0f, 1.0f, 1.0f}, bare, "3D/Props/Fence_01.fbx", 0.5f, 2.0f, &bareCache,
                       m_world->GetAssetRoot());
    // Restored before the first assertion on the result, so that a failure cannot leave the
    // fixture without its renderer during teardown.
    SetCurrentRenderer(m_renderer.get());
    ASSERT_NE(bare.meshData, nullptr);
    EXPECT_FALSE(bare.meshData->HasGeometry());

    // The curve turns in y and climbs from 0 to 2 in z, so the comparison covers real bending and
    // not just a shift along one axis.
    const std::vector<Math::LocalVector3> points{{-12.0f, -3.0f, 0.0f}, {0.0f, 5.0f, 1.0f}, {12.0f, -3.0f, 2.0f}};
    std::vector<Math::LocalVector3> drawnPositions;
    std::vector<std::int32_t> drawnIndices;
    CollectSplineMeshTriangles(drawnPositions, drawn, points, 0.8f, drawnIndices);
    std::vector<Math::LocalVector3> barePositions;
    std::vector<std::int32_t> bareIndices;
    CollectSplineMeshTriangles(barePositions, bare, points, 0.8f, bareIndices);
    // Two empty results would also be equal, so the drawn side must hold something first.
    ASSERT_GT(drawnIndices.size(), 0u);
    EXPECT_EQ(bareIndices, drawnIndices);
    ASSERT_EQ(barePositions.size(), drawnPositions.size());
    for (std::size_t i = 0; i < barePositions.size(); ++i)
    {
        // Compared exactly, without a tolerance: the same input through the same deformation
        // should give identical floats.
        EXPECT_EQ(barePositions[i].x, drawnPositions[i].x) << i;
        EXPECT_EQ(barePositions[i].y, drawnPositions[i].y) << i;
        EXPECT_EQ(barePositions[i].z, drawnPositions[i].z) << i;
    }
    // This cache belongs to the test and not to the world, so its mesh data is released here by
    // hand.
    DestroyMeshSplineData(bareCache);
}
}
