/*
 * Gives each thread a queue of posted messages, made on first use, and the calls that fill and
 * read it. A post finds the target thread, stamps the message with the time and appends it under
 * that queue's lock; peeking and getting scan the calling thread's own queue from the oldest
 * message on. Sending and dispatching bypass the queues and run the window procedure directly. The
 * table's lock covers only finding or erasing a queue and is released before a queue's own lock is
 * taken.
 */
#include "Platform/Win32/Messages.h"

#include "Platform/Win32/DebugOutput.h"
#include "Platform/Win32/Threads.h"
#include "Platform/Win32/Timing.h"
#include "Platform/Win32/WindowLayer.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace Win32
{
namespace
{
struct ThreadQueue
{
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<MSG> messages;
    // Set by the first refused post and cleared by the next accepted one, so a run of refusals
    // logs a single line.
    bool reportedFull = false;
};

// Queues by thread id. Never destroyed: threads still running while the process exits may post or peek.
struct QueueTable
{
    std::mutex mutex;
    // Shared ownership lets a poster that has already looked a queue up finish with it after the
    // owning thread has erased the entry.
    std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
};

QueueTable& Queues()
{
    static QueueTable* table = new QueueTable;
    return *table;
}

// Drops the calling thread's queue when the thread ends, so a later thread given the same kernel id starts
// empty. A post racing with the end of the thread may make the queue again; it then stays until the id is reused.
struct OwnQueueRelease
{
    // 0 until the thread first uses its own queue; until then the destructor has nothing to erase.
    DWORD threadId = 0;
    ~OwnQueueRelease()
    {
        if (threadId == 0)
            return;
        QueueTable& table = Queues();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.queues.erase(threadId);
    }
};
thread_local OwnQueueRelease t_ownQueue;

std::shared_ptr<ThreadQueue> QueueOf(DWORD threadId)
{
    QueueTable& table = Queues();
    std::lock_guard<std::mutex> lock(table.mutex);
    // For a new id this inserts an empty pointer, filled while the table is still locked, so two
    // threads asking at once get the same queue.
    std::shared_ptr<ThreadQueue>& queue = table.queues[threadId];
    if (!queue)
        queue = std::make_shared<ThreadQueue>();
    return queue;
}

std::shared_ptr<ThreadQueue> OwnQueue()
{
    const DWORD threadId = GetCurrentThreadId();
    // Touching the thread_local also constructs it, which is what makes its destructor run when
    // this thread ends.
    t_ownQueue.threadId = threadId;
    return QueueOf(threadId);
}

bool IsThreadOfThisProcess(DWORD threadId)
{
    // Signal 0 only checks that the thread exists in this thread group.
    return threadId != 0 && ::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(threadId), 0) == 0;
}

bool Append(ThreadQueue& queue, DWORD threadId, const MSG& message)
{
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        // With 9999 messages waiting one more is accepted; with 10000 it is refused and the queue
        // stays as it was.
        if (queue.messages.size() >= MESSAGE_QUEUE_LIMIT)
        {
            if (!queue.reportedFull)
                OutputDebugFormat("PostMessage: the queue of thread %u is full (%u messages); message %u refused\n",
                    threadId, MESSAGE_QUEUE_LIMIT, message.message);
            queue.reportedFull = true;
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return false;
        }
        queue.reportedFull = false;
        queue.messages.push_back(message);
    }
    queue.posted.notify_all();
    return true;
}

bool Post(DWORD threadId, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsThreadOfThisProcess(threadId))
    {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return false;
    }
    MSG posted;
    posted.hwnd = window;
    posted.message = message;
    posted.wParam = wParam;
    posted.lParam = lParam;
    posted.time = GetTickCount();
    // A thread posting to itself goes through OwnQueue, so its queue is dropped at thread end even
    // if it never reads it.
    const std::shared_ptr<ThreadQueue> queue = threadId == GetCurrentThreadId() ? OwnQueue() : QueueOf(threadId);
    return Append(*queue, threadId, posted);
}

// Both filters must pass. The range 256 to 258 lets WM_KEYDOWN (256) through and holds back
// WM_PAINT (15).
bool Passes(const MSG& message, HWND windowFilter, UINT minMessage, UINT maxMessage)
{
    if (windowFilter == THREAD_MESSAGES_ONLY)
    {
        if (message.hwnd != 0)
            return false;
    }
    else if (windowFilter != 0 && message.hwnd != windowFilter)
    {
        return false;
    }
    if (minMessage == 0 && maxMessage == 0)
        return true;
    return message.message >= minMessage && message.message <= maxMessage;
}

// The first passing message, or end(). Caller holds the queue's lock.
std::deque<MSG>::iterator FindUnsafe(ThreadQueue& queue, HWND windowFilter, UINT minMessage, UINT maxMessage)
{
    auto it = queue.messages.begin();
    while (it != queue.messages.end() && !Passes(*it, windowFilter, minMessage, maxMessage))
        ++it;
    return it;
}
}

bool PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Post(threadId, 0, message, wParam, lParam);
}

bool PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window == 0)
        return Post(GetCurrentThreadId(), 0, message, wParam, lParam);
    DWORD threadId = 0;
    if (!FindWindowThread(window, &threadId))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return Post(threadId, window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode)
{
    // A negative code survives the cast: -1 becomes all one bits, and converting wParam back to
    // int gives -1 again.
    Post(GetCurrentThreadId(), 0, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

bool PeekMessageA(MSG* outMessage, HWND windowFilter, UINT minMessage, UINT maxMessage, UINT removeFlags)
{
    if (outMessage == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *outMessage = MSG{};
    const std::shared_ptr<ThreadQueue> queue = OwnQueue();
    std::lock_guard<std::mutex> lock(queue->mutex);
    // The lock is held from here to the erase because a concurrent push_back would invalidate the
    // iterator.
    const auto found = FindUnsafe(*queue, windowFilter, minMessage, maxMessage);
    if (found == queue->messages.end())
        return false;
    *outMessage = *found;
    if ((removeFlags & PM_REMOVE) != 0)
        queue->messages.erase(found);
    return true;
}

bool GetMessageA(MSG* outMessage, HWND windowFilter, UINT minMessage, UINT maxMessage)
{
    if (outMessage == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *outMessage = MSG{};
    const std::shared_ptr<ThreadQueue> queue = OwnQueue();
    std::unique_lock<std::mutex> lock(queue->mutex);
    auto found = queue->messages.end();
    // The check also runs before the first sleep, so a message already queued returns at once.
    // Each wake-up searches afresh, since posts made during the wait invalidate the old iterator;
    // messages that fail the filters stay queued.
    queue->posted.wait(lock, [&] {
        found = FindUnsafe(*queue, windowFilter, minMessage, maxMessage);
        return found != queue->messages.end();
    });
    *outMessage = *found;
    queue->messages.erase(found);
    return outMessage->message != WM_QUIT;
}

bool TranslateMessage(const MSG*)
{
    return false;
}

LRESULT DispatchMessageA(const MSG* message)
{
    if (message == nullptr || message->hwnd == 0)
        return 0;
    return SendMessageA(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // A result of 0 alone does not show failure, as a window procedure may return it too.
    if (!CallWindowProcedure(window, message, wParam, lParam, &result))
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return result;
}

bool InSendMessage()
{
    return false;
}

bool ReplyMessage(LRESULT)
{
    return false;
}
}
