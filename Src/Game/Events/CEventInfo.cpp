/*
 * Passes a logged event to the current history, or frees it.
 */
#include "Events/CEventInfo.h"

#include "Events/CEventLog.h"

void CEventInfo::Log()
{
    if (CEventLog* history = CEventLog::GetCurrent())
        history->Add(this);
    else
        delete this;
}
