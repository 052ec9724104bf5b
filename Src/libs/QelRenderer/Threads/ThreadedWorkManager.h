#pragma once  // Src/libs/QelRenderer/Threads/ThreadedWorkManager.h
#include <atomic>
#include <cstdint>

#include "Common/Event.h"
#include "Common/Mutex.h"
#include "Common/Thread.h"
#include "QelRenderer/Core/PointerArray.h"
#include "QelRenderer/Threads/PendingQueryMap.h"
#include "QelRenderer/Threads/WorkerBase.h"

namespace QelRenderer
{
// A worker thread of the renderer (the loading and the process thread): any thread posts work items into its
// queue; the thread takes the whole queue at once and runs it in posting order with the render thread as
// context, until an item answers false (the stop items). Items behind a stop item are neither run nor released
// until the manager is destroyed.
//
// Threads: PostWork, SetPendingQuery and HasWork from any thread; construction, start and destruction on the
// owner's thread, destruction only once the thread has ended.
class ThreadedWorkManager : public Common::CThread
{
public:
    explicit ThreadedWorkManager(RenderThread* owner);
    // Releases every item that never ran; their queries become 4.
    ~ThreadedWorkManager() override;

    // Queues the item with the calling thread's pending query. Never waits in this system (no cost budget).
    // True; null is ignored.
    bool PostWork(ThreadWorker* item);
    // The calling thread's pending query for its next post here; a pending one not taken yet becomes 4.
    void SetPendingQuery(QueryBase* query);
    // Work queued or being run. No lock.
    bool HasWork() const;
    RenderThread* GetOwner() const { return m_owner; }
    // Work items this thread has run since it was made.
    std::uint32_t GetExecutedCount() const { return m_executedCount.load(); }

protected:
    std::uint32_t Run() override;
    // Releases what never ran; a derived destructor calls it first when its items count on its members.
    void ReleaseUnrunWork();

private:
    bool RunExecuting();

    RenderThread* m_owner;
    Common::CMutex m_queueLock;
    PointerArray<ThreadWorker> m_queue;
    PointerArray<ThreadWorker> m_executing;
    std::atomic<std::uint32_t> m_queueCount{0};
    std::atomic<std::uint32_t> m_executingCount{0};
    PendingQueryMap m_pendingQueries;
    Common::CEvent m_workEvent;
    Common::CEvent m_doneEvent;
    std::int32_t m_costBudget = 0;
    std::atomic<std::int32_t> m_pendingCost{0};
    std::atomic<std::uint32_t> m_executedCount{0};
};
}
