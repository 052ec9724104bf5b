#pragma once  // Src/libs/Common/Mutex.h
#include "Platform/Win32/CriticalSection.h"

namespace Common
{
namespace Win32
{
// A critical section: recursive for the thread that holds it, spinning before it blocks. Any thread.
class CMutex
{
public:
    static constexpr unsigned SPIN_COUNT = 10;

    CMutex();
    virtual ~CMutex();
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // The same thread may lock again; every Lock needs its Unlock.
    void Lock();
    void Unlock();

private:
    ::Win32::CRITICAL_SECTION m_section;
};
}

class CMutex : public Win32::CMutex
{
};

// Base of objects that are locked as a whole: each carries its own mutex.
class CLockable
{
public:
    virtual ~CLockable() = default;
    void Lock() { m_mutex.Lock(); }
    void Unlock() { m_mutex.Unlock(); }

private:
    CMutex m_mutex;
};

namespace MT
{
// Holds the lock of a lockable object (anything with Lock and Unlock: a CLockable, a CMutex, a pool) for its
// lifetime. Made over no object it does nothing.
template <typename TLockable>
class CScopeLock
{
public:
    explicit CScopeLock(TLockable* lockable) : m_lockable(lockable)
    {
        if (m_lockable != nullptr)
            m_lockable->Lock();
    }
    explicit CScopeLock(TLockable& lockable) : CScopeLock(&lockable) {}
    virtual ~CScopeLock()
    {
        if (m_lockable != nullptr)
            m_lockable->Unlock();
    }
    CScopeLock(const CScopeLock&) = delete;
    CScopeLock& operator=(const CScopeLock&) = delete;

private:
    TLockable* m_lockable;
};
}
}
