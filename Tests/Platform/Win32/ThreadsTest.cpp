/*
 * Tests the Win32 layer's threads, events, interlocked operations and timing with real threads and
 * real waits. Threads are started with CreateThread and get their data through the void parameter,
 * so that data has to outlive them. Events are tested in their own right and also serve as the
 * gate that keeps a thread running while its handle is examined.
 */
#include "Platform/Win32/Events.h"
#include "Platform/Win32/Handles.h"
#include "Platform/Win32/Interlocked.h"
#include "Platform/Win32/Threads.h"
#include "Platform/Win32/Timing.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
// Adds 100000 in single atomic steps, so that several threads overlap and a lost update would show
// in the total.
Win32::DWORD AddMillion(void* counter)
{
    for (int i = 0; i < 100000; ++i)
        Win32::InterlockedIncrement(static_cast<volatile Win32::LONG*>(counter));
    return 0;
}

TEST(Interlocked, CountersStayExactUnderContention)
{
    volatile Win32::LONG counter = 0;
    std::vector<Win32::HANDLE> threads;
    for (int i = 0; i < 4; ++i)
        threads.push_back(Win32::CreateThread(&AddMillion, const_cast<Win32::LONG*>(&counter), nullptr));
    // The waits have to finish before the plain read of counter below and before it goes out of
    // scope, because the threads write to this stack variable.
    for (Win32::HANDLE thread : threads)
    {
        EXPECT_EQ(Win32::WaitForSingleObject(thread, Win32::INFINITE), Win32::WAIT_OBJECT_0);
        Win32::CloseHandle(thread);
    }
    EXPECT_EQ(counter, 400000);

    // Exchange, compare-exchange and exchange-add return the value from before the call, while the
    // decrement returns the new one: 5 becomes 9, then 1, then 1 + 3 = 4, then 3.
    volatile Win32::LONG value = 5;
    EXPECT_EQ(Win32::InterlockedCompareExchange(&value, 9, 4), 5);  // no match: unchanged
    EXPECT_EQ(value, 5);
    EXPECT_EQ(Win32::InterlockedCompareExchange(&value, 9, 5), 5);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(Win32::InterlockedExchange(&value, 1), 9);
    EXPECT_EQ(Win32::InterlockedExchangeAdd(&value, 3), 1);
    EXPECT_EQ(Win32::InterlockedDecrement(&value), 3);
}

TEST(Win32Threads, ThreadIdsPriorityAndAffinity)
{
    std::atomic<Win32::DWORD> seenId{0};
    // Manual reset and not yet set: the thread parks on it, so the calls below work on a thread
    // that is still running.
    Win32::HANDLE gate = Win32::CreateEventA(true, false);
    struct Context
    {
        std::atomic<Win32::DWORD>* seenId;
        Win32::HANDLE gate;
    } context{&seenId, gate};
    Win32::DWORD id = 0;
    Win32::HANDLE thread = Win32::CreateThread(
        [](void* parameter) -> Win32::DWORD {
            auto* c = static_cast<Context*>(parameter);
            c->seenId->store(Win32::GetCurrentThreadId());
            Win32::WaitForSingleObject(c->gate, Win32::INFINITE);
            return 0;
        },
        &context, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, Win32::GetCurrentThreadId());

    EXPECT_EQ(Win32::GetThreadPriority(thread), Win32::THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(Win32::SetThreadPriority(thread, Win32::THREAD_PRIORITY_LOWEST));
    EXPECT_EQ(Win32::GetThreadPriority(thread), Win32::THREAD_PRIORITY_LOWEST);
    // A refused priority leaves the earlier one in force, as the read after the error shows.
    EXPECT_FALSE(Win32::SetThreadPriority(thread, 7));
    EXPECT_EQ(Win32::GetLastError(), Win32::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Win32::GetThreadPriority(thread), Win32::THREAD_PRIORITY_LOWEST);

    EXPECT_NE(Win32::SetThreadAffinityMask(thread, 1), 0u);
    EXPECT_EQ(Win32::SetThreadAffinityMask(thread, 0), 0u);
    EXPECT_EQ(Win32::GetLastError(), Win32::ERROR_INVALID_PARAMETER);

    // A zero timeout only polls, and the gate still holds the thread. The gate has to be set
    // before the endless wait, which would otherwise not return.
    EXPECT_EQ(Win32::WaitForSingleObject(thread, 0), Win32::WAIT_TIMEOUT);
    Win32::SetEvent(gate);
    EXPECT_EQ(Win32::WaitForSingleObject(thread, Win32::INFINITE), Win32::WAIT_OBJECT_0);
    EXPECT_EQ(seenId.load(), id);
    Win32::CloseHandle(thread);
    Win32::CloseHandle(gate);
}

// Set by the destructor of the thread-local below, which the thread runs after its routine has returned; the pause
// leaves a wait that returned at the routine's end time to see the flag still clear.
struct SlowThreadEnd
{
    // Null until EndSlowly sets it, which makes the destructor do nothing in a thread that never
    // ran it.
    std::atomic<bool>* ended = nullptr;
    ~SlowThreadEnd()
    {
        if (ended == nullptr)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ended->store(true);
    }
};
thread_local SlowThreadEnd t_slowEnd;

Win32::DWORD EndSlowly(void* ended)
{
    // Using the thread-local here ties its destructor to the end of this thread. The routine
    // returns at once, about 100 ms before the flag is set.
    t_slowEnd.ended = static_cast<std::atomic<bool>*>(ended);
    return 0;
}

TEST(Win32Threads, AWaitOnAThreadReturnsOnlyOnceTheThreadHasEnded)
{
    // Static: a thread that outlived a failed check still finds its flag.
    static std::atomic<bool> ended;
    // Reset by hand, since a static keeps its value when the test is repeated in one process.
    ended = false;
    Win32::HANDLE thread = Win32::CreateThread(&EndSlowly, &ended, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(Win32::WaitForSingleObject(thread, Win32::INFINITE), Win32::WAIT_OBJECT_0);
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(Win32::WaitForSingleObject(thread, 0), Win32::WAIT_OBJECT_0);  // waited again: still signalled
    Win32::CloseHandle(thread);

    // Closed unwaited while it runs: the thread ends by itself, its last reference its own.
    static std::atomic<bool> endedUnwaited;
    endedUnwaited = false;
    Win32::HANDLE unwaited = Win32::CreateThread(&EndSlowly, &endedUnwaited, nullptr);
    ASSERT_NE(unwaited, nullptr);
    Win32::CloseHandle(unwaited);
    // Up to 500 polls of 10 ms, about 5 seconds, for a thread that needs about 100 ms. With the
    // handle closed, the flag is the only sign of its end.
    for (int wait = 0; wait < 500 && !endedUnwaited.load(); ++wait)
        Win32::Sleep(10);
    EXPECT_TRUE(endedUnwaited.load());
}

TEST(Win32Events, AutomaticEventsReleaseOneWaitManualOnesStaySet)
{
    Win32::HANDLE automatic = Win32::CreateEventA(false, true);
    EXPECT_EQ(Win32::WaitForSingleObject(automatic, 0), Win32::WAIT_OBJECT_0);
    EXPECT_EQ(Win32::WaitForSingleObject(automatic, 0), Win32::WAIT_TIMEOUT);

    Win32::HANDLE manual = Win32::CreateEventA(true, false);
    EXPECT_TRUE(Win32::SetEvent(manual));
    EXPECT_EQ(Win32::WaitForSingleObject(manual, 0), Win32::WAIT_OBJECT_0);
    EXPECT_EQ(Win32::WaitForSingleObject(manual, 0), Win32::WAIT_OBJECT_0);
    EXPECT_TRUE(Win32::ResetEvent(manual));
    EXPECT_EQ(Win32::WaitForSingleObject(manual, 10), Win32::WAIT_TIMEOUT);

    EXPECT_EQ(Win32::WaitForSingleObject(nullptr, 0), Win32::WAIT_FAILED);
    EXPECT_FALSE(Win32::SetEvent(nullptr));
    Win32::CloseHandle(automatic);
    Win32::CloseHandle(manual);
}

TEST(Win32Timing, CounterRunsForwardAtItsFrequency)
{
    std::int64_t frequency = 0;
    ASSERT_TRUE(Win32::QueryPerformanceFrequency(&frequency));
    std::int64_t before = 0;
    std::int64_t after = 0;
    Win32::QueryPerformanceCounter(&before);
    Win32::Sleep(20);
    Win32::QueryPerformanceCounter(&after);
    // Ticks * 1000 / frequency gives milliseconds; the bound of 19 leaves room for the truncating
    // division, which turns 19.9 into 19.
    EXPECT_GE((after - before) * 1000 / frequency, 19);
}
}
