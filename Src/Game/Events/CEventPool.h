#pragma once  // Src/Game/Events/CEventPool.h
#include "Events/CEventInfo.h"
#include "Events/EventSubjects.h"

#include "Common/Containers/CList.h"

#include <cstdint>

template <typename T>
class CEventPool;

// Base of every listener of event class T. A listener belongs to its class's list once added; the owner ends it
// with CEventPool<T>::RemoveListener, which destroys it, and never deletes it itself. Main thread only.
template <typename T>
class EventLogCallback
{
public:
    EventLogCallback() = default;
    // A listener destroyed while still registered unlinks itself from its class's list first.
    virtual ~EventLogCallback()
    {
        if (!m_removed)
            CEventPool<T>::Unlink(this);
    }
    EventLogCallback(const EventLogCallback&) = delete;
    EventLogCallback& operator=(const EventLogCallback&) = delete;

    virtual void OnEvent(T& event) = 0;

    bool IsRemoved() const { return m_removed; }
    EventTypeId GetEventTypeId() const { return T::TYPE_ID; }

private:
    friend class CEventPool<T>;
    bool m_removed = false;  // a removed listener gets no further event
};

// The per-class part of every event: the static listener lists of class T (256 listeners, 32 additions and 32
// removals waiting for a dispatch of T to end) and the dispatch. Nothing here allocates. Main thread only.
//
// Dispatch runs every listener that is not removed, in the order they were added, then logs the event; a
// listener may post events of other classes (each is dispatched and logged at once) and of T itself (a nested
// dispatch). Listener changes asked for during a dispatch of T wait until the outermost one ends: removals
// first, the latest asked first, then additions in order.
template <typename T>
class CEventPool : public CEventInfo
{
public:
    using Listener = EventLogCallback<T>;
    static constexpr std::uint32_t MAX_LISTENERS = 256;
    static constexpr std::uint32_t MAX_PENDING = 32;

    CEventPool() : CEventInfo(T::TYPE_ID, T::SCOPE) {}

    const char* GetTypeName() const override { return T::TYPE_NAME; }

    void Dispatch() override
    {
        Lists& lists = GetLists();
        ++lists.depth;
        // The count is read again at each step: a listener may go while the loop runs.
        for (std::uint32_t i = 0; i < lists.main.Count(); ++i)
        {
            Listener* listener = lists.main.At(i);
            if (!listener->m_removed)
                listener->OnEvent(static_cast<T&>(*this));
        }
        Log();  // the history owns the event from here on
        if (--lists.depth == 0)
            ApplyPending();
    }

    // Registers a listener (owned by the list from now on). During a dispatch of T it joins when that ends. A
    // full list drops it; it is then the owner's to remove (RemoveListener destroys a listener not found).
    static void AddListener(Listener* listener)
    {
        if (listener == nullptr)
            return;
        Lists& lists = GetLists();
        if (lists.depth > 0)
            lists.pendingAdditions.InsertAt(lists.pendingAdditions.Count(), listener);
        else
            lists.main.InsertAt(lists.main.Count(), listener);
    }

    // Unregisters and destroys a listener. During a dispatch of T a listened one gets no further event and is
    // destroyed when the outermost dispatch ends (asking again meanwhile changes nothing); any other one (waiting
    // to join, dropped from a full list, never added) is destroyed at once.
    static void RemoveListener(Listener* listener)
    {
        if (listener == nullptr)
            return;
        Lists& lists = GetLists();
        if (lists.depth > 0)
        {
            if (listener->m_removed)
                return;  // already on its way out of this dispatch
            listener->m_removed = true;
            // Only a listener of the main list can be running now; any other one goes at once.
            if (FindListenerIndex(listener) < 0)
            {
                lists.pendingAdditions.Remove(listener);
                delete listener;
                return;
            }
            // A full pending list is no loss: after the dispatch every removed listener left in the main
            // list is unlinked and destroyed.
            lists.pendingRemovals.InsertAt(lists.pendingRemovals.Count(), listener);
            return;
        }
        listener->m_removed = true;
        lists.main.Remove(listener);
        delete listener;
    }

    // Position of the listener in the main list, or -1.
    static std::int32_t FindListenerIndex(const Listener* listener)
    {
        const Lists& lists = GetLists();
        for (std::uint32_t i = 0; i < lists.main.Count(); ++i)
        {
            if (lists.main.At(i) == listener)
                return static_cast<std::int32_t>(i);
        }
        return -1;
    }

    static std::uint32_t NumListeners() { return GetLists().main.Count(); }
    static bool IsDispatching() { return GetLists().depth > 0; }

private:
    friend class EventLogCallback<T>;

    struct Lists
    {
        CList<Listener*, MAX_LISTENERS> main;
        CList<Listener*, MAX_PENDING> pendingAdditions;
        CList<Listener*, MAX_PENDING> pendingRemovals;
        std::int32_t depth = 0;  // dispatches of T running, nested ones included
    };

    static Lists& GetLists()
    {
        static Lists lists;
        return lists;
    }

    static void Unlink(Listener* listener) { GetLists().main.Remove(listener); }

    static void ApplyPending()
    {
        Lists& lists = GetLists();
        while (lists.pendingRemovals.Count() > 0)
        {
            Listener* listener = lists.pendingRemovals.RemoveAt(lists.pendingRemovals.Count() - 1);
            lists.main.Remove(listener);
            delete listener;
        }
        for (std::uint32_t i = lists.main.Count(); i > 0; --i)
        {
            Listener* listener = lists.main.At(i - 1);
            if (listener->m_removed)
            {
                lists.main.RemoveAt(i - 1);
                delete listener;
            }
        }
        for (std::uint32_t i = 0; i < lists.pendingAdditions.Count(); ++i)
            lists.main.InsertAt(lists.main.Count(), lists.pendingAdditions.At(i));
        lists.pendingAdditions.Clear();
    }
};

// Events about one unit (scope 4). Some are posted without a unit, so the subject may be none: listeners and log
// texts check it before use.
template <typename T>
class CUnitEventInfo : public CEventPool<T>
{
public:
    static constexpr EventScope SCOPE = EventScope::Unit;
    IEventUnit* m_unit = nullptr;
};

// Events about one warband (scope 3).
template <typename T>
class CWarbandEventInfo : public CEventPool<T>
{
public:
    static constexpr EventScope SCOPE = EventScope::Warband;
    IEventWarband* m_warband = nullptr;
};

// Events about the battle (scope 2).
template <typename T>
class CBattleEventInfo : public CEventPool<T>
{
public:
    static constexpr EventScope SCOPE = EventScope::Battle;
};

// Events of no particular subject (scope 1) derive from CEventPool directly and declare this scope.
constexpr EventScope GENERAL_EVENT_SCOPE = EventScope::General;
