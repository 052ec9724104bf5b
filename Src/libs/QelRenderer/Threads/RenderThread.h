#pragma once  // Src/libs/QelRenderer/Threads/RenderThread.h
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Common/Event.h"
#include "Common/Mutex.h"
#include "Common/Thread.h"
#include "QelRenderer/Core/PointerArray.h"
#include "QelRenderer/Threads/PendingQueryMap.h"
#include "QelRenderer/Threads/WorkerBase.h"

namespace QelRenderer
{
class Bucket;
class LoadingThread;
class ProcessThread;

// The renderer's front end and its render thread in one object, one per process. Any thread posts work items
// into six frame slots of three lanes (0 uploads and loads, 1 the frame's commands, 2 deletions); the render
// thread drains slot after slot, and an item whose IsBlocking is true closes a frame and moves posting to the next
// slot, so posters run at most two frames ahead and then wait. It owns the loading and process threads and the
// resource buckets.
//
// Threads: posting, queries, buckets and counts from any thread; the constructor, StartAndWait and the destructor
// on the owner's thread.
class RenderThread : public Common::CThread
{
public:
    static constexpr std::int32_t SLOT_COUNT = 6;
    static constexpr std::int32_t LANE_COUNT = 3;

    // Starts the loading and process threads and makes the "Default" bucket. The render thread itself starts
    // with StartAndWait.
    RenderThread();
    // Waits for the loading and process threads (ended by ReleaseRenderer) and for the render thread when it
    // runs, then releases unrun: work items left in the slots (their queries become 4), the buckets still
    // listed. Owner's thread.
    ~RenderThread() override;

    // The process-wide render thread; null when none exists.
    static RenderThread* GetInstance();

    // Starts the render thread (priority highest) and waits for it to be ready, dispatching the calling thread's
    // thread messages in the meantime; a WM_QUIT taken there is posted again afterwards. False when the thread
    // could not start (then without waiting). The argument is not used.
    bool StartAndWait(int unused);
    // Posts the end of the render thread (a frame-closing lane-2 item) and the stop items of the loading and
    // process threads that still run. True.
    bool ReleaseRenderer();

    // Queues the item in the slot of the post counter; waits, when called from another thread than the render
    // thread, while more than two frames are pending. Takes the calling thread's pending query. True.
    bool PostWork(RenderWorker* item);
    // The calling thread's pending query for its next post here; a pending one not taken yet becomes 4.
    void SetPendingQuery(QueryBase* query);
    // A new query made the calling thread's pending one here; null when memory is exhausted. Keep it in a handle.
    QueryBase* CreateQuery();
    // The same, pending on the loading thread.
    QueryBase* CreateLoadingQuery();
    // Items queued in the lanes of the mask (bit i for lane i), over the six slots. No lock.
    std::int32_t CountQueued(std::uint32_t laneMask) const;
    // Cancels the items of the next slot whose key is the given one: their work is skipped, their queries
    // become 4.
    void CancelByKey(std::uint64_t key);
    // While false, delayed items are released after one run instead of run again next frame.
    void SetEnabled(bool enabled) { m_enabled.store(enabled); }
    bool IsEnabled() const { return m_enabled.load(); }

    // The delay chain: the item passes the render, loading and process threads (3 - startCount times over, for
    // a start count of 0 to 2) before it is posted here.
    bool PostDelayRenderWork(RenderWorker* item, std::int32_t startCount);
    // Sends a process-thread item through the loading thread first.
    bool PostThroughLoadingAndProcess(ThreadWorker* item);
    // Posts the deletion of a bucket whose last reference went; Bucket::Release calls it.
    bool PostDeleteBucket(Bucket* bucket);

    // A new bucket in the first free place of the list (its index), holding the list's reference.
    Bucket* CreateBucket(const char* name);
    // Takes the bucket out of the list and drops the list's reference.
    void RemoveBucket(Bucket* bucket);
    // Null: the default bucket; else the first listed bucket of exactly that name, or null.
    Bucket* FindBucket(const char* name);
    Bucket* GetDefaultBucket() const { return m_defaultBucket; }

    // Loads in flight on the loading thread; 0 without one.
    std::int32_t GetPendingLoadCount() const;
    LoadingThread* GetLoadingThread() const { return m_loadingThread.get(); }
    ProcessThread* GetProcessThread() const { return m_processThread.get(); }
    Renderer* GetRenderer() const { return m_renderer; }

    std::int32_t GetPendingFrames() const { return m_pendingFrames.load(); }
    std::int32_t GetPostCounter() const { return m_postCounter.load(); }
    std::int32_t GetExecutionCounter() const { return m_executionCounter.load(); }
    // Work items this thread has run since it was made.
    std::uint32_t GetExecutedCount() const { return m_executedCount.load(); }

protected:
    std::uint32_t Run() override;

private:
    struct FrameSlot
    {
        Common::CMutex mutex;
        PointerArray<RenderWorker> lanes[LANE_COUNT];
        std::atomic<std::int32_t> counts[LANE_COUNT] = {};
    };

    bool ExecuteList(const PointerArray<RenderWorker>& list);
    void RepostToNextSlot(RenderWorker* item);
    bool PostWorkAndWait(FrameSlot& slot, RenderWorker* item, bool lock);
    // Moves a lane's items into the list and empties the lane. The slot's mutex is held by the caller.
    static void TakeLane(FrameSlot& slot, std::int32_t lane, PointerArray<RenderWorker>& into);
    // One message of the game window; skipped when it belongs to a host.
    void PumpOneMessage();
    void SleepStep() const;
    void DrainDeletionLanes();
    bool IsRenderThread() const;

    Renderer* m_renderer = nullptr;
    std::unique_ptr<LoadingThread> m_loadingThread;
    std::unique_ptr<ProcessThread> m_processThread;
    Common::CMutex m_pendingQueryLock;
    PendingQueryMap m_pendingQueries;
    std::atomic<bool> m_enabled{true};
    Bucket* m_defaultBucket = nullptr;
    Common::CMutex m_bucketLock;
    std::vector<Bucket*> m_buckets;
    std::atomic<std::int32_t> m_pendingFrames{0};
    std::int32_t m_maxFramesAhead = 2;
    std::atomic<std::int32_t> m_postCounter{0};
    std::atomic<std::int32_t> m_executionCounter{0};
    FrameSlot m_slots[SLOT_COUNT];
    Common::CEvent m_startedEvent;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_deviceReady{false};
    std::atomic<bool> m_closing{false};
    bool m_externalWindow = false;
    std::atomic<std::uint32_t> m_executedCount{0};
    // The render thread's private copies of a slot's lanes; storage kept between frames.
    PointerArray<RenderWorker> m_running[LANE_COUNT];
};
}
