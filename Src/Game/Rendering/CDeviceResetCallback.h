#pragma once  // Src/Game/Rendering/CDeviceResetCallback.h

// One process-wide circular list of every instance of T. The first instance ever linked stays the tail while the
// list is not empty and later ones go right after it, so a walk from the tail visits the oldest first and then
// the others from the newest to the oldest. Main thread only.
template <typename T>
class CLinkedInstance
{
public:
    CLinkedInstance() { Link(); }
    CLinkedInstance(const CLinkedInstance&) = delete;
    CLinkedInstance& operator=(const CLinkedInstance&) = delete;
    virtual ~CLinkedInstance() { Unlink(); }

    // The tail of the list; null while it is empty.
    static T* GetTail() { return static_cast<T*>(s_tail); }
    T* GetNext() const { return static_cast<T*>(m_next); }
    T* GetPrevious() const { return static_cast<T*>(m_previous); }

private:
    void Link()
    {
        if (m_previous != nullptr || m_next != nullptr)
            return;
        if (s_tail == nullptr)
        {
            s_tail = this;
            m_previous = this;
            m_next = this;
            return;
        }
        m_previous = s_tail;
        m_next = s_tail->m_next;
        s_tail->m_next->m_previous = this;
        s_tail->m_next = this;
    }

    void Unlink()
    {
        if (m_previous == nullptr || m_next == nullptr)
            return;
        if (s_tail == this)
            s_tail = m_next == this ? nullptr : m_next;
        m_previous->m_next = m_next;
        m_next->m_previous = m_previous;
        m_previous = nullptr;
        m_next = nullptr;
    }

    CLinkedInstance* m_previous = nullptr;
    CLinkedInstance* m_next = nullptr;
    static inline CLinkedInstance* s_tail = nullptr;
};

// What an object that keeps device-dependent state implements to hear of a completed device reset. Main thread.
class CDeviceResetCallback : public CLinkedInstance<CDeviceResetCallback>
{
public:
    ~CDeviceResetCallback() override = default;
    virtual void OnDeviceReset() = 0;

    // OnDeviceReset on every member once, from the tail along the next links. A member must not delete another
    // during the walk.
    static void NotifyAll();
};
