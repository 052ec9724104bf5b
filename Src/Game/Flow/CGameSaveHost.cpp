/*
 * Answers the save system's questions from the game actor's live state and passes the writing and
 * checking of save sections on to the battle and script serializers. Loading goes the other way:
 * RequestLoad lifts the pause and hands the save to the game actor, which replaces the battle in
 * its own step.
 */
#include "Flow/CGameSaveHost.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"

#include "Battle/BattleSave.h"
#include "Battle/CActorBattle.h"
#include "Database/CSaveGame.h"
#include "Events/BattleFlowEvents.h"
#include "Flow/CGameActor.h"
#include "Online/CNetManager.h"
#include "Script/CLuaManager.h"
#include "Script/ScriptStateStream.h"

#include <cstdio>

bool CGameSaveHost::IsNetworkGame() const
{
    return m_network != nullptr && m_network->IsInGame();
}

bool CGameSaveHost::IsBattleRunning() const
{
    return m_game.GetBattle() != nullptr;
}

bool CGameSaveHost::IsSaveAllowed() const
{
    const CActorBattle* battle = m_game.GetBattle();
    // Without a battle there is nothing to object, so saving between battles is allowed.
    return battle == nullptr || battle->IsSaveAllowed();
}

std::int32_t CGameSaveHost::GetDifficulty() const
{
    // Read from the set-up, not the battle, so there is an answer between battles too.
    return m_game.GetSetUp().difficulty;
}

const char* CGameSaveHost::GetCampaignMapName() const
{
    // Calling an empty std::function would throw, so an unset query answers null.
    return m_campaignMap ? m_campaignMap() : nullptr;
}

void CGameSaveHost::WriteBattleSummary(DataSheetSerializer::ISerializer& serializer)
{
    const CActorCamera* camera = m_game.GetCamera();
    // Without a camera both points are written as zeros.
    float eye[3] = {};
    float target[3] = {};
    if (camera != nullptr)
    {
        eye[0] = camera->m_eye.x;
        eye[1] = camera->m_eye.y;
        eye[2] = camera->m_eye.z;
        target[0] = camera->m_target.x;
        target[1] = camera->m_target.y;
        target[2] = camera->m_target.z;
    }
    // The battle is dereferenced unchecked here and in WriteWarbands, so IsBattleRunning() must
    // hold before either call.
    BattleSave::WriteSummary(serializer, *m_game.GetBattle(), m_game.GetSetUp(), eye, target);
}

void CGameSaveHost::WriteWarbands(DataSheetSerializer::ISerializer& serializer)
{
    BattleSave::WriteWarbands(serializer, *m_game.GetBattle());
}

bool CGameSaveHost::WriteScriptState(DataSheetSerializer::ISerializer& serializer)
{
    // No script manager counts as success with nothing written.
    return m_scripts == nullptr || m_scripts->Save(serializer);
}

bool CGameSaveHost::CheckWarbands(std::span<const std::uint8_t> section) const
{
    return BattleSave::CheckWarbands(section);
}

bool CGameSaveHost::CheckScriptState(std::span<const std::uint8_t> section) const
{
    return ScriptStateStream::Check(section);
}

void CGameSaveHost::PostSaveEvent(std::int32_t code, const char* text)
{
    auto* event = new CEventActionFailed;
    event->m_code = code;
    // Text too long for m_text is cut and still terminated; the "%s" format keeps percent signs in
    // the text literal.
    std::snprintf(event->m_text, sizeof(event->m_text), "%s", text != nullptr ? text : "");
    event->Dispatch();
}

void CGameSaveHost::RequestLoad(std::unique_ptr<CSaveGame> save)
{
    if (CActorBattle* battle = m_game.GetBattle())
        battle->SetPause(false, false);
    // The flag sits in the renderer, not in the battle, so replacing the battle would not reset
    // it.
    if (CRenderer* renderer = GetCurrentRenderer())
        renderer->m_pauseDisplay = false;
    m_game.RequestLoad(std::move(save));
}
