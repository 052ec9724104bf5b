// Src/libs/QelRenderer/Threads/Query.cpp
#include "QelRenderer/Threads/Query.h"

#include <memory>
#include <new>

#include "Common/ObjectPool.h"
#include "Common/SelfLocked.h"

namespace QelRenderer
{
namespace
{
using QueryPool = Common::SelfLocked<Common::Pool::CObjectPool>;

// Made on first use, gone at process exit: queries outlive every thread that uses them.
QueryPool& Pool()
{
    static QueryPool pool(static_cast<std::uint32_t>(sizeof(QueryBase)),
                          std::make_unique<Common::Pool::CPoolGrowthConstant>(0, 1), alignof(QueryBase));
    return pool;
}
}

QueryBase* QueryBase::Create()
{
    auto pool = Pool().Lock();
    void* element = pool->Alloc();
    // Built in place in the pool's memory, so a query must never meet a plain delete: Release runs
    // the destructor by hand and gives the element back to the pool.
    return element != nullptr ? new (element) QueryBase() : nullptr;
}

std::int32_t QueryBase::InUse()
{
    return Pool().Lock()->GetInUse();
}

void QueryBase::AddRef(QueryBase* query)
{
    if (query == nullptr)
        return;
    query->m_mutex.Lock();
    query->m_references.fetch_add(1);
    query->m_mutex.Unlock();
}

void QueryBase::Release(QueryBase* query)
{
    if (query == nullptr)
        return;
    query->m_mutex.Lock();
    // The zero test comes first so that a surplus Release leaves the count at 0 and not at -1.
    // With two references fetch_sub returns 2, so this call just unlocks; with one it returns 1
    // and the code below frees the query.
    if (query->m_references.load() == 0 || query->m_references.fetch_sub(1) != 1)
    {
        query->m_mutex.Unlock();
        return;
    }
    // Lock order: the query, then the pool.
    auto pool = Pool().Lock();
    // The mutex is a member of the query, so it has to be unlocked before the destructor ends its
    // life.
    query->m_mutex.Unlock();
    query->~QueryBase();
    pool->Free(query);
}

void QueryBase::SetStatus(QueryBase* query, std::int32_t status)
{
    if (query == nullptr)
        return;
    query->m_mutex.Lock();
    query->m_status.store(status, std::memory_order_release);
    query->m_mutex.Unlock();
}

std::int32_t QueryBase::GetStatus(const QueryBase* query)
{
    return query != nullptr ? query->m_status.load(std::memory_order_acquire) : STATUS_NEW;
}

spQuery::spQuery(QueryBase* query) : m_query(query)
{
    QueryBase::AddRef(m_query);
}

spQuery::spQuery(const spQuery& other) : spQuery(other.m_query)
{
}

spQuery& spQuery::operator=(const spQuery& other)
{
    Assign(other.m_query);
    return *this;
}

spQuery::~spQuery()
{
    QueryBase::Release(m_query);
}

void spQuery::Assign(QueryBase* query)
{
    if (query == m_query)
        return;
    // The new reference is taken before the old one is dropped, and the member already holds the
    // new pointer by the time the old query may go back to the pool.
    QueryBase* old = m_query;
    m_query = query;
    QueryBase::AddRef(m_query);
    QueryBase::Release(old);
}
}
