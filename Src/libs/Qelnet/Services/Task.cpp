/*
 * Runs tasks that end by an outcome or by a deadline. Once a task's state shows an outcome, Update
 * calls the task's own handler, takes it off the list and gives it to the manager's matching hook,
 * which then owns it. StartTask starts a task at once, while QueueTask leaves it for a later
 * Update.
 */
#include "QelNet/Task.h"

#include "QelNet/Clock.h"
#include "QelNet/Message.h"

#include <algorithm>

namespace QelNet
{
QELNET_DEFINE_ROOT_CLASS(Task, "QelNet::Task")

void Task::Start(std::uint32_t timeOutMs)
{
    state = STATE_RUNNING;
    startTime = GetMilliseconds();
    deadline = startTime + timeOutMs;
    attempts = 0;
    timeOut = timeOutMs;
}

bool Task::CheckTimeOut(std::uint32_t now)
{
    if (state != STATE_RUNNING)
        return false;
    // The deadline itself is still in time: a task started at 1000 with 500 ms runs on at 1500 and
    // times out at 1501.
    if (deadline >= now)
        return true;
    state = STATE_TIMED_OUT;
    return false;
}

bool Task::OnMessage(Message& /*message*/)
{
    return false;
}

void Task::OnTimeOut()
{
    // By default a timeout is treated as a failure of the task.
    Fail();
    OnFailed();
}

TaskManager::~TaskManager()
{
    ClearTasks();
}

void TaskManager::Update()
{
    const std::uint32_t now = GetMilliseconds();
    // Counted before any handler runs, so a task queued by a handler during this pass waits for
    // the next one.
    const std::size_t queuedBefore = m_newTasks.size();

    // By index: an outcome handler may start further tasks, which land at the end.
    for (std::size_t i = 0; i < m_tasks.size();)
    {
        Task& task = *m_tasks[i];
        if (task.state == Task::STATE_RUNNING)
            task.CheckTimeOut(now);
        // Kept as a copy, because the task's handler may change the state (OnTimeOut calls Fail)
        // and the manager's hook must match the original outcome.
        const std::int32_t state = task.state;
        // Relies on the four outcomes having neighbouring values, from STATE_SUCCEEDED to
        // STATE_CANCELLED.
        if (state < Task::STATE_SUCCEEDED || state > Task::STATE_CANCELLED)
        {
            ++i;
            continue;
        }
        switch (state)
        {
        case Task::STATE_SUCCEEDED:
            task.OnSucceeded();
            break;
        case Task::STATE_FAILED:
            task.OnFailed();
            break;
        case Task::STATE_TIMED_OUT:
            task.OnTimeOut();
            break;
        default:
            task.OnCancelled();
            break;
        }
        // Taken off the list before the manager's hook runs, so the hook may start new tasks. The
        // index stays, as the next task has moved into this slot.
        std::unique_ptr<Task> finished = std::move(m_tasks[i]);
        m_tasks.erase(m_tasks.begin() + static_cast<std::ptrdiff_t>(i));
        switch (state)
        {
        case Task::STATE_SUCCEEDED:
            OnTaskSucceeded(std::move(finished));
            break;
        case Task::STATE_FAILED:
            OnTaskFailed(std::move(finished));
            break;
        case Task::STATE_TIMED_OUT:
            OnTaskTimeOut(std::move(finished));
            break;
        default:
            OnTaskCancelled(std::move(finished));
            break;
        }
    }

    // A hook may have cleared the queue meanwhile, in which case nothing is started.
    const std::size_t starting = std::min(queuedBefore, m_newTasks.size());
    std::vector<std::unique_ptr<Task>> toStart;
    for (std::size_t i = 0; i < starting; ++i)
        toStart.push_back(std::move(m_newTasks[i]));
    m_newTasks.erase(m_newTasks.begin(), m_newTasks.begin() + static_cast<std::ptrdiff_t>(starting));
    for (std::unique_ptr<Task>& task : toStart)
    {
        // Only the pointer moves into the list, so this reference to the task stays valid.
        Task& started = *task;
        m_tasks.push_back(std::move(task));
        started.Start(started.timeOut);
    }
}

void TaskManager::OnTaskSucceeded(std::unique_ptr<Task> /*task*/)
{
}

void TaskManager::OnTaskFailed(std::unique_ptr<Task> /*task*/)
{
}

void TaskManager::OnTaskTimeOut(std::unique_ptr<Task> task)
{
    OnTaskFailed(std::move(task));
}

void TaskManager::OnTaskCancelled(std::unique_ptr<Task> /*task*/)
{
}

void TaskManager::StartTask(std::unique_ptr<Task> task, std::uint32_t timeOutMs)
{
    if (task == nullptr)
        return;
    Task& started = *task;
    m_tasks.push_back(std::move(task));
    started.Start(timeOutMs);
}

void TaskManager::QueueTask(std::unique_ptr<Task> task, std::uint32_t timeOutMs)
{
    if (task == nullptr)
        return;
    // Held until Update passes it to Start, so the time spent in the queue does not count.
    task->timeOut = timeOutMs;
    m_newTasks.push_back(std::move(task));
}

bool TaskManager::OfferMessage(Message& message)
{
    bool consumed = false;
    for (std::size_t i = 0; i < m_tasks.size(); ++i)
    {
        // Every listed task sees the message, even after one has consumed it; queued tasks do not.
        if (m_tasks[i]->OnMessage(message))
            consumed = true;
    }
    return consumed;
}

void TaskManager::ClearTasks()
{
    m_tasks.clear();
    m_newTasks.clear();
}
}
