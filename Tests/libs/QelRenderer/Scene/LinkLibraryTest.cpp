// Tests/libs/QelRenderer/Scene/LinkLibraryTest.cpp
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DataBuilder/LevelFiles.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/LinkLibrary.h"
#include "QelRenderer/Scene/LinkWorkers.h"
#include "QelRenderer/Threads/AssetLoader.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/ProcessThread.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Support/LevelFixtures.h"
#include "Support/TempFolder.h"
#include "World/TilePrototype.h"
#include "libs/QelRenderer/Scene/SceneTestSupport.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

namespace
{
using QelRenderer::Link;
using QelRenderer::LOctreeRoot;
using QelRenderer::QueryBase;
using QelRenderer::spQuery;
using ThreadsTest::Gate;
using ThreadsTest::WaitUntil;

// Files on disk use another spelling: SetUp writes the cooked crate as Data/3D/Props/Crate_01.qef,
// and loads that ask for this name find it there.
constexpr const char* CRATE = "3D/Props/Crate_01.fbx";

// Real loading and process threads (the render thread is not started) in a folder that stands for the game's
// working folder, holding a cooked crate.
class LinkLibraryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The old folder is saved and the switch made before WriteProp, whose path is relative and
        // would otherwise land in the folder the test run was started from.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.Path());
        // The box's corner farthest from the origin is (0.5, 0.5, 1), so its radius is sqrt(0.25 +
        // 0.25 + 1) = sqrt(1.5). The radius checks below depend on these numbers.
        WriteProp("Data/3D/Props/Crate_01.qef", {-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 1.0f});
        m_thread = std::make_unique<QelRenderer::RenderThread>();
    }
    void TearDown() override
    {
        // The order matters: links go first, while the bucket and renderer that hold their
        // geometry still exist, then the renderer, then the threads.
        m_octree.Clear();
        m_thread->ReleaseRenderer();
        m_thread.reset();
        // The fallback path is set through a free function, not on the fixture's own objects, so
        // it is reset here to keep one test's dummy from reaching the next.
        QelRenderer::SetFallbackModelPath(nullptr);
        // Leaves the temporary folder before m_folder is destroyed, which happens after TearDown
        // returns.
        std::filesystem::current_path(m_previous);
    }
    static void WriteProp(const std::string& path, const Math::LocalVector3& low, const Math::LocalVector3& high)
    {
        std::vector<std::uint8_t> bytes;
        const DataBuilder::PropLook look;
        // A failed ASSERT returns from this helper alone, so the calling test runs on, already
        // marked as failed.
        ASSERT_TRUE(DataBuilder::CookPropBytes(DataBuilder::MakeBoxRecord(low, high), &look, bytes));
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The stream is a temporary that closes at the end of this statement, so the bytes are
        // flushed to disk before a loader can ask for the file.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    QelRenderer::Bucket& Default() { return *m_thread->GetDefaultBucket(); }
    bool Loaded(Link* link, const spQuery& handle)
    {
        // The query is waited for before the lock is taken. The lock then covers both the flush,
        // which carries out the queued attach, and the reading of the loaded state.
        LOctreeRoot::WaitForQuery(handle, &m_octree);
        Common::MT::CScopeLock<LOctreeRoot> lock(m_octree);
        m_octree.FlushCommands();
        return link->IsLoaded();
    }
    // Parks one worker thread: the posted item stops at the gate, and the call returns once the
    // item has got there. Work posted to that manager afterwards waits until the gate is opened.
    // The item is given a pointer, so the Gate must outlive it.
    bool Block(QelRenderer::ThreadedWorkManager& manager, Gate& gate)
    {
        ThreadsTest::ItemOptions options;
        options.gate = &gate;
        manager.PostWork(new ThreadsTest::WorkerItem(m_trace, "gate", options));
        return gate.WaitEntered();
    }

    TestSupport::TempFolder m_folder;
    std::filesystem::path m_previous;
    ThreadsTest::Trace m_trace;
    LOctreeRoot m_octree{512.0f, 6};
    std::unique_ptr<QelRenderer::RenderThread> m_thread;
};

TEST_F(LinkLibraryTest, TheSameFileTwiceGivesTwoLinksOverOneTemplateAndOneLoad)
{
    // Held back, the process thread cannot finish the template between the two asks, however the threads run.
    Gate gate;
    ASSERT_TRUE(Block(*m_thread->GetProcessThread(), gate));
    spQuery first;
    spQuery second;
    Link* a = m_octree.LoadLink(Default(), CRATE, first);
    Link* b = m_octree.LoadLink(Default(), CRATE, second);
    gate.Open();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a, b);
    EXPECT_EQ(m_octree.GetLibrary().GetTemplateCount(), 1);
    ASSERT_TRUE(first && second) << "both asked while the template loads";
    EXPECT_NE(first.Get(), second.Get()) << "each Link has a query of its own";
    ASSERT_TRUE(Loaded(a, first));
    ASSERT_TRUE(Loaded(b, second));
    EXPECT_EQ(first.GetStatus(), QueryBase::STATUS_DONE);
    const QelRenderer::LinkTemplate* linkTemplate = m_octree.GetLibrary().FindTemplate(CRATE);
    ASSERT_NE(linkTemplate, nullptr);
    ASSERT_EQ(linkTemplate->link->GetHead().drawEntries.size(), 1u);
    ASSERT_EQ(a->GetHead().drawEntries.size(), 1u);
    // Comparing pointers shows that the geometry object itself is shared, not merely an equal copy
    // of it.
    EXPECT_EQ(a->GetHead().drawEntries[0].drawGeometry, linkTemplate->link->GetHead().drawEntries[0].drawGeometry)
        << "clone kind 0 shares a Property that is not shared";
    EXPECT_EQ(b->GetHead().drawEntries[0].drawGeometry, a->GetHead().drawEntries[0].drawGeometry);
    EXPECT_STREQ(a->GetName(), CRATE);
    EXPECT_NE(a->GetUserDataList(), nullptr) << "the template's user data";
    // Two separate loads would have put two geometries in the pool, even if the links had looked
    // alike.
    EXPECT_EQ(Default().GetGeometryPoolCount(), 1u) << "one load";
}

// The Link's attach comes from the process thread, behind the template's own read: with the process thread held
// back while the loading thread runs everything it has, the Link is not attached an empty model.
TEST_F(LinkLibraryTest, ALinkAskedForWhileItsTemplateLoadsGetsTheWholeModelEvenWithTheProcessThreadHeldBack)
{
    Gate gate;
    ASSERT_TRUE(Block(*m_thread->GetProcessThread(), gate));
    spQuery handle;
    Link* link = m_octree.LoadLink(Default(), CRATE, handle);
    ASSERT_TRUE(handle);
    // Once the loading thread has run dry, what remains of the load can only be behind the gate.
    // The flush that follows would therefore expose an attach queued too early.
    ASSERT_TRUE(WaitUntil([&] { return !m_thread->GetLoadingThread()->HasWork(); }));
    {
        Common::MT::CScopeLock<LOctreeRoot> lock(m_octree);
        m_octree.FlushCommands();
    }
    EXPECT_FALSE(link->IsLoaded());
    EXPECT_NE(handle.GetStatus(), QueryBase::STATUS_DONE);
    gate.Open();
    ASSERT_TRUE(Loaded(link, handle));
    EXPECT_EQ(link->GetHead().drawEntries.size(), 1u);
    // Radii are whole millionths, rounded by adding 0.5 and cutting off: sqrt(1.5) is about
    // 1.2247449, which gives 1224745.
    EXPECT_EQ(link->ComputeBoundingRadius(), static_cast<std::int64_t>(std::sqrt(1.5) * 1000000.0 + 0.5));
}

TEST_F(LinkLibraryTest, ALinkAskedForAfterTheTemplateLoadedIsAttachedAtTheNextFlushWithoutQuery)
{
    spQuery handle;
    ASSERT_TRUE(Loaded(m_octree.LoadLink(Default(), CRATE, handle), handle));
    // Taken after the first link was flushed, so the difference below counts just what the second
    // request queues.
    const std::int32_t pending = m_octree.GetPendingCommandCount();
    // The handle still holds the first query here. LoadLink must empty it when there is nothing to
    // wait for, as the next check shows.
    Link* later = m_octree.LoadLink(Default(), CRATE, handle, 0x0BADCAFE);
    EXPECT_FALSE(handle);
    EXPECT_EQ(m_octree.GetPendingCommandCount(), pending + 1);
    std::int32_t id = 0;
    std::int32_t animation = 0;
    later->GetInstanceHandle(id, animation);
    EXPECT_EQ(id, 0x0BADCAFE) << "an explicit id is kept";
    EXPECT_EQ(animation, -1);
    {
        Common::MT::CScopeLock<LOctreeRoot> lock(m_octree);
        m_octree.FlushCommands();
    }
    EXPECT_TRUE(later->IsLoaded());
    // The octree is built with 6 levels, numbered 0 to 5, so 5 is the deepest. A crate of radius
    // 1.22 is small enough to go there.
    EXPECT_EQ(m_octree.GetCell(later->GetCell()).GetLevel(), 5);
}

TEST_F(LinkLibraryTest, CloneKindOneClonesTheModelAndKindZeroClonesOnlySharedProperties)
{
    spQuery handle;
    ASSERT_TRUE(Loaded(m_octree.LoadLink(Default(), CRATE, handle), handle));
    QelRenderer::DrawGeometry* original =
        m_octree.GetLibrary().FindTemplate(CRATE)->link->GetHead().drawEntries[0].drawGeometry;
    // The two requests differ in their trailing arguments: the one ending in 7 gets a geometry of
    // its own, while the one using the defaults points at the template's.
    Link* cloned = m_octree.LoadLink(Default(), CRATE, handle, -1, nullptr, 7);
    Link* shared = m_octree.LoadLink(Default(), CRATE, handle);
    {
        Common::MT::CScopeLock<LOctreeRoot> lock(m_octree);
        m_octree.FlushCommands();
    }
    EXPECT_NE(cloned->GetHead().drawEntries[0].drawGeometry, original);
    EXPECT_EQ(shared->GetHead().drawEntries[0].drawGeometry, original);
    // The mark is set after the first two links were attached and affects the next request: with
    // the same default arguments as before, that link now gets a clone.
    original->GetProperty().SetShared(true);
    Link* ofShared = m_octree.LoadLink(Default(), CRATE, handle);
    {
        Common::MT::CScopeLock<LOctreeRoot> lock(m_octree);
        m_octree.FlushCommands();
    }
    QelRenderer::DrawGeometry* clone = ofShared->GetHead().drawEntries[0].drawGeometry;
    EXPECT_NE(clone, original);
    // The clone's property is a new object, but its entries still point at the same modifiers as
    // the original's.
    EXPECT_EQ(clone->GetProperty().GetEntry(0).modifier, original->GetProperty().GetEntry(0).modifier);
}

TEST_F(LinkLibraryTest, ClearLeavesNoLinkAndNoTemplate)
{
    spQuery handle;
    ASSERT_TRUE(Loaded(m_octree.LoadLink(Default(), CRATE, handle), handle));
    // The template is already loaded, so this link's attach is still a queued command when the
    // link is destroyed. Clear then has to cope with a command for a link that is gone.
    m_octree.DestroyLink(m_octree.LoadLink(Default(), CRATE, handle));
    m_octree.Clear();
    EXPECT_EQ(m_octree.GetLibrary().GetLinkCount(), 0);
    // A destroyed link may be kept for reuse, so the free list is checked too. TearDown calls
    // Clear once more, which must work on an empty octree.
    EXPECT_EQ(m_octree.GetLibrary().GetFreeCount(), 0);
    EXPECT_EQ(m_octree.GetLibrary().GetTemplateCount(), 0);
}

TEST_F(LinkLibraryTest, ANameThatMapsToNoPathLoadsTheFallbackModelOnceOneIsSet)
{
    // The dummy is on disk from the start, so the first request shows that its presence alone
    // changes nothing until the fallback path is set.
    WriteProp("Data/3D/Dummies/dummy.qef", {-0.25f, -0.25f, 0.0f}, {0.25f, 0.25f, 0.5f});
    spQuery handle;
    // Capturing spans the request and the wait, because the message may be written by a loading
    // thread after LoadLink has returned.
    testing::internal::CaptureStderr();
    Link* missing = m_octree.LoadLink(Default(), "3D/Props/../Crate_01.fbx", handle);
    ASSERT_TRUE(Loaded(missing, handle)) << "a missing model is attached empty";
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("File not found: 3D/Props/../Crate_01.fbx"), std::string::npos) << log;
    EXPECT_TRUE(missing->GetHead().drawEntries.empty());

    QelRenderer::SetFallbackModelPath("3D/Dummies/dummy.FBX");
    // Another unmapped name is used, so the result cannot come from the empty template made for
    // the first one.
    Link* dummy = m_octree.LoadLink(Default(), "3D/Props/../Wall_01.fbx", handle);
    ASSERT_TRUE(Loaded(dummy, handle));
    ASSERT_EQ(dummy->GetHead().drawEntries.size(), 1u);
    // The dummy's far corner is (0.25, 0.25, 0.5): 0.0625 + 0.0625 + 0.25 = 0.375, whose root
    // gives 612372 millionths.
    EXPECT_EQ(dummy->ComputeBoundingRadius(), static_cast<std::int64_t>(std::sqrt(0.375) * 1000000.0 + 0.5));
}

// An octree whose deletion the test sees.
class WatchedOctree : public LOctreeRoot
{
public:
    explicit WatchedOctree(std::atomic<int>& deleted) : LOctreeRoot(512.0f, 6), m_deleted(deleted) {}
    // Runs before the base destructor, on whichever thread deletes the octree, hence the atomic.
    // The counter is held by reference and must outlive the octree.
    ~WatchedOctree() override { m_deleted.fetch_add(1); }

private:
    std::atomic<int>& m_deleted;
};

TEST_F(LinkLibraryTest, AnOctreeDeletedDirectlyOrThroughTheDelayChainGoesWithItsLinksOnTheRenderThread)
{
    // Unlike the other tests, this one needs the render thread running, since that is where the
    // deletion is carried out.
    ASSERT_TRUE(m_thread->StartAndWait(0));
    std::atomic<int> deleted{0};
    for (const bool delayed : {false, true})
    {
        SCOPED_TRACE(delayed ? "delayed" : "direct");
        auto* octree = new WatchedOctree(deleted);
        spQuery handle;
        Link* link = octree->LoadLink(Default(), CRATE, handle);
        LOctreeRoot::WaitForQuery(handle, octree);
        ASSERT_EQ(octree->GetLibrary().GetLinkCount(), 2) << "the Link and its template";
        const int before = deleted.load();
        // Hands over the octree together with its link. The test must not touch either pointer
        // afterwards and watches the counter instead.
        ASSERT_TRUE(m_thread->PostDeleteOctree(octree, {link}, delayed));
        // Deletions run once their frame is closed: each poll closes one.
        EXPECT_TRUE(WaitUntil([&] {
            ThreadsTest::ItemOptions closing;
            closing.lane = 1;
            closing.blocking = true;
            m_thread->PostWork(new ThreadsTest::RenderItem(m_trace, "frame", closing));
            // The exact value also rules out a second deletion: the count goes from 0 to 1 in the
            // direct round and from 1 to 2 in the delayed one.
            return deleted.load() == before + 1;
        }));
    }
}

// Every box prop of the demo data and the dummy, as the data builder cooked them (the skinned chest and door are
// the data builder's tests').
TEST(LinkLibraryDemo, EveryCookedPropAndTheDummyLoadWithTheirBoxAndArePlacedAtTheDeepestLevel)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(TestSupport::BuiltDataRoot());
    struct Case
    {
        const char* path;
        double radius;
    };
    const Case cases[] = {{"3D/Props/Crate_01.fbx", std::sqrt(1.5)},
        {"3D/Props/Wall_01.fbx", std::sqrt(16.0 + 0.0625 + 9.0)},
        {"3D/Props/ControlPoint_01.fbx", std::sqrt(0.08 + 9.0)}, {"3D/Dummies/dummy.FBX", std::sqrt(0.375)}};
    {
        // The inner scope destroys the octree and then the threads before the working folder is
        // put back, so no load can run against the wrong folder.
        QelRenderer::RenderThread thread;
        LOctreeRoot octree(512.0f, 6);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.path);
            spQuery handle;
            Link* link = octree.LoadLink(*thread.GetDefaultBucket(), c.path, handle);
            ASSERT_NE(link, nullptr);
            LOctreeRoot::WaitForQuery(handle, &octree);
            // Held to the end of this pass and released before the next one waits for its own
            // query.
            Common::MT::CScopeLock<LOctreeRoot> lock(octree);
            octree.FlushCommands();
            ASSERT_TRUE(link->IsLoaded());
            ASSERT_EQ(link->GetHead().drawEntries.size(), 1u);
            EXPECT_STREQ(link->GetHead().drawEntries[0].name, "Mesh");
            const QelRenderer::DrawGeometry* draw = link->GetHead().drawEntries[0].drawGeometry;
            ASSERT_NE(draw, nullptr);
            // A box has 6 faces with 4 vertices and 2 triangles each, which makes 24 and 12.
            EXPECT_EQ(draw->GetVertexCount(), 24);
            EXPECT_EQ(draw->GetPrimitiveCount(), 12);
            EXPECT_NEAR(static_cast<double>(link->ComputeBoundingRadius()) / 1000000.0, c.radius, 1e-5);
            EXPECT_EQ(octree.GetCell(link->GetCell()).GetLevel(), 5);
            ASSERT_NE(draw->GetProperty().GetEffect(), nullptr);
            EXPECT_EQ(draw->GetProperty().GetEffect()->GetSourceText(), "UnifiedShader");
        }
        octree.Clear();
        thread.ReleaseRenderer();
    }
    std::filesystem::current_path(previous);
}

// ---- Work items on Links ------------------------------------------------------------------------------------

class LinkToLinkTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The bucket is a plain member, not a heap object. This extra reference keeps paired
        // AddRef and Release calls elsewhere from giving up the last one.
        bucket.AddRef();
        source = octree.CreateLink();
        target = octree.CreateLink();
        // These links are made by hand, with no file behind them, so the flag that a finished load
        // would remove is cleared here.
        for (Link* link : {source, target})
            link->ClearFlags(Link::FLAG_NOT_LOADED);
        QelRenderer::Node entry;
        entry.name = "Blade";
        entry.offset = {1.0f, 0.0f, 0.0f};
        entry.drawGeometry = bucket.CreateDrawGeometry(nullptr, nullptr, nullptr);
        source->AddDrawEntry(entry);
        Common::MT::CScopeLock<LOctreeRoot> lock(octree);
        // Fixed positions count millionths, so this puts the source at x = 2.
        source->ApplyPosition(Math::FixedVector3{2000000, 0, 0});
    }
    // Executes the item directly on the test's thread and then releases it. It is finished when
    // Run returns, so callbacks may capture the test's locals by reference.
    void Run(QelRenderer::AttachLinkToLinkWorker* item)
    {
        EXPECT_TRUE(item->Execute(nullptr));
        item->Release();
    }

    // Declared before the octree and so destroyed after it, which keeps the bucket alive while
    // links still hold geometry made from it.
    QelRenderer::Bucket bucket{nullptr, "Links", 0};
    LOctreeRoot octree{512.0f, 6};
    Link* source = nullptr;
    Link* target = nullptr;
};

TEST_F(LinkToLinkTest, TheStepMaskCallbackSeesZeroMasksAndLeavingThemZeroChangesNoStep)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
    Run(new QelRenderer::AttachLinkToLinkWorker(source, target, nullptr, 0, false, "Left", &bucket, &octree, nullptr,
        [&](QelRenderer::Node&, std::uint32_t& clear, std::uint32_t& set) { seen.emplace_back(clear, set); }));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::pair<std::uint32_t, std::uint32_t>{0u, 0u}));
    ASSERT_EQ(target->GetHead().drawEntries.size(), 1u);
    const QelRenderer::Node& copy = target->GetHead().drawEntries[0];
    EXPECT_EQ(copy.drawGeometry->GetProperty().GetStepMask(), ~0u);
    EXPECT_NE(copy.drawGeometry, source->GetHead().drawEntries[0].drawGeometry) << "a shared Property is cloned";
    EXPECT_STREQ(copy.name, "LeftBlade");
    // The entry's own offset of 1 plus the source's 2 gives 3.
    EXPECT_EQ(copy.offset.x, 3.0f) << "the source's position is added";
    // The fifth constructor argument is false here and the copy is invisible; the next test passes
    // true and gets a visible one.
    EXPECT_FALSE(copy.IsVisible());
    EXPECT_TRUE(source->HasFlags(Link::FLAG_HIDDEN));
}

TEST_F(LinkToLinkTest, StepMasksAreClearedThenSetAndTheFilterChoosesTheModifiers)
{
    // Kept by the bucket, which releases them last.
    auto* first = new SceneTest::TestModifier();
    auto* second = new SceneTest::TestModifier();
    // The test's own references keep both pointers valid for the comparison below and are given
    // back at the end.
    first->AddRef();
    second->AddRef();
    QelRenderer::PropertyModifier* list[2] = {first, second};
    // The filter is asked with each modifier's index in the list and accepts index 1, so second is
    // attached and first is left out.
    Run(new QelRenderer::AttachLinkToLinkWorker(
        source, target, list, 2, true, nullptr, &bucket, &octree,
        [](QelRenderer::Node&, QelRenderer::PropertyModifier*, std::int32_t index) { return index == 1; },
        [](QelRenderer::Node&, std::uint32_t& clear, std::uint32_t& set)
        {
            clear = 0xF;
            set = 0x2;
        }));
    const QelRenderer::Property& property = target->GetHead().drawEntries[0].drawGeometry->GetProperty();
    // Bit 1 is in both masks, so the order shows: clearing 0xF from all ones leaves 0xFFFFFFF0,
    // and setting 0x2 gives 0xFFFFFFF2. Setting first would end at 0xFFFFFFF0.
    EXPECT_EQ(property.GetStepMask(), ~0xFu | 0x2u);
    ASSERT_EQ(property.GetModifierCount(), 1);
    EXPECT_EQ(property.GetEntry(0).modifier, second);
    EXPECT_TRUE(target->GetHead().drawEntries[0].IsVisible());
    first->Release();
    second->Release();
}
} // namespace
