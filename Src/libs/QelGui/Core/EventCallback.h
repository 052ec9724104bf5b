#pragma once  // Src/libs/QelGui/Core/EventCallback.h
#include <memory>

namespace QelGui
{
class EventArgs;

// A callback subscribed to a named event of a GUI object. The object's event lists hold it without owning it:
// whoever subscribes it keeps it (usually in an EventCallbackHandle) and takes it out of the list before deleting
// it. Main thread.
class EventCallbackFunctorBase
{
public:
    virtual ~EventCallbackFunctorBase() = default;
    // True when the callback handled the event.
    virtual bool Call(EventArgs& args) = 0;
};

// Calls a member function of an object of T.
template <typename T>
class EventCallbackFunctorMember : public EventCallbackFunctorBase
{
public:
    using Member = bool (T::*)(EventArgs&);

    EventCallbackFunctorMember(Member member, T* object) : m_member(member), m_object(object) {}

    // False without a member function; otherwise its result for the object.
    bool Call(EventArgs& args) override
    {
        if (m_member == nullptr || m_object == nullptr)
            return false;
        return (m_object->*m_member)(args);
    }

private:
    Member m_member;
    T* m_object;
};

// The owning holder of one callback: Clear (or the holder's destruction) deletes it. The holder does not
// unsubscribe it: its subscriber removes it from the event's list first (BaseObj::FindEvent).
class EventCallbackHandle
{
public:
    EventCallbackHandle() = default;
    explicit EventCallbackHandle(EventCallbackFunctorBase* functor) : m_functor(functor) {}

    // Deletes the held callback (if any) and holds functor instead.
    void Reset(EventCallbackFunctorBase* functor) { m_functor.reset(functor); }
    void Clear() { m_functor.reset(); }
    EventCallbackFunctorBase* Get() const { return m_functor.get(); }

private:
    std::unique_ptr<EventCallbackFunctorBase> m_functor;
};
}
