/*
 * Answers script calls about the play screen by forwarding them to the play state the game actor
 * has current. Play() looks that state up afresh on each call and may give null, so its callers
 * test the result and keep no pointer that a state change could leave stale. IsGuiPlayStateCurrent
 * and EnterBattleCamera go around it and need only the game actor.
 */
#include "Flow/CPlayScreenHost.h"

#include "Database/DataSheet_Map.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateCameraBattle.h"
#include "Flow/CStateGamePlay.h"
#include "Flow/CStateGui.h"
#include "Rendering/CGameMotionActor.h"

#include "QelGui/Core/BaseObj.h"

CStateGamePlay* CPlayScreenHost::Play() const
{
    return m_game != nullptr ? GetCurrentPlayState(*m_game) : nullptr;
}

bool CPlayScreenHost::IsPlayStateCurrent() const
{
    return Play() != nullptr;
}

void CPlayScreenHost::ShowObjective(const Math::LocalVector3& point)
{
    if (CStateGamePlay* play = Play())
        play->ShowObjective(point);
}

void CPlayScreenHost::HideObjective()
{
    if (CStateGamePlay* play = Play())
        play->HideObjective();
}

Math::LocalVector3 CPlayScreenHost::GetObjectivePosition() const
{
    const CStateGamePlay* play = Play();
    return play != nullptr ? play->GetObjectivePosition() : Math::LocalVector3{};
}

bool CPlayScreenHost::IsObjectiveVisible() const
{
    const CStateGamePlay* play = Play();
    return play != nullptr && play->IsObjectiveVisible();
}

const char* CPlayScreenHost::GetMapTitle() const
{
    const CStateGamePlay* play = Play();
    const DataSheet_Map* map = play != nullptr ? play->GetMap() : nullptr;
    // Null covers both no play state and a play state without a map.
    return map != nullptr ? map->m_title.text : nullptr;
}

void CPlayScreenHost::SetMiniMapVisible(bool visible)
{
    if (CStateGamePlay* play = Play())
        play->SetMiniMapVisible(visible);
}

void CPlayScreenHost::HideAreaCursor()
{
    const CStateGamePlay* play = Play();
    if (CGameMotionActor* marker = play != nullptr ? play->GetAreaCursor() : nullptr)
        marker->SetVisible(false);
}

// Asks the GUI actor's state, not the game actor's, so the answer can differ from
// IsPlayStateCurrent.
bool CPlayScreenHost::IsGuiPlayStateCurrent() const
{
    const CActorGui* gui = m_game != nullptr ? m_game->GetGui() : nullptr;
    return gui != nullptr && gui->IsCurrentKind(CStateGui::KIND_PLAY);
}

void CPlayScreenHost::EnterBattleCamera()
{
    if (m_game != nullptr)
        ChangeStateToCameraBattle(*m_game);
}
