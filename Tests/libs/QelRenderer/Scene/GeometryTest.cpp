// Tests/libs/QelRenderer/Scene/GeometryTest.cpp
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Threads/Bucket.h"
#include "libs/QelRenderer/Scene/SceneTestSupport.h"

namespace
{
using QelRenderer::BufferReference;
using QelRenderer::DrawGeometry;
using QelRenderer::Geometry;
using QelRenderer::GeometryDesc;
using QelRenderer::InputElementDesc;
using SceneTest::MakeLayout;
using SceneTest::TestModifier;

// Vertex and index layouts and the buffers a test makes over them; the buffers' own references go with it.
class GeometryTest : public testing::Test
{
protected:
    // The byte size is the layout's element size times the count. The extra reference belongs to
    // the test, so a buffer outlives the geometries that use it and its count can still be read
    // after they are gone.
    BufferReference* Buffer(std::uint32_t usage, QelRenderer::InputLayout* layout, std::uint32_t count)
    {
        BufferReference* buffer = QelRenderer::AllocBufferReference(usage, layout, layout->GetSize() * count);
        buffer->AddRef();
        m_buffers.push_back(buffer);
        return buffer;
    }
    BufferReference* Vertices(std::uint32_t count)
    {
        return Buffer(BufferReference::USAGE_VERTEX, m_vertex.get(), count);
    }
    BufferReference* Indices(std::uint32_t count)
    {
        return Buffer(BufferReference::USAGE_INDEX, m_index.get(), count);
    }
    // Runs before the members are destroyed, so the buffers are released while the layouts they
    // were made over still exist.
    void TearDown() override
    {
        for (BufferReference* buffer : m_buffers)
            buffer->Release();
    }

    std::unique_ptr<QelRenderer::InputLayout> m_vertex = MakeLayout({InputElementDesc::Make("POSITION", 115)});
    // BLENDINDICES is the one difference from m_vertex; the skinned check depends on it.
    std::unique_ptr<QelRenderer::InputLayout> m_skinned =
        MakeLayout({InputElementDesc::Make("POSITION", 115), InputElementDesc::Make("BLENDINDICES", 21)});
    std::unique_ptr<QelRenderer::InputLayout> m_index = MakeLayout({InputElementDesc::Make("INDICE", 10111)});
    std::vector<BufferReference*> m_buffers;
};

// One geometry and the primitive count expected when the draw item is given none.
struct CountCase
{
    std::string name;
    std::int32_t type;
    std::uint32_t vertices;
    std::uint32_t indices;  // 0: not indexed
    std::int32_t primitives;
};
// With 12 vertices a line list gives 12 / 2 = 6, a triangle list 12 / 3 = 4, a triangle strip 12 -
// 2 = 10 and a line strip 12 - 1 = 11. An index stream overrides the type: 18 / 3 = 6 even for
// type 4. An empty strip must give 0, not -2.
const CountCase COUNT_CASES[] = {
    {"PointListKeepsZero", 0, 12, 0, 0}, {"LineList", 1, 12, 0, 6}, {"TriangleList", 2, 12, 0, 4},
    {"TriangleStrip", 3, 12, 0, 10},     {"LineStrip", 4, 12, 0, 11}, {"IndexedIsIndexCountByThree", 4, 12, 18, 6},
    {"EmptyStrip", 3, 0, 0, 0},
};
class PrimitiveCount : public GeometryTest, public testing::WithParamInterface<CountCase> {};

TEST_P(PrimitiveCount, AZeroCountIsComputedFromTheGeometry)
{
    const CountCase& c = GetParam();
    // The vertex stream comes first and the index stream second. Without indices the second slot
    // is null and the stream count passed to Init is 1.
    BufferReference* buffers[2] = {Vertices(c.vertices), c.indices != 0 ? Indices(c.indices) : nullptr};
    Geometry geometry;
    ASSERT_TRUE(geometry.Init({c.type, c.indices != 0 ? 2 : 1, buffers}));
    DrawGeometry draw;
    // The last argument is the primitive count; 0 leaves it to be worked out from the geometry's
    // type and streams.
    draw.Construct(&geometry, nullptr, nullptr, 0, 0);
    EXPECT_EQ(draw.GetPrimitiveCount(), c.primitives);
    EXPECT_EQ(draw.GetVertexCount(), std::int32_t(c.vertices));
    EXPECT_EQ(geometry.IsIndexed(), c.indices != 0);
}
INSTANTIATE_TEST_SUITE_P(DrawGeometry, PrimitiveCount, testing::ValuesIn(COUNT_CASES),
                         [](const auto& info) { return info.param.name; });

TEST_F(GeometryTest, InitNotesSkinnedIndexedAndInstanceStreams)
{
    BufferReference* skinned = Buffer(BufferReference::USAGE_VERTEX, m_skinned.get(), 4);
    // The layout is the plain vertex one, so only the usage bit 0x400 tells this stream apart as
    // instance data.
    BufferReference* instances = Buffer(BufferReference::USAGE_VERTEX | 0x400, m_vertex.get(), 4);
    BufferReference* buffers[3] = {skinned, Indices(6), instances};
    Geometry geometry;
    ASSERT_TRUE(geometry.Init({2, 3, buffers}));
    EXPECT_TRUE(geometry.IsSkinned());
    EXPECT_TRUE(geometry.IsIndexed());
    EXPECT_TRUE(geometry.IsInstanced());
    EXPECT_EQ(geometry.GetInstanceBuffer(), instances);
    EXPECT_EQ(geometry.GetIndexCount(), 6);
    EXPECT_EQ(geometry.GetVertexCount(), 4) << "the first vertex stream";
    EXPECT_EQ(geometry.GetHandle(), -1);
    // A negative stream count and a null array with a count above 0 are both refused.
    EXPECT_FALSE(geometry.Init({2, -1, buffers}));
    EXPECT_FALSE(geometry.Init({2, 2, nullptr}));
    // The geometry's type numbers are not the device's: 0 maps to 1 and 4 maps to 3.
    EXPECT_EQ(QelRenderer::DevicePrimitiveType(0), 1);
    EXPECT_EQ(QelRenderer::DevicePrimitiveType(4), 3);
}

TEST_F(GeometryTest, RangesTakeSlotsInTheDrawChainUpTo31)
{
    BufferReference* buffers[1] = {Vertices(300)};
    Geometry geometry;
    ASSERT_TRUE(geometry.Init(GeometryDesc::Triangles(buffers)));
    // 128 << 5 is 4096, which leaves the low five bits of the sort key clear for a range's slot, 0
    // to 31.
    geometry.SetHandle(128 << 5);
    std::vector<std::unique_ptr<DrawGeometry>> draws;
    // Makes a draw item over the given range and returns its sort key. The items are kept in draws
    // because later slots depend on the ranges already taken; draws is declared after geometry, so
    // they are destroyed before it.
    auto range = [&](std::int32_t start, std::int32_t count) {
        draws.push_back(std::make_unique<DrawGeometry>());
        draws.back()->Init(&geometry, nullptr, nullptr, start, count, true);
        return draws.back()->GetSortKey();
    };
    EXPECT_EQ(range(0, 10), 4096) << "a range at 0 takes no slot";
    EXPECT_EQ(range(3, 1), 4096 | 1);
    EXPECT_EQ(range(6, 1), 4096 | 2);
    EXPECT_EQ(range(3, 1), 4096 | 1) << "the same range, the same slot";
    // Start and count both identify a range: the same start with another count takes a new slot.
    EXPECT_EQ(range(3, 2), 4096 | 3);
    // Slots 1 to 3 are taken, so these ranges get 4 onwards: i = 27 takes slot 31 and the
    // remaining twelve have to share it.
    for (int i = 0; i < 40; ++i)
        range(100 + i, 1);
    EXPECT_EQ(draws.back()->GetSortKey(), 4096 | 31) << "ranges past 31 share slot 31";
    EXPECT_EQ(range(200, 1), 4096 | 31);
    // Before Init or Construct a draw item has the sort key -1, which no range above can give.
    DrawGeometry fresh;
    EXPECT_EQ(fresh.GetSortKey(), -1);
}

TEST_F(GeometryTest, RadiusOverrideWinsOverTheGeometrysRadius)
{
    Geometry geometry;
    geometry.SetRadius(2.5f);
    DrawGeometry draw;
    // With no override set, the draw item reports the geometry's radius; SetRadius below then
    // replaces it for this item.
    draw.Construct(&geometry, nullptr, nullptr, 0, 0);
    EXPECT_EQ(draw.GetRadius(), 2.5f);
    draw.SetRadius(4.0f);
    EXPECT_EQ(draw.GetRadius(), 4.0f);
}

// The kind passed to Clone, whether the Property is marked shared, and whether a new draw item is
// expected.
struct CloneCase
{
    std::string name;
    std::int32_t kind;
    bool shared;
    bool cloned;
};
// Kind 2 returns the original even when the Property is shared, kind 1 clones even when it is not,
// and kind 0 follows the shared flag.
const CloneCase CLONE_CASES[] = {
    {"KindTwoNeverClones", 2, true, false}, {"KindOneAlwaysClones", 1, false, true},
    {"DefaultKindUnshared", 0, false, false}, {"DefaultKindShared", 0, true, true},
};
class CloneKind : public GeometryTest, public testing::WithParamInterface<CloneCase> {};

TEST_P(CloneKind, ClonesTakeShareableModifiersWithAReferenceEach)
{
    const CloneCase& c = GetParam();
    QelRenderer::Bucket bucket(nullptr, "Clone", 0);
    BufferReference* buffers[1] = {Vertices(6)};
    Geometry* geometry = bucket.CreateGeometryFromBuffers(GeometryDesc::Triangles(buffers));
    ASSERT_NE(geometry, nullptr);
    auto* shared = new TestModifier();
    auto* own = new TestModifier();
    // A modifier that is not shareable stays with the original, so the clone ends up with one
    // modifier and this one's count stays at 1.
    own->shareable = false;
    QelRenderer::Property property;
    property.AttachModifier(shared);
    property.AttachModifier(own);
    property.SetShared(c.shared);
    // The draw item's Property takes over the references the test's Property took.
    DrawGeometry* draw = bucket.CreateDrawGeometry(geometry, nullptr, &property);
    ASSERT_NE(draw, nullptr);
    // When nothing is cloned the call returns draw itself, so comparing pointers is enough to tell
    // the cases apart.
    DrawGeometry* clone = draw->Clone(bucket, c.kind, nullptr);
    EXPECT_EQ(clone != draw, c.cloned);
    if (c.cloned)
    {
        EXPECT_EQ(clone->GetGeometry(), geometry);
        EXPECT_EQ(clone->GetSortKey(), draw->GetSortKey());
        // Six vertices as a triangle list: 6 / 3 = 2, the same count as the original's.
        EXPECT_EQ(clone->GetPrimitiveCount(), 2);
        ASSERT_EQ(clone->GetProperty().GetModifierCount(), 1);
        EXPECT_EQ(clone->GetProperty().GetEntry(0).modifier, shared);
        EXPECT_EQ(shared->GetReferences(), 2) << "one more for the clone";
        EXPECT_EQ(own->GetReferences(), 1);
        ASSERT_NE(clone->GetProperty().GetBuffer(0), nullptr) << "fresh parameter buffers built on the bucket";
        EXPECT_NE(clone->GetProperty().GetBuffer(0), draw->GetProperty().GetBuffer(0));
    }
    // Frees the pool's geometry, which drops its reference to the buffer and leaves the one the
    // fixture took, given back in TearDown.
    bucket.ReleaseAll(nullptr);
    EXPECT_EQ(buffers[0]->GetReferences(), 1) << "the geometry's reference went with the pool";
}
INSTANTIATE_TEST_SUITE_P(DrawGeometry, CloneKind, testing::ValuesIn(CLONE_CASES),
                         [](const auto& info) { return info.param.name; });
}
