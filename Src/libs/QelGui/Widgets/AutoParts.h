#pragma once  // Src/libs/QelGui/Widgets/AutoParts.h
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/EventCallback.h"
#include "QelGui/SubObjects/SubObj.h"

#include <cstring>
#include <initializer_list>

namespace QelGui
{
class ButtonObj;

// The widgets' bookkeeping of their automatic parts: the children and sub-objects they keep pointers to by name
// and class, and the callbacks they hang on them. Main thread.

// The field takes part when part has that name and is a T; true when it did.
template <typename T, typename Part>
bool TakePart(Part* part, const char* name, T*& field)
{
    if (part == nullptr || std::strcmp(part->GetName(), name) != 0)
        return false;
    T* typed = dynamic_cast<T*>(part);
    if (typed == nullptr)
        return false;
    field = typed;
    return true;
}

// Every field holding part lets go of it.
template <typename Part, typename... T>
void ReleasePart(const Part* part, T*&... fields)
{
    ((fields = static_cast<const void*>(fields) == static_cast<const void*>(part) ? nullptr : fields), ...);
}

// A sub-object just attached to owner, taken by the field when owner holds it under that name.
template <typename T>
bool TakeSubObjPart(const BaseObj& owner, SubObj* subObj, const char* name, T*& field)
{
    return subObj != nullptr && owner.FindSubObj(subObj->GetName()) == subObj && TakePart(subObj, name, field);
}

// An increase or decrease button of a bar or slider: taken when child is the button of that name, made not
// focusable, and its presses step through step.
bool TakeStepButton(BaseObj* child, const char* name, ButtonObj*& field, EventCallbackFunctorBase& step);

// Removes the callbacks from the child's events, so that a part leaving keeps none of a widget that may go first.
void Unsubscribe(BaseObj& child, std::initializer_list<const char*> events,
                 std::initializer_list<EventCallbackFunctorBase*> callbacks);

// A check box's or list item's selection: the flag set, the look taken, then "SelectedEvent" or
// "UnselectedEvent" with args; true.
bool ApplySelection(BaseObj& object, bool& flag, bool value, ObjEventArgs& args, const char* selectedEvent,
                    const char* unselectedEvent);
}
