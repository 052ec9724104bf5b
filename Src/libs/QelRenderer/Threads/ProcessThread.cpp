// Src/libs/QelRenderer/Threads/ProcessThread.cpp
#include "QelRenderer/Threads/ProcessThread.h"

#include "QelRenderer/Threads/ThreadWorkers.h"

namespace QelRenderer
{
bool ProcessThread::StartWithPriority(int)
{
    const bool started = Start();
    // The priority is asked for whatever Start answered, and its own outcome is not reported: the
    // returned flag speaks for the start of the thread alone.
    SetPriority(PRIORITY_ABOVE_NORMAL);
    return started;
}

bool ProcessThread::PostDelayHop(RenderWorker* item, std::int32_t count)
{
    return PostWork(new ProcessThreadDelayRenderWorkWorker(item, count));
}

bool ProcessThread::PostStop()
{
    return PostWork(new ReleaseProcessWorker());
}
}
