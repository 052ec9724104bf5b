#pragma once  // Src/libs/QelRenderer/Threads/Query.h
#include <atomic>
#include <cstdint>

#include "Common/Mutex.h"

namespace QelRenderer
{
// A completion query: how far the work item that carries it has got. Pooled, reference-counted, with its own
// mutex; the thread that runs the item holds that mutex for the whole of the item's work, so status and
// reference changes from other threads wait until the work has finished. Reading the status never waits.
class QueryBase
{
public:
    enum Status : std::int32_t
    {
        STATUS_NEW = 0,
        STATUS_QUEUED = 1,   // attached to a posted work item
        STATUS_RUNNING = 2,  // its work item is running
        STATUS_DONE = 3,
        STATUS_CANCELLED = 4,  // its work item was cancelled, or it was replaced before a post took it
    };

    // A new query from the process-wide pool (status 0, no reference); null when memory is exhausted. Any thread.
    static QueryBase* Create();
    // Queries of the pool now handed out.
    static std::int32_t InUse();

    // Takes one reference. Null is ignored.
    static void AddRef(QueryBase* query);
    // Drops one reference; nothing when none is held. The last one returns the query to the pool whatever its
    // status, since no handle can read it any more. Null is ignored.
    static void Release(QueryBase* query);
    // Under the query's lock. Released after the stores it publishes: a thread that reads the new status sees
    // what the work item wrote before it.
    static void SetStatus(QueryBase* query, std::int32_t status);
    // No lock; acquire, the pair of SetStatus's release. Null gives STATUS_NEW.
    static std::int32_t GetStatus(const QueryBase* query);

    void Lock() { m_mutex.Lock(); }
    void Unlock() { m_mutex.Unlock(); }
    std::int32_t GetReferences() const { return m_references.load(); }

private:
    QueryBase() = default;
    ~QueryBase() = default;

    Common::CMutex m_mutex;
    std::atomic<std::int32_t> m_status{STATUS_NEW};
    std::atomic<std::int32_t> m_references{0};
};

// A handle that holds one reference on a query (or none). Copies take their own reference. One thread at a time
// per handle.
class spQuery
{
public:
    spQuery() = default;
    // Takes a reference on the query (null: an empty handle).
    explicit spQuery(QueryBase* query);
    spQuery(const spQuery& other);
    spQuery& operator=(const spQuery& other);
    virtual ~spQuery();

    // Nothing when the query is the held one; else releases the held one and takes a reference on the new one.
    void Assign(QueryBase* query);
    QueryBase* Get() const { return m_query; }
    explicit operator bool() const { return m_query != nullptr; }
    // The held query's status; STATUS_NEW when empty.
    std::int32_t GetStatus() const { return QueryBase::GetStatus(m_query); }
    // Reference counting of the held query, for callers that keep the pointer elsewhere.
    void AddRef() const { QueryBase::AddRef(m_query); }
    void Release() const { QueryBase::Release(m_query); }

private:
    QueryBase* m_query = nullptr;
};

// The same handle for readers that only look at the status.
class spQueryConst : public spQuery
{
public:
    using spQuery::spQuery;
    ~spQueryConst() override = default;
};
}
