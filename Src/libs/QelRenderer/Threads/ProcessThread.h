#pragma once  // Src/libs/QelRenderer/Threads/ProcessThread.h
#include <cstdint>

#include "QelRenderer/Threads/ThreadedWorkManager.h"

namespace QelRenderer
{
// The thread that turns loaded bytes into renderer objects (above normal priority). Any thread posts; see
// ThreadedWorkManager.
class ProcessThread : public ThreadedWorkManager
{
public:
    explicit ProcessThread(RenderThread* owner) : ThreadedWorkManager(owner) {}

    // Start, then priority above normal. The argument is not used. False when the thread could not start.
    bool StartWithPriority(int unused);
    // The process thread's hop of the delay chain.
    bool PostDelayHop(RenderWorker* item, std::int32_t count);
    // Posts the item that ends the thread.
    bool PostStop();
};
}
