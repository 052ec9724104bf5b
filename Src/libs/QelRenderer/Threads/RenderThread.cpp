// Src/libs/QelRenderer/Threads/RenderThread.cpp
#include "QelRenderer/Threads/RenderThread.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Common/DebugOutput.h"
#include "Platform/Havok/ThreadMemory.h"
#include "Platform/Win32/InputEvents.h"
#include "Platform/Win32/Messages.h"
#include "Platform/Win32/Threads.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Io/IOSTreamBase.h"
#include "QelRenderer/Device/RendererSettings.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Materials/MaterialLibrary.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "QelRenderer/Scene/LinkWorkers.h"
#include "QelRenderer/Scene/RenderStep.h"
#include "QelRenderer/Scene/SceneWorkers.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/DeviceWorkers.h"
#include "QelRenderer/Threads/DrawTreeWorker.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/ProcessThread.h"
#include "QelRenderer/Threads/RenderWorkers.h"

namespace QelRenderer
{
namespace
{
// Upper bound on m_maxFramesAhead: PostWorkAndWait uses the smaller of the two, so a larger
// setting has no effect.
constexpr std::int32_t MOST_FRAMES_AHEAD = 4;
constexpr std::uint32_t START_WAIT_MS = 100;
constexpr std::uint32_t WINDOW_WAIT_MS = 20;

// Set by the constructor and cleared first thing by the destructor. Code that may run late, such
// as ~TexelRequest, tests GetInstance for null before it posts.
std::atomic<RenderThread*> g_renderThread{nullptr};
}

RenderThread::RenderThread()
{
    // Published before the loading and process threads start, so code that runs on them can
    // already find the instance. The default bucket is made before those starts for the same
    // reason.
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
    // The destructor waits for the three threads but does not ask them to end. The items that do
    // so are posted by ReleaseRenderer, which therefore has to come first while the threads run.
    if (IsRunning())
        Wait(::Win32::INFINITE);
    for (ThreadedWorkManager* manager :
         {static_cast<ThreadedWorkManager*>(m_loadingThread.get()), static_cast<ThreadedWorkManager*>(m_processThread.get())})
    {
        // Close is held back until the manager's thread has ended; the state is polled every 10
        // ms.
        while (manager->IsRunning())
            Win32::Sleep(10);
        manager->Close();
    }
    m_loadingThread.reset();
    m_processThread.reset();
    // What the end sequence would have released when the thread never ran it. An item may post as it goes (the
    // last reference on a bucket posts the bucket's deletion), so the slots are swept until they stay empty.
    for (bool released = true; released;)
    {
        // If a released item posts a bucket's deletion, the next pass finds that item and releases
        // it too, and one more pass that finds nothing ends the loop. A single pass could miss an
        // item posted into a slot it had already left.
        released = false;
        for (FrameSlot& slot : m_slots)
        {
            for (std::int32_t lane = 0; lane < LANE_COUNT; ++lane)
            {
                // The lane is emptied into a local list before anything is released, because
                // ReleaseUnrun may post and so add to the very lane being walked.
                PointerArray<RenderWorker> left;
                TakeLane(slot, lane, left);
                for (RenderWorker* item : left)
                {
                    item->ReleaseUnrun();
                    released = true;
                }
            }
        }
    }
    // Buckets still listed here are deleted outright, whatever their reference count. The default
    // bucket and the global property made from it go with them, so both pointers are cleared
    // below.
    for (Bucket* bucket : m_buckets)
        delete bucket;
    m_buckets.clear();
    m_defaultBucket = nullptr;
    m_globalProperty = nullptr;
    m_initWorker.reset();
}

bool RenderThread::SetRenderer(Renderer* renderer)
{
    // Run reads this pointer once at its start for the initialisation and the end sequence, while
    // ExecuteList reads it again for each item. It has to be set before StartAndWait.
    m_renderer.store(renderer);
    return true;
}

void RenderThread::SetInitParameters(RendererSettings* settings)
{
    // Has to come before StartAndWait, which reads the thread affinities from these settings, and
    // before Run, which executes the worker ahead of the first frame.
    m_initWorker = std::make_unique<InitRendererWorker>(settings);
}

RenderThread* RenderThread::GetInstance()
{
    return g_renderThread.load();
}

bool RenderThread::IsRenderThread() const
{
    // PostWorkAndWait depends on this test: the render thread must not wait for pending frames,
    // since it is the thread that works them off.
    return GetPlatformThread().IsCurrentThread();
}

bool RenderThread::StartAndWait(int)
{
    // The event has to exist before Start, because Run may set it at once.
    m_startedEvent.Create(true);
    const bool started = Start();
    SetPriority(PRIORITY_HIGHEST);
    if (m_initWorker != nullptr && m_initWorker->GetSettings() != nullptr)
    {
        const RendererSettings& settings = *m_initWorker->GetSettings();
        m_loadingThread->SetAffinity(settings.loadingThreadAffinity);
        m_processThread->SetAffinity(settings.processThreadAffinity);
        SetAffinity(settings.renderThreadAffinity);
    }
    // This flag shortens the sleeps: until it is set, SleepStep waits 20 ms instead of 1 and Run
    // adds 20 ms to each frame.
    m_started.store(true);
    // Without a thread nobody would set the event, and the loop below would not end.
    if (!started)
        return false;
    bool quitTaken = false;
    Win32::WPARAM quitCode = 0;
    while (!m_startedEvent.WaitFor(START_WAIT_MS))
    {
        Win32::MSG message;
        // PeekMessage also delivers messages that other threads sent to windows of this thread, so
        // a render thread that sends one while it creates the device is not left waiting for this
        // thread. At most one queued message is taken per 100 ms wait.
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
    // Posted again after the loop and not inside it, where the next PeekMessage could take it
    // straight back out.
    if (quitTaken)
        Win32::PostQuitMessage(static_cast<int>(quitCode));
    // Run stores this flag before it sets the event, so the value read here is the final outcome
    // of the initialisation.
    return m_deviceReady.load();
}

MaterialLibrary* RenderThread::GetMaterialLibrary()
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_materialLibraryLock);
    // Made on the first call and kept until this object goes. ReleaseRenderer empties the library
    // but leaves the object, so a pointer handed out earlier stays valid after it.
    if (m_materialLibrary == nullptr)
        m_materialLibrary = std::make_unique<MaterialLibrary>();
    return m_materialLibrary.get();
}

void RenderThread::RegisterMaterial(const char* name, PropertyModifier* modifier)
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_materialLibraryLock);
    // Does not create the library: until GetMaterialLibrary has been called once, the modifier is
    // dropped without notice.
    if (m_materialLibrary != nullptr)
        m_materialLibrary->RegisterMaterial(name, modifier);
}

Property* RenderThread::CreateGlobalProperty(const InputElementDesc* frameParameters, std::uint32_t frameCount,
                                             const InputElementDesc* objectParameters, std::uint32_t objectCount)
{
    if (m_defaultBucket == nullptr)
        return nullptr;
    Property* property = m_defaultBucket->NewProperty();
    if (property == nullptr)
        return nullptr;
    ParameterDeclarationList frameList;
    ParameterDeclarationList objectList;
    // A count is ignored when its pointer is null. With 4 frame parameters and null object
    // parameters, frameList gets 4 entries, objectList stays empty and the last argument below is
    // 0; with both lists empty no buffers are made.
    if (frameParameters != nullptr)
        frameList.assign(frameParameters, frameParameters + frameCount);
    if (objectParameters != nullptr)
        objectList.assign(objectParameters, objectParameters + objectCount);
    if (!frameList.empty() || !objectList.empty())
        m_defaultBucket->CreatePropertyBuffers(*property, frameList, {}, objectList, objectList.empty() ? 0 : 1);
    property->SetShared(true);
    // DrawTree hands this property to each draw it posts. A second call replaces the pointer, and
    // draws posted afterwards use the new property.
    m_globalProperty = property;
    return property;
}

void RenderThread::AttachGlobalModifier(PropertyModifier* modifier)
{
    // Acts at once on the calling thread, unlike PostAttachPropertyModifier, which queues the
    // change. Nothing happens before CreateGlobalProperty has succeeded.
    if (m_globalProperty != nullptr)
        m_globalProperty->AttachModifier(modifier);
}

bool RenderThread::ReleaseRenderer()
{
    {
        // The materials go before the renderer: they may hold the last references on device data.
        Common::MT::CScopeLock<Common::CMutex> lock(m_materialLibraryLock);
        if (m_materialLibrary != nullptr)
            m_materialLibrary->Clear();
    }
    // ExecuteList knows this item by its type, and its false answer is what ends the loop in Run.
    // The stop items for the other two threads follow. On return the threads may still be running;
    // the destructor is where their end is awaited.
    PostWork(new ReleaseRendererWorker());
    if (m_loadingThread != nullptr && m_loadingThread->IsRunning())
        m_loadingThread->PostStop();
    if (m_processThread != nullptr && m_processThread->IsRunning())
        m_processThread->PostStop();
    return true;
}

std::uint32_t RenderThread::Run()
{
    // The thread's life has four stages: initialise the renderer, report the outcome to
    // StartAndWait, run frame after frame until the renderer's release, then take things down in a
    // fixed order. A failed initialisation leaves after the second stage.
    Havok::InitThreadMemory("hkRenderThreadPool");
    Renderer* renderer = m_renderer.load();
    bool ok = true;
    if (m_initWorker != nullptr)
    {
        RendererSettings* settings = m_initWorker->GetSettings();
        // With an external window PumpOneMessage returns at once, so this thread then takes no
        // window messages.
        m_externalWindow = settings != nullptr && settings->externalWindow != 0;
        ok = m_initWorker->Execute(renderer);
    }
    if (ok && renderer != nullptr)
    {
        // WaitForWindow polls this value, so callers waiting there go on from here.
        m_window.store(renderer->GetWindow());
        renderer->SetDeviceResetListener(this);
    }
    // Stored before the event is set, since StartAndWait reads the flag as soon as it wakes.
    m_deviceReady.store(ok);
    m_startedEvent.Set();
    if (!ok)
    {
        // What the end sequence would release goes with the destructor.
        Havok::QuitThreadMemory();
        return 0;
    }
    m_executionCounter.store(0);
    bool result = true;
    while (result)
    {
        // Frames are numbered without end and mapped onto a ring of slots. PostWork uses the same
        // remainder of m_postCounter, so both sides find the same slot for the same frame number.
        const std::int32_t executing = m_executionCounter.load();
        FrameSlot& slot = m_slots[executing % SLOT_COUNT];
        bool waited = false;
        // Lane 0 runs while the frame is still being posted, so uploads overlap the poster's frame.
        while (executing == m_postCounter.load())
        {
            waited = true;
            slot.mutex.Lock();
            TakeLane(slot, 0, m_running[0]);
            // Unlocked before the list runs, so posters can keep filling the slot while the
            // uploads execute.
            slot.mutex.Unlock();
            ExecuteList(m_running[0]);
            m_running[0].Clear();
            PumpOneMessage();
            SleepStep();
        }
        // When the poster is ahead the waiting loop is skipped, so one message is pumped here;
        // otherwise a steady backlog of frames would starve the window.
        if (!waited)
            PumpOneMessage();
        slot.mutex.Lock();
        // Lane 0 is taken again for what arrived after the last early look. The lists then run in
        // lane order, so an item of lane 0 runs before those of lane 1 whatever order they were
        // posted in.
        for (std::int32_t lane = 0; lane < LANE_COUNT; ++lane)
            TakeLane(slot, lane, m_running[lane]);
        slot.mutex.Unlock();
        if (!m_started.load())
            Win32::Sleep(20);
        for (PointerArray<RenderWorker>& list : m_running)
        {
            // After the release has run, the lists of the later lanes are given back without being
            // executed, because the renderer they would work on is being taken down.
            if (result)
                result = ExecuteList(list);
            else
                for (RenderWorker* item : list)
                    item->ReleaseUnrun();
            list.Clear();
        }
        // Moved after the whole frame has run. RepostToNextSlot and CancelByKey add 1 to this
        // counter, so during a frame both mean the slot that runs next.
        m_executionCounter.fetch_add(1);
    }
    m_initWorker.reset();
    if (renderer != nullptr)
    {
        renderer->ResetDeviceState(true, true);
        renderer->SetDeviceResetListener(nullptr);
    }
    // Dropped before the drain below, so that work this release posts into lane 2 still runs while
    // the renderer exists.
    RemoveBucket(m_defaultBucket);
    m_defaultBucket = nullptr;
    m_globalProperty = nullptr;
    DrainDeletionLanes();
    m_window.store(0);
    // Comes after the drain because ExecuteList passes m_renderer to each item; the member is
    // cleared once the reference is gone.
    if (renderer != nullptr)
        renderer->Release();
    m_renderer.store(nullptr);
    Havok::QuitThreadMemory();
    return 0;
}

void RenderThread::DrainDeletionLanes()
{
    // Walks the slots by index and not by frame age, and runs lane 2 alone. Items in the other
    // lanes stay where they are and are given back by the destructor's sweep. The walk stops after
    // a slot whose list held the renderer's release.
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
    // Appends to the target without clearing it, so callers pass an empty list. The slot's mutex
    // must be held, except in the destructor, where the threads have ended. The items now belong
    // to the caller, who has to release or repost them.
    for (RenderWorker* item : slot.lanes[lane])
        into.Add(item);
    slot.lanes[lane].Clear();
    slot.counts[lane].store(0);
}

bool RenderThread::ExecuteList(const PointerArray<RenderWorker>& list)
{
    // Only the renderer's release ends the thread, by its false answer: any other item that fails (a draw without
    // its effect, say) answers for itself alone, and the frames after it still run. An item after the release in
    // the same list (posted into that slot from another thread) must not take that back, or the thread waits for
    // frames that never come while the release waits for it to end.
    bool released = false;
    for (RenderWorker* item : list)
    {
        // Only a false answer is looked at, so the type test stays off the path every item takes.
        const bool answer = item->Execute(m_renderer.load());
        if (!answer && !released)
            released = dynamic_cast<const ReleaseRendererWorker*>(item) != nullptr;
        m_executedCount.fetch_add(1);
        // This is what lets posters held in PostWorkAndWait go on. It has to be read before
        // Release below, after which the item may be gone.
        if (item->IsBlocking())
            m_pendingFrames.fetch_sub(1);
        // A delayed item runs once per frame until its delay is used up. If UpdateDelay changes
        // nothing and frames take 0.016, a delay of 0.05 goes to 0.034, 0.018, 0.002 and 0; the
        // item is posted again after each of these four runs and released after the fifth.
        // Cancelled items, and any item while m_enabled is off, are released after the present
        // run.
        if (item->GetDelay() > 0.0f && !item->IsCancelled() && m_enabled.load())
        {
            Renderer* renderer = m_renderer.load();
            // Without a renderer the frame time is 0, so the delay does not shrink in that frame.
            const float frameTime = renderer != nullptr ? renderer->GetFrameTime() : 0.0f;
            item->SetDelay(std::max(0.0f, item->GetDelay() - frameTime));
            item->UpdateDelay(frameTime);
            RepostToNextSlot(item);
        }
        else
        {
            item->Release();
        }
    }
    return !released;
}

void RenderThread::RepostToNextSlot(RenderWorker* item)
{
    // Counted from the executing frame and not from the posting one. With frame 5 running and
    // posters already at frame 8, PostWork would put the item behind frames 6 and 7, while this
    // puts it into frame 6.
    FrameSlot& slot = m_slots[(m_executionCounter.load() + 1) % SLOT_COUNT];
    PostWorkAndWait(slot, item, true);
}

bool RenderThread::PostWork(RenderWorker* item)
{
    // Null counts as nothing to do and answers true; many of the Post methods below follow the
    // same rule.
    if (item == nullptr)
        return true;
    FrameSlot& slot = m_slots[m_postCounter.load() % SLOT_COUNT];
    slot.mutex.Lock();
    // The slot is already locked here, hence the false; PostWorkAndWait does the unlocking.
    return PostWorkAndWait(slot, item, false);
}

bool RenderThread::PostWorkAndWait(FrameSlot& slot, RenderWorker* item, bool lock)
{
    // The caller holds the slot's mutex when lock is false and must not hold it when lock is true.
    // Either way it is unlocked before this method waits or returns.
    if (lock)
        slot.mutex.Lock();
    {
        Common::MT::CScopeLock<Common::CMutex> pendingLock(m_pendingQueryLock);
        // Pending queries are kept by thread id, so a query set by one thread is not carried off
        // by another thread's post. Taking it also means that the next post of this thread goes
        // without. The lock order is the slot, then the pending queries.
        spQuery pending = m_pendingQueries.Take(Win32::GetCurrentThreadId());
        if (pending)
            item->SetQuery(pending.Get());
    }
    // A lane number out of range is moved to the nearest end: -1 becomes 0, and LANE_COUNT becomes
    // LANE_COUNT - 1.
    const std::int32_t lane = std::clamp(item->GetLane(), 0, LANE_COUNT - 1);
    slot.lanes[lane].Add(item);
    slot.counts[lane].fetch_add(1);
    if (item->IsBlocking())
    {
        // A blocking item closes its frame: with the counter at 7, it sits in frame 7 and the next
        // PostWork goes to frame 8. Both counters move while the slot is locked, so Run cannot
        // take the item and lower m_pendingFrames before it has been raised here.
        m_postCounter.fetch_add(1);
        m_pendingFrames.fetch_add(1);
    }
    slot.mutex.Unlock();
    // The wait starts after the unlock, because Run needs the slot's mutex to finish the frames
    // being waited for. It applies to a post of any kind, not just to the blocking ones.
    if (!IsRenderThread() && !m_closing.load())
    {
        // With m_maxFramesAhead at 2 the poster is held while 3 or more blocking items are
        // unexecuted; a setting of 10 is cut to 4, so it is held from 5 on. Messages are pumped
        // meanwhile.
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
    // Reached while this thread handles a message sent from another thread: the early reply lets
    // that sender go on instead of staying blocked until the handler returns.
    if (Win32::InSendMessage())
        Win32::ReplyMessage(1);
    const Win32::HWND window = m_window.load();
    if (window == 0)
        return;
    // SDL's events are taken on the render thread only, which owns the game window; another poster looks at
    // its own queue, which holds none of the window's messages.
    // Keyboard and mouse first: they go to the input devices, then become the window's messages.
    if (IsRenderThread())
    {
        Win32::PumpInputEvents();
        Win32::PumpWindowEvents();
    }
    Win32::MSG message;
    if (Win32::PeekMessageA(&message, window, 0, 0, Win32::PM_REMOVE))
    {
        Win32::TranslateMessage(&message);
        Win32::DispatchMessageA(&message);
    }
}

void RenderThread::SleepStep() const
{
    // Sleeps in longer steps until StartAndWait has set m_started.
    Win32::Sleep(m_started.load() ? 1 : 20);
}

void RenderThread::SetPendingQuery(QueryBase* query)
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_pendingQueryLock);
    // The entry waits for this thread's next post to the render thread, whatever that post is. Set
    // it directly before the post to be followed.
    m_pendingQueries.Set(Win32::GetCurrentThreadId(), query);
}

QueryBase* RenderThread::CreateQuery()
{
    QueryBase* query = QueryBase::Create();
    // The query is returned without a reference taken for the caller; put it into an spQuery to
    // keep it. Its status stays STATUS_NEW until a post of this thread takes it.
    if (query != nullptr)
        SetPendingQuery(query);
    return query;
}

QueryBase* RenderThread::CreateLoadingQuery()
{
    QueryBase* query = QueryBase::Create();
    // Goes into the loading thread's own table, so a post to the render thread in between does not
    // take it.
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
    // Looks at one slot alone, the one after the executing frame, which is where RepostToNextSlot
    // puts delayed items. An item of another slot is not touched even when its key matches.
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
    // The lane receives the wrapper and not the item itself, so the item's own lane and blocking
    // flag play no part in this post.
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
    // An empty entry is reused before the list grows. For {A, null, C} the new bucket gets index
    // 1; for a full list of two, find gives end(), so the index is 2 and push_back puts the bucket
    // there.
    auto free = std::find(m_buckets.begin(), m_buckets.end(), nullptr);
    const auto index = static_cast<std::uint32_t>(free - m_buckets.begin());
    auto* bucket = new Bucket(this, name, index);
    // This reference belongs to the list and is the one RemoveBucket drops. The caller gets a
    // plain pointer with none of its own.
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
        // A bucket that is not listed is left alone, so calling twice does not drop a second
        // reference.
        if (it == m_buckets.end())
            return;
        m_buckets.erase(it);
    }
    // Outside the lock on purpose: the last reference posts the bucket's deletion, and a post may
    // wait for frames whose work needs m_bucketLock.
    bucket->Release();
}

Bucket* RenderThread::FindBucket(const char* name)
{
    // No name means the default bucket. Otherwise names are compared exactly, case included, and
    // the first match wins when two buckets share one. No reference is added for the caller.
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
    // The loading thread is gone once the destructor has reset it; the count is then 0.
    return m_loadingThread != nullptr ? m_loadingThread->GetLoadsInFlight() : 0;
}

std::int32_t RenderThread::GetBucketWorkCount() const
{
    std::int32_t count = 0;
    Common::MT::CScopeLock<Common::CMutex> lock(m_bucketLock);
    for (const Bucket* bucket : m_buckets)
    {
        if (bucket != nullptr)
            count += bucket->GetLoadsInFlight() +
                     static_cast<std::int32_t>(bucket->GetEffectLibrary().GetWaitingCount());
    }
    return count;
}
}

namespace QelRenderer
{
bool RenderThread::PostUpdateBuffer(BufferUpdate* update, bool ready, QueryBase* query)
{
    // Has to precede the post, which takes whatever query is pending for this thread. A null query
    // does not clear an earlier one, which would then ride on this update.
    if (query != nullptr)
        SetPendingQuery(query);
    return PostWork(new UpdateBufferWorker(update, ready));
}

bool RenderThread::PostUpdateBufferStatus(BufferReference* buffer, std::uint32_t state)
{
    return PostWork(new UpdateBufferStatusWorker(buffer, state));
}

bool RenderThread::PostReleaseBufferData(BufferUpdate* update)
{
    return PostWork(new ReleaseBufferWorker(update));
}

bool RenderThread::PostDeleteBuffer(BufferReference* buffer)
{
    return buffer == nullptr || PostWork(new DeleteBufferWorker(buffer, true));
}

bool RenderThread::PostAttachPropertyModifier(Property* property, PropertyModifier* modifier, Bucket* bucket,
                                              bool detach)
{
    return property == nullptr || PostWork(new AttachPropertyModifierWorker(property, modifier, bucket, detach));
}

bool RenderThread::PostDeleteGeometry(Geometry* geometry)
{
    return geometry == nullptr || PostWork(new DeleteGeometryWorker(geometry));
}

bool RenderThread::PostReplaceBuffers(Geometry* geometry, BufferReference* const* buffers, std::int32_t count)
{
    if (geometry == nullptr)
        return true;
    // The new set has to match the geometry stream for stream: 3 buffers for a geometry of 2 are
    // refused with a message. A null array is accepted when the count is 0.
    if (geometry->GetBufferCount() > ReplaceBuffersWorker::MAX_STREAMS || count != geometry->GetBufferCount() ||
        (count > 0 && buffers == nullptr))
    {
        Common::DebugPrint("PostReplaceBuffers: %d new buffers for a geometry of %d streams refused\n", count,
                           geometry->GetBufferCount());
        return false;
    }
    return PostWork(new ReplaceBuffersWorker(geometry, buffers, count));
}

bool RenderThread::PostSetTexturesReadyCache(Property* property, bool ready, Bucket* bucket)
{
    return property == nullptr || PostWork(new SetAreTexturesReadyCacheWorker(property, ready, bucket));
}

bool RenderThread::PostChangeGeometryCount(Link* link, std::int32_t entry, std::int32_t primitiveCount,
                                           std::int32_t vertexCount)
{
    return link == nullptr || PostWork(new ChangeGeometryCountWorker(link, entry, primitiveCount, vertexCount));
}

bool RenderThread::PostAttachLinkPropertyModifier(Link* link, PropertyModifier* modifier, Bucket* bucket,
                                                  const char* entryName, const char* excludedPrefix, bool detach,
                                                  bool markShared, bool firstOnly)
{
    if (link == nullptr)
        return true;
    // The default bucket is filled in here, when the item is posted, and not when it runs.
    return PostWork(new AttachLinkPropertyModifierWorker(link, modifier, bucket != nullptr ? bucket : m_defaultBucket,
                                                         entryName, excludedPrefix, detach, markShared, firstOnly));
}

bool RenderThread::PostSetNodeVisibilityByName(Link* link, const char* pattern, bool show)
{
    return link == nullptr || PostWork(new SetNodeVisibilityWorker(link, pattern, show));
}

bool RenderThread::PostSetNodeVisibility(Link* link, std::int32_t entry, bool show)
{
    return link == nullptr || PostWork(new SetNodeVisibilityWorker(link, entry, show));
}

bool RenderThread::PostAttachLinkToLink(Link* source, Link* target, bool keepVisible,
                                        PropertyModifier* const* modifiers, std::int32_t count, const char* prefix,
                                        Bucket* bucket, LOctreeRoot* octree,
                                        std::function<bool(Node&, PropertyModifier*, std::int32_t)> filter,
                                        std::function<void(Node&, std::uint32_t&, std::uint32_t&)> stepMasks)
{
    if (source == nullptr || target == nullptr)
        return true;
    // The item runs later on the render thread, so whatever the two functions capture has to stay
    // valid until it has run.
    return PostWork(new AttachLinkToLinkWorker(source, target, modifiers, count, keepVisible, prefix,
                                               bucket != nullptr ? bucket : m_defaultBucket, octree,
                                               std::move(filter), std::move(stepMasks)));
}

bool RenderThread::PostDeleteOctree(LOctreeRoot* octree, std::vector<Link*> links, bool delayed)
{
    if (octree == nullptr)
        return true;
    auto* item = new DeleteOctreeWorker(this, octree, std::move(links));
    // A delayed deletion enters the delay chain at the loading thread with count 0, instead of
    // going straight into a render slot.
    if (delayed)
        return m_loadingThread->PostDelayHop(item, 0);
    return PostWork(item);
}

bool RenderThread::PostRenderImmediate(const DrawGeometry& draw)
{
    return PostWork(new RenderImmediateWorker(draw));
}

bool RenderThread::PostRenderStepImmediate(const RenderStep& step)
{
    return PostWork(new RenderImmediateWorker(step));
}

bool RenderThread::RegisterRenderStep(const RenderStep& step)
{
    // The item is given the step's name hash and id and not the step itself, so the caller's
    // object is not needed afterwards.
    return PostWork(new RegisterRenderStepWorker(step.GetNameHash(), static_cast<std::uint32_t>(step.GetId())));
}

bool RenderThread::PostCameraPosition(Camera* camera, const CameraPositionVisitor& visitor)
{
    // A missing camera answers false here, while the other null tests of the Post methods count as
    // done.
    if (camera == nullptr)
        return false;
    return PostWork(new VisitorWorker<CameraPositionVisitor, PropertyModifier>(camera, visitor, nullptr));
}

bool RenderThread::DrawTree(LOctreeRoot* octree, Camera* camera, CameraPositionVisitor* visitor,
                            const RenderStep& step, std::uint8_t cullCells, std::uint32_t, ILinkDrawCallback* callback,
                            LinkFilter filter)
{
    // Culling happens on the calling thread and drawing on the render thread. In between travel
    // the finished list and a copy of the camera, so the caller may change its own camera once
    // this returns.
    if (!IsRunning() || octree == nullptr || camera == nullptr)
        return false;
    CullRequest request;
    request.pool = m_drawLists.get();
    request.octree = octree;
    request.camera = camera;
    request.visitor = visitor;
    request.stepId = step.GetId();
    request.cullCells = cullCells;
    request.callback = callback;
    request.filter = filter;
    request.userDataVisitor = GetUserDataVisitor();
    request.animManager = m_animManager;
    request.renderThreadStarted = m_started.load();
    DrawList* list = DrawList::CullScene(request);
    if (list == nullptr)
        return false;
    // This method takes no lock of its own on the octree, so this gives back the one CullScene
    // left held along with the list. With a null list there is nothing to unlock.
    octree->Unlock();
    if (RenderStepStats* stats = step.GetStats())
        stats->small = list->GetSmallCount();
    if (visitor != nullptr)
        PostCameraPosition(camera, *visitor);
    Camera* copy = new (std::nothrow) Camera(*camera);
    if (copy == nullptr)
    {
        // The list came out of this pool and no draw will take it over, so it has to go back here.
        // The allocation above is the nothrow kind so that this path is reached.
        m_drawLists->PutBack(list);
        return false;
    }
    if (visitor != nullptr)
        visitor->VisitCamera(copy);
    return PostWork(new DrawTreeWorker(step, copy, camera, m_globalProperty, list, m_drawLists.get()));
}

bool RenderThread::PostDeleteParameterBlocks(InputLayoutMap* tree)
{
    return tree == nullptr || PostWork(new DeleteParameterBlocksWorker(tree));
}

bool RenderThread::PostDeleteTexture(Texture* texture)
{
    return texture == nullptr || PostWork(new DeleteTextureWorker(texture));
}

bool RenderThread::PostDeleteLoadedTexture(Texture* texture, Bucket* bucket)
{
    // Takes the delay chain from count 0 instead of a direct post, so the deletion runs later than
    // one from PostDeleteTexture would.
    return texture == nullptr || PostDelayRenderWork(new DeleteTextureWorker(texture, bucket), 0);
}

bool RenderThread::PostResizeTexture(Texture* texture, std::uint32_t width, std::uint32_t height)
{
    return PostWork(new ResizeTextureWorker(texture, width, height));
}

bool RenderThread::PostAddRenderTarget(Texture* texture, bool usesDepth, bool ownDepth, bool debugView)
{
    return PostWork(new AddRenderTargetWorker(texture, usesDepth, ownDepth, debugView));
}

bool RenderThread::PostSetRenderTarget(Texture* texture, bool clearColour, bool clearDepth, const float colour[4],
                                       float depth, bool keepViewport, bool resolveOnLeave, std::uint32_t index)
{
    SetRenderTargetWorker::Target target;
    target.texture = texture;
    target.clearColour = clearColour;
    target.clearDepth = clearDepth;
    // Reads four floats. A null colour keeps the one a new Target starts with.
    if (colour != nullptr)
        std::copy(colour, colour + 4, target.colour);
    target.depth = depth;
    target.keepViewport = keepViewport;
    target.resolveOnLeave = resolveOnLeave;
    target.index = index;
    return PostWork(new SetRenderTargetWorker(target));
}

bool RenderThread::PostSetScissorTest(int left, int top, int right, int bottom)
{
    return PostWork(new SetScissorTestWorker(left, top, right, bottom));
}

bool RenderThread::PostSetCursor(Texture* texture, int hotspotX, int hotspotY, bool visible)
{
    return PostWork(new SetCursorWorker(texture, hotspotX, hotspotY, visible));
}

bool RenderThread::PostUpdateDevice(std::uint32_t width, std::uint32_t height, std::uint32_t windowed,
                                    std::uint32_t novsync)
{
    return PostWork(new UpdateDeviceWorker(this, width, height, windowed, novsync));
}

bool RenderThread::PostBeginScene(float frameTime, float smoothedFrameTime)
{
    PostWork(new BeginSceneWorker(this, frameTime, smoothedFrameTime));
    // Follows the posting side: it is set once the begin is queued, whether or not the render
    // thread has reached it.
    m_inScene.store(true);
    return true;
}

bool RenderThread::PostEndScene(bool screenshot)
{
    // First: the render thread's count, moved by the end, must never pass the culls'.
    if (m_animManager != nullptr)
        m_animManager->AdvanceFrame();
    PostWork(new EndSceneWorker(m_animManager, this, screenshot));
    m_inScene.store(false);
    if (m_enabled.load())
        PostRebuildShaders(nullptr, 0, RebuildShadersWorker::MODE_COMPILE_PENDING);
    return true;
}

bool RenderThread::PostEffectCompile(EffectCompiler* effect, IOSTreamBase* stream)
{
    if (effect == nullptr || stream == nullptr || stream->GetSize() <= 0)
        return true;
    // The whole stream is read on the calling thread and the bytes move into the item, so the
    // stream is not needed after the return. An empty stream or a short read posts nothing and
    // still answers true.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream->GetSize()));
    if (stream->Read(bytes.data(), static_cast<std::int32_t>(bytes.size())) != static_cast<std::int32_t>(bytes.size()))
        return true;
    return PostWork(new EffectCompilerWorker(effect, std::move(bytes)));
}

bool RenderThread::PostRebuildShaders(Bucket* bucket, std::int32_t value, std::uint8_t mode)
{
    if (bucket != nullptr)
        return PostWork(new RebuildShadersWorker(bucket, value, mode));
    std::vector<Bucket*> buckets;
    {
        // The list is copied under the lock and posted from after it. PostWork may wait for the
        // render thread, and work there can need m_bucketLock, so posting with the lock held could
        // stop both threads.
        Common::MT::CScopeLock<Common::CMutex> lock(m_bucketLock);
        for (Bucket* listed : m_buckets)
        {
            if (listed != nullptr)
                buckets.push_back(listed);
        }
    }
    for (Bucket* listed : buckets)
        PostWork(new RebuildShadersWorker(listed, value, mode));
    return true;
}

void RenderThread::LoseDeviceResources()
{
    // The default bucket goes first and is skipped in the loop, so it is not told twice: for
    // {Default, A, null, B} the calls reach Default, A and B once each. RestoreDeviceResources
    // keeps the same order.
    if (m_defaultBucket != nullptr)
        m_defaultBucket->GetEffectLibrary().OnLostDevice();
    Common::MT::CScopeLock<Common::CMutex> lock(m_bucketLock);
    for (Bucket* bucket : m_buckets)
    {
        if (bucket != nullptr && bucket != m_defaultBucket)
            bucket->GetEffectLibrary().OnLostDevice();
    }
}

void RenderThread::RestoreDeviceResources()
{
    if (m_defaultBucket != nullptr)
        m_defaultBucket->GetEffectLibrary().OnResetDevice();
    Common::MT::CScopeLock<Common::CMutex> lock(m_bucketLock);
    for (Bucket* bucket : m_buckets)
    {
        if (bucket != nullptr && bucket != m_defaultBucket)
            bucket->GetEffectLibrary().OnResetDevice();
    }
}

bool RenderThread::IsEndScenePending()
{
    return EndSceneWorker::Pending() > 0;
}

bool RenderThread::PostCreateGpuFence(D3D9::IDirect3DQuery9** slot)
{
    // The worker gets the address of the slot, not the query in it, since the query is made later
    // on the render thread. The slot, and the cell where one is passed, has to stay alive until
    // the item has run. The same holds for the GPU query posts below.
    return PostWork(new CreateEventQueryWorker(slot, nullptr));
}

bool RenderThread::PostWaitGpuFence(D3D9::IDirect3DQuery9** slot, std::uint64_t* cell)
{
    return PostWork(new WaitForQueryWorker(slot, cell));
}

bool RenderThread::PostBeginGpuTimer(D3D9::IDirect3DQuery9** slot, std::uint64_t* cell)
{
    return PostWork(new SetBeginStateQueryWorker(slot, cell));
}

bool RenderThread::PostEndGpuFence(D3D9::IDirect3DQuery9** slot)
{
    return PostWork(new SetEndStateQueryWorker(slot, nullptr));
}

bool RenderThread::PostReleaseGpuQuery(D3D9::IDirect3DQuery9** slot)
{
    return PostWork(new ReleaseQueryWorker(slot, nullptr));
}

bool RenderThread::PostRetrieveDeviceData(BufferUpdate* update)
{
    return PostWork(new RetrieveDeviceDataWorker(update));
}

BufferReference* RenderThread::CreateBuffer(std::uint32_t count, std::uint32_t usage,
                                            const InputElementDesc* declaration, std::uint32_t elementCount)
{
    InputLayout* layout = FindOrCreateLayout(declaration, elementCount, InputLayout::UNKNOWN_SIZE);
    if (layout == nullptr)
        return nullptr;
    // The size is in bytes: 100 records of a 32-byte layout ask for 3200. No reference is added
    // here, so a caller who keeps the buffer has to take one, as Referenced does.
    return AllocBufferReference(usage, layout, count * layout->GetSize());
}

bool RenderThread::SetGeometryBuffers(Geometry* geometry, const GeometryDesc& desc)
{
    if (geometry == nullptr || !geometry->Init(desc))
        return false;
    // References are taken after Init has accepted the description, so a refusal leaves the counts
    // as they were. The geometry gets its own here and the caller keeps his, unlike
    // InstallStreams, which hands them over.
    for (std::int32_t i = 0; i < geometry->GetBufferCount(); ++i)
    {
        if (BufferReference* buffer = geometry->GetBuffer(i))
            buffer->AddRef();
    }
    return true;
}

BufferReference* RenderThread::GetGeometryBuffer(const Geometry* geometry, std::int32_t index)
{
    // Valid indices run from 0 to the buffer count minus 1; anything else gives null. The pointer
    // carries no new reference.
    if (geometry == nullptr || index < 0 || index >= geometry->GetBufferCount())
        return nullptr;
    return geometry->GetBuffer(index);
}

BufferUpdate* RenderThread::GetStreamUpdate(Geometry* geometry, std::int32_t index)
{
    BufferReference* buffer = GetGeometryBuffer(geometry, index);
    BufferUpdate** slot = buffer != nullptr ? geometry->UpdateSlot(index) : nullptr;
    if (slot == nullptr)
        return nullptr;
    // The update is made on the first request and remembered in the geometry, so later calls
    // return the same one. NewStreamUpdate, by contrast, makes a fresh update each time and the
    // geometry does not keep it.
    if (*slot == nullptr)
        *slot = AllocBufferUpdate(buffer, 0, 0, 0, 0);
    return *slot;
}

BufferUpdate* RenderThread::NewStreamUpdate(Geometry* geometry, std::int32_t index, std::uint32_t first,
                                            std::uint32_t count)
{
    BufferReference* buffer = GetGeometryBuffer(geometry, index);
    if (buffer == nullptr)
        return nullptr;
    const std::uint64_t stride = buffer->GetStride();
    // Zero for both means that no range was given, and the update is made with the same arguments
    // as in GetStreamUpdate.
    if (first == 0 && count == 0)
        return AllocBufferUpdate(buffer, 0, 0, 0, 0);
    const std::uint64_t offset = std::uint64_t(first) * stride;
    const std::uint64_t size = std::uint64_t(count) * stride;
    // With a stride of 32 and 3200 bytes, first 90 and count 10 give 2880 + 320 = 3200 and pass,
    // while count 11 gives 3232 and is refused. The sums are 64-bit: in 32 bits a first of
    // 0x10000000 times 32 would wrap to 0 and slip through.
    if (offset + size > buffer->m_byteSize)
    {
        Common::DebugPrint("NewStreamUpdate: records %u + %u pass the %u records of stream %d\n", first, count,
                           buffer->GetCount(), index);
        return nullptr;
    }
    return AllocBufferUpdate(buffer, static_cast<std::int32_t>(size), static_cast<std::int32_t>(offset), 0, 0);
}

namespace
{
// Installs the new buffers (their creation reference becomes the geometry's), or gives them back.
bool InstallStreams(Geometry* geometry, std::int32_t primitiveType, BufferReference** buffers, std::int32_t count)
{
    bool made = true;
    for (std::int32_t i = 0; i < count; ++i)
        made = made && buffers[i] != nullptr;
    // One missing buffer fails the set: if the vertex buffer was made and the index buffer was
    // not, Init is not called and the vertex buffer is freed below. No work has been posted for
    // these buffers yet, so they can go at once, without a trip through the render thread.
    if (made && geometry->Init({primitiveType, count, buffers}))
        return true;
    for (std::int32_t i = 0; i < count; ++i)
    {
        if (buffers[i] != nullptr)
            FreeBufferReference(buffers[i]);
    }
    return false;
}

BufferReference* Referenced(BufferReference* buffer)
{
    if (buffer != nullptr)
        buffer->AddRef();
    return buffer;
}
}

bool RenderThread::CreateIndexedBuffers(Geometry* geometry, std::uint32_t vertexCount, std::uint32_t triangleCount,
                                        const InputElementDesc* declaration, std::uint32_t elementCount)
{
    if (geometry == nullptr)
        return false;
    const InputElementDesc index = InputElementDesc::Make("INDICE", FORMAT_LUMINANCE16, 1);
    // Stream 0 holds the vertices and stream 1 the indices, three to a triangle: 100 triangles ask
    // for 300 index records. An index is a single 16-bit element, so it can reach vertices 0 to
    // 65535.
    BufferReference* buffers[2] = {
        Referenced(CreateBuffer(vertexCount, BufferReference::USAGE_VERTEX, declaration, elementCount)),
        Referenced(CreateBuffer(triangleCount * 3, BufferReference::USAGE_INDEX, &index, 1))};
    return InstallStreams(geometry, 2, buffers, 2);
}

bool RenderThread::CreateVertexBuffer(Geometry* geometry, std::uint32_t count, const InputElementDesc* declaration,
                                      std::uint32_t elementCount)
{
    if (geometry == nullptr)
        return false;
    BufferReference* buffers[1] = {
        Referenced(CreateBuffer(count, BufferReference::USAGE_VERTEX, declaration, elementCount))};
    // The geometry keeps its present primitive type, and the vertex buffer becomes its one stream.
    return InstallStreams(geometry, geometry->GetPrimitiveType(), buffers, 1);
}

bool RenderThread::CreateBuffersLike(const Geometry* geometry, const std::uint32_t* counts, BufferReference** out,
                                     std::int32_t n)
{
    if (geometry == nullptr || counts == nullptr || out == nullptr || n < 0 || n > geometry->GetBufferCount() ||
        geometry->GetBufferCount() > 3)
        return false;
    for (std::int32_t i = 0; i < n; ++i)
    {
        const BufferReference* source = geometry->GetBuffer(i);
        // Cleared before the source is tested, so a stream the geometry lacks gives a null entry
        // and not a failure. The caller has to expect such gaps.
        out[i] = nullptr;
        if (source == nullptr)
            continue;
        // Usage, layout and stride come from the source while the record count is the caller's: 50
        // records of stride 24 make 1200 bytes. The contents are not copied.
        out[i] = AllocBufferReference(source->m_usage, source->m_layout, counts[i] * source->GetStride());
        if (out[i] == nullptr)
        {
            // Undoes the earlier entries: a failure at index 2 releases and clears 0 and 1, and 2
            // is already null. After a false answer the caller has nothing to release.
            for (std::int32_t j = 0; j < i; ++j)
            {
                if (out[j] != nullptr)
                    out[j]->Release();
                out[j] = nullptr;
            }
            return false;
        }
        out[i]->m_dynamic = source->m_dynamic;
        // This reference is the caller's, who has to release it.
        out[i]->AddRef();
    }
    return true;
}

BufferUpdate* RenderThread::NewBufferUpdate(BufferReference* buffer, std::int32_t size, std::int32_t offset,
                                            std::uint16_t level, std::uint16_t face)
{
    return AllocBufferUpdate(buffer, size, offset, level, face);
}

BufferUpdate* RenderThread::NewTextureUpdate(BufferReference* buffer, const TextureRegion& source,
                                             const TextureRegion* destination, std::uint16_t level,
                                             std::uint16_t face)
{
    const std::uint32_t stride = buffer != nullptr ? buffer->GetStride() : 0;
    // A flat region has no depth of its own: one slice.
    const std::uint64_t depth = source.depth != 0 ? source.depth : 1;
    // A 4 x 4 region with depth 0 and a stride of 4 gives 1 * 4 * 4 * 4 = 64 bytes. The product is
    // 64-bit because depth is, so the limit below sees the true size; 16384 x 16384 at stride 8 is
    // 0x80000000, one byte past what the signed size can hold.
    const std::uint64_t bytes = depth * source.height * source.width * stride;
    if (bytes > 0x7FFFFFFFu)
    {
        Common::DebugPrint("NewTextureUpdate: a region of %u x %u x %u texels is too large\n", source.width,
                           source.height, static_cast<unsigned>(depth));
        return nullptr;
    }
    BufferUpdate* update = AllocBufferUpdate(buffer, static_cast<std::int32_t>(bytes), 0, level, face);
    if (update != nullptr)
        update->region = destination != nullptr ? *destination : source;
    return update;
}

TexelRequest::~TexelRequest()
{
    if (update == nullptr)
        return;
    const std::int32_t status = query.GetStatus();
    RenderThread* renderThread = RenderThread::GetInstance();
    // A read still on its way is freed behind it, on the render thread.
    if (status != QueryBase::STATUS_DONE && status != QueryBase::STATUS_CANCELLED && renderThread != nullptr)
        renderThread->PostReleaseBufferData(update);
    else
        FreeBufferUpdate(update);
}

bool RenderThread::RequestTexelRead(TexelRequest& request, const Texture* texture, float u, float v)
{
    // A query that is still new has not been picked up by a post yet, so the last request is too
    // fresh to be replaced. False means that no new read was started, not that something failed.
    if (request.query && request.query.GetStatus() == QueryBase::STATUS_NEW)
        return false;
    // Written as a negated range so that a NaN is refused as well. 1.0 is excluded because it
    // would give a column past the last one: at a width of 256, 0.5 gives column 128 and 0.999
    // gives 255.
    if (!(u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f) || texture == nullptr || texture->m_buffer == nullptr)
        return false;
    BufferReference* buffer = texture->m_buffer;
    const auto x = static_cast<std::int32_t>(u * static_cast<float>(texture->GetWidth()));
    const auto y = static_cast<std::int32_t>(v * static_cast<float>(texture->GetHeight()));
    // The same texel is not read twice in a row, so a colour that changes under a resting position
    // is not picked up.
    if (x == request.lastX && y == request.lastY)
        return false;
    if ((buffer->m_state & BufferReference::STATE_READY) == 0 || buffer->m_deviceObject == nullptr)
        return false;
    TextureRegion region;
    region.x = static_cast<std::uint32_t>(x);
    region.y = static_cast<std::uint32_t>(y);
    region.width = 1;
    region.height = 1;
    BufferUpdate* update = NewTextureUpdate(buffer, region, nullptr, 0, 0);
    if (update == nullptr)
        return false;
    // Remembered after the update has been made, so a failed allocation does not keep the same
    // texel from being tried again.
    request.lastX = x;
    request.lastY = y;
    // The previous record may still be read into: it goes behind its read-back.
    if (request.update != nullptr)
        PostReleaseBufferData(request.update);
    request.update = update;
    request.colourReady = 0;
    PostRetrieveDeviceData(update);
    // Made after the post, the query rides on this thread's next post, which runs after the read-back.
    request.query.Assign(CreateQuery());
    return true;
}

void RenderThread::PollTexelRead(TexelRequest& request)
{
    // Returns without waiting until the query is done, so it can be called every frame. The size
    // test covers the three bytes read below.
    if (!request.query || request.query.GetStatus() != QueryBase::STATUS_DONE || request.update == nullptr ||
        request.update->size < 3)
        return;
    const std::uint8_t* texel = request.update->data;
    // The bytes lie in the order blue, green, red and are turned round here: 0, 128, 255 become
    // the colour 1.0, 0.502, 0.0.
    request.colour[0] = static_cast<float>(texel[2]) / 255.0f;
    request.colour[1] = static_cast<float>(texel[1]) / 255.0f;
    request.colour[2] = static_cast<float>(texel[0]) / 255.0f;
    request.colourReady = 1;
}

void RenderThread::RegisterMessageQueue(Common::IMessageQueue* queue)
{
    // Without a renderer the queue is not remembered, so this has to come after SetRenderer.
    if (m_renderer.load() != nullptr)
        Renderer::RegisterMessageQueue(queue);
}

Win32::HWND RenderThread::WaitForWindow() const
{
    // There is no time limit: the window appears when Run has initialised the renderer and goes
    // back to 0 in its end sequence. Call this from another thread, and not after a failed start.
    while (m_window.load() == 0)
        Win32::Sleep(WINDOW_WAIT_MS);
    return m_window.load();
}
}
