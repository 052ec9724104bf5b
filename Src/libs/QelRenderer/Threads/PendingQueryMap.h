#pragma once  // Src/libs/QelRenderer/Threads/PendingQueryMap.h
#include <cstdint>

#include "QelRenderer/Core/TMap.h"
#include "QelRenderer/Threads/Query.h"

namespace QelRenderer
{
// Each posting thread's pending query for one target thread, keyed by thread id: the next post of that thread
// takes it. Entries stay once made; a consumed entry holds none. Not locked: its owner guards it.
class PendingQueryMap
{
public:
    // The thread's entry becomes the query (null: none); a query still waiting there is set to 4 first.
    void Set(std::uint32_t threadId, QueryBase* query);
    // The thread's pending query, handed over with the entry's reference; an empty handle when there is none.
    spQuery Take(std::uint32_t threadId);

private:
    TMap<std::uint32_t, spQuery> m_entries;
};
}
