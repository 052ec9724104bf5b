/*
 * Holds the one shared event context, created on first use.
 */
#include "Events/EventSubjects.h"

EventContext& GetEventContext()
{
    static EventContext context;
    return context;
}
