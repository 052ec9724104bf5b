// Src/libs/QelRenderer/Threads/RenderThread.cpp
#include "QelRenderer/Threads/RenderThread.h"

#include <algorithm>
#include <cstring>

#include "Platform/Havok/ThreadMemory.h"
#include "Platform/Win32/Messages.h"
#include "Platform/Win32/Threads.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/ProcessThread.h"
#include "QelRenderer/Threads/RenderWorkers.h"

namespace QelRenderer
{
namespace
{
constexpr std::int32_t MOST_FRAMES_AHEAD = 4;
constexpr std::uint32_t START_WAIT_MS = 100;

std::atomic<RenderThread*> g_renderThread{nullptr};
}

RenderThread::RenderThread()
{
    g_renderThread.store(this);
    m_loadingThread = std::make_unique<LoadingThread>(this);
    m_processThread = std::make_unique<ProcessThread>(this);
    m_defaultBucket = CreateBucket("Default");
    m_loadingThread->StartWithPriority(0);
    m_processThread->StartWithPriority(0);
}

RenderThread::~RenderThread()
{
    g_renderThread.store(nullptr);
    // Items released below may still post (a bucket's last reference); nothing may wait for frames any more.
    m_closing.store(true);
    if (IsRunning())
        Wait(::Win32::INFINITE);
    for (ThreadedWorkManager* manager :
         {static_cast<ThreadedWorkManager*>(m_loadingThread.get()), static_cast<ThreadedWorkManager*>(m_processThread.get())})
    {
        while (manager->IsRunning())
            Win32::Sleep(10);
        manager->Close();
    }
    m_loadingThread.reset();
    m_processThread.reset();
    // What the end sequence would have released when the thread never ran it.
    for (FrameSlot& slot : m_slots)
    {
        for (std::int32_t lane = 0; lane < LANE_COUNT; ++lane)
        {
            PointerArray<RenderWorker> left;
            TakeLane(slot, lane, left);
            for (RenderWorker* item : left)
                item->ReleaseUnrun();
        }
    }
    for (Bucket* bucket : m_buckets)
        delete bucket;
    m_buckets.clear();
    m_defaultBucket = nullptr;
}

RenderThread* RenderThread::GetInstance()
{
    return g_renderThread.load();
}

bool RenderThread::IsRenderThread() const
{
    return GetPlatformThread().IsCurrentThread();
}

bool RenderThread::StartAndWait(int)
{
    m_startedEvent.Create(true);
    const bool started = Start();
    SetPriority(PRIORITY_HIGHEST);
    m_started.store(true);
    if (!started)
        return false;
    bool quitTaken = false;
    Win32::WPARAM quitCode = 0;
    while (!m_startedEvent.WaitFor(START_WAIT_MS))
    {
        Win32::MSG message;
        if (!Win32::PeekMessageA(&message, Win32::THREAD_MESSAGES_ONLY, 0, 0, Win32::PM_REMOVE))
            continue;
        if (message.message == Win32::WM_QUIT)
        {
            // Kept for the caller's own loop, which ends on it.
            quitTaken = true;
            quitCode = message.wParam;
            continue;
        }
        Win32::TranslateMessage(&message);
        Win32::DispatchMessageA(&message);
    }
    if (quitTaken)
        Win32::PostQuitMessage(static_cast<int>(quitCode));
    return m_deviceReady.load();
}

bool RenderThread::ReleaseRenderer()
{
    PostWork(new ReleaseRendererWorker());
    if (m_loadingThread != nullptr && m_loadingThread->IsRunning())
        m_loadingThread->PostStop();
    if (m_processThread != nullptr && m_processThread->IsRunning())
        m_processThread->PostStop();
    return true;
}

std::uint32_t RenderThread::Run()
{
    Havok::InitThreadMemory("hkRenderThreadPool");
    const bool ok = true;
    m_deviceReady.store(ok);
    m_startedEvent.Set();
    if (!ok)
    {
        Havok::QuitThreadMemory();
        return 0;
    }
    m_executionCounter.store(0);
    bool result = true;
    while (result)
    {
        const std::int32_t executing = m_executionCounter.load();
        FrameSlot& slot = m_slots[executing % SLOT_COUNT];
        bool waited = false;
        // Lane 0 runs while the frame is still being posted, so uploads overlap the poster's frame.
        while (executing == m_postCounter.load())
        {
            waited = true;
            slot.mutex.Lock();
            TakeLane(slot, 0, m_running[0]);
            slot.mutex.Unlock();
            ExecuteList(m_running[0]);
            m_running[0].Clear();
            PumpOneMessage();
            SleepStep();
        }
        if (!waited)
            PumpOneMessage();
        slot.mutex.Lock();
        for (std::int32_t lane = 0; lane < LANE_COUNT; ++lane)
            TakeLane(slot, lane, m_running[lane]);
        slot.mutex.Unlock();
        if (!m_started.load())
            Win32::Sleep(20);
        for (PointerArray<RenderWorker>& list : m_running)
        {
            if (result)
                result = ExecuteList(list);
            else
                for (RenderWorker* item : list)
                    item->ReleaseUnrun();
            list.Clear();
        }
        m_executionCounter.fetch_add(1);
    }
    RemoveBucket(m_defaultBucket);
    m_defaultBucket = nullptr;
    DrainDeletionLanes();
    Havok::QuitThreadMemory();
    return 0;
}

void RenderThread::DrainDeletionLanes()
{
    for (FrameSlot& slot : m_slots)
    {
        slot.mutex.Lock();
        PointerArray<RenderWorker> lane;
        TakeLane(slot, 2, lane);
        const bool result = ExecuteList(lane);
        slot.mutex.Unlock();
        if (!result)
            break;
    }
}

void RenderThread::TakeLane(FrameSlot& slot, std::int32_t lane, PointerArray<RenderWorker>& into)
{
    for (RenderWorker* item : slot.lanes[lane])
        into.Add(item);
    slot.lanes[lane].Clear();
    slot.counts[lane].store(0);
}

bool RenderThread::ExecuteList(const PointerArray<RenderWorker>& list)
{
    bool result = true;
    for (RenderWorker* item : list)
    {
        result = item->Execute(m_renderer);
        m_executedCount.fetch_add(1);
        if (item->IsBlocking())
            m_pendingFrames.fetch_sub(1);
        if (item->GetDelay() > 0.0f && !item->IsCancelled() && m_enabled.load())
        {
            const float frameTime = 0.0f;
            item->SetDelay(std::max(0.0f, item->GetDelay() - frameTime));
            item->UpdateDelay(frameTime);
            RepostToNextSlot(item);
        }
        else
        {
            item->Release();
        }
    }
    return result;
}

void RenderThread::RepostToNextSlot(RenderWorker* item)
{
    FrameSlot& slot = m_slots[(m_executionCounter.load() + 1) % SLOT_COUNT];
    PostWorkAndWait(slot, item, true);
}

bool RenderThread::PostWork(RenderWorker* item)
{
    if (item == nullptr)
        return true;
    FrameSlot& slot = m_slots[m_postCounter.load() % SLOT_COUNT];
    slot.mutex.Lock();
    return PostWorkAndWait(slot, item, false);
}

bool RenderThread::PostWorkAndWait(FrameSlot& slot, RenderWorker* item, bool lock)
{
    if (lock)
        slot.mutex.Lock();
    {
        Common::MT::CScopeLock<Common::CMutex> pendingLock(m_pendingQueryLock);
        spQuery pending = m_pendingQueries.Take(Win32::GetCurrentThreadId());
        if (pending)
            item->SetQuery(pending.Get());
    }
    const std::int32_t lane = std::clamp(item->GetLane(), 0, LANE_COUNT - 1);
    slot.lanes[lane].Add(item);
    slot.counts[lane].fetch_add(1);
    if (item->IsBlocking())
    {
        m_postCounter.fetch_add(1);
        m_pendingFrames.fetch_add(1);
    }
    slot.mutex.Unlock();
    if (!IsRenderThread() && !m_closing.load())
    {
        while (m_pendingFrames.load() > std::min(m_maxFramesAhead, MOST_FRAMES_AHEAD))
        {
            PumpOneMessage();
            SleepStep();
        }
    }
    return true;
}

void RenderThread::PumpOneMessage()
{
    if (m_externalWindow)
        return;
    if (Win32::InSendMessage())
        Win32::ReplyMessage(1);
}

void RenderThread::SleepStep() const
{
    Win32::Sleep(m_started.load() ? 1 : 20);
}

void RenderThread::SetPendingQuery(QueryBase* query)
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_pendingQueryLock);
    m_pendingQueries.Set(Win32::GetCurrentThreadId(), query);
}

QueryBase* RenderThread::CreateQuery()
{
    QueryBase* query = QueryBase::Create();
    if (query != nullptr)
        SetPendingQuery(query);
    return query;
}

QueryBase* RenderThread::CreateLoadingQuery()
{
    QueryBase* query = QueryBase::Create();
    if (query != nullptr)
        m_loadingThread->SetPendingQuery(query);
    return query;
}

std::int32_t RenderThread::CountQueued(std::uint32_t laneMask) const
{
    std::int32_t count = 0;
    for (const FrameSlot& slot : m_slots)
        for (std::int32_t lane = 0; lane < LANE_COUNT; ++lane)
            if ((laneMask & (1u << lane)) != 0)
                count += slot.counts[lane].load();
    return count;
}

void RenderThread::CancelByKey(std::uint64_t key)
{
    FrameSlot& slot = m_slots[(m_executionCounter.load() + 1) % SLOT_COUNT];
    Common::MT::CScopeLock<Common::CMutex> lock(slot.mutex);
    for (PointerArray<RenderWorker>& lane : slot.lanes)
        for (RenderWorker* item : lane)
            if (!item->IsCancelled() && item->GetKey() == key)
                item->Cancel();
}

bool RenderThread::PostDelayRenderWork(RenderWorker* item, std::int32_t startCount)
{
    if (item == nullptr)
        return true;
    return PostWork(new RenderThreadDelayRenderWorkWorker(item, startCount));
}

bool RenderThread::PostThroughLoadingAndProcess(ThreadWorker* item)
{
    return m_loadingThread->PostAddProcessWork(item);
}

bool RenderThread::PostDeleteBucket(Bucket* bucket)
{
    if (bucket == nullptr)
        return true;
    return PostWork(new DeleteBucketWorker(bucket));
}

Bucket* RenderThread::CreateBucket(const char* name)
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_bucketLock);
    auto free = std::find(m_buckets.begin(), m_buckets.end(), nullptr);
    const auto index = static_cast<std::uint32_t>(free - m_buckets.begin());
    auto* bucket = new Bucket(this, name, index);
    bucket->AddRef();
    if (free != m_buckets.end())
        *free = bucket;
    else
        m_buckets.push_back(bucket);
    return bucket;
}

void RenderThread::RemoveBucket(Bucket* bucket)
{
    if (bucket == nullptr)
        return;
    {
        Common::MT::CScopeLock<Common::CMutex> lock(m_bucketLock);
        auto it = std::find(m_buckets.begin(), m_buckets.end(), bucket);
        if (it == m_buckets.end())
            return;
        m_buckets.erase(it);
    }
    bucket->Release();
}

Bucket* RenderThread::FindBucket(const char* name)
{
    if (name == nullptr)
        return m_defaultBucket;
    Common::MT::CScopeLock<Common::CMutex> lock(m_bucketLock);
    for (Bucket* bucket : m_buckets)
        if (bucket != nullptr && std::strcmp(bucket->GetName(), name) == 0)
            return bucket;
    return nullptr;
}

std::int32_t RenderThread::GetPendingLoadCount() const
{
    return m_loadingThread != nullptr ? m_loadingThread->GetLoadsInFlight() : 0;
}
}
