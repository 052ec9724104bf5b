// Src/libs/QelRenderer/Threads/PendingQueryMap.cpp
#include "QelRenderer/Threads/PendingQueryMap.h"

namespace QelRenderer
{
void PendingQueryMap::Set(std::uint32_t threadId, QueryBase* query)
{
    spQuery* entry = m_entries.Find(threadId);
    if (entry == nullptr)
    {
        m_entries.Set(threadId, spQuery(query));
        return;
    }
    // Setting the same query again must not cancel it, so only a different one is marked.
    if (entry->Get() != nullptr && entry->Get() != query)
        QueryBase::SetStatus(entry->Get(), QueryBase::STATUS_CANCELLED);
    entry->Assign(query);
}

spQuery PendingQueryMap::Take(std::uint32_t threadId)
{
    spQuery taken;
    if (spQuery* entry = m_entries.Find(threadId))
    {
        // Copied before the entry is emptied, so the query keeps a reference throughout. The
        // emptied entry stays for the thread's next Set.
        taken = *entry;
        entry->Assign(nullptr);
    }
    return taken;
}
}
