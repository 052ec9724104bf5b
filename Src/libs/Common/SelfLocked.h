/*
 * Keeps an object behind a mutex that is held for as long as the caller uses the object. Lock
 * returns a ScopeLock, which takes the mutex when built, leads to the object and releases the
 * mutex when destroyed. References taken through it must not outlive it.
 */
#pragma once  // Src/libs/Common/SelfLocked.h
#include <utility>

#include "Common/Mutex.h"

namespace Common
{
// An object that carries its own lock; it is reached only through the scope lock that Lock returns.
template <typename T>
class SelfLocked
{
public:
    class ScopeLock
    {
    public:
        explicit ScopeLock(SelfLocked& owner) : m_owner(&owner) { m_owner->m_mutex.Lock(); }
        ~ScopeLock()
        {
            if (m_owner != nullptr)
                m_owner->m_mutex.Unlock();
        }
        // Leaves the source null, so one destructor unlocks; a moved-from lock must not be
        // dereferenced.
        ScopeLock(ScopeLock&& other) noexcept : m_owner(std::exchange(other.m_owner, nullptr)) {}
        ScopeLock(const ScopeLock&) = delete;
        ScopeLock& operator=(const ScopeLock&) = delete;
        ScopeLock& operator=(ScopeLock&&) = delete;

        T& operator*() const { return m_owner->m_object; }
        T* operator->() const { return &m_owner->m_object; }

    private:
        SelfLocked* m_owner;
    };

    template <typename... TArgs>
    explicit SelfLocked(TArgs&&... args) : m_object(std::forward<TArgs>(args)...)
    {
    }
    SelfLocked(const SelfLocked&) = delete;
    SelfLocked& operator=(const SelfLocked&) = delete;

    ScopeLock Lock() { return ScopeLock(*this); }

private:
    CMutex m_mutex;
    T m_object;
};
}
