// Tests/libs/QelRenderer/Scene/GeometryStreamsTest.cpp
#include <gtest/gtest.h>

#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace
{
using QelRenderer::BufferReference;
using QelRenderer::Geometry;
using QelRenderer::InputElementDesc;
using QelRenderer::RenderThread;

// Checks, through a RenderThread that is never started, how geometries get their streams, how
// updates to part of a stream are sized and how buffers are shared by reference count. Each test
// makes geometries from the VERTEX layout, a 16-byte vertex, and reads back counts, byte sizes and
// references. Geometries declared in a test borrow nothing from a bucket, so the tests that fill
// them through the thread end by calling Release on them. TearDown releases the renderer after
// each test.
const InputElementDesc VERTEX[] = {InputElementDesc::Make("POSITION", 10115), InputElementDesc::Make("COLOR", 21)};

// An unstarted render thread: its buffer and stream calls need no device.
class GeometryStreams : public testing::Test
{
protected:
    void TearDown() override { m_thread.ReleaseRenderer(); }
    RenderThread m_thread;
};

TEST_F(GeometryStreams, IndexedGeometriesTakeThreeSixteenBitIndicesPerTriangle)
{
    QelRenderer::Bucket* bucket = m_thread.GetDefaultBucket();
    // Four vertices and two triangles: 2 * 3 = 6 indices, at two bytes each 12 bytes. Stream 0
    // holds the vertices and stream 1 the indices.
    Geometry* geometry = bucket->CreateIndexedGeometry(VERTEX, 2, 4, 2, true);
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(geometry->GetBufferCount(), 2);
    EXPECT_TRUE(geometry->IsIndexed());
    EXPECT_EQ(geometry->GetVertexCount(), 4);
    EXPECT_EQ(geometry->GetIndexCount(), 6);
    const BufferReference* indices = RenderThread::GetGeometryBuffer(geometry, 1);
    EXPECT_EQ(indices->m_usage, BufferReference::USAGE_INDEX);
    EXPECT_STREQ(indices->m_layout->GetElement(0).name, "INDICE");
    EXPECT_EQ(indices->m_byteSize, 12u);
    EXPECT_EQ(indices->m_dynamic, 1);
    EXPECT_EQ(indices->GetReferences(), 1);
    // An index equal to the stream count gives null.
    EXPECT_EQ(RenderThread::GetGeometryBuffer(geometry, 2), nullptr);
    Geometry* strip = bucket->CreateVertexGeometry(VERTEX, 2, 5, false);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->GetPrimitiveType(), 4);
    EXPECT_EQ(strip->GetVertexCount(), 5);
    EXPECT_EQ(strip->GetBuffer(0)->m_dynamic, 0);
}

TEST_F(GeometryStreams, StreamUpdatesCoverTheWholeStreamOrARangeInsideIt)
{
    Geometry geometry;
    // Ten vertices of 16 bytes make a 160-byte stream, the size all offsets below are measured
    // against.
    ASSERT_TRUE(m_thread.CreateVertexBuffer(&geometry, 10, VERTEX, 2));
    BufferReference* stream = geometry.GetBuffer(0);
    ASSERT_EQ(stream->GetStride(), 16u);
    // A start and count of 0 ask for the whole stream, not for an empty update.
    QelRenderer::BufferUpdate* whole = RenderThread::NewStreamUpdate(&geometry, 0, 0, 0);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->offset, 0);
    EXPECT_EQ(whole->size, 160);
    // Start and count are in vertices: 2 * 16 = 32 bytes in, 3 * 16 = 48 bytes long.
    QelRenderer::BufferUpdate* range = RenderThread::NewStreamUpdate(&geometry, 0, 2, 3);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->offset, 32);
    EXPECT_EQ(range->size, 48);
    // Vertices 8 to 10 would be needed, but the last one is 9, so the range is refused, not cut
    // short.
    EXPECT_EQ(RenderThread::NewStreamUpdate(&geometry, 0, 8, 3), nullptr) << "past the stream";
    EXPECT_EQ(RenderThread::NewStreamUpdate(&geometry, 1, 0, 0), nullptr);
    QelRenderer::FreeBufferUpdate(whole);
    QelRenderer::FreeBufferUpdate(range);
    QelRenderer::BufferUpdate* kept = RenderThread::GetStreamUpdate(&geometry, 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->size, 160);
    EXPECT_EQ(RenderThread::GetStreamUpdate(&geometry, 0), kept) << "kept with the geometry, freed with it";
    geometry.Release(nullptr);
}

TEST_F(GeometryStreams, BuffersLikeAGeometrysStreamsAndInstalledBuffersTakeAReferenceEach)
{
    Geometry source;
    ASSERT_TRUE(m_thread.CreateIndexedBuffers(&source, 4, 2, VERTEX, 2));
    source.GetBuffer(0)->m_dynamic = 1;
    const std::uint32_t counts[2] = {8, 12};
    BufferReference* made[2] = {};
    // The layouts, usages and dynamic flags come from the source's streams; the element counts
    // come from the array, here 8 vertices and 12 indices.
    ASSERT_TRUE(m_thread.CreateBuffersLike(&source, counts, made, 2));
    EXPECT_EQ(made[0]->m_layout, source.GetBuffer(0)->m_layout);
    EXPECT_EQ(made[0]->GetCount(), 8u);
    EXPECT_EQ(made[0]->m_dynamic, 1);
    EXPECT_EQ(made[1]->m_usage, BufferReference::USAGE_INDEX);
    EXPECT_EQ(made[1]->GetCount(), 12u);
    Geometry copy;
    // Installing adds the geometry's reference to the one the test got from CreateBuffersLike.
    // Both must be dropped: the loop below gives back the test's, copy.Release the other.
    ASSERT_TRUE(RenderThread::SetGeometryBuffers(&copy, QelRenderer::GeometryDesc::IndexedTriangles(made)));
    EXPECT_EQ(made[0]->GetReferences(), 2);
    EXPECT_EQ(copy.GetIndexCount(), 12);
    for (BufferReference* buffer : made)
        buffer->Release();
    copy.Release(nullptr);
    source.Release(nullptr);
    Geometry four;
    BufferReference* stream = m_thread.CreateBuffer(1, BufferReference::USAGE_VERTEX, VERTEX, 2);
    stream->AddRef();
    BufferReference* streams[4] = {stream, stream, stream, stream};
    // Init takes four streams, even with one buffer in every slot, so the refusal below comes from
    // CreateBuffersLike, which leaves the output array null.
    ASSERT_TRUE(four.Init({2, 4, streams}));
    const std::uint32_t fourCounts[4] = {1, 1, 1, 1};
    BufferReference* none[4] = {};
    EXPECT_FALSE(m_thread.CreateBuffersLike(&four, fourCounts, none, 4)) << "at most three streams";
    EXPECT_EQ(none[0], nullptr);
    stream->Release();
}
}
