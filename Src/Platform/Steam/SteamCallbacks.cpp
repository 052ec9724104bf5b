/*
 * Maps callback ids to handlers and delivers data to them. Registration hands out increasing
 * handles, and dispatch first collects the handles for an id, then calls their handlers one by one
 * with the registry unlocked.
 */
#include "Platform/Steam/SteamCallbacks.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace
{
struct Registration
{
    int callbackId;
    std::function<void(const void*)> handler;
};

struct Registry
{
    std::mutex mutex;
    // Starts at 1 and only counts up, so 0 is never handed out and map order equals registration
    // order.
    Steam::CallbackHandle next = 1;
    std::map<Steam::CallbackHandle, Registration> entries;  // by handle: registration order
};

Registry& GetRegistry()
{
    static Registry s_registry;
    return s_registry;
}
}

namespace Steam
{
CallbackHandle RegisterCallback(int callbackId, std::function<void(const void*)> handler)
{
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const CallbackHandle handle = registry.next++;
    registry.entries.emplace(handle, Registration{callbackId, std::move(handler)});
    return handle;
}

void UnregisterCallback(CallbackHandle handle)
{
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.entries.erase(handle);
}

void DispatchCallback(int callbackId, const void* data)
{
    Registry& registry = GetRegistry();
    // Only handles present now are collected; a handler registered during this dispatch waits for
    // a later one.
    std::vector<CallbackHandle> targets;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        for (const auto& [handle, entry] : registry.entries)
        {
            if (entry.callbackId == callbackId)
                targets.push_back(handle);
        }
    }
    // Look each handler up again just before its call: an earlier one may have unregistered it (its object gone).
    for (const CallbackHandle handle : targets)
    {
        std::function<void(const void*)> handler;
        {
            std::lock_guard<std::mutex> lock(registry.mutex);
            const auto found = registry.entries.find(handle);
            if (found == registry.entries.end())
                continue;
            // The copy keeps the function alive if the handler unregisters itself, and calling it
            // unlocked lets it use the registry.
            handler = found->second.handler;
        }
        handler(data);
    }
}
}
