// The GUI's draw buffers, batches and pool over a render thread on the null device: the streams they make, the
// matrices, scissor and draw they post, and what they give back.
#include "libs/QelRenderer/DeviceThreadTest.h"

#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Draw/DrawBuffer.h"
#include "QelGui/Draw/DrawBufferPool.h"
#include "QelGui/Draw/GuiTexture.h"
#include "QelGui/Draw/TextBatch.h"

#include "Platform/D3D9/NullBackend.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Materials/Transformer.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Scene/Geometry.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

namespace
{
using ThreadsTest::WaitUntil;

// Runs a GUI system over a render thread on the null device, and reads back what the device
// recorded. A test fills a TextBatch, draws it inside DrawFrame, which posts one frame and waits
// for it, and then looks at the records from Draws(). The GUI system needs the device thread for
// its whole life, so it is made after the thread and destroyed before it.
class GuiDrawBuffer : public ThreadsTest::DeviceThreadTest
{
protected:
    void SetUp() override
    {
        StartThread("Data/3D/Shaders/Gui_fbed91a6.fxo");
        // A skip or fatal failure inside StartThread only leaves that function, so SetUp has to
        // check for it before it uses the thread.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_gui = QelGui::GuiSystem::GetInstance(nullptr, m_thread.get());
        // The tests' full-screen clip {0, 240, 0, 320} matches this size.
        m_gui->SetScreenSize(320, 240);
        // The image effect compiled and the white texture uploaded.
        ASSERT_TRUE(WaitUntil([&] {
            QelGui::GuiTexture* white = m_gui->FindTexture(QelGui::GuiSystem::WHITE_TEXTURE);
            // Read before the texture is given back, while this poll still holds it.
            const bool ready = white != nullptr && white->IsReady();
            m_gui->GiveBackTexture(white);
            // RunFrame stands first in the condition, so each poll drives a frame even while the
            // effect or the texture is not ready.
            return RunFrame() && m_gui->GetImageEffect()->GetEffect() != nullptr && ready;
        }));
    }
    void TearDown() override
    {
        // Null when SetUp stopped early or when a test has destroyed the system itself.
        if (m_gui != nullptr)
        {
            QelGui::GuiSystem::DestroyInstance();
            // These frames need the device thread, so the base TearDown comes last.
            EXPECT_TRUE(RunFrame());
            EXPECT_TRUE(RunFrame());
        }
        DeviceThreadTest::TearDown();
    }

    // Runs draw inside one frame and waits for the frame.
    void DrawFrame(const std::function<void()>& draw)
    {
        // Drops the records of earlier frames, so that Draws() counts from this frame on.
        D3D9::GetNullCallLog(m_renderer->GetDevice())->Clear();
        QelRenderer::spQuery query(m_thread->CreateQuery());
        m_thread->PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);
        // Runs on the calling thread between the two scene posts, so whatever it posts falls
        // inside this frame.
        draw();
        m_thread->PostEndScene(false);
        // A failed assertion returns from DrawFrame only; the calling test goes on.
        ASSERT_TRUE(WaitUntil([&] { return query.GetStatus() == QelRenderer::QueryBase::STATUS_DONE; }));
        ASSERT_TRUE(RunFrame());
    }
    // Returns a copy, which later frames do not change. Call it after DrawFrame, which has waited
    // for the frame.
    std::vector<D3D9::NullDrawRecord> Draws() { return D3D9::GetNullCallLog(m_renderer->GetDevice())->draws; }

    // count quads of the white texture.
    void AddQuads(QelGui::TextBatch& batch, int count)
    {
        QelGui::GuiTexture* white = m_gui->FindTexture(QelGui::GuiSystem::WHITE_TEXTURE);
        batch.SelectTexture(white);
        // Pairs with FindTexture, so the helper keeps no reference of its own.
        m_gui->GiveBackTexture(white);
        for (int i = 0; i < count; ++i)
        {
            // Quads are 8 wide and start 10 apart: the second covers x 10 to 18. Corners go top
            // left, bottom left, bottom right, top right, with u following x and v following y.
            const float x = 10.0f * static_cast<float>(i);
            batch.AddQuad({x, 0, 0xFFFFFFFFu, 0, 0, 0}, {x, 8, 0xFFFFFFFFu, 0, 1, 0}, {x + 8, 8, 0xFFFFFFFFu, 1, 1, 0},
                          {x + 8, 0, 0xFFFFFFFFu, 1, 0, 0});
        }
    }

    QelGui::GuiSystem* m_gui = nullptr;
};

TEST_P(GuiDrawBuffer, StreamsHoldTheirPolygonsAndNeverShrink)
{
    QelGui::DrawBuffer triangles;
    // Asking for 2 vertices per polygon gives 3, the least a polygon can have, and the null effect
    // gives the GUI's image effect.
    ASSERT_TRUE(triangles.Create(nullptr, 4, 2));
    EXPECT_EQ(triangles.GetVerticesPerPolygon(), 3);
    EXPECT_EQ(triangles.GetEffect(), m_gui->GetImageEffect());

    QelGui::DrawBuffer quads;
    ASSERT_TRUE(quads.Create(nullptr, 10, 4));
    QelRenderer::Geometry* geometry = quads.GetGeometry();
    ASSERT_NE(geometry, nullptr);
    // Stream 0 holds the vertices, 10 quads of 4. Stream 1 holds the indices, two triangles of 3
    // for each quad: 10 * 6 = 60.
    EXPECT_EQ(geometry->GetBuffer(0)->GetCount(), 40u);
    EXPECT_EQ(geometry->GetBuffer(1)->GetCount(), 60u);
    EXPECT_EQ(geometry->GetBuffer(0)->GetStride(), QelGui::DrawBuffer::VERTEX_BYTES);
    EXPECT_EQ(geometry->GetBuffer(0)->m_dynamic, 1);
    // Requests at or below the capacity succeed and leave the geometry as it is; the same pointer
    // shows that nothing was made again.
    EXPECT_TRUE(quads.Grow(10));
    EXPECT_TRUE(quads.Grow(3));
    EXPECT_EQ(quads.GetGeometry(), geometry);
    EXPECT_EQ(quads.GetCapacity(), 10);
    // One polygon over the capacity makes a new geometry with 11 * 6 = 66 indices, so a pointer
    // from GetGeometry must be fetched again after Grow.
    EXPECT_TRUE(quads.Grow(11));
    EXPECT_NE(quads.GetGeometry(), geometry);
    EXPECT_EQ(quads.GetGeometry()->GetBuffer(1)->GetCount(), 66u);
    // These buffers do not come from the pool, so the test destroys them itself.
    triangles.Destroy();
    quads.Destroy();
}

TEST_P(GuiDrawBuffer, ThreeQuadsDrawAsSixTrianglesInsideTheTruncatedClip)
{
    QelGui::TextBatch batch;
    AddQuads(batch, 3);
    // The clip is given as top, bottom, left, right. Its fractions are cut, not rounded: 10.7
    // becomes 10 and 100.99 becomes 100, where rounding would give 11 and 101.
    DrawFrame([&] { batch.Draw(Math::Matrix4{}, {10.7f, 20.2f, 5.9f, 100.99f}, nullptr); });
    const std::vector<D3D9::NullDrawRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].call.kind, D3D9::DrawKind::IndexedPrimitive);
    // Three quads of one texture go out as one call, two triangles each.
    EXPECT_EQ(draws[0].call.primitiveCount, 6u);
    EXPECT_EQ(draws[0].RenderState(D3D9::D3DRS_SCISSORTESTENABLE), 1u);
    EXPECT_EQ(draws[0].scissor.left, 5);
    EXPECT_EQ(draws[0].scissor.top, 10);
    EXPECT_EQ(draws[0].scissor.right, 100);
    EXPECT_EQ(draws[0].scissor.bottom, 20);
    // Unchanged quads draw again from the same buffer without a new upload.
    EXPECT_FALSE(batch.IsDirty());
    DrawFrame([&] { batch.Draw(Math::Matrix4{}, {0, 240, 0, 320}, nullptr); });
    EXPECT_EQ(Draws().size(), 1u);
    batch.Reset();
}

// The transformer's item runs in the frame's lane with the draws: a buffer drawn twice in one frame takes each
// draw's matrices, not the last ones twice.
TEST_P(GuiDrawBuffer, EachDrawOfAFrameSeesItsOwnWorldMatrix)
{
    QelGui::TextBatch batch;
    AddQuads(batch, 1);
    // The probes write on the render side while the vector belongs to the test.
    std::mutex mutex;
    std::vector<float> seen;
    ThreadsTest::Trace trace;
    auto probe = [&](QelRenderer::Transformer* transformer) {
        ThreadsTest::ItemOptions options;
        // The probe shares the frame's lane, so it reads the matrix between the two draws and not
        // after both.
        options.lane = 1;
        // The transformer is captured by value because the probe's parameter is gone when the item
        // runs. The references stay valid because DrawFrame waits for the frame.
        options.work = [&, transformer] {
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(transformer->GetWorld().m[0][3]);
        };
        m_thread->PostWork(new ThreadsTest::RenderItem(trace, "probe", std::move(options)));
    };
    DrawFrame([&] {
        Math::Matrix4 world;
        world.m[0][3] = 7.0f;
        batch.Draw(world, {0, 240, 0, 320}, nullptr);
        probe(batch.GetEntry(0).buffer->GetTransformer());
        // The same matrix object changes after the first Draw, so that draw must have taken its
        // value during the call.
        world.m[0][3] = 9.0f;
        batch.Draw(world, {0, 240, 0, 320}, nullptr);
        probe(batch.GetEntry(0).buffer->GetTransformer());
    });
    EXPECT_EQ(seen, (std::vector<float>{7.0f, 9.0f}));
    EXPECT_EQ(Draws().size(), 2u);
    batch.Reset();
}

TEST_P(GuiDrawBuffer, ThePoolTakesTheBestFitAndGrowsASmallerBufferOnlyWhenFull)
{
    QelGui::DrawBufferPool& pool = m_gui->GetDrawContext().m_pool;
    // Three buffers of one kind with room for 20, 6 and 2 quads, all free again before the first
    // request below.
    QelGui::DrawBuffer* big = pool.Acquire(20, 4, nullptr);
    QelGui::DrawBuffer* fit = pool.Acquire(6, 4, nullptr);
    QelGui::DrawBuffer* small = pool.Acquire(2, 4, nullptr);
    pool.Release(big);
    pool.Release(fit);
    pool.Release(small);
    // Both 20 and 6 can hold 5 quads, and the smaller of them is taken.
    EXPECT_EQ(pool.Acquire(5, 4, nullptr), fit);
    EXPECT_EQ(pool.Acquire(5, 3, nullptr)->GetVerticesPerPolygon(), 3);  // another kind: a new buffer
    EXPECT_EQ(pool.Count(), 4u);
    pool.Release(nullptr);  // ignored
    pool.Release(fit);
    // Not full: a request above every free capacity makes a new buffer.
    QelGui::DrawBuffer* fresh = pool.Acquire(30, 4, nullptr);
    EXPECT_NE(fresh, big);
    EXPECT_EQ(pool.Count(), 5u);
    pool.Release(fresh);
    // The triangle buffers are not released, so each call has to add one until the pool is full.
    // The quad buffers, the 30 among them, stay free.
    while (pool.Count() < QelGui::DrawBufferPool::CAPACITY)
        pool.Acquire(1, 3, nullptr);
    QelGui::DrawBuffer* grown = pool.Acquire(40, 4, nullptr);
    EXPECT_EQ(grown, fresh);  // the last smaller one seen
    EXPECT_EQ(grown->GetCapacity(), 40);
    EXPECT_EQ(pool.Count(), QelGui::DrawBufferPool::CAPACITY);
}

// Destroying the GUI system destroys its pooled buffers: their modifiers are detached and go with their last
// reference (LSan checks the rest at exit).
TEST_P(GuiDrawBuffer, ThePoolGoesWithTheGuiSystemAndGivesItsModifiersBack)
{
    QelGui::TextBatch batch;
    AddQuads(batch, 2);
    DrawFrame([&] { batch.Draw(Math::Matrix4{}, {0, 240, 0, 320}, nullptr); });
    QelRenderer::Transformer* transformer = batch.GetEntry(0).buffer->GetTransformer();
    QelRenderer::TextureHolder* holder = batch.GetEntry(0).buffer->GetTextureHolder();
    // The extra references keep both modifiers readable once their buffer is gone. A count of 1 at
    // the end then means that only the test still holds them.
    transformer->AddRef();
    holder->AddRef();
    batch.Reset();
    QelGui::GuiSystem::DestroyInstance();
    // Tells TearDown not to destroy the system again.
    m_gui = nullptr;
    EXPECT_TRUE(RunFrame());
    EXPECT_TRUE(RunFrame());
    EXPECT_EQ(transformer->GetReferences(), 1);
    EXPECT_EQ(holder->GetReferences(), 1);
    // This drops the last reference, so the pointer must not be used afterwards.
    transformer->Release();
    holder->Release();
}

// The fixture takes a bool, and only true is run, so each test runs once under the name "null".
INSTANTIATE_TEST_SUITE_P(NullDevice, GuiDrawBuffer, testing::Values(true),
                         [](const testing::TestParamInfo<bool>&) { return std::string("null"); });
}
