/*
 * Runs real threads to check the thread, mutex and event wrappers. Thread bodies are supplied by
 * overriding Run, and whatever a body reads is set before Start. Results are read after Wait has
 * reported the end of the thread, except where an atomic counter is sampled midway. Events hold
 * threads at a known point, so most checks do not depend on timing.
 */
#include "Common/Event.h"
#include "Common/Mutex.h"
#include "Common/Thread.h"
#include "Platform/Win32/Threads.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
class CGatedThread : public Common::CThread
{
public:
    // Blocks at the gate so that the test can examine a thread that is certain to be running. The
    // identity check is stored before the wait and is therefore complete once the thread has
    // ended.
    std::uint32_t Run() override
    {
        m_sawItself = GetPlatformThread().IsCurrentThread();
        m_gate.Wait();
        return 7;
    }
    Common::CEvent m_gate;
    std::atomic<bool> m_sawItself{false};
};

TEST(CThread, RunsItsBodyUntilItReturns)
{
    CGatedThread thread;
    // Manual reset: the gate stays open after one Set, so the second Start further down runs
    // through without another.
    ASSERT_TRUE(thread.m_gate.Create(true));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.SetPriority(Common::CThread::PRIORITY_NORMAL));  // no thread yet

    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.GetPlatformThread().IsCurrentThread());
    EXPECT_TRUE(thread.SetPriority(Common::CThread::PRIORITY_BELOW_NORMAL));
    EXPECT_FALSE(thread.SetPriority(7));
    EXPECT_FALSE(thread.SetPriority(-1));
    // The affinity is a bit mask of processors: 1 selects the first, while 0 would leave the
    // thread none to run on.
    EXPECT_TRUE(thread.SetAffinity(1));
    EXPECT_FALSE(thread.SetAffinity(0));
    // A zero timeout only polls; the body is still held at the gate.
    EXPECT_FALSE(thread.Wait(0));

    thread.m_gate.Set();
    EXPECT_TRUE(thread.Wait(::Win32::INFINITE));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.m_sawItself.load());

    // Starting again closes the finished thread's handle and runs the body once more.
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.Wait(::Win32::INFINITE));
    thread.Close();
    EXPECT_FALSE(thread.IsRunning());
}

TEST(CMutex, SerialisesThreadsAndIsRecursive)
{
    struct CCounterThread : Common::CThread
    {
        Common::CMutex* mutex = nullptr;
        long* counter = nullptr;
        std::uint32_t Run() override
        {
            for (int i = 0; i < 20000; ++i)
            {
                Common::MT::CScopeLock<Common::CMutex> outer(*mutex);
                Common::MT::CScopeLock<Common::CMutex> inner(*mutex);  // the holder may lock again
                // A plain long, so without the lock concurrent increments could be lost and the
                // total would fall short of 4 * 20000 = 80000. The mutex becomes free for other
                // threads when outer is destroyed, after inner.
                ++*counter;
            }
            return 0;
        }
    };
    Common::CMutex mutex;
    long counter = 0;
    std::vector<std::unique_ptr<CCounterThread>> threads;
    for (int i = 0; i < 4; ++i)
    {
        // Held by pointer so that a thread object keeps its address when the vector grows while
        // threads are running.
        threads.push_back(std::make_unique<CCounterThread>());
        threads.back()->mutex = &mutex;
        threads.back()->counter = &counter;
        ASSERT_TRUE(threads.back()->Start());
    }
    for (auto& thread : threads)
        EXPECT_TRUE(thread->Wait(::Win32::INFINITE));
    EXPECT_EQ(counter, 80000);

    Common::MT::CScopeLock<Common::CMutex> none(static_cast<Common::CMutex*>(nullptr));  // does nothing
}

TEST(CEvent, WaitsAndTimeOuts)
{
    Common::CEvent event;
    EXPECT_FALSE(event.Set());  // no handle
    EXPECT_FALSE(event.WaitFor(0));
    ASSERT_TRUE(event.Create(false));
    EXPECT_FALSE(event.WaitFor(0));  // at once, not signalled

    // Automatic reset: each Set lets exactly one of the waiting threads through.
    struct CWaiter : Common::CThread
    {
        Common::CEvent* event = nullptr;
        std::atomic<int>* released = nullptr;
        std::uint32_t Run() override
        {
            // The timeout keeps a lost signal from hanging the test; the waiter then ends without
            // counting itself.
            if (event->WaitFor(2000))
                ++*released;
            return 0;
        }
    };
    std::atomic<int> released{0};
    CWaiter first;
    CWaiter second;
    for (CWaiter* waiter : {&first, &second})
    {
        waiter->event = &event;
        waiter->released = &released;
        ASSERT_TRUE(waiter->Start());
    }
    // It does not matter whether a waiter has reached WaitFor yet: the event stays signalled until
    // one thread takes it.
    event.Set();
    ::Win32::Sleep(100);
    EXPECT_EQ(released.load(), 1);
    // This must follow the check that the first signal was taken, because two Sets on an event
    // still signalled would release one thread only.
    event.Set();
    first.Wait(::Win32::INFINITE);
    second.Wait(::Win32::INFINITE);
    EXPECT_EQ(released.load(), 2);

    Common::CEvent manual;
    ASSERT_TRUE(manual.Create(true));
    EXPECT_TRUE(manual.Set());
    // With manual reset a successful wait does not consume the signal, so the next one passes too,
    // until Reset.
    EXPECT_TRUE(manual.Wait());
    EXPECT_TRUE(manual.WaitFor(0));
    EXPECT_TRUE(manual.Reset());
    EXPECT_FALSE(manual.WaitFor(5));
}
}
