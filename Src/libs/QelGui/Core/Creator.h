#pragma once  // Src/libs/QelGui/Core/Creator.h
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/SubObjects/SubObj.h"

#include "Common/DebugOutput.h"

namespace QelGui
{
// The per-type creators' steps: a T named name under parent with the parent's look and prototype names,
// CopyFrom without a source (attaching it and making its automatic parts), entered in the path map. Null, with
// one log line naming creator, for a null argument or a name the parent has. Main thread.
template <typename T>
T* CreateObject(BaseObj* parent, const char* name, ObjectRegistry* registry, const char* creator)
{
    if (registry == nullptr || !BaseObj::MayCreateChild(parent, name, creator))
        return nullptr;
    auto* object = new T(name, parent, parent->GetLookName(), parent->GetPrototypeName());
    object->CopyFrom(nullptr);
    registry->Enter(object);
    return object;
}

// Attaches a part an object made for itself; one the object refuses (its list full) is deleted, with one log line.
inline void AttachOwnPart(BaseObj& object, SubObj* part)
{
    object.AttachSubObj(part);
    if (object.FindSubObj(part->GetName()) != part)
    {
        Common::DebugPrint("QelGui: \"%s\" has no room for its part \"%s\"\n", object.GetName(), part->GetName());
        delete part;
    }
}
}
