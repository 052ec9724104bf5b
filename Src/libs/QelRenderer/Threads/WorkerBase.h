#pragma once  // Src/libs/QelRenderer/Threads/WorkerBase.h
#include <cstdint>

#include "QelRenderer/Threads/Query.h"

namespace QelRenderer
{
class Renderer;
class RenderThread;

// A piece of work for one of the renderer's threads: made with new by the poster, never touched by it after the
// post (except through its query), run by the receiving thread and then released by it. The context is the
// device layer for render-thread work and the render thread for loading- and process-thread work.
template <typename TContext>
class WorkerBase
{
public:
    WorkerBase() = default;
    WorkerBase(const WorkerBase&) = delete;
    WorkerBase& operator=(const WorkerBase&) = delete;
    // Drops the query's reference.
    virtual ~WorkerBase() = default;

    // Render thread: the item closes a frame. Loading and process threads: its cost counts.
    virtual bool IsBlocking() const { return false; }
    virtual void PrepareCost() { m_cost = 1; }
    virtual std::int32_t GetCost() const { return m_cost; }
    // 0 uploads and loads, 1 the frame's commands, 2 deletions and releases.
    virtual std::int32_t GetLane() const = 0;
    // The work; false only from the items that end their thread.
    virtual bool DoWork(TContext* context) = 0;
    // The render thread's frame time in seconds, before a delayed item runs again.
    virtual void UpdateDelay(float) {}
    // The object the item targets (its address, sign-extended), so that work aimed at it can be withdrawn.
    virtual std::uint64_t GetKey() const { return 0; }
    virtual void Release() { delete this; }

    // Runs the item on the receiving thread: its query goes to 2 under the query's lock, which stays held through
    // the work; a cancelled item skips DoWork (query 4, result true); a query still at 2 afterwards becomes 3.
    bool Execute(TContext* context)
    {
        QueryBase* query = m_query.Get();
        if (query != nullptr)
        {
            query->Lock();
            QueryBase::SetStatus(query, QueryBase::STATUS_RUNNING);
        }
        bool result = true;
        if (m_cancelled)
            QueryBase::SetStatus(query, QueryBase::STATUS_CANCELLED);
        else
            result = DoWork(context);
        if (query != nullptr)
        {
            if (QueryBase::GetStatus(query) == QueryBase::STATUS_RUNNING)
                QueryBase::SetStatus(query, QueryBase::STATUS_DONE);
            query->Unlock();
        }
        return result;
    }

    // Takes the query (null: none); a query now held becomes 1, queued.
    void SetQuery(QueryBase* query)
    {
        m_query.Assign(query);
        QueryBase::SetStatus(m_query.Get(), QueryBase::STATUS_QUEUED);
    }
    // For items that will never run (their thread ended first): the query becomes 4, then the item goes.
    void ReleaseUnrun()
    {
        QueryBase::SetStatus(m_query.Get(), QueryBase::STATUS_CANCELLED);
        Release();
    }

    QueryBase* GetQuery() const { return m_query.Get(); }
    float GetDelay() const { return m_delay; }
    void SetDelay(float delay) { m_delay = delay; }
    bool IsCancelled() const { return m_cancelled; }
    void Cancel() { m_cancelled = true; }

    static std::uint64_t KeyOf(const void* object)
    {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(object)));
    }

protected:
    spQuery m_query;
    float m_delay = 0.0f;
    bool m_cancelled = false;
    std::int32_t m_cost = 0;
};

// The base of every concrete work kind; adds nothing but the kind.
template <typename TKind, typename TContext>
class PooledWorker : public WorkerBase<TContext>
{
};

using RenderWorker = WorkerBase<Renderer>;
using ThreadWorker = WorkerBase<RenderThread>;

// A kind that carries another work item (and a count) on to another thread. Owns the item until it is handed
// on; one never handed on goes unrun with its carrier.
template <typename TKind, typename TContext, typename TItem>
class CarrierWorker : public PooledWorker<TKind, TContext>
{
public:
    explicit CarrierWorker(TItem* item, std::int32_t count = 0) : m_item(item), m_count(count) {}
    ~CarrierWorker() override
    {
        if (m_item != nullptr)
            m_item->ReleaseUnrun();
    }
    std::int32_t GetLane() const override { return 0; }

protected:
    // The item, given up by the carrier.
    TItem* HandOn()
    {
        TItem* item = m_item;
        m_item = nullptr;
        return item;
    }

    TItem* m_item;
    std::int32_t m_count;
};
}
