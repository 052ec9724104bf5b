#pragma once  // Tests/libs/QelRenderer/ThreadsTestSupport.h
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Win32/Threads.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "QelRenderer/Threads/WorkerBase.h"
#include "Support/Waits.h"

namespace ThreadsTest
{
// True once the condition holds; false after the hang limit, with a failure naming what was waited for.
inline bool WaitUntil(const std::function<bool()>& condition, const std::string& what = "the render thread's work")
{
    return TestSupport::WaitFor(condition, what);
}

// One frame posted and waited for to its end. The query rides on the begin-scene work, so it alone would let the
// test go on while the render thread still ends the scene on the device, whose call log the test then reads or
// clears.
inline bool RunFrame(QelRenderer::RenderThread& thread)
{
    QelRenderer::spQuery query(thread.CreateQuery());
    thread.PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);
    thread.PostEndScene(false);
    return WaitUntil(
        [&] {
            return query.GetStatus() == QelRenderer::QueryBase::STATUS_DONE &&
                   !QelRenderer::RenderThread::IsEndScenePending();
        },
        "the end of a frame");
}

// The frame-wide Property a camera draws through: its frame parameters and the per-item "WORLD" and "WORLDPOS".
inline bool CreateCameraProperty(QelRenderer::RenderThread& thread)
{
    const QelRenderer::InputElementDesc frame[] = {QelRenderer::InputElementDesc::Make("VIEW", 20002),
                                                   QelRenderer::InputElementDesc::Make("PROJECTION", 20002),
                                                   QelRenderer::InputElementDesc::Make("VIEWINV", 20002),
                                                   QelRenderer::InputElementDesc::Make("CAMPOS", 10115)};
    const QelRenderer::InputElementDesc object[] = {QelRenderer::InputElementDesc::Make("WORLD", 20002),
                                                    QelRenderer::InputElementDesc::Make("WORLDPOS", 10115)};
    return thread.CreateGlobalProperty(frame, 4, object, 2) != nullptr;
}

// What the items of one test did, in order, from any thread.
class Trace
{
public:
    struct Entry
    {
        std::string name;
        std::uint32_t threadId;
        std::int32_t executionCounter;
        std::int32_t queryStatus;  // of the item's own query while it ran; -1 without one
    };
    void Add(const Entry& entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
    }
    std::vector<Entry> Entries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const Entry& entry : Entries())
            names.push_back(entry.name);
        return names;
    }
    std::size_t Count(const std::string& name) const
    {
        std::size_t count = 0;
        for (const Entry& entry : Entries())
            count += entry.name == name ? 1 : 0;
        return count;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

// A gate that blocks the item that waits on it until the test opens it.
class Gate
{
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void WaitOpen()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_changed.wait_for(lock, TestSupport::HANG_LIMIT, [this] { return m_entered; }))
            return true;
        TestSupport::ReportHang("an item to reach the gate", TestSupport::HANG_LIMIT);
        return false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    bool m_entered = false;
};

struct ItemOptions
{
    std::int32_t lane = 0;
    bool blocking = false;
    std::uint64_t key = 0;
    Gate* gate = nullptr;
    std::function<void()> work;  // run inside DoWork
    std::atomic<int>* destroyed = nullptr;
    bool answer = true;  // what DoWork answers
};

// A traced work item for any of the renderer's threads.
template <typename TContext>
class TracedItem : public QelRenderer::PooledWorker<TracedItem<TContext>, TContext>
{
public:
    TracedItem(Trace& trace, std::string name, ItemOptions options = {})
        : m_trace(trace), m_name(std::move(name)), m_options(std::move(options))
    {
    }
    ~TracedItem() override
    {
        if (m_options.destroyed != nullptr)
            m_options.destroyed->fetch_add(1);
    }
    bool IsBlocking() const override { return m_options.blocking; }
    std::int32_t GetLane() const override { return m_options.lane; }
    std::uint64_t GetKey() const override { return m_options.key; }
    bool DoWork(TContext*) override
    {
        QelRenderer::QueryBase* query = this->GetQuery();
        QelRenderer::RenderThread* renderThread = QelRenderer::RenderThread::GetInstance();
        const Trace::Entry entry{m_name, Win32::GetCurrentThreadId(),
                                 renderThread != nullptr ? renderThread->GetExecutionCounter() : -1,
                                 query != nullptr ? QelRenderer::QueryBase::GetStatus(query) : -1};
        if (m_options.work)
            m_options.work();
        m_trace.Add(entry);
        if (m_options.gate != nullptr)
            m_options.gate->WaitOpen();
        return m_options.answer;
    }
    void SetDelayFromWork(float delay) { this->SetDelay(delay); }

private:
    Trace& m_trace;
    std::string m_name;
    ItemOptions m_options;
};

using RenderItem = TracedItem<QelRenderer::Renderer>;
using WorkerItem = TracedItem<QelRenderer::RenderThread>;

// Holds one of the render thread's work threads (loading, process) behind a gate from construction until Open, so
// a test can order what that thread does after what it does itself. The holder opens the gate and waits (bounded)
// for the held item to end when it goes.
class HeldThread
{
public:
    template <typename TThread>
    explicit HeldThread(TThread& thread)
    {
        ItemOptions options;
        options.gate = &m_gate;
        options.destroyed = &m_ended;
        thread.PostWork(new WorkerItem(m_trace, "held", options));
    }
    ~HeldThread()
    {
        m_gate.Open();
        WaitUntil([this] { return m_ended.load() > 0; }, "the held item to end");
    }
    HeldThread(const HeldThread&) = delete;
    HeldThread& operator=(const HeldThread&) = delete;

    // Whether the thread reached the gate (within the hang limit).
    bool WaitHeld() { return m_gate.WaitEntered(); }
    void Open() { m_gate.Open(); }

private:
    Trace m_trace;
    Gate m_gate;
    std::atomic<int> m_ended{0};
};
}
