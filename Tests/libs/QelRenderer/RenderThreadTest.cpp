// Tests/libs/QelRenderer/RenderThreadTest.cpp
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "Platform/Havok/ThreadMemory.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/ProcessThread.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "ThreadsTestSupport.h"

namespace
{
using QelRenderer::QueryBase;
using QelRenderer::RenderThread;
using QelRenderer::spQuery;
using ThreadsTest::ItemOptions;
using ThreadsTest::RenderItem;
using ThreadsTest::Trace;
using ThreadsTest::WaitUntil;

// Options for an item in the given lane. A blocking item also closes the frame it is posted to,
// and its poster may have to wait if too many frames are pending.
ItemOptions Lane(std::int32_t lane, bool blocking = false)
{
    ItemOptions options;
    options.lane = lane;
    options.blocking = blocking;
    return options;
}

class RenderThreadTest : public testing::Test
{
protected:
    void SetUp() override { m_thread = std::make_unique<RenderThread>(); }
    void TearDown() override { Finish(); }

    // Ends the three threads and destroys the render thread.
    void Finish()
    {
        // A test may finish early, and TearDown then calls this again with no thread left.
        if (m_thread == nullptr)
            return;
        // Also called for a thread that was never started; the queued items are then freed without
        // running.
        m_thread->ReleaseRenderer();
        m_thread.reset();
    }
    void Start() { ASSERT_TRUE(m_thread->StartAndWait(0)); }
    // Closes the current frame with an empty item and waits until the render thread has run it.
    void RunFrame()
    {
        // Read before the post, because the blocking item closes the current slot and moves the
        // counter on. The slot has been run when the execution counter reaches this value.
        const std::int32_t target = m_thread->GetPostCounter() + 1;
        m_thread->PostWork(new RenderItem(m_trace, "frame", Lane(1, true)));
        ASSERT_TRUE(WaitUntil([&] { return m_thread->GetExecutionCounter() >= target; }));
    }

    Trace m_trace;
    std::unique_ptr<RenderThread> m_thread;
};

TEST_F(RenderThreadTest, AQueryGoesFromNewToQueuedRunningAndDone)
{
    // The query is held for the next item this thread posts, which is why it is still new on the
    // following line.
    spQuery query(m_thread->CreateQuery());
    EXPECT_EQ(query.GetStatus(), QueryBase::STATUS_NEW);
    m_thread->PostWork(new RenderItem(m_trace, "item"));
    EXPECT_EQ(query.GetStatus(), QueryBase::STATUS_QUEUED);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return query.GetStatus() == QueryBase::STATUS_DONE; }));
    ASSERT_EQ(m_trace.Entries().size(), 1u);
    // The trace noted the status while the item ran, which is the one moment it reads as running.
    EXPECT_EQ(m_trace.Entries()[0].queryStatus, QueryBase::STATUS_RUNNING);
    // The next post of this thread carries no query.
    std::atomic<int> destroyed{0};
    ItemOptions options;
    options.work = [&] { EXPECT_EQ(QueryBase::STATUS_NEW, QueryBase::GetStatus(nullptr)); };
    options.destroyed = &destroyed;
    m_thread->PostWork(new RenderItem(m_trace, "second", options));
    // Waits for the destruction and not for the trace entry, so the item is completely finished
    // with before its locals go.
    ASSERT_TRUE(WaitUntil([&] { return destroyed.load() == 1; }));
    // -1 marks an item that ran without a query: the first post used up the pending one.
    EXPECT_EQ(m_trace.Entries()[1].queryStatus, -1);
}

TEST_F(RenderThreadTest, AReplacedPendingQueryIsCancelledAndReturnsToThePoolWithItsLastHandle)
{
    const std::int32_t before = QueryBase::InUse();
    // Kept behind a pointer so that the handle can be dropped in the middle of the test.
    auto first = std::make_unique<spQuery>(m_thread->CreateQuery());
    // A thread has one pending query, so creating a second before any post cancels the first.
    spQuery second(m_thread->CreateQuery());
    EXPECT_EQ(first->GetStatus(), QueryBase::STATUS_CANCELLED);
    EXPECT_EQ(second.GetStatus(), QueryBase::STATUS_NEW);
    // The cancelled query still counts as in use, because its handle keeps it from going back to
    // the pool.
    EXPECT_EQ(QueryBase::InUse(), before + 2);
    first.reset();
    EXPECT_EQ(QueryBase::InUse(), before + 1);
    m_thread->SetPendingQuery(nullptr);
    EXPECT_EQ(second.GetStatus(), QueryBase::STATUS_CANCELLED);
    // The thread has given up its reference along with the pending place, so the handle holds the
    // last one.
    EXPECT_EQ(second.Get()->GetReferences(), 1);
}

TEST_F(RenderThreadTest, PendingQueriesOfTwoThreadsStayApart)
{
    spQuery mine(m_thread->CreateQuery());
    spQuery theirs;
    // The two gates fix the order: their query is made, mine is posted, then theirs is posted.
    // Both queries are pending when the first post happens.
    ThreadsTest::Gate made;
    ThreadsTest::Gate post;
    std::thread other([&] {
        theirs.Assign(m_thread->CreateQuery());
        made.Open();
        post.WaitOpen();
        m_thread->PostWork(new RenderItem(m_trace, "theirs"));
    });
    made.WaitOpen();
    m_thread->PostWork(new RenderItem(m_trace, "mine"));
    EXPECT_EQ(mine.GetStatus(), QueryBase::STATUS_QUEUED);
    // A pending place shared by all threads would have given this query to my item, or cancelled
    // one of the two.
    EXPECT_EQ(theirs.GetStatus(), QueryBase::STATUS_NEW);
    post.Open();
    other.join();
    EXPECT_EQ(theirs.GetStatus(), QueryBase::STATUS_QUEUED);
    Start();
    ASSERT_TRUE(WaitUntil([&] {
        return mine.GetStatus() == QueryBase::STATUS_DONE && theirs.GetStatus() == QueryBase::STATUS_DONE;
    }));
}

TEST_F(RenderThreadTest, AQueryWhoseItemNeverRunsReturnsToThePool)
{
    const std::int32_t before = QueryBase::InUse();
    std::atomic<int> destroyed{0};
    auto query = std::make_unique<spQuery>(m_thread->CreateQuery());
    ItemOptions options;
    options.destroyed = &destroyed;
    m_thread->PostWork(new RenderItem(m_trace, "never", options));
    // Destroying the thread frees the queued item, and this cancels the query it carried.
    Finish();  // the render thread never started
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_TRUE(m_trace.Entries().empty());
    EXPECT_EQ(query->GetStatus(), QueryBase::STATUS_CANCELLED);
    // The item's reference is gone, so dropping the handle below returns the query and the count
    // is back at its starting value.
    EXPECT_EQ(query->Get()->GetReferences(), 1);
    query.reset();
    EXPECT_EQ(QueryBase::InUse(), before);
}

TEST_F(RenderThreadTest, CancelByKeyReachesOnlyTheNextSlot)
{
    std::atomic<int> destroyed{0};
    ItemOptions keyed;
    keyed.key = 77;
    keyed.destroyed = &destroyed;
    spQuery current(m_thread->CreateQuery());
    m_thread->PostWork(new RenderItem(m_trace, "current", keyed));
    // Closes the first slot. What follows goes to the next one, which is the slot being filled
    // when the cancellation comes.
    m_thread->PostWork(new RenderItem(m_trace, "frame", Lane(1, true)));
    spQuery next(m_thread->CreateQuery());
    m_thread->PostWork(new RenderItem(m_trace, "next", keyed));
    // A copy with another key but the same counter, to show that the cancellation picks by key
    // within the slot.
    ItemOptions other = keyed;
    other.key = 78;
    m_thread->PostWork(new RenderItem(m_trace, "other", other));
    m_thread->CancelByKey(77);
    Start();
    RunFrame();
    // The item with key 77 in the closed slot still ran; the one in the slot being filled did not.
    // The second frame entry comes from RunFrame.
    EXPECT_EQ(m_trace.Names(), (std::vector<std::string>{"current", "frame", "other", "frame"}));
    EXPECT_EQ(current.GetStatus(), QueryBase::STATUS_DONE);
    EXPECT_EQ(next.GetStatus(), QueryBase::STATUS_CANCELLED);
    // The three counted items are current, next and other; the two closing items carry no counter.
    EXPECT_EQ(destroyed.load(), 3);  // the cancelled item was released too
}

TEST_F(RenderThreadTest, SlotsRunLaneByLaneInPostingOrder)
{
    // Two frames queued before the thread starts, their lanes posted out of order.
    for (const char* frame : {"a", "b"})
    {
        const std::string f(frame);
        m_thread->PostWork(new RenderItem(m_trace, f + "2.1", Lane(2)));
        m_thread->PostWork(new RenderItem(m_trace, f + "1.1", Lane(1)));
        m_thread->PostWork(new RenderItem(m_trace, f + "0.1", Lane(0)));
        m_thread->PostWork(new RenderItem(m_trace, f + "2.2", Lane(2)));
        m_thread->PostWork(new RenderItem(m_trace, f + "0.2", Lane(0)));
        m_thread->PostWork(new RenderItem(m_trace, f + "1.end", Lane(1, true)));
    }
    // The argument is a mask of lanes: 1 is lane 0, 2 is lane 1 and 4 is lane 2. Each lane holds
    // two items in each of two frames, so 4; mask 5 covers lanes 0 and 2, so 8; mask 7 gives all
    // 12.
    EXPECT_EQ(m_thread->CountQueued(1), 4);
    EXPECT_EQ(m_thread->CountQueued(2), 4);
    EXPECT_EQ(m_thread->CountQueued(4), 4);
    EXPECT_EQ(m_thread->CountQueued(5), 8);
    EXPECT_EQ(m_thread->CountQueued(7), 12);
    EXPECT_EQ(m_thread->GetPendingFrames(), 2);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return m_thread->GetExecutionCounter() == 2; }));
    EXPECT_EQ(m_trace.Names(), (std::vector<std::string>{"a0.1", "a0.2", "a1.1", "a1.end", "a2.1", "a2.2", "b0.1",
                                                          "b0.2", "b1.1", "b1.end", "b2.1", "b2.2"}));
    // The counter moves on after the last lane of a slot, so all six items of a frame see the same
    // value: 0 for a and 1 for b.
    for (const Trace::Entry& entry : m_trace.Entries())
        EXPECT_EQ(entry.executionCounter, entry.name[0] == 'a' ? 0 : 1) << entry.name;
    EXPECT_EQ(m_thread->CountQueued(7), 0);
    EXPECT_EQ(m_thread->GetPendingFrames(), 0);

    // Lane 0 of the frame being built runs before the frame is closed; lanes 1 and 2 wait for its end.
    m_thread->PostWork(new RenderItem(m_trace, "c1", Lane(1)));
    m_thread->PostWork(new RenderItem(m_trace, "c0", Lane(0)));
    ASSERT_TRUE(WaitUntil([&] { return m_trace.Count("c0") == 1; }));
    // Gives a lane 1 item that did not wait for the frame's end time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(m_trace.Count("c1"), 0u);
    // Running lane 0 early does not count as running the slot.
    EXPECT_EQ(m_thread->GetExecutionCounter(), 2);
    RunFrame();
    EXPECT_EQ(m_trace.Count("c1"), 1u);
}

TEST_F(RenderThreadTest, AThirdFrameAheadMakesItsPosterWaitUntilTwoArePending)
{
    std::atomic<bool> posted{false};
    // The third post blocks, so it needs a thread of its own; the test's thread has to stay free
    // to start the render thread.
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i)
            m_thread->PostWork(new RenderItem(m_trace, "frame", Lane(1, true)));
        posted.store(true);
    });
    // The third frame is already counted while its poster waits: the limit holds back the poster,
    // not the frame.
    ASSERT_TRUE(WaitUntil([&] { return m_thread->GetPendingFrames() == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(posted.load());  // accepted, but its poster waits
    // Running the first frame brings the pending ones down to two, and this releases the poster.
    Start();
    poster.join();
    EXPECT_TRUE(posted.load());
    ASSERT_TRUE(WaitUntil([&] { return m_thread->GetExecutionCounter() == 3; }));
}

TEST_F(RenderThreadTest, TheRenderThreadsOwnPostsNeverWaitAndRunInALaterPass)
{
    Start();
    std::int32_t postedIn = -1;
    ItemOptions poster;
    // Posts four frame ends from the render thread itself. If the limit applied here, the thread
    // would wait for frames that it alone can run, and would never go on.
    poster.work = [&] {
        postedIn = m_thread->GetExecutionCounter();
        for (int i = 0; i < 4; ++i)
            m_thread->PostWork(new RenderItem(m_trace, "own frame", Lane(1, true)));
        // Four frame ends lie before it, so it lands in a later slot than the one the poster ran
        // in.
        m_thread->PostWork(new RenderItem(m_trace, "own item", Lane(0)));
    };
    m_thread->PostWork(new RenderItem(m_trace, "poster", poster));
    ASSERT_TRUE(WaitUntil([&] { return m_trace.Count("own item") == 1; }));
    EXPECT_EQ(m_trace.Count("own frame"), 4u);
    const auto entries = m_trace.Entries();
    EXPECT_EQ(entries.front().name, "poster");
    EXPECT_EQ(entries.back().name, "own item");
    EXPECT_GT(entries.back().executionCounter, postedIn);
}

TEST_F(RenderThreadTest, ADelayedItemRunsOncePerSlotUntilItsDelayIsZeroAndOnceWhenDisabled)
{
    Start();
    for (const bool enabled : {true, false})
    {
        SCOPED_TRACE(enabled);
        // While disabled, a delay asked for by an item is ignored and the item is dropped after
        // its first run.
        m_thread->SetEnabled(enabled);
        const std::string name = enabled ? "retried" : "dropped";
        int runs = 0;
        // The work has to name the item that contains it, so the pointer is captured by reference
        // and filled in before the post.
        RenderItem* item = nullptr;
        ItemOptions options = Lane(1);
        // The first two runs ask for a delay of 1 and the third for 0, which makes three runs when
        // enabled.
        options.work = [&] { item->SetDelayFromWork(++runs < 3 ? 1.0f : 0.0f); };
        item = new RenderItem(m_trace, name, options);
        m_thread->PostWork(item);
        // Five frames are two more than the three runs need, so a fourth run would show up.
        for (int frame = 0; frame < 5; ++frame)
            RunFrame();
        std::vector<std::int32_t> slots;
        for (const Trace::Entry& entry : m_trace.Entries())
            if (entry.name == name)
                slots.push_back(entry.executionCounter);
        ASSERT_EQ(slots.size(), enabled ? 3u : 1u);
        // Each retry goes to the slot directly after the one before, so the slot numbers rise by
        // one.
        for (std::size_t i = 1; i < slots.size(); ++i)
            EXPECT_EQ(slots[i], slots[i - 1] + 1);
    }
}

TEST_F(RenderThreadTest, EmptyFramesCostOnePassEach)
{
    Start();
    for (int i = 0; i < 3; ++i)
        m_thread->PostWork(new RenderItem(m_trace, "frame", Lane(1, true)));
    ASSERT_TRUE(WaitUntil([&] { return m_thread->GetExecutionCounter() == 3; }));
    // Time for a surplus pass to raise the counter, should there be one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(m_thread->GetExecutionCounter(), 3);  // no pass without a closed frame
}

TEST_F(RenderThreadTest, BucketsAreFoundByNameAndTheDefaultBucketByNull)
{
    QelRenderer::Bucket* defaultBucket = m_thread->GetDefaultBucket();
    ASSERT_NE(defaultBucket, nullptr);
    EXPECT_STREQ(defaultBucket->GetName(), "Default");
    EXPECT_STREQ(defaultBucket->GetBasePath(), ".\\");
    EXPECT_EQ(defaultBucket->GetIndex(), 0u);
    QelRenderer::Bucket* level = m_thread->CreateBucket("Bucket_Field");
    QelRenderer::Bucket* other = m_thread->CreateBucket("Bucket_Hills");
    // Indices follow the order of creation, after the default bucket's 0.
    EXPECT_EQ(level->GetIndex(), 1u);
    EXPECT_EQ(other->GetIndex(), 2u);
    EXPECT_EQ(level->GetReferences(), 1);
    // A null name stands for the default bucket.
    EXPECT_EQ(m_thread->FindBucket(nullptr), defaultBucket);
    EXPECT_EQ(m_thread->FindBucket("Default"), defaultBucket);
    EXPECT_EQ(m_thread->FindBucket("Bucket_Hills"), other);
    // The comparison is exact: a different case finds nothing, and on the next line neither does
    // the beginning of a name.
    EXPECT_EQ(m_thread->FindBucket("bucket_hills"), nullptr);
    EXPECT_EQ(m_thread->FindBucket("Bucket_"), nullptr);

    // The last reference goes on the render thread, after the retries aimed at the bucket are withdrawn.
    Start();
    // A second reference beside the list's own, so that the bucket outlives its removal from the
    // list.
    level->AddRef();
    m_thread->RemoveBucket(level);
    // No longer found by name although the object still exists; the one reference left is the
    // test's.
    EXPECT_EQ(m_thread->FindBucket("Bucket_Field"), nullptr);
    EXPECT_EQ(level->GetReferences(), 1);
    testing::internal::CaptureStderr();
    // The last reference does not delete the bucket here but posts a work item, and the frame that
    // follows lets it run. Its output is the sign that it did.
    level->Release();
    RunFrame();
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("DeleteBucketWorker::DoWork\n"), std::string::npos);
    // Listed buckets that remain go with the render thread.
}

TEST_F(RenderThreadTest, TheEndSequenceDrainsEveryDeletionLane)
{
    Start();
    std::atomic<int> destroyed{0};
    ItemOptions deletion = Lane(2);
    deletion.destroyed = &destroyed;
    ItemOptions upload = Lane(0);
    upload.destroyed = &destroyed;
    spQuery late;
    bool uploadDone = false;
    {
        ItemOptions block = Lane(0);
        // Declared in an inner block that also waits for the thread's end, so the thread cannot
        // touch the gate after it is gone.
        ThreadsTest::Gate gate;
        block.gate = &gate;
        m_thread->PostWork(new RenderItem(m_trace, "gate", block));
        // The thread is now held in the current slot, so the release and the two items after it
        // are queued before any of them can run.
        ASSERT_TRUE(gate.WaitEntered());
        m_thread->ReleaseRenderer();  // closes this frame
        // Posted after the release has closed the frame, so it lies in a later slot. The end
        // sequence still has to run it, since it is in lane 2.
        m_thread->PostWork(new RenderItem(m_trace, "deletion", deletion));
        // Pending for the upload, the next item posted; its fate shows what becomes of a query
        // whose item is left over.
        late.Assign(m_thread->CreateQuery());
        m_thread->PostWork(new RenderItem(m_trace, "upload", upload));
        gate.Open();
        ASSERT_TRUE(m_thread->Wait(10000));
        uploadDone = m_trace.Count("upload") == 1;
    }
    EXPECT_EQ(m_trace.Count("deletion"), 1u);
    EXPECT_FALSE(uploadDone);
    // The deletion ran and was freed. The upload in lane 0 was not run and is still queued.
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(m_thread->FindBucket(nullptr), nullptr);  // the default bucket went with the end sequence
    // Destroying the thread object frees the leftover upload, which brings the count to 2 and
    // cancels its query.
    m_thread.reset();
    EXPECT_EQ(destroyed.load(), 2);
    EXPECT_EQ(late.GetStatus(), QueryBase::STATUS_CANCELLED);
}

// A delayed item moves on to the slot after the one it ran in, behind what that slot already holds: here the
// release. The item's true answer after the release's false must not keep the thread waiting for frames.
TEST_F(RenderThreadTest, AnItemBehindTheReleaseInItsSlotDoesNotKeepTheThreadRunning)
{
    Start();
    // The slot being filled now, read before anything is posted, so the expected slots can be
    // given relative to it.
    const std::int32_t first = m_thread->GetPostCounter();
    ThreadsTest::Gate gate;
    ItemOptions block = Lane(0);
    block.gate = &gate;
    m_thread->PostWork(new RenderItem(m_trace, "gate", block));
    ASSERT_TRUE(gate.WaitEntered());
    int runs = 0;
    RenderItem* delayed = nullptr;
    ItemOptions options = Lane(2);
    // Asks for one retry: run 1 answers a delay of 1 and run 2 answers 0.
    options.work = [&] { delayed->SetDelayFromWork(++runs < 2 ? 1.0f : 0.0f); };
    delayed = new RenderItem(m_trace, "delayed", options);
    m_thread->PostWork(delayed);
    m_thread->PostWork(new RenderItem(m_trace, "frame", Lane(1, true)));
    m_thread->ReleaseRenderer();  // the next slot's lane 2, before the delayed item gets there
    // The first slot can now run on: the delayed item runs in lane 2, moves to the next slot and
    // stands there behind the release that is already queued.
    gate.Open();
    // The wait would run out if the thread took the answer of the last item in the lane for that
    // of the release.
    EXPECT_TRUE(m_thread->Wait(5000));
    std::vector<std::int32_t> slots;
    for (const Trace::Entry& entry : m_trace.Entries())
        if (entry.name == "delayed")
            slots.push_back(entry.executionCounter);
    // The item still got its second run, in the same slot as the release.
    EXPECT_EQ(slots, (std::vector<std::int32_t>{first, first + 1}));
}

// A work item that fails answers for itself: only the renderer's release ends the thread, whichever lane a false
// answer comes last in.
TEST_F(RenderThreadTest, AFalseAnswerLastInLaneOneOrTwoLeavesTheThreadRunningUntilTheRelease)
{
    Start();
    for (const std::int32_t lane : {1, 2})
    {
        SCOPED_TRACE(lane);
        ItemOptions failing = Lane(lane);
        failing.answer = false;
        m_thread->PostWork(new RenderItem(m_trace, "failing", failing));
        // The frame closes in the other lane, so the false answer stays the last of its own.
        const std::int32_t closed = m_thread->GetPostCounter() + 1;
        // 3 - lane is the other of the two lanes: 2 for lane 1, and 1 for lane 2.
        m_thread->PostWork(new RenderItem(m_trace, "close", Lane(3 - lane, true)));
        ASSERT_TRUE(WaitUntil([&] { return m_thread->GetExecutionCounter() >= closed; }));
        // Work posted after the false answer must still be run and finish its query, which shows
        // that the thread lives on.
        spQuery later(m_thread->CreateQuery());
        m_thread->PostWork(new RenderItem(m_trace, "later", Lane(1)));
        RunFrame();
        EXPECT_TRUE(WaitUntil([&] { return later.GetStatus() == QueryBase::STATUS_DONE; }));
    }
    EXPECT_EQ(m_trace.Count("failing"), 2u);
    EXPECT_EQ(m_trace.Count("later"), 2u);
    // Now the thread does end, so the wait has to succeed.
    m_thread->ReleaseRenderer();
    EXPECT_TRUE(m_thread->Wait(10000));
}

TEST_F(RenderThreadTest, EachThreadRunsWithItsKitMemory)
{
    Start();
    std::string renderPool;
    std::string loadingPool;
    std::string processPool;
    ItemOptions render;
    // The name belongs to the calling thread, so each thread has to read its own from inside a
    // work item.
    render.work = [&] { renderPool = Havok::GetThreadMemoryName(); };
    m_thread->PostWork(new RenderItem(m_trace, "render", render));
    ItemOptions loading;
    loading.work = [&] { loadingPool = Havok::GetThreadMemoryName(); };
    m_thread->GetLoadingThread()->PostWork(new ThreadsTest::WorkerItem(m_trace, "loading", loading));
    ItemOptions process;
    process.work = [&] { processPool = Havok::GetThreadMemoryName(); };
    m_thread->GetProcessThread()->PostWork(new ThreadsTest::WorkerItem(m_trace, "process", process));
    ASSERT_TRUE(WaitUntil([&] { return m_trace.Entries().size() == 3; }));
    EXPECT_EQ(renderPool, "hkRenderThreadPool");
    EXPECT_EQ(loadingPool, "hkWorkerThreadPool");
    EXPECT_EQ(processPool, "hkWorkerThreadPool");
    // The test's own thread was never given such memory, so it has no name.
    EXPECT_EQ(Havok::GetThreadMemoryName(), nullptr);
    Finish();
    // Each of the three threads must give its memory back as it ends.
    EXPECT_EQ(Havok::ThreadsWithMemory(), 0);
}
}
