/*
 * Runs the worker that keeps playing channels fed and decides which of them get a voice. Body
 * loops over Pass, which refills the channels of m_update; whenever enough sound clock has
 * gathered, Housekeeping first returns the queued channels, drops the finished ones and ranks the
 * rest into a new m_update. A channel enters through AddChannel into m_active, leaves through
 * m_release and goes back to the pool at a later housekeeping or in Stop. Locks are taken in the
 * order system, thread, channel, and the thread lock is taken again by a thread that already holds
 * it, so it must be re-entrant.
 */
#include "QelSound/Thread.h"

#include "Platform/Win32/Threads.h"
#include "Platform/Win32/Timing.h"
#include "QelSound/Channel.h"
#include "QelSound/System.h"

#include <algorithm>

namespace QelSound
{
namespace
{
std::atomic<CThreadXAudio*> g_thread{nullptr};
constexpr float MIN_UPDATED_VOLUME = 0.02f;

// An explicit limit above 0 wins. Otherwise the quality level decides, and the initial level of -1
// falls to the default of 64.
std::int32_t UpdatedVoicesFor(const CSoundSystemXAudio& system)
{
    if (system.GetUpdatedVoices() > 0)
        return system.GetUpdatedVoices();
    switch (system.GetQualityLevel())
    {
    case 0:
        return 8;
    case 1:
        return 16;
    case 2:
        return 32;
    default:
        return 64;
    }
}
}

std::uint32_t CThreadXAudio::CRunner::Run()
{
    m_owner.Body();
    return 0;
}

CThreadXAudio::CThreadXAudio(CSoundSystemXAudio& system) : m_runner(*this), m_system(system)
{
    m_update.Reserve(RESERVED_CHANNELS);
    m_active.Reserve(RESERVED_CHANNELS);
}

CThreadXAudio::~CThreadXAudio()
{
    Stop();
    m_update.Free();
    m_release.Free();
    m_active.Free();
}

CThreadXAudio* CThreadXAudio::Create(CSoundSystemXAudio& system)
{
    Destroy();
    CThreadXAudio* thread = Mem::New<CThreadXAudio>({__FILE__, "QelSound::CThreadXAudio::Create", __LINE__}, system);
    g_thread.store(thread);
    return thread;
}

CThreadXAudio* CThreadXAudio::Get()
{
    return g_thread.load();
}

void CThreadXAudio::Destroy()
{
    CThreadXAudio* thread = g_thread.load();
    if (thread == nullptr)
        return;
    thread->Stop();
    // Cleared only after Stop, so a voice callback that reaches the thread through Get while
    // voices are being destroyed still finds a live object.
    g_thread.store(nullptr);
    Mem::Delete(thread, {__FILE__, "QelSound::CThreadXAudio::Destroy", __LINE__});
}

bool CThreadXAudio::Start()
{
    std::int64_t frequency = 0;
    if (m_stop.load() || !Win32::QueryPerformanceFrequency(&frequency) || frequency == 0)
        return false;
    // Set before the thread starts: Body clears the flag at its end, and setting it afterwards
    // could overwrite that and leave Stop waiting for ever.
    m_running = true;
    m_event.Create(false);
    if (!m_runner.Start())
    {
        m_running = false;
        m_event.Close();
        return false;
    }
    m_runner.SetPriority(Common::CThread::PRIORITY_HIGHEST);
    return true;
}

void CThreadXAudio::Stop()
{
    // Without a handle there is no thread to join, but the channels listed so far are still
    // returned below.
    if (m_runner.GetPlatformThread().m_handle != nullptr)
    {
        m_stop = true;
        m_event.Set();
        while (m_running.load())
            Win32::Sleep(1);
        m_runner.Wait(0xFFFFFFFFu);
        m_runner.Close();
    }
    // Every voice goes before the event closes, so no voice callback sets a closed event.
    {
        MT::CScopeLock lock(m_lock);
        ReturnAll();
    }
    m_event.Close();
    m_stop = false;
}

void CThreadXAudio::ReturnAll()
{
    for (CSoundChannelXAudio* channel : m_active)
    {
        const std::ptrdiff_t queued = m_release.Find(channel);
        if (queued >= 0)
            m_release.RemoveAtSwap(static_cast<std::size_t>(queued));  // on both lists: returned once
        StopAndReturn(channel);
    }
    m_active.Clear();
    for (CSoundChannelXAudio* channel : m_release)
        StopAndReturn(channel);
    m_release.Clear();
    // Its entries were picked from m_active, so those channels have been dealt with already and
    // the list only needs clearing.
    m_update.Clear();
}

void CThreadXAudio::StopAndReturn(CSoundChannelXAudio* channel)
{
    {
        MT::CScopeLock channelLock(channel->GetLock());
        channel->StopLockedUnsafe();
    }
    // The channel's lock is let go first: returning takes the pool lock, which ranks before a
    // channel's, and taking it inside would reverse the order.
    ReturnChannel(channel);
}

void CThreadXAudio::AddChannel(CSoundChannelXAudio* channel)
{
    if (m_stop.load() || channel == nullptr)
        return;
    {
        MT::CScopeLock lock(m_lock);
        m_active.AppendUnique(channel);
    }
    // The wake-up alone does not get the channel refilled. It joins m_update at the next
    // housekeeping, which needs 10 ms of sound clock.
    m_event.Set();
}

void CThreadXAudio::QueueForRelease(CSoundChannelXAudio* channel)
{
    if (m_stop.load() || channel == nullptr)
        return;
    MT::CScopeLock lock(m_lock);
    m_release.AppendUnique(channel);
}

void CThreadXAudio::QueueAllForRelease()
{
    MT::CScopeLock lock(m_lock);
    for (CSoundChannelXAudio* channel : m_active)
        QueueForRelease(channel);
}

void CThreadXAudio::Wake()
{
    if (!m_stop.load())
        m_event.Set();
}

void CThreadXAudio::Body()
{
    m_lastClock = m_system.GetClock();
    while (!m_stop.load())
    {
        const std::uint32_t clock = m_system.GetClock();
        // The unsigned difference stays right when the clock wraps: from 0xFFFFFFFE to 3 it gives
        // 5.
        Pass(clock - m_lastClock);
        m_lastClock = clock;
        m_event.WaitFor(1);
    }
    m_running = false;
}

void CThreadXAudio::Pass(std::uint32_t elapsed)
{
    MT::CScopeLock systemLock(m_system.GetLock());
    m_accumulated += elapsed;
    // The counter restarts at 0 and keeps no remainder, so a jump of 35 ms causes one housekeeping
    // and not three.
    if (m_accumulated >= HOUSEKEEPING_MS)
        Housekeeping();
    if (m_system.GetMasterGroup() == nullptr)
        return;
    for (CSoundChannelXAudio* channel : m_update)
    {
        MT::CScopeLock channelLock(channel->GetLock());
        // The channel may have been stopped since the list was built, so its state is checked
        // again under its lock.
        const int state = channel->GetState();
        if (state != CSoundChannelXAudio::STATE_PLAYING && state != CSoundChannelXAudio::STATE_PAUSED)
            continue;
        channel->Run3DPassUnsafe();
        while (channel->RefillUnsafe())
        {
        }
    }
}

void CThreadXAudio::Housekeeping()
{
    m_accumulated = 0;
    MT::CScopeLock lock(m_lock);
    for (CSoundChannelXAudio* channel : m_release)
    {
        const std::ptrdiff_t index = m_active.Find(channel);
        if (index >= 0)
            m_active.RemoveAtSwap(static_cast<std::size_t>(index));
        StopAndReturn(channel);
    }
    m_release.Clear();
    // The old list may hold channels just returned to the pool, so it must be emptied before Pass
    // walks it again; Prioritise refills it. The finished check runs in between so that ended
    // sounds take no place in the ranking.
    m_update.Clear();
    FinishedCheck();
    Prioritise();
    m_housekeepings.fetch_add(1);
}

void CThreadXAudio::StopAndQueue(CSoundChannelXAudio* channel)
{
    bool queue = false;
    {
        MT::CScopeLock channelLock(channel->GetLock());
        queue = channel->StopLockedUnsafe();
    }
    if (queue)
        QueueForRelease(channel);
}

void CThreadXAudio::FinishedCheck()
{
    for (std::size_t i = 0; i < m_active.Num();)
    {
        CSoundChannelXAudio* channel = m_active[i];
        if (channel->GetCurrentSound() != nullptr && channel->CheckEnd())
        {
            ++i;
            continue;
        }
        // The next channel moves into index i, so i is not advanced. The removed one waits in
        // m_release until the next housekeeping.
        m_active.RemoveAt(i);
        StopAndQueue(channel);
    }
}

void CThreadXAudio::Prioritise()
{
    // The keys are computed before the sort so that they hold still while it compares them; the
    // smallest key ranks first.
    for (CSoundChannelXAudio* channel : m_active)
        if (channel->GetState() != CSoundChannelXAudio::STATE_STOPPED)
            channel->ComputeSortKey();
    std::sort(m_active.begin(), m_active.end(),
        [](const CSoundChannelXAudio* a, const CSoundChannelXAudio* b) { return a->GetSortKey() < b->GetSortKey(); });

    const std::int32_t updated = UpdatedVoicesFor(m_system);
    const std::size_t realVoices = static_cast<std::size_t>(std::max(0, m_system.GetRealVoices()));
    const std::size_t virtualVoices = static_cast<std::size_t>(std::max(0, m_system.GetVirtualVoices()));
    std::int32_t refilled = 0;
    for (std::size_t i = 0; i < m_active.Num();)
    {
        CSoundChannelXAudio* channel = m_active[i];
        if (channel->GetState() == CSoundChannelXAudio::STATE_STOPPED)
        {
            ++i;
            continue;
        }
        // With 16 real and 16 virtual voices, indices 0 to 15 are heard, 16 to 31 run on silently,
        // and from 32 on each channel is stopped. Removal leaves i at 32 until the list is down to
        // that length, and has to keep the sorted order.
        if (i >= realVoices + virtualVoices)
        {
            StopAndQueue(channel);
            m_active.RemoveAt(i);
            continue;
        }
        {
            MT::CScopeLock channelLock(channel->GetLock());
            // Only channels that pass all three tests use up the budget, so a quiet one leaves its
            // place to the next in rank.
            if (refilled < updated && channel->HasVoice() && channel->GetAppliedVolume() > MIN_UPDATED_VOLUME)
            {
                m_update.Append(channel);
                ++refilled;
            }
            channel->SetVirtualUnsafe(i >= realVoices);
        }
        ++i;
    }
    m_system.SetAudibleCount(static_cast<std::int32_t>(m_update.Num()));
}
}
