/*
 * Checks the message queue that each thread owns: posts from the same or another thread, looking
 * with and without removal, filtering by number, waiting, quitting and the limit on its length.
 * The tests post numbered messages and then read them back, with the number or wParam showing
 * order and loss. Helper threads are given pointers to locals of the test, so each test waits for
 * its thread to end before those go.
 */
#include "Platform/Win32/Events.h"
#include "Platform/Win32/Handles.h"
#include "Platform/Win32/Messages.h"
#include "Platform/Win32/Threads.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using namespace Win32;

// Each test starts and ends with an empty queue on the test thread, whatever an earlier test left behind.
class ThreadMessageQueue : public testing::Test
{
protected:
    void SetUp() override { Drain(); }
    void TearDown() override { Drain(); }

    // Peeking returns false on an empty queue instead of waiting, which ends the loop.
    static void Drain()
    {
        MSG message;
        while (PeekMessageA(&message, 0, 0, 0, PM_REMOVE))
        {
        }
    }

    // Runs routine(context) on a new thread and waits for it to end.
    static void RunOnThread(ThreadStartRoutine routine, void* context)
    {
        // The context may lie on the caller's stack, since this returns only after the thread has
        // ended. If the thread cannot be made, the ASSERT leaves only this helper and the test
        // goes on.
        HANDLE thread = CreateThread(routine, context, nullptr);
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
};

TEST_F(ThreadMessageQueue, PostsFromAnotherThreadArriveInOrderAndPeekWithoutRemoveLeavesThem)
{
    DWORD target = GetCurrentThreadId();
    RunOnThread(
        [](void* context) -> DWORD {
            const DWORD receiver = *static_cast<DWORD*>(context);
            // Each message can be told from the others: i = 5 gives WM_USER + 2 with wParam 5 and
            // lParam -5. The negative lParam also shows that the sign survives.
            for (WPARAM i = 0; i < 100; ++i)
                PostThreadMessageA(receiver, WM_USER + static_cast<UINT>(i % 3), i, -static_cast<LPARAM>(i));
            return 0;
        },
        &target);

    MSG message;
    for (int look = 0; look < 2; ++look)  // looking does not take it away
    {
        ASSERT_TRUE(PeekMessageA(&message, 0, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(message.message, WM_USER);
        EXPECT_EQ(message.wParam, 0u);
        // A message posted to a thread belongs to no window.
        EXPECT_EQ(message.hwnd, 0u);
    }
    for (WPARAM i = 0; i < 100; ++i)
    {
        ASSERT_TRUE(PeekMessageA(&message, 0, 0, 0, PM_REMOVE)) << i;
        EXPECT_EQ(message.message, WM_USER + i % 3);
        EXPECT_EQ(message.wParam, i);
        EXPECT_EQ(message.lParam, -static_cast<LPARAM>(i));
    }
    // A value no post used, so the clearing by the failed peek can be seen.
    message.message = 12345;
    EXPECT_FALSE(PeekMessageA(&message, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, 0u);  // cleared when nothing is there
}

TEST_F(ThreadMessageQueue, MessagesPostedBeforeTheThreadFirstLooksAreKept)
{
    struct Context
    {
        // Starts closed and holds the worker back from its first look until both posts are made.
        HANDLE gate;
        std::vector<UINT> received;
    } context{CreateEventA(true, false), {}};
    DWORD workerId = 0;
    HANDLE worker = CreateThread(
        [](void* parameter) -> DWORD {
            auto* c = static_cast<Context*>(parameter);
            WaitForSingleObject(c->gate, INFINITE);
            MSG message;
            // Stops at the first empty look, so a gate opened before the posts could lose them.
            while (PeekMessageA(&message, THREAD_MESSAGES_ONLY, 0, 0, PM_REMOVE))
                c->received.push_back(message.message);
            return 0;
        },
        &context, &workerId);
    ASSERT_NE(worker, nullptr);
    EXPECT_TRUE(PostThreadMessageA(workerId, WM_USER + 1, 0, 0));
    EXPECT_TRUE(PostThreadMessageA(workerId, WM_USER + 2, 0, 0));
    SetEvent(context.gate);
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    CloseHandle(worker);
    CloseHandle(context.gate);
    // The vector needs no lock, as the worker has ended.
    EXPECT_EQ(context.received, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
}

TEST_F(ThreadMessageQueue, RangeFilterTakesOnlyMatchingMessagesAndKeepsTheOthersInOrder)
{
    const DWORD self = GetCurrentThreadId();
    // The numbers outside the range stand between those inside, so the filter has to pass over 5
    // to reach 301.
    for (UINT number : {300u, 5u, 301u, 6u, 302u})
        ASSERT_TRUE(PostThreadMessageA(self, number, number, 0));

    std::vector<UINT> taken;
    MSG message;
    // Both bounds are included: 301 is taken and 302 stays.
    while (PeekMessageA(&message, THREAD_MESSAGES_ONLY, 300, 301, PM_REMOVE))
        taken.push_back(message.message);
    EXPECT_EQ(taken, (std::vector<UINT>{300, 301}));

    taken.clear();
    // A range of 0 to 0 means no filter.
    while (PeekMessageA(&message, 0, 0, 0, PM_REMOVE))
        taken.push_back(message.message);
    EXPECT_EQ(taken, (std::vector<UINT>{5, 6, 302}));
}

TEST_F(ThreadMessageQueue, GetMessageWaitsForAPostAndReturnsFalseOnQuit)
{
    DWORD target = GetCurrentThreadId();
    HANDLE poster = CreateThread(
        [](void* context) -> DWORD {
            Sleep(30);  // the receiver is (most likely) already waiting
            PostThreadMessageA(*static_cast<DWORD*>(context), WM_USER + 7, 70, 0);
            return 0;
        },
        &target, nullptr);
    ASSERT_NE(poster, nullptr);
    MSG message;
    // Holds in either order: a post made before this call is returned at once.
    EXPECT_TRUE(GetMessageA(&message, 0, 0, 0));
    EXPECT_EQ(message.message, WM_USER + 7);
    EXPECT_EQ(message.wParam, 70u);
    WaitForSingleObject(poster, INFINITE);
    CloseHandle(poster);

    ASSERT_TRUE(PostThreadMessageA(target, WM_USER + 8, 0, 0));
    // The argument is the exit code, which arrives as wParam of WM_QUIT.
    PostQuitMessage(3);
    EXPECT_TRUE(GetMessageA(&message, 0, 0, 0));  // what was posted earlier comes first
    EXPECT_EQ(message.message, WM_USER + 8);
    // False tells of the quit, yet the message is still filled in.
    EXPECT_FALSE(GetMessageA(&message, 0, 0, 0));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&message, 0, 0, 0, PM_NOREMOVE));  // GetMessageA removed it
}

TEST_F(ThreadMessageQueue, PostingToAThreadThatDoesNotExistFails)
{
    DWORD endedId = 0;
    HANDLE ended = CreateThread([](void*) -> DWORD { return 0; }, nullptr, &endedId);
    ASSERT_NE(ended, nullptr);
    WaitForSingleObject(ended, INFINITE);
    CloseHandle(ended);
    // The wait returns once the thread has run its last instruction; the kernel drops its id a moment later.
    for (int wait = 0; wait < 100 && PostThreadMessageA(endedId, WM_USER, 0, 0); ++wait)
        Sleep(10);

    // By now the ended thread's id has been refused once, or 100 tries about 10 ms apart have
    // passed.
    for (DWORD id : {DWORD(0), endedId})
    {
        SCOPED_TRACE(id);
        // Resets the code, so an older error cannot pass for this one.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(PostThreadMessageA(id, WM_USER, 0, 0));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    }
}

TEST_F(ThreadMessageQueue, AFullQueueRefusesPostsUntilItDrains)
{
    const DWORD self = GetCurrentThreadId();
    // Fills the queue exactly to its limit, so the very next post is the first one refused.
    for (unsigned i = 0; i < MESSAGE_QUEUE_LIMIT; ++i)
        ASSERT_TRUE(PostThreadMessageA(self, WM_USER, i, 0)) << i;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(PostThreadMessageA(self, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);

    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, 0, 0, 0, PM_REMOVE));
    // The oldest message leaves first, and its one free place is enough for the next post.
    // TearDown empties the rest.
    EXPECT_EQ(message.wParam, 0u);
    EXPECT_TRUE(PostThreadMessageA(self, WM_USER + 1, 0, 0));
}
}
