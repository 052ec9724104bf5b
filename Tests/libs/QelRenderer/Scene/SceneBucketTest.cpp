// Tests/libs/QelRenderer/Scene/SceneBucketTest.cpp
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Scene/SceneWorkers.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "libs/QelRenderer/Scene/SceneTestSupport.h"

namespace
{
using QelRenderer::Bucket;
using QelRenderer::BufferReference;
using QelRenderer::Geometry;
using QelRenderer::InputElementDesc;
using SceneTest::FLOAT4;
using SceneTest::TestModifier;

// Runs a work item as the render thread would, then lets it go.
template <typename TItem>
void RunItem(TItem* item)
{
    // The item gets no renderer, so it suits only work that does not need one. Release then drops
    // the reference the item was made with, and the item gives back whatever it held.
    EXPECT_TRUE(item->Execute(nullptr));
    item->Release();
}

TEST(SceneBucket, GeometryHandlesHoldThePoolIndexAndTheBucketsLowFourBits)
{
    Bucket first(nullptr, "Zero", 0);
    Geometry* last = nullptr;
    for (int i = 0; i < 129; ++i)
        last = first.NewGeometry();
    ASSERT_NE(last, nullptr);
    // The 129th geometry has pool index 128. The index is shifted left by five bits, which gives
    // 4096 and leaves the low five bits zero.
    EXPECT_EQ(last->GetHandle(), 128 << 5);
    EXPECT_EQ(first.GetGeometryPoolCount(), 129u);
    Bucket seventeenth(nullptr, "Seventeen", 17);
    Geometry* geometry = seventeenth.NewGeometry();
    // Of bucket number 17 only the low four bits fit: 17 & 15 = 1, in the top four bits of the
    // handle. The cast to unsigned keeps the shift from spreading the sign bit for buckets whose
    // number sets it.
    EXPECT_EQ(static_cast<std::uint32_t>(geometry->GetHandle()) >> 28, 1u);
    EXPECT_EQ(geometry->GetHandle() & 0x1F, 0);
    // A geometry asked for on its own is not in the pool: it has the handle -1, does not raise the
    // pool count and belongs to the caller, hence the unique_ptr.
    std::unique_ptr<Geometry> alone(seventeenth.NewGeometry(true));
    EXPECT_EQ(alone->GetHandle(), -1);
    EXPECT_EQ(seventeenth.GetGeometryPoolCount(), 1u);
}

TEST(SceneBucket, KeepModifierTakesOneReferenceWhateverTheCallsUntilReleaseAll)
{
    Bucket bucket(nullptr, "Keep", 0);
    auto* modifier = new TestModifier();
    // The test's own reference keeps the modifier alive through ReleaseAll. With it the count is
    // 1, the two calls of KeepModifier together raise it to 2, and the null one adds nothing to
    // the kept array.
    modifier->AddRef();
    bucket.KeepModifier(modifier);
    bucket.KeepModifier(modifier);
    bucket.KeepModifier(nullptr);
    EXPECT_EQ(modifier->GetReferences(), 2);
    EXPECT_EQ(bucket.GetKeptModifierCount(), 1u);
    bucket.ReleaseAll(nullptr);
    EXPECT_EQ(modifier->GetReferences(), 1);
    EXPECT_EQ(bucket.GetKeptModifierCount(), 0u);
    modifier->Release();
}

TEST(SceneBucket, PropertyBuffersAreDynamicParameterRecordsAndTheInstanceBufferHoldsEveryInstance)
{
    Bucket bucket(nullptr, "Buffers", 0);
    QelRenderer::Property* property = bucket.NewProperty();
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(property->GetStepMask(), ~0u);
    const QelRenderer::ParameterDeclarationList statics = {InputElementDesc::Make("COLOR", FLOAT4),
                                                            InputElementDesc::Make("WORLD", 20002)};
    const QelRenderer::ParameterDeclarationList frame = {InputElementDesc::Make("TIME", FLOAT4)};
    const QelRenderer::ParameterDeclarationList streams = {InputElementDesc::Make("OFFSET", 115)};
    const std::int32_t before = QelRenderer::BufferReferencesInUse();
    ASSERT_TRUE(bucket.CreatePropertyBuffers(*property, statics, frame, streams, 5));
    // The static record is a four-float colour and a matrix, 16 + 64 = 80 bytes, and the frame
    // record is one four-float value. The last buffer is the only one multiplied by the instance
    // count, five records of 8 bytes.
    const std::uint32_t sizes[3] = {80, 16, 5 * 8};
    for (int i = 0; i < 3; ++i)
    {
        const BufferReference* buffer = property->GetBuffer(i);
        ASSERT_NE(buffer, nullptr) << i;
        EXPECT_EQ(buffer->m_usage, 0x1004u);
        EXPECT_EQ(buffer->m_dynamic, 1);
        EXPECT_EQ(buffer->m_byteSize, sizes[i]) << i;
        EXPECT_EQ(buffer->GetReferences(), 1);
    }
    EXPECT_EQ(property->GetStaticLayout()->GetSize(), 80u);
    QelRenderer::Property* empty = bucket.NewProperty();
    // A group without declarations gets no buffer at all, yet the call still succeeds, so users of
    // GetBuffer have to expect null.
    ASSERT_TRUE(bucket.CreatePropertyBuffers(*empty, {}, {}, {}, 0));
    EXPECT_EQ(empty->GetBuffer(0), nullptr);
    bucket.ReleaseAll(nullptr);
    EXPECT_EQ(QelRenderer::BufferReferencesInUse(), before);
}

TEST(SceneBucket, DeletedPooledAndFreeGeometriesAndReleaseAllLeaveNothing)
{
    auto layout = SceneTest::MakeLayout({InputElementDesc::Make("POSITION", 115)});
    const std::int32_t before = QelRenderer::BufferReferencesInUse();
    Bucket bucket(nullptr, "Delete", 0);
    BufferReference* pooledStream = QelRenderer::AllocBufferReference(BufferReference::USAGE_VERTEX, layout.get(), 36);
    BufferReference* freeStream = QelRenderer::AllocBufferReference(BufferReference::USAGE_VERTEX, layout.get(), 36);
    // Init takes over this reference and adds none of its own. The test therefore never releases
    // the streams, and the count of buffers in use returns to its start once both geometries are
    // deleted.
    pooledStream->AddRef();
    freeStream->AddRef();
    Geometry* pooled = bucket.NewGeometry();
    Geometry* alone = bucket.NewGeometry(true);
    ASSERT_TRUE(pooled->Init(QelRenderer::GeometryDesc::Triangles(&pooledStream)));
    ASSERT_TRUE(alone->Init(QelRenderer::GeometryDesc::Triangles(&freeStream)));
    // The same worker treats the two kinds differently: a pooled geometry only lets go of its
    // streams and keeps its place, so it may still be read below, while the free one is gone and
    // must not be touched.
    RunItem(new QelRenderer::DeleteGeometryWorker(pooled));
    RunItem(new QelRenderer::DeleteGeometryWorker(alone));  // deleted by the item: LSan would see it otherwise
    EXPECT_EQ(pooled->GetBufferCount(), 0) << "stays empty in its pool";
    EXPECT_EQ(QelRenderer::BufferReferencesInUse(), before);
    bucket.ReleaseAll(nullptr);
    EXPECT_EQ(bucket.GetGeometryPoolCount(), 0u);
}

TEST(SceneBucket, ReplacingTheStreamsOfAGeometryOfFourStreamsPostsNothing)
{
    auto layout = SceneTest::MakeLayout({InputElementDesc::Make("POSITION", 115)});
    std::vector<BufferReference*> buffers;
    for (int i = 0; i < 8; ++i)
    {
        buffers.push_back(QelRenderer::AllocBufferReference(BufferReference::USAGE_VERTEX, layout.get(), 12));
        buffers.back()->AddRef();
    }
    Geometry four;
    ASSERT_TRUE(four.Init({2, 4, buffers.data()}));
    Geometry two;
    ASSERT_TRUE(two.Init({2, 2, buffers.data()}));
    {
        QelRenderer::RenderThread thread;
        const std::int32_t posted = thread.GetPostCounter();
        // The count matches here, so it is the four streams that make the call refuse. The
        // unchanged post counter shows that a refusal leaves no work item in the queue.
        EXPECT_FALSE(thread.PostReplaceBuffers(&four, buffers.data() + 4, 4));
        EXPECT_FALSE(thread.PostReplaceBuffers(&two, buffers.data() + 4, 3)) << "a count that differs";
        EXPECT_EQ(thread.GetPostCounter(), posted);
        // The thread ends with this block, so the swap below runs with no render thread beside it.
        thread.ReleaseRenderer();
    }
    // The swap itself: the geometry's references on its old streams go with the item, the new ones move in.
    for (int i : {0, 1, 4, 5})
        buffers[i]->AddRef();
    // Each of the four buffers has two references before the swap. Afterwards the old ones, 0 and
    // 1, are at 1, and the new ones, 4 and 5, are still at 2, because their references moved into
    // the geometry and were not added to.
    RunItem(new QelRenderer::ReplaceBuffersWorker(&two, buffers.data() + 4, 2));
    EXPECT_EQ(two.GetBuffer(0), buffers[4]);
    EXPECT_EQ(two.GetBuffer(1), buffers[5]);
    EXPECT_EQ(buffers[4]->GetReferences(), 2);
    EXPECT_EQ(buffers[0]->GetReferences(), 1);
    EXPECT_EQ(buffers[1]->GetReferences(), 1);
    // Gives back the references on buffers 4 and 5, so each of the eight is left with the one the
    // loop drops. The geometry of four streams is not released, as no reference was taken on its
    // behalf.
    two.Release(nullptr);
    for (BufferReference* buffer : buffers)
        buffer->Release();
}

TEST(SceneWorkers, AttachingThroughAnItemKeepsTheModifierForgetsTheStampsAndHoldsTheBucketUntilItGoes)
{
    auto* bucket = new Bucket(nullptr, "Attach", 0);
    bucket->AddRef();
    auto* modifier = new TestModifier();
    modifier->AddRef();
    QelRenderer::Property* property = bucket->NewProperty();
    // Stamps other than -1 stand for parameters already committed. Attaching must set both back to
    // -1, or the Property would pass for up to date without the new modifier's values.
    property->SetCommittedStamp(0, 4);
    property->SetCommittedStamp(1, 5);
    auto* attach = new QelRenderer::AttachPropertyModifierWorker(property, modifier, bucket, false);
    bucket->Release();  // the item's reference keeps it
    EXPECT_EQ(bucket->GetReferences(), 1);
    EXPECT_TRUE(attach->Execute(nullptr));
    EXPECT_EQ(property->GetModifierCount(), 1);
    EXPECT_EQ(property->GetCommittedStamp(0), -1);
    EXPECT_EQ(property->GetCommittedStamp(1), -1);
    EXPECT_EQ(modifier->GetReferences(), 4) << "the test, the item, the bucket's kept array and the Property";
    // The item holds the last reference on the bucket at this point, so the test takes one before
    // it lets the item go. Otherwise the bucket and the Property would be deleted here.
    bucket->AddRef();
    attach->Release();
    EXPECT_EQ(modifier->GetReferences(), 3);
    // With true the same worker detaches. The Property's reference goes, but the bucket's kept one
    // stays, so the count falls from 3 to 2 and not to 1.
    RunItem(new QelRenderer::AttachPropertyModifierWorker(property, modifier, bucket, true));
    EXPECT_EQ(property->GetModifierCount(), 0);
    EXPECT_EQ(modifier->GetReferences(), 2);
    bucket->Release();  // the last reference deletes it without a render thread, and the kept reference goes
    EXPECT_EQ(modifier->GetReferences(), 1);
    modifier->Release();
}

TEST(SceneWorkers, TheTexturesReadyCacheItemSetsTheCachedBit)
{
    QelRenderer::Property property;
    ASSERT_TRUE(property.AreTexturesReady());
    // The worker changes only the stored bit, so both directions are tried, starting from a new
    // Property that reports its textures as ready.
    RunItem(new QelRenderer::SetAreTexturesReadyCacheWorker(&property, false));
    EXPECT_EQ(property.GetFlags() & QelRenderer::Property::FLAG_TEXTURES_READY, 0u);
    RunItem(new QelRenderer::SetAreTexturesReadyCacheWorker(&property, true));
    EXPECT_NE(property.GetFlags() & QelRenderer::Property::FLAG_TEXTURES_READY, 0u);
}
}
