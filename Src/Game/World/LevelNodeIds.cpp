/*
 * Hands out level-node IDs from one ordered set, in which membership means in use.
 */
#include "World/LevelNodeIds.h"

#include <set>

namespace
{
std::set<std::uint32_t>& UsedIds()
{
    static std::set<std::uint32_t> ids;
    return ids;
}
}

std::uint32_t NewLevelNodeId()
{
    std::set<std::uint32_t>& ids = UsedIds();
    std::uint32_t id = 1;
    if (!ids.empty())
    {
        // With 1, 3 and 4 in use the search starts at 3, steps over 3 and 4 and gives 5; 2 stays
        // unused.
        id = static_cast<std::uint32_t>(ids.size());
        for (auto it = ids.lower_bound(id); it != ids.end() && *it == id; ++it)
            ++id;
    }
    ids.insert(id);
    return id;
}

std::uint32_t ReserveLevelNodeId(std::uint32_t id)
{
    if (UsedIds().insert(id).second)
        return id;
    return NewLevelNodeId();
}

void ReleaseLevelNodeId(std::uint32_t id)
{
    UsedIds().erase(id);
}

std::uint32_t CountLevelNodeIds()
{
    return static_cast<std::uint32_t>(UsedIds().size());
}
