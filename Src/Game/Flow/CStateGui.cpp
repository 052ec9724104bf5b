#include "Flow/CStateGui.h"

#include "QelGui/Core/EventCallback.h"
#include "StateMachine/CFSM.h"

// From the end, one entry at a time, each slot freed before its handle goes.
void CStateGui::Release()
{
    while (m_callbacks.Count() > 0)
    {
        QelGui::EventCallbackHandle* handle = m_callbacks.At(m_callbacks.Count() - 1);
        m_callbacks.RemoveAt(m_callbacks.Count() - 1);
        if (handle == nullptr)
            continue;
        handle->Clear();
        delete handle;
    }
}

bool CStateGui::AddCallback(QelGui::EventCallbackHandle* handle)
{
    if (handle == nullptr || m_callbacks.Count() >= CALLBACK_CAPACITY)
        return false;
    m_callbacks.InsertAt(m_callbacks.Count(), handle);
    return true;
}

void ChangeStateToGuiIdle(CFSM& machine)
{
    auto* idle = new CStateGuiIdle();
    if (!machine.ChangeState(idle))
        delete idle;
}
