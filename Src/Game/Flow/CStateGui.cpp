/*
 * Keeps the callback handles a GUI screen owns, frees them on release, finds the actors around the
 * state and switches a machine to the idle GUI state. AddCallback appends until the list is full,
 * and Release drains it. GetGameActor goes through GetGuiActor, so both give null when the owner
 * is no GUI actor.
 */
#include "Flow/CStateGui.h"

#include "Flow/CActorGui.h"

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

CActorGui* CStateGui::GetGuiActor() const
{
    return dynamic_cast<CActorGui*>(GetOwner());
}

CGameActor* CStateGui::GetGameActor() const
{
    const CActorGui* gui = GetGuiActor();
    return gui != nullptr ? gui->GetGameActor() : nullptr;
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
    // The machine has the state once it accepts the change; a refused one still belongs to this
    // function.
    if (!machine.ChangeState(idle))
        delete idle;
}

const char* GetGuiStateClassName(std::int32_t kind)
{
    static const char* const names[] = {
        nullptr,
        "CStateGuiIdle",
        "CStateGuiLoading",
        "CStateGuiCodex",
        "CStateGuiGallery",
        "CStateGuiUnits",
        "CStateGuiPlay",
        "CStateGuiPvpInit",
        "CStateGuiMainMenu",
        "CStateGuiUnitSheet",
        "CStateGuiMaxiMap",
        "CStateGuiMenuInGame",
        "CStateGuiEndGame",
        "CStateGuiCampaignScenario",
        "CStateGuiKinematic",
        "CStateGuiCredits",
        "CStateGuiArmyPainter",
        "CStateGuiAnimViewer",
        "CStateGuiCampaignWarband",
    };
    // The kind is the index, so adding a kind without a name stops the build. Slot 0 is null
    // because kinds start at 1.
    static_assert(sizeof(names) / sizeof(names[0]) == CStateGui::KIND_COUNT);
    return kind > 0 && kind < CStateGui::KIND_COUNT ? names[kind] : nullptr;
}
