// Tests/libs/QelRenderer/Particles/ParticleDemoEffectsTest.cpp
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Common/Math/FixedVector3.h"
#include "Common/Mutex.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/LinkAsset.h"
#include "QelRenderer/Scene/RenderStep.h"
#include "libs/QelRenderer/DeviceThreadTest.h"
#include "libs/QelRenderer/Particles/ParticleBufferFixture.h"
#include "Support/Waits.h"

namespace
{
using QelRenderer::Link;
using QelRenderer::ParticleSystemLayout;
using ThreadsTest::BuildFolder;

// At this step 30 updates simulate one second, and the 15 drawn frames of the render test add up
// to half a second.
constexpr float FRAME = 1.0f / 30.0f;

// Gives the particle layout among the modifiers of the Link's single draw item, or null when there
// is not exactly one draw entry, when it has no geometry, or when no modifier is of the class.
// Callers must check for null before they use the result.
ParticleSystemLayout* LayoutOf(const Link& link)
{
    if (link.GetHead().drawEntries.size() != 1 || link.GetHead().drawEntries[0].drawGeometry == nullptr)
        return nullptr;
    QelRenderer::Property& property = link.GetHead().drawEntries[0].drawGeometry->GetProperty();
    for (std::int32_t i = 0; i < property.GetModifierCount(); ++i)
    {
        QelRenderer::PropertyModifier* modifier = property.GetEntry(i).modifier;
        // The type id is compared for equality before the static_cast, so the downcast is reached
        // only for a modifier that reports this very class. Entries may hold a null modifier.
        if (modifier != nullptr && modifier->GetTypeId() == ParticleSystemLayout::GetClassTypeId())
            return static_cast<ParticleSystemLayout*>(modifier);
    }
    return nullptr;
}

// Every cooked effect of the demo is read as the game reads it and simulated for a second: it spawns, and its
// particles write the streams its effect's form reads.
TEST(ParticleDemoEffects, EveryCookedLayoutLoadsAndSpawns)
{
    const std::filesystem::path folder = BuildFolder() / "Data" / "3D" / "FX";
    // One known file stands for the whole cooked set. Without this check an unbuilt data folder
    // would surface as an exception from the directory iterator instead of a message that tells
    // what to build.
    ASSERT_TRUE(std::filesystem::exists(folder / "Gameplay" / "Level-Up.qef")) << "build the DemoData target first";
    std::size_t count = 0;
    for (const auto& file : std::filesystem::recursive_directory_iterator(folder))
    {
        if (file.path().extension() != ".qef")
            continue;
        // Puts the path into each failure message of this turn of the loop, which would otherwise
        // not tell which effect failed.
        SCOPED_TRACE(file.path().string());
        ++count;
        std::vector<std::uint8_t> bytes(std::filesystem::file_size(file.path()));
        FILE* in = std::fopen(file.path().c_str(), "rb");
        ASSERT_NE(in, nullptr);
        ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), in), bytes.size());
        std::fclose(in);
        QelRenderer::Bucket bucket(nullptr, "Effects", 0);
        QelRenderer::BufferDataStore device;
        // Declared after the bucket and the data store it is loaded with, so it is destroyed
        // before them.
        Link read;
        read.Init(nullptr);
        read.SetFlags(Link::FLAG_NO_PLACEMENT | Link::FLAG_NOT_LOADED);
        ASSERT_TRUE(QelRenderer::LoadLinkAsset(bucket, read, bytes, &device));
        ParticleSystemLayout* layout = LayoutOf(read);
        ASSERT_NE(layout, nullptr);
        EXPECT_TRUE(read.GetHead().drawEntries[0].drawGeometry->GetProperty().IsShared());
        // Holds as many records as the layout's maximum, which is also the bound the instance
        // count is checked against below. The fixture has the layout declare its streams, and the
        // names compared further down must match the effect's form.
        QelRendererTest::ParticleBufferFixture fixture(*layout, layout->GetMaxParticles());
        const QelRenderer::EffectCompiler* effect = read.GetHead().drawEntries[0].drawGeometry->GetProperty().GetEffect();
        ASSERT_NE(effect, nullptr);
        const std::string form = effect->GetSourceText();
        // The four base streams come first and the form adds its own after them, in this order: a
        // ribbon expects PPOS|PSIZE|PCOLOR|PUV|PPOS2|PVEC2. An unknown form gets no suffix here
        // and is reported by the form check that follows.
        const std::string run = std::string("PPOS|PSIZE|PCOLOR|PUV") +
                                (form == "ParticleRibbon"     ? "|PPOS2|PVEC2"
                                 : form == "ParticleOriented" ? "|ORIENTATION_X|ORIENTATION_Y|ORIENTATION_Z"
                                                              : "");
        EXPECT_TRUE(form == "Particle" || form == "ParticleRibbon" || form == "ParticleOriented") << form;
        EXPECT_EQ(layout->GetStreamNames(), run);
        QelRenderer::LinkTransform head;
        head.id = 3;
        // One context serves all 30 updates, so the Link id stays the same and each update carries
        // on from the state left by the one before.
        const QelRenderer::ParticleUpdateContext context = fixture.Context(head, FRAME);
        std::uint32_t most = 0;
        for (int frame = 0; frame < 30; ++frame)
        {
            ASSERT_TRUE(layout->Update(context));
            // Keeps the peak and not the last count, because an effect with short-lived particles
            // may have none left when the second is over.
            most = std::max(most, fixture.property.GetInstanceCount());
        }
        EXPECT_GT(most, 0u);
        EXPECT_LE(most, layout->GetMaxParticles());
        // The layout and effect pointers above were reached through these entries, so nothing may
        // use them after this.
        read.ClearDrawEntries();
    }
    // The 20 layouts of the Fx records (a ribbon, a flat one and an animated atlas among them), the level-up, the
    // four ground markers, the area cursor and the water ring.
    EXPECT_EQ(count, 27u);
}

// Two Links of one cooked effect on the render thread of the null device, each frame drawn by two render steps.
class ParticleDemoDraw : public ThreadsTest::DeviceThreadTest
{
protected:
    void SetUp() override
    {
        StartThread("Data/3D/FX/Fx/flame_core.qef");
        // A skip or a fatal failure inside StartThread only leaves that function, so SetUp has to
        // stop by itself before it touches a thread that may not be there.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(ThreadsTest::CreateCameraProperty(*m_thread));
        m_camera = QelRenderer::Camera::Create();
        // This reference is given back by the Release in TearDown.
        m_camera->AddRef();
        m_camera->SetAspect(4.0f / 3.0f);
        m_camera->SetClipRange(0.5f, 1000.0f, false, true);
        // The eye and the target both have x = 0, so the line of sight is perpendicular to the x
        // axis. Two Links placed apart along x therefore keep their full distance in the x of a
        // camera-space translation.
        m_visitor.SetPosition(Math::FixedVector3::FromLocal({0.0f, -6.0f, 1.5f}));
        m_visitor.SetTarget(Math::FixedVector3::FromLocal({0.0f, 0.0f, 0.8f}));
        // Steps of the test's own, of no game step's name and not registered: the effect names the game steps it
        // stays out of, so any other step takes its particles.
        m_steps[0].SetId(1);
        m_steps[1].SetId(1);
    }
    void TearDown() override
    {
        // Nothing is posted when SetUp stopped early or no Link was requested; the unique_ptr then
        // still owns the octree and frees it with the fixture.
        if (m_thread != nullptr && !m_links.empty())
        {
            // release() hands the octree over, so the unique_ptr does not delete it a second time.
            // From here on m_octree is null, which is why the frames that follow are run without
            // drawing.
            m_thread->PostDeleteOctree(m_octree.release(), m_links, false);
            for (int i = 0; i < 2; ++i)
                Frame(false);
        }
        // Still null when SetUp returned before creating the camera.
        if (m_camera != nullptr)
            m_camera->Release();
        DeviceThreadTest::TearDown();
    }

    // Runs one frame from begin to end and waits for it. With draw set, the tree goes through both
    // render steps in turn, and a refused draw ends the call with false. Otherwise the result is
    // that of the wait.
    bool Frame(bool draw)
    {
        QelRenderer::spQuery query(m_thread->CreateQuery());
        m_thread->PostBeginScene(FRAME, FRAME);
        if (draw)
            for (QelRenderer::RenderStep& step : m_steps)
                if (!m_thread->DrawTree(m_octree.get(), m_camera, &m_visitor, step, 1, 0, nullptr, nullptr))
                    return false;
        m_thread->PostEndScene(false);
        // The tests read what the render thread produced, such as particle ages and the draw log,
        // right after a frame. Both the query and the pending end of scene must therefore be
        // finished before this returns.
        return ThreadsTest::WaitUntil([&] {
            return query.GetStatus() == QelRenderer::QueryBase::STATUS_DONE &&
                   !QelRenderer::RenderThread::IsEndScenePending();
        });
    }

    // Two Links of the effect, placed apart once loaded, with their textures and effect on the device.
    bool LoadTwo()
    {
        // Both Links ask for the same asset, so that they can share one layout and still be told
        // apart by the ids 7 and 8.
        for (int i = 0; i < 2; ++i)
        {
            QelRenderer::spQuery handle;
            m_links.push_back(m_octree->LoadLink(*m_thread->GetDefaultBucket(), "3D/FX/Fx/flame_core.layout", handle));
            if (m_links.back() == nullptr)
                return false;
            m_links.back()->SetId(7 + i);  // the layout keeps its states by Link id
        }
        TestSupport::HangDeadline deadline("the two flame layouts to load with their effects and textures");
        while (!deadline.Passed())
        {
            {
                // The inner braces release the lock before Frame is called below, so it is not
                // held while this thread waits for the render thread.
                Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_octree);
                m_octree->FlushCommands();
                bool ready = true;
                for (std::size_t i = 0; i < m_links.size(); ++i)
                {
                    Link& link = *m_links[i];
                    // The entry count is tested before drawEntries[0] is read, and the break keeps
                    // a Link that is not loaded from reaching that read.
                    ready = ready && link.IsLoaded() && link.GetHead().drawEntries.size() == 1;
                    if (!ready)
                        break;
                    QelRenderer::Property& property = link.GetHead().drawEntries[0].drawGeometry->GetProperty();
                    QelRenderer::EffectCompiler* effect = property.GetEffect();
                    // A loaded Link is not enough: the effect object must exist, have its device
                    // effect, and have its textures ready, or the drawn frames would start before
                    // the item can be drawn in full.
                    ready = effect != nullptr && effect->GetEffect() != nullptr && property.AreTexturesReady();
                }
                if (ready)
                {
                    // Places the Links at x = -1.5 and x = 1.5, which gives the 3 m that the
                    // matrix check expects.
                    for (std::size_t i = 0; i < m_links.size(); ++i)
                        m_links[i]->SetPosition(Math::FixedVector3::FromLocal({i == 0 ? -1.5f : 1.5f, 0.0f, 0.0f}));
                    return true;
                }
            }
            // An undrawn frame between two looks lets the render thread go on with the loading and
            // keeps this loop from spinning.
            if (!Frame(false))
                return false;
        }
        return false;
    }
    // Indexes without checks, so it is valid only after LoadTwo has returned true, which has seen
    // one draw entry on each Link.
    QelRenderer::Property& PropertyOf(int i) { return m_links[i]->GetHead().drawEntries[0].drawGeometry->GetProperty(); }

    std::unique_ptr<QelRenderer::LOctreeRoot> m_octree = std::make_unique<QelRenderer::LOctreeRoot>(512.0f, 6);
    // Plain pointers to Links that are handed over together with the octree in TearDown; the
    // fixture does not delete them itself.
    std::vector<Link*> m_links;
    QelRenderer::Camera* m_camera = nullptr;
    QelRenderer::CameraPositionVisitor m_visitor;
    QelRenderer::RenderStep m_steps[2];
};

TEST_P(ParticleDemoDraw, TwoLinksOfOneEffectSimulateApartAndDrawAsOneInstancedDrawInTheirOwnSpaces)
{
    ASSERT_TRUE(LoadTwo());
    constexpr int FRAMES = 15;
    for (int n = 0; n < FRAMES; ++n)
        ASSERT_TRUE(Frame(true));

    ParticleSystemLayout* layout = LayoutOf(*m_links[0]);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(LayoutOf(*m_links[1]), layout) << "one layout";
    ASSERT_EQ(layout->GetInstanceStateCount(), 2u) << "a state per Link";
    EXPECT_NE(&PropertyOf(0), &PropertyOf(1));
    EXPECT_NE(PropertyOf(0).GetBuffer(2), PropertyOf(1).GetBuffer(2)) << "a particle buffer per Link";
    for (int i = 0; i < 2; ++i)
    {
        // The age expected below is 15 * 1/30 = 0.5 s. Were the item updated once for each render
        // step, it would be 1.0 s.
        const QelRenderer::ParticleInstanceState* state = layout->GetInstanceState(m_links[i]->GetId());
        ASSERT_NE(state, nullptr);
        // Two steps draw the item every frame; it is updated once per frame.
        EXPECT_NEAR(state->age, FRAMES * FRAME, 1e-4f) << i;
        EXPECT_GT(PropertyOf(i).GetInstanceCount(), 0u) << i;
    }

    // The last step's draw: one instanced draw of both Links' points.
    QelRenderer::EffectCompiler* effect = PropertyOf(0).GetEffect();
    QelRenderer::InputLayout* instances = effect->GetInstanceLayout();
    ASSERT_NE(instances, nullptr);
    // The writer is looked up by the effect's instance layout, the same one whose stride and WORLD
    // offset are used below to read the records back.
    auto* fill = static_cast<QelRenderer::BufferCommandArrayT<ParticleSystemLayout>*>(layout->FindNestedWriter(instances));
    ASSERT_NE(fill, nullptr) << "the fill is registered for the effect's records";
    EXPECT_EQ(fill->GetList().Count(), 1) << "once, though both Links were drawn every frame";
    const D3D9::NullCallLog* log = D3D9::GetNullCallLog(m_renderer->GetDevice());
    ASSERT_NE(log, nullptr);
    ASSERT_FALSE(log->draws.empty());
    // The newest record belongs to the second step of the last frame, so the instance counts read
    // now are the ones it was drawn with.
    const D3D9::NullDrawRecord& draw = log->draws.back();
    const std::uint32_t total = PropertyOf(0).GetInstanceCount() + PropertyOf(1).GetInstanceCount();
    // In Direct3D 9 the indexed stream's frequency carries the number of instances, and the
    // instance stream advances one record per instance. With 12 and 9 particles, stream 0 would
    // hold INDEXEDDATA | 21.
    EXPECT_EQ(draw.streams[1].frequency, D3D9::D3DSTREAMSOURCE_INSTANCEDATA | 1u);
    EXPECT_EQ(draw.streams[0].frequency, D3D9::D3DSTREAMSOURCE_INDEXEDDATA | total);

    // Each Link's records carry its own world matrix: its translation is the Link's place seen from the camera.
    ASSERT_NE(draw.streams[1].buffer, nullptr);
    const std::uint32_t stride = instances->GetSize();
    std::uint32_t size = 0;
    const std::uint32_t world = instances->GetOffset("WORLD", &size, false);
    // 64 bytes are 16 floats, which is exactly what the copy into the local matrix takes.
    ASSERT_EQ(size, 64u);
    void* data = nullptr;
    // Locks only the part this draw used, from its own offset. The checks after it are EXPECTs,
    // which do not leave the test, so the Unlock at the end is reached.
    ASSERT_EQ(draw.streams[1].buffer->Lock(draw.streams[1].offset, total * stride, &data, D3D9::D3DLOCK_READONLY),
              D3D9::D3D_OK);
    const auto* records = static_cast<const std::uint8_t*>(data);
    const auto translationX = [&](std::uint32_t record) {
        float matrix[16];
        // Copied out because a record starts at any multiple of the stride in a byte buffer, with
        // no promise of float alignment.
        std::memcpy(matrix, records + std::size_t(record) * stride + world, sizeof(matrix));
        return matrix[3];  // rows for column vectors: x of the translation ends the first row
    };
    // The records of the first Link come before those of the second. With 12 and 9 particles,
    // records 0 to 11 must share a and records 12 to 20 must share b.
    const std::uint32_t first = PropertyOf(0).GetInstanceCount();
    const float a = translationX(0);
    const float b = translationX(first);
    for (std::uint32_t r = 0; r < total; ++r)
        EXPECT_FLOAT_EQ(translationX(r), r < first ? a : b) << r;
    // The absolute value makes the check independent of the sign of the difference between the two
    // Links.
    EXPECT_NEAR(std::fabs(a - b), 3.0f, 1e-3f) << "the Links stand 3 m apart";
    draw.streams[1].buffer->Unlock();
}

INSTANTIATE_TEST_SUITE_P(NullDevice, ParticleDemoDraw, testing::Values(true));
}
