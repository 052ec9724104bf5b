/*
 * Holds the one shared context, built empty on first call.
 */
#include "Online/OnlineContext.h"

OnlineContext& GetOnlineContext()
{
    static OnlineContext context;
    return context;
}
