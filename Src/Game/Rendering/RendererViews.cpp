/*
 * Holds two process-wide values: the current renderer, a plain pointer kept to one thread, and the
 * frame's game clock, an atomic that other threads may read.
 */
#include "Rendering/RendererViews.h"

#include <atomic>

namespace
{
CRenderer* g_currentRenderer = nullptr;
std::atomic<std::int64_t> g_frameGameClock{0};
}

void PublishFrameGameClock(std::int64_t milliseconds)
{
    g_frameGameClock.store(milliseconds, std::memory_order_release);
}

std::int64_t GetFrameGameClock()
{
    return g_frameGameClock.load(std::memory_order_acquire);
}

CRenderer* GetCurrentRenderer()
{
    return g_currentRenderer;
}

void SetCurrentRenderer(CRenderer* renderer)
{
    g_currentRenderer = renderer;
}
