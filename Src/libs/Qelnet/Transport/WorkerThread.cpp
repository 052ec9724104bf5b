/*
 * Runs a callback repeatedly on a thread, pausing between calls, until Stop raises a flag and
 * waits for the thread to end. The flag is tested just before each callback, so a call in progress
 * completes first.
 */
#include "QelNet/WorkerThread.h"

#include <pthread.h>

#include <chrono>
#include <thread>

namespace QelNet
{
namespace
{
// Linux allows 16 bytes for a thread name including the terminator; pthread_setname_np rejects
// longer ones.
constexpr std::size_t MAX_THREAD_NAME = 15;
}

void SetThreadName(const std::string& name)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::pthread_setname_np(::pthread_self(), name.substr(0, MAX_THREAD_NAME).c_str());
}

WorkerThread::WorkerThread(Callback function, void* functionContext, std::uint32_t periodMs,
    const std::string& threadName, WaitFunction waitFunction)
    : callback(function), waitBetweenCalls(waitFunction), context(functionContext), period(periodMs), name(threadName)
{
}

WorkerThread::~WorkerThread()
{
    Stop();
}

void WorkerThread::Stop()
{
    stop.store(true);
    Wait(::Win32::INFINITE);
}

std::uint32_t WorkerThread::Run()
{
    started.store(true);
    SetThreadName(name);
    while (!stop.load())
    {
        callback(context);
        // A zero period also skips waitBetweenCalls, so the callback must do its own blocking or
        // the loop spins.
        if (period == 0)
            continue;
        if (waitBetweenCalls != nullptr)
            waitBetweenCalls(context, period);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(period));
    }
    return 0;
}
}
