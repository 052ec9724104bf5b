#pragma once  // Src/libs/Qelnet/include/QelNet/Task.h
#include "QelNet/ClassInfo.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QelNet
{
class Message;
class TaskManager;

// One multi-step network exchange with a deadline. A task that decides its outcome while handling a message
// only sets its state; its manager reports the outcome at its next Update. Main thread only.
class Task : public Described
{
public:
    QELNET_DECLARE_CLASS()

    enum State : std::int32_t
    {
        STATE_NEW = 0,
        STATE_RUNNING = 1,
        STATE_SUCCEEDED = 2,
        STATE_FAILED = 3,
        STATE_TIMED_OUT = 4,
        STATE_CANCELLED = 5,
    };

    explicit Task(TaskManager* taskOwner) : owner(taskOwner) {}
    virtual ~Task() = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Running from now on, with the deadline now + timeOutMs and no attempts yet. Concrete tasks then send
    // their first request.
    virtual void Start(std::uint32_t timeOutMs);
    virtual void Fail() { state = STATE_FAILED; }
    virtual void Succeed() { state = STATE_SUCCEEDED; }
    virtual void Cancel() { state = STATE_CANCELLED; }
    // True while running and the deadline is not passed; past it the task is timed out and false. False in any
    // other state.
    virtual bool CheckTimeOut(std::uint32_t now);
    // True when the task consumed the message.
    virtual bool OnMessage(Message& message);
    virtual void OnFailed() {}
    virtual void OnSucceeded() {}
    virtual void OnCancelled() {}
    // Fail, then OnFailed.
    virtual void OnTimeOut();

    TaskManager* owner;
    std::uint32_t startTime = 0;  // ms of the library clock
    std::uint32_t deadline = 0;
    std::uint32_t timeOut = 0;
    std::uint32_t attempts = 0;
    std::int32_t state = STATE_NEW;
};

// Runs tasks: offers them messages, checks their deadlines and reports how each ended. A second base of the
// services that run exchanges. Owns its tasks. Main thread only.
class TaskManager
{
public:
    TaskManager() = default;
    virtual ~TaskManager();
    TaskManager(const TaskManager&) = delete;
    TaskManager& operator=(const TaskManager&) = delete;

    // Checks the running tasks in order and reports each that has ended (removing it, the others keeping their
    // order), then starts the tasks queued before this call began (a task queued during the call waits for the
    // next one). Tasks started here are first examined at the next Update.
    virtual void Update();
    // The outcome handlers receive the finished task; the defaults delete it. A timed-out task is reported as
    // failed by default.
    virtual void OnTaskSucceeded(std::unique_ptr<Task> task);
    virtual void OnTaskFailed(std::unique_ptr<Task> task);
    virtual void OnTaskTimeOut(std::unique_ptr<Task> task);
    virtual void OnTaskCancelled(std::unique_ptr<Task> task);

    // Adds a task and starts it now with the time-out.
    void StartTask(std::unique_ptr<Task> task, std::uint32_t timeOutMs);
    // Sets the task's time-out and queues it to be started by the next Update.
    void QueueTask(std::unique_ptr<Task> task, std::uint32_t timeOutMs);
    // Offers the message to every running task in order, even after one consumed it; true when any did.
    bool OfferMessage(Message& message);
    // Deletes every running and queued task.
    void ClearTasks();

    const std::vector<std::unique_ptr<Task>>& GetTasks() const { return m_tasks; }
    const std::vector<std::unique_ptr<Task>>& GetNewTasks() const { return m_newTasks; }

private:
    std::vector<std::unique_ptr<Task>> m_tasks;
    std::vector<std::unique_ptr<Task>> m_newTasks;
};
}
