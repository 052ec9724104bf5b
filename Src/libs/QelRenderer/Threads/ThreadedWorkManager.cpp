// Src/libs/QelRenderer/Threads/ThreadedWorkManager.cpp
#include "QelRenderer/Threads/ThreadedWorkManager.h"

#include "Platform/Havok/ThreadMemory.h"
#include "Platform/Win32/Threads.h"

namespace QelRenderer
{
namespace
{
constexpr std::uint32_t BUDGET_WAIT_MS = 10;
}

ThreadedWorkManager::ThreadedWorkManager(RenderThread* owner) : m_owner(owner)
{
    m_workEvent.Create(true);
    m_doneEvent.Create(true);
}

ThreadedWorkManager::~ThreadedWorkManager()
{
    ReleaseUnrunWork();
}

void ThreadedWorkManager::ReleaseUnrunWork()
{
    // The executing list goes first because its items, left behind a stop item, were posted before
    // those in the queue.
    for (PointerArray<ThreadWorker>* list : {&m_executing, &m_queue})
    {
        for (ThreadWorker* item : *list)
            item->ReleaseUnrun();
        list->Clear();
    }
    m_executingCount.store(0);
    m_queueCount.store(0);
}

std::uint32_t ThreadedWorkManager::Run()
{
    Havok::InitThreadMemory("hkWorkerThreadPool");
    bool result = true;
    m_executing.Clear();
    while (result)
    {
        // The queue is emptied under the lock but the work runs without it, so posters wait only
        // for the copy and an item may itself post to this thread.
        m_queueLock.Lock();
        for (ThreadWorker* item : m_queue)
            m_executing.Add(item);
        m_queue.Clear();
        m_queueCount.store(0);
        m_executingCount.store(m_executing.Count());
        // Resetting under the lock loses no wake-up: an earlier post is already in m_executing,
        // and a later one sets the event after queueing. At worst the loop goes round once with
        // nothing to do.
        m_workEvent.Reset();
        m_queueLock.Unlock();
        if (m_executing.Count() != 0)
            result = RunExecuting();
        else
            m_workEvent.Wait();
    }
    Havok::QuitThreadMemory();
    return 0;
}

bool ThreadedWorkManager::RunExecuting()
{
    const std::uint32_t count = m_executing.Count();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        ThreadWorker* item = m_executing[i];
        const bool result = item->Execute(m_owner);
        m_executedCount.fetch_add(1);
        if (item->IsBlocking())
        {
            m_pendingCost.fetch_sub(item->GetCost());
            m_doneEvent.Set();
        }
        // Release deletes the item unless overridden, so its blocking flag and cost are read
        // before this.
        item->Release();
        // Items 0 to i are already released and must leave the list, or they would be released
        // twice. With five items and a stop at index 2, three go and two stay.
        if (!result)
        {
            // The rest stays for the destructor, which releases it unrun.
            for (std::uint32_t done = 0; done <= i; ++done)
                m_executing.RemoveAt(0);
            m_executingCount.store(m_executing.Count());
            return false;
        }
    }
    m_executing.Clear();
    m_executingCount.store(0);
    return true;
}

bool ThreadedWorkManager::PostWork(ThreadWorker* item)
{
    if (item == nullptr)
        return true;
    {
        Common::MT::CScopeLock<Common::CMutex> lock(m_queueLock);
        // Queries are kept by thread id, so this one goes to the next non-null item the same
        // thread posts.
        spQuery pending = m_pendingQueries.Take(Win32::GetCurrentThreadId());
        if (pending)
            item->SetQuery(pending.Get());
        m_queue.Add(item);
        m_queueCount.store(m_queue.Count());
        if (item->IsBlocking())
        {
            // The cost is set before the lock opens, so the worker cannot subtract it before it
            // was added.
            item->PrepareCost();
            m_pendingCost.fetch_add(item->GetCost());
        }
    }
    m_workEvent.Set();
    // The worker itself must not wait here, since only its own running of items lowers the cost.
    if (!GetPlatformThread().IsCurrentThread())
        while (m_costBudget != 0 && m_pendingCost.load() >= m_costBudget)
            m_doneEvent.WaitFor(BUDGET_WAIT_MS);
    return true;
}

void ThreadedWorkManager::SetPendingQuery(QueryBase* query)
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_queueLock);
    m_pendingQueries.Set(Win32::GetCurrentThreadId(), query);
}

bool ThreadedWorkManager::HasWork() const
{
    return m_queueCount.load() != 0 || m_executingCount.load() != 0;
}
}
