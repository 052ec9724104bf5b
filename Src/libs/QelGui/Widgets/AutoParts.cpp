#include "QelGui/Widgets/AutoParts.h"

#include "QelGui/Core/EventArgs.h"
#include "QelGui/Widgets/ButtonObj.h"

namespace QelGui
{
bool TakeStepButton(BaseObj* child, const char* name, ButtonObj*& field, EventCallbackFunctorBase& step)
{
    if (!TakePart(child, name, field))
        return false;
    field->SetFocusable(false);
    field->SubscribeEvent(BaseObj::BUTTON_PRESSED_EVENT, &step);
    return true;
}

void Unsubscribe(BaseObj& child, std::initializer_list<const char*> events,
                 std::initializer_list<EventCallbackFunctorBase*> callbacks)
{
    for (const char* event : events)
    {
        if (BaseObj::Callbacks* list = child.FindEvent(event))
        {
            for (EventCallbackFunctorBase* callback : callbacks)
                list->Remove(callback);
        }
    }
}

bool ApplySelection(BaseObj& object, bool& flag, bool value, ObjEventArgs& args, const char* selectedEvent,
                    const char* unselectedEvent)
{
    flag = value;
    object.SetState(object.GetStateName());
    object.FireEvent(value ? selectedEvent : unselectedEvent, args);
    return true;
}
}
