/*
 * Switches the GUI actor between a cut-scene screen and a play screen, and passes it the fades.
 * Both Enter methods build a state and give it to MakeCurrent, the one place that settles who owns
 * it. The GUI actor is looked up again through GetGui on each call, so no pointer to it is kept
 * here between calls.
 */
#include "Flow/CKinematicScreenHost.h"

#include "Flow/CActorGui.h"
#include "Flow/CStateGuiKinematic.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Common/DebugOutput.h"

bool CKinematicScreenHost::IsKinematicScreenCurrent() const
{
    const CActorGui* gui = GetGui();
    const CState* current = gui != nullptr ? gui->GetCurrentState() : nullptr;
    return current != nullptr && current->GetKind() == CStateGui::KIND_KINEMATIC;
}

void CKinematicScreenHost::EnterKinematicScreen(bool fadeIn, bool bandsAtOnce, bool fadeOut, float fadeSeconds)
{
    auto* screen = new CStateGuiKinematic(fadeIn, bandsAtOnce, fadeOut, fadeSeconds);
    screen->SetMiniMapHider(m_hideMiniMap);
    MakeCurrent(screen);
}

void CKinematicScreenHost::EnterPlayScreen(std::int32_t warband)
{
    const CActorBattle* battle = GetCurrentBattle();
    CActorWarband* local = battle != nullptr ? battle->GetWarband(warband) : nullptr;
    // The maker is tested as well as the warband because calling an empty std::function throws.
    if (local == nullptr || !m_makePlayScreen)
    {
        Common::DebugPrint("CKinematicScreenHost: no play screen for warband %d (battle %s, maker %s)\n", warband,
                           battle != nullptr ? "yes" : "no", m_makePlayScreen ? "yes" : "no");
        return;
    }
    MakeCurrent(m_makePlayScreen(*local));
}

void CKinematicScreenHost::MakeCurrent(CStateGui* state) const
{
    CActorGui* gui = GetGui();
    if (state == nullptr)
        return;
    // A state that was not taken is still owned here and is deleted; after a successful change it
    // must not be touched.
    if (gui == nullptr || !gui->ChangeState(state))
        delete state;
}

void CKinematicScreenHost::FadeToBlack(float seconds)
{
    if (CActorGui* gui = GetGui())
        gui->FadeToBlack(seconds);
}

void CKinematicScreenHost::SetFade(float seconds)
{
    if (CActorGui* gui = GetGui())
        gui->SetFade(seconds);
}
