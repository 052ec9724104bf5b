/*
 * Calls the reset hook of each linked instance in one lap from the tail, ending when the walk
 * returns there.
 */
#include "Rendering/CDeviceResetCallback.h"

void CDeviceResetCallback::NotifyAll()
{
    CDeviceResetCallback* const tail = GetTail();
    if (tail == nullptr)
        return;
    CDeviceResetCallback* member = tail;
    do
    {
        CDeviceResetCallback* const next = member->GetNext();
        member->OnDeviceReset();
        member = next;
    } while (member != tail && member != nullptr);
}
