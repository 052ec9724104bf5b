// Tests/libs/QelRenderer/LoadingThreadTest.cpp
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "QelRenderer/Io/IOSTreamDiskNoPackage.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/ProcessThread.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "QelRenderer/Threads/ThreadWorkers.h"
#include "Support/TempFolder.h"
#include "ThreadsTestSupport.h"

namespace
{
// The tests' own asset: the file's bytes, and the thread that read them.
struct TestAsset
{
    // Holds the whole file after Read, even for a file that Read then refuses. It stays empty only
    // when Read never ran or the file was empty, which is how the tests for missing files tell
    // that nothing was read.
    std::string bytes;
    // Zero until Read runs, then the id of the thread that called it, to be compared with the id
    // of the process thread.
    std::uint32_t readerThread = 0;
};
}

// The specialisation has to stand outside the unnamed namespace, in a scope that encloses
// QelRenderer, and ahead of the first use that would instantiate the traits for TestAsset.
template <>
struct QelRenderer::AssetTraits<TestAsset>
{
    static constexpr const char* TYPE_NAME = "VarnholdTests::TestAsset";
    // Files that start with "BAD" do not deserialize.
    static bool Read(TestAsset& target, IOSTreamBase& stream)
    {
        // The string gets its full length first because the stream writes straight into its
        // storage.
        target.bytes.assign(static_cast<std::size_t>(stream.GetSize()), '\0');
        stream.Read(target.bytes.data(), stream.GetSize());
        target.readerThread = Win32::GetCurrentThreadId();
        // With a start position of 0, rfind can match only at the front: "BAD bytes" gives 0 and
        // so false, "cooked bytes" gives npos and so true.
        return target.bytes.rfind("BAD", 0) != 0;
    }
};

namespace
{
using QelRenderer::QueryBase;
using QelRenderer::RenderThread;
using QelRenderer::spQuery;
using ThreadsTest::Gate;
using ThreadsTest::ItemOptions;
using ThreadsTest::Trace;
using ThreadsTest::WaitUntil;

// Runs each test in a fresh folder that stands for the game's working folder, since asset paths are relative.
class LoadingThreadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The working folder belongs to the whole process, so the old one is saved before the
        // change. The RenderThread is built after the change, so its relative paths start in the
        // test's folder.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.Path());
        m_thread = std::make_unique<RenderThread>();
    }
    void TearDown() override
    {
        // The renderer is released while the test's folder is still current, so that late work
        // does not resolve its relative paths against the restored folder.
        Finish();
        std::filesystem::current_path(m_previous);
    }
    void Finish()
    {
        // A test may call Finish itself to look at the state after release. TearDown then calls it
        // again and finds nothing left to do.
        if (m_thread == nullptr)
            return;
        m_thread->ReleaseRenderer();
        m_thread.reset();
    }
    void WriteData(const std::string& path, const std::string& contents)
    {
        // The parent is empty for a bare name such as "secret.bin", which needs no directory made.
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (!parent.empty())
            std::filesystem::create_directories(parent);
        TestSupport::TempFolder::WriteFile(path, contents);
    }
    QelRenderer::LoadingThread& Loading() { return *m_thread->GetLoadingThread(); }
    QelRenderer::ProcessThread& Process() { return *m_thread->GetProcessThread(); }
    // Loads the source into the asset; true once the query is done.
    bool Load(TestAsset& asset, const char* source)
    {
        // The query is created before the post it is to follow, since PostLoad does not receive it
        // as an argument. Waiting for it here also keeps the caller's asset on the stack until the
        // load has finished with it.
        spQuery query(m_thread->CreateLoadingQuery());
        Loading().PostLoad(&asset, source, m_thread->GetDefaultBucket());
        return WaitUntil([&] { return query.GetStatus() == QueryBase::STATUS_DONE; });
    }
    // Blocks the thread's queue behind a gate; true once the gate is reached.
    bool Block(QelRenderer::ThreadedWorkManager& manager, Gate& gate)
    {
        // The item keeps only a pointer to the gate, so the caller's gate has to outlive the
        // item's run.
        ItemOptions options;
        options.gate = &gate;
        manager.PostWork(new ThreadsTest::WorkerItem(m_trace, "gate", options));
        // Once the gate is entered, the thread is inside this item, and whatever is posted next
        // stays queued until the test opens the gate.
        return gate.WaitEntered();
    }

    // Members are destroyed in reverse order, so the folder goes last, after TearDown has left it.
    TestSupport::TempFolder m_folder;
    std::filesystem::path m_previous;
    // Declared before m_thread so that it outlives the items that write to it.
    Trace m_trace;
    std::unique_ptr<RenderThread> m_thread;
};

TEST_F(LoadingThreadTest, AMissingMappedAssetNamesItsCookedFileAndOptionsAndStillCompletes)
{
    TestAsset asset;
    // The capture starts before the load, since the message is written while the load runs.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Load(asset, "Props/Missing.fbx -opt"));
    const std::string output = testing::internal::GetCapturedStderr();
    // The message gives the source as passed, then the mapped file, then " - " and the options.
    // With the options "-opt" this reads "- -opt".
    const std::string message = "error: File not found: Props/Missing.fbx -opt (Data/Props/Missing.qef - -opt)";
    EXPECT_NE(output.find(message), std::string::npos) << output;
    // The first and the last match are the same position, so the message was written exactly once.
    EXPECT_EQ(output.find(message), output.rfind(message));
    EXPECT_TRUE(asset.bytes.empty());
    // Polled rather than checked once, because the count may drop a little after the query is
    // done.
    EXPECT_TRUE(WaitUntil([&] { return m_thread->GetPendingLoadCount() == 0; }));
}

TEST_F(LoadingThreadTest, DirectAndMappedPathsAreReadAndDeserializedOnTheProcessThread)
{
    WriteData("Data/Props/Thing.bin", "direct bytes");
    WriteData("Data/Props/Crate.qef", "cooked bytes");
    WriteData("Data/Props/Broken.qef", "BAD bytes");
    struct Case
    {
        const char* source;
        const char* bytes;
    };
    // The first two sources name a file below Data directly and differ from it in case and
    // slashes. The other two are mapped: "Props/Crate.fbx" becomes Data/Props/Crate.qef, and
    // "-dxt5" does not change which file is read.
    for (const Case& c : {Case{"data/props/thing.bin", "direct bytes"}, Case{"DATA\\Props\\Thing.bin", "direct bytes"},
                          Case{"Props/Crate.fbx", "cooked bytes"}, Case{"Props/Crate.fbx -dxt5", "cooked bytes"}})
    {
        SCOPED_TRACE(c.source);
        TestAsset asset;
        ASSERT_TRUE(Load(asset, c.source));
        EXPECT_EQ(asset.bytes, c.bytes);
        EXPECT_EQ(asset.readerThread, Process().GetPlatformThread().m_threadId);
    }
    // The file exists but Read returns false for it. The query still reaches done, and only the
    // log shows the failure.
    TestAsset broken;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Load(broken, "Props/Broken.fbx"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to load\n"), std::string::npos);
    // A failed load must also give back what it took from its bucket: no load in flight and a
    // single reference left.
    QelRenderer::Bucket* bucket = m_thread->GetDefaultBucket();
    EXPECT_TRUE(WaitUntil([&] { return bucket->GetLoadsInFlight() == 0 && bucket->GetReferences() == 1; }));
}

TEST_F(LoadingThreadTest, PathsWithAParentComponentAreRefusedAsMissing)
{
    // These files lie where the refused paths would lead if ".." were followed:
    // "Data/../secret.bin" to secret.bin, and "Props/../secret.fbx" to Data/secret.qef. Empty
    // asset bytes therefore show a refusal and not merely an absent file.
    WriteData("secret.bin", "outside");
    WriteData("Data/secret.qef", "outside");
    // Makes the folder Data/Props exist, so a path that climbs out of it could otherwise be
    // resolved.
    WriteData("Data/Props/keep.txt", "");
    struct Case
    {
        const char* source;
        const char* message;
    };
    // A direct path is reported alone. The mapped "Props/../secret.fbx" also gets the parentheses,
    // with both the cooked file and the options empty: "( - )".
    for (const Case& c : {Case{"Data/../secret.bin", "error: File not found: Data/../secret.bin\n"},
                          Case{"Data\\Props\\..\\..\\secret.bin", "error: File not found: Data\\Props\\..\\..\\secret.bin\n"},
                          Case{"Props/../secret.fbx", "error: File not found: Props/../secret.fbx ( - )\n"},
                          Case{"../QeltechViewer/secret.bin", "error: File not found: ../QeltechViewer/secret.bin\n"}})
    {
        SCOPED_TRACE(c.source);
        TestAsset asset;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(Load(asset, c.source));
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_TRUE(asset.bytes.empty());
    }
}

TEST(LoaderCookOptions, SplitAtTheFirstBlankAfterTheFirstDot)
{
    struct Case
    {
        const char* source;
        const char* path;
        const char* options;
        bool split;
    };
    // A blank ahead of the dot belongs to the path, as in "a b.tga -x", and without a dot nothing
    // is split. "a.tga " loses its trailing blank but returns false because no options follow. In
    // "a.tga -x -y" only the first blank splits, so the options are "-x -y".
    for (const Case& c : {Case{"a.tga -dxt5", "a.tga", "-dxt5", true}, Case{"a.tga ", "a.tga", "", false},
                          Case{"a b.tga -x", "a b.tga", "-x", true}, Case{"a.tga", "a.tga", "", false},
                          Case{"noext -x", "noext -x", "", false}, Case{"a.tga -x -y", "a.tga", "-x -y", true}})
    {
        SCOPED_TRACE(c.source);
        char path[64];
        char options[64];
        EXPECT_EQ(QelRenderer::SplitCookOptions(c.source, path, sizeof(path), options, sizeof(options)), c.split);
        EXPECT_STREQ(path, c.path);
        EXPECT_STREQ(options, c.options);
    }
}

TEST_F(LoadingThreadTest, AShortSourceDoesNothingButComplete)
{
    TestAsset asset;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Load(asset, "a"));
    // Unlike the absent files above, a source of one character gives no missing-file message, yet
    // its query completes.
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("File not found"), std::string::npos);
}

TEST_F(LoadingThreadTest, LoadsInFlightAndWorkFallBackOnceALoadIsDone)
{
    WriteData("Data/Props/Crate.qef", "cooked bytes");
    Gate gate;
    // With the loading thread held at the gate, the load stays queued and the three checks after
    // the post cannot race with it.
    ASSERT_TRUE(Block(Loading(), gate));
    TestAsset asset;
    spQuery query(m_thread->CreateLoadingQuery());
    Loading().PostLoad(&asset, "Props/Crate.fbx", m_thread->GetDefaultBucket());
    EXPECT_EQ(m_thread->GetPendingLoadCount(), 1);
    EXPECT_TRUE(Loading().HasWork());
    EXPECT_EQ(query.GetStatus(), QueryBase::STATUS_QUEUED);
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return query.GetStatus() == QueryBase::STATUS_DONE; }));
    // The load passes from the loading thread to the process thread, so both have to run dry
    // before the pending count is read without a wait.
    EXPECT_TRUE(WaitUntil([&] { return !Loading().HasWork() && !Process().HasWork(); }));
    EXPECT_EQ(m_thread->GetPendingLoadCount(), 0);
    EXPECT_EQ(asset.bytes, "cooked bytes");
}

TEST_F(LoadingThreadTest, AStopItemEndsItsThreadAndWhatIsBehindItIsReleasedUnrunAtTheEnd)
{
    Gate gate;
    // The gate keeps the stop and the item behind it from being handled until both are queued in
    // that order.
    ASSERT_TRUE(Block(Process(), gate));
    Process().PostStop();
    std::atomic<int> destroyed{0};
    ItemOptions options;
    options.destroyed = &destroyed;
    spQuery query(QueryBase::Create());
    // Sets the query that the next PostWork on this manager takes along.
    Process().SetPendingQuery(query.Get());
    Process().PostWork(new ThreadsTest::WorkerItem(m_trace, "behind", options));
    gate.Open();
    ASSERT_TRUE(Process().Wait(10000));
    EXPECT_EQ(m_trace.Count("behind"), 0u);
    // The thread has ended, but the item is still in the queue: neither run nor destroyed, with
    // its query still queued.
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(query.GetStatus(), QueryBase::STATUS_QUEUED);
    EXPECT_TRUE(Process().HasWork());
    // Releasing the renderer destroys the leftover item once and cancels its query, so a waiter
    // can learn that the work will not run.
    Finish();
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(query.GetStatus(), QueryBase::STATUS_CANCELLED);
}

TEST_F(LoadingThreadTest, WorkPassesThroughTheLoadingAndProcessThreadsWithThePostersQuery)
{
    // The fixture only constructs the render thread. It has to be started here because the second
    // item is to run on it.
    ASSERT_TRUE(m_thread->StartAndWait(0));
    spQuery query(m_thread->CreateLoadingQuery());
    m_thread->PostThroughLoadingAndProcess(new ThreadsTest::WorkerItem(m_trace, "process item"));
    ASSERT_TRUE(WaitUntil([&] { return query.GetStatus() == QueryBase::STATUS_DONE; }));
    ASSERT_EQ(m_trace.Entries().size(), 1u);
    EXPECT_EQ(m_trace.Entries()[0].threadId, Process().GetPlatformThread().m_threadId);
    // The item sees the query as running while it executes, though the query was never handed to
    // it.
    EXPECT_EQ(m_trace.Entries()[0].queryStatus, QueryBase::STATUS_RUNNING);

    // The process thread runs the wrapper, which hands the inner item on to the render thread. No
    // query is made for this post, so the trace shows its completion.
    m_thread->PostThroughLoadingAndProcess(
        new QelRenderer::AddRendererWorker(new ThreadsTest::RenderItem(m_trace, "render item")));
    ASSERT_TRUE(WaitUntil([&] { return m_trace.Count("render item") == 1; }));
    EXPECT_EQ(m_trace.Entries()[1].threadId, m_thread->GetPlatformThread().m_threadId);
}

TEST_F(LoadingThreadTest, TheDelayChainPassesTheThreeThreadsThreeMinusItsStartCountTimes)
{
    ASSERT_TRUE(m_thread->StartAndWait(0));
    // A start count of 2 gives one pass and 0 gives three.
    for (const std::int32_t startCount : {2, 1, 0})
    {
        SCOPED_TRACE(startCount);
        const std::string name = "W" + std::to_string(startCount);
        // Both counts are taken before the gate item is posted, so that item is part of the
        // loading thread's difference.
        const std::uint32_t loading = Loading().GetExecutedCount();
        const std::uint32_t process = Process().GetExecutedCount();
        const std::uint32_t passes = 3 - static_cast<std::uint32_t>(startCount);
        Gate gate;
        ASSERT_TRUE(Block(Loading(), gate));
        m_thread->PostDelayRenderWork(new ThreadsTest::RenderItem(m_trace, name), startCount);
        // Leaves time for an item that wrongly skips the loading thread to show up in the trace.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(m_trace.Count(name), 0u);  // held behind the loading thread's earlier work
        gate.Open();
        ASSERT_TRUE(WaitUntil([&] { return m_trace.Count(name) == 1; }));
        EXPECT_TRUE(WaitUntil([&] {
            // For a start count of 0 the loading thread runs four items, the gate and three
            // passes, and the process thread runs three.
            return Loading().GetExecutedCount() == loading + 1 + passes && Process().GetExecutedCount() == process + passes;
        }));
        EXPECT_EQ(m_trace.Entries().back().threadId, m_thread->GetPlatformThread().m_threadId);
    }
}

TEST_F(LoadingThreadTest, SoundStreamingReadsTheHeadAndTheTailOfAFile)
{
    // Each byte equals its offset, so a piece that was read shows where in the file it came from.
    std::string bytes(100, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i);
    WriteData("Data/Sounds/Tone.ogg", bytes);
    struct Case
    {
        std::int32_t head;
        std::int32_t tail;
        std::string expectedTail;
    };
    // A tail of 20 starts at offset 80. A tail of 200 is longer than the file and gives all 100
    // bytes at the front of the buffer. For the head of 200, the head's bytes are not compared.
    for (const Case& c : {Case{10, 20, bytes.substr(80)}, Case{10, 200, bytes}, Case{200, 20, bytes.substr(80)}})
    {
        SCOPED_TRACE(testing::Message() << c.head << " " << c.tail);
        // The first request fills this cell with the open stream, later requests use it again, and
        // the test deletes it.
        QelRenderer::IOSTreamDiskNoPackage* cell = nullptr;
        // The filler 'x' is 120 in ASCII, above the file's largest byte of 99, so an unwritten
        // position cannot pass for data.
        std::string head(static_cast<std::size_t>(c.head), 'x');
        std::string tail(static_cast<std::size_t>(c.tail), 'x');
        std::int32_t size = -1;
        spQuery query(m_thread->CreateLoadingQuery());
        Loading().PostSoundStreaming(&cell, head.data(), 0, c.head, tail.data(), c.tail, &size, "Data/Sounds/Tone.ogg");
        ASSERT_TRUE(WaitUntil([&] { return query.GetStatus() == QueryBase::STATUS_DONE; }));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(size, 100);
        EXPECT_EQ(tail.substr(0, c.expectedTail.size()), c.expectedTail);
        if (c.head <= 100)
        {
            EXPECT_EQ(head, bytes.substr(0, static_cast<std::size_t>(c.head)));
            // The next piece follows the head, whatever the tail read did meanwhile.
            std::string next(10, 'x');
            query.Assign(m_thread->CreateLoadingQuery());
            // Without a path the request goes on with the stream in the cell. After a head of 10
            // it returns bytes 10 to 19, not what follows the tail.
            Loading().PostSoundStreaming(&cell, next.data(), 0, 10);
            ASSERT_TRUE(WaitUntil([&] { return query.GetStatus() == QueryBase::STATUS_DONE; }));
            EXPECT_EQ(next, bytes.substr(static_cast<std::size_t>(c.head), 10));
        }
        delete cell;
    }
    QelRenderer::IOSTreamDiskNoPackage* cell = nullptr;
    char buffer[4];
    spQuery query(m_thread->CreateLoadingQuery());
    // A file that does not exist leaves the cell null, so there is nothing to delete, and the
    // query still completes. The size pointer may be null.
    Loading().PostSoundStreaming(&cell, buffer, 0, 4, buffer, 4, nullptr, "Data/Sounds/None.ogg");
    ASSERT_TRUE(WaitUntil([&] { return query.GetStatus() == QueryBase::STATUS_DONE; }));
    EXPECT_EQ(cell, nullptr);
}
}
