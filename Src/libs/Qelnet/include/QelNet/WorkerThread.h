#pragma once  // Src/libs/Qelnet/include/QelNet/WorkerThread.h
#include "Common/Thread.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace QelNet
{
// Names the calling thread for debuggers and system tools after a 10 ms pause. The system keeps at most 15
// characters of a thread name, so longer names are cut to their first 15 ("QelNet::Transpo").
void SetThreadName(const std::string& name);

// A thread that calls one function with its context over and over until stopped, pausing `period` ms between
// calls: a plain sleep, or the owner's wait function, which must return within the period and may return sooner
// when there is work. Started and stopped by its owner's thread.
class WorkerThread : public Common::CThread
{
public:
    using Callback = void (*)(void* context);
    using WaitFunction = void (*)(void* context, std::uint32_t periodMs);

    WorkerThread(Callback function, void* functionContext, std::uint32_t periodMs, const std::string& threadName,
        WaitFunction waitFunction = nullptr);
    // Stops the thread first.
    ~WorkerThread() override;

    // Sets the stop flag and returns once the thread has left its loop.
    void Stop();
    bool IsStarted() const { return started.load(); }

    std::uint32_t Run() override;

    const Callback callback;
    const WaitFunction waitBetweenCalls;  // null: sleep the period
    void* const context;
    const std::uint32_t period;
    const std::string name;

private:
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
};
}
