#pragma once  // Src/libs/QelSound/Thread.h
#include "Common/Event.h"
#include "Common/Thread.h"
#include "QelSound/Tool/MemSystem.h"
#include "QelSound/Tool/TArray.h"

#include <atomic>
#include <cstdint>

namespace QelSound
{
class CSoundChannelXAudio;
class CSoundSystemXAudio;

// The sound library's worker, one at a time (reached library-wide through Get). A thread of highest priority
// wakes on its event or every millisecond; each pass refills and 3D-updates the channels of the update list.
// Every 10 ms of the system's sound clock (advanced only by the game's updates) it also pools released channels,
// restarts looping sounds, ends finished ones, and sorts the channels by priority and audibility: the first
// real-voice count play, the next virtual-voice count play on silently, the rest are stopped, and the first
// updated-voice count of the audible ones form the next update list.
//
// Locks: a pass holds the system's lock; housekeeping adds the thread lock (the lists); each channel is touched
// under its own lock; the pools' lock comes between the thread's and a channel's.
class CThreadXAudio
{
public:
    static constexpr std::uint32_t HOUSEKEEPING_MS = 10;
    static constexpr std::size_t RESERVED_CHANNELS = 128;

    // Made and destroyed only through Create and Destroy.
    explicit CThreadXAudio(CSoundSystemXAudio& system);
    ~CThreadXAudio();
    CThreadXAudio(const CThreadXAudio&) = delete;
    CThreadXAudio& operator=(const CThreadXAudio&) = delete;

    // Destroys the current thread object, then makes a new one for system and makes it current. Null when
    // out of memory.
    static CThreadXAudio* Create(CSoundSystemXAudio& system);
    // The current thread object, or null. Any thread.
    static CThreadXAudio* Get();
    // Stops and frees the current thread object; none is current afterwards.
    static void Destroy();

    // Starts the thread; false when it is stopping or could not be made.
    bool Start();
    // Ends the thread, waiting for its loop, then returns every channel of the active and release lists to the
    // pool (their voices go, so no voice callback comes later) and closes the event.
    void Stop();

    // Main thread, at a play: the channel joins the active list (once) and the thread wakes. Nothing while
    // stopping.
    void AddChannel(CSoundChannelXAudio* channel);
    // The channel joins the release list (once). Nothing while stopping.
    void QueueForRelease(CSoundChannelXAudio* channel);
    // Queues every channel of the active list (the system's release).
    void QueueAllForRelease();
    // Sets the event unless stopping. Any thread (the voice callbacks).
    void Wake();
    bool IsStopping() const { return m_stop.load(); }
    bool IsRunning() const { return m_running.load(); }
    CSoundSystemXAudio& GetSystem() const { return m_system; }

    // One pass as the thread runs it, for elapsed milliseconds of sound clock.
    void Pass(std::uint32_t elapsed);

    // Under the thread lock: sizes and entries of the lists (main thread: a group's channels, tests).
    void Lock() { m_lock.Lock(); }
    void Unlock() { m_lock.Unlock(); }
    const TArray<CSoundChannelXAudio*>& GetActiveListUnsafe() const { return m_active; }
    const TArray<CSoundChannelXAudio*>& GetReleaseListUnsafe() const { return m_release; }
    const TArray<CSoundChannelXAudio*>& GetUpdateListUnsafe() const { return m_update; }
    // Housekeepings run so far.
    std::uint32_t GetHousekeepingCount() const { return m_housekeepings.load(); }

private:
    class CRunner : public Common::CThread
    {
    public:
        explicit CRunner(CThreadXAudio& owner) : m_owner(owner) {}
        std::uint32_t Run() override;

    private:
        CThreadXAudio& m_owner;
    };

    void Body();
    void Housekeeping();
    void FinishedCheck();
    void Prioritise();
    // Stops the channel in place (state 0, no sound, no group) and queues it.
    void StopAndQueue(CSoundChannelXAudio* channel);
    // Every channel of the active and release lists back to the pool (under the thread lock).
    void ReturnAll();
    void StopAndReturn(CSoundChannelXAudio* channel);

    CRunner m_runner;
    CSoundSystemXAudio& m_system;
    CMutex m_lock;
    Common::CEvent m_event;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::uint32_t m_lastClock = 0;
    TArray<CSoundChannelXAudio*> m_update;
    TArray<CSoundChannelXAudio*> m_release;
    TArray<CSoundChannelXAudio*> m_active;
    std::uint32_t m_accumulated = 0;
    std::atomic<std::uint32_t> m_housekeepings{0};
};
}
