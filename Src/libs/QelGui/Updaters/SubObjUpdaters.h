#pragma once  // Src/libs/QelGui/Updaters/SubObjUpdaters.h
#include "QelGui/Updaters/ObjUpdater.h"

#include "Common/Containers/CBoundedList.h"

namespace QelGui
{
class SubObj;

// Runs the per-frame Update of the sub-objects that asked for one (AddSubObjUpdate), every frame while its list
// is not empty. Main thread.
class SubObjUpdater : public ObjUpdater
{
public:
    static constexpr std::uint32_t CAPACITY = 128;

    explicit SubObjUpdater(BaseObj* owner) : ObjUpdater(owner, true) {}

    void Update() override;
    // Lists the sub-object once (nothing when the list is full) and activates the updater.
    void Add(SubObj* subObj);
    // Takes it off the list; the updater goes inactive when the list becomes empty.
    void Remove(SubObj* subObj);
    std::uint32_t Count() const { return m_subObjs.Count(); }

private:
    CBoundedList<SubObj*, CAPACITY> m_subObjs;
};

// Hands the owner's state to its sub-objects: each takes the state its link for the owner's state names, or its
// default state when no link names one. Main thread.
class StateUpdater : public ObjUpdater
{
public:
    explicit StateUpdater(BaseObj* owner) : ObjUpdater(owner, true) {}

    void Update() override;
};
}
