#pragma once  // Src/libs/QelGui/Updaters/FctUpdater.h
#include "QelGui/Updaters/ObjUpdater.h"

namespace QelGui
{
// A derived value computed by a member function of T without arguments: Update clears the flag and calls it when
// the flag is set. The object's transform uses it; widgets use it for their layouts.
template <typename T>
class FctUpdater : public virtual ObjUpdater
{
public:
    using Member = void (T::*)();

    FctUpdater(BaseObj* owner, T* object, Member member) : ObjUpdater(owner, true), m_object(object), m_member(member)
    {
    }

    void Update() override
    {
        if (!m_flag || m_object == nullptr)
            return;
        m_flag = false;
        (m_object->*m_member)();
    }

private:
    T* m_object;
    Member m_member;
};
}
