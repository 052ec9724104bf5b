/*
 * Takes a battle set-up from its map record to a running battle, spread over fixed steps so that
 * the renderer can finish its loads in between. Step is a switch on m_phase: each call does one
 * phase's work or, while loads are pending, leaves the phase alone and tries again at the next
 * step. The battle is built from a copy of the set-up and handed to the game actor. A network
 * battle skips the building here and goes straight to the fog reset.
 */
#include "Flow/CStateGameLoading.h"

#include "Battle/BattleSetup.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Common/DebugOutput.h"
#include "Config/CGameConfig.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Map.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGameMainMenu.h"
#include "Flow/CStateGui.h"
#include "Flow/CStateGuiLoading.h"
#include "Flow/IPvpSetUpNetwork.h"
#include "Online/CNetManager.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "SoundManager/SoundManager.h"
#include "World/CLevel.h"
#include "World/CWorld.h"

#include <cstdio>

// The level name is copied into the state's own buffer, cut at 127 characters; without a map or a
// level name it stays empty.
CStateGameLoading::CStateGameLoading(const BattleInit& init, bool resetFog)
    : CStateGame(KIND_LOADING), m_init(init), m_map(init.map), m_resetFog(resetFog)
{
    if (m_map != nullptr && m_map->m_levelName.get() != nullptr)
        std::snprintf(m_levelName, sizeof(m_levelName), "%s", m_map->m_levelName.get());
}

void CStateGameLoading::Enter(CState*)
{
    // Entering again restarts the whole sequence from the loading screen.
    m_phase = 0;
}

void CStateGameLoading::Exit(CState*)
{
    if (CSoundManager* sound = GetGameActor().GetServices().sound)
        sound->StopSpeakerSounds();
}

void CStateGameLoading::EnterScreen()
{
    CGameActor& game = GetGameActor();
    if (CActorGui* gui = game.GetGui())
        ChangeStateOrDelete(*gui, new CStateGuiLoading(m_map));
    CActorCamera* camera = game.GetCamera();
    if (camera == nullptr)
        return;
    camera->SetIdleState();
    // Without a map record the camera keeps its distances.
    if (m_map != nullptr)
    {
        camera->m_defaultDistance = m_map->m_defaultZoom;
        camera->m_maxDistance = m_map->m_maxZoom;
        camera->m_minDistance = m_map->m_minZoom;
    }
}

// Returns false without a world, without the data sheets or when no battle comes out of the level;
// Step answers that by going back to the main menu. A missing saved game is not a failure: the
// battle is then built as a fresh one.
bool CStateGameLoading::BuildBattle()
{
    CGameActor& game = GetGameActor();
    const CGameActor::Services& services = game.GetServices();
    if (services.world == nullptr || services.sheets == nullptr)
        return false;
    // The changes below go to a local copy, so GetSetUp still gives the set-up as it was passed
    // in.
    BattleInit init = m_init;
    // The saved game is the game actor's: it may have deleted the one the copy was made with.
    init.savedGame = init.restoreFromSave ? game.GetPendingSave() : nullptr;
    if (init.restoreFromSave && init.savedGame == nullptr)
    {
        Common::DebugPrint("CStateGameLoading: the saved game is gone; the battle starts without restoring it\n");
        init.restoreFromSave = false;
    }
    std::unique_ptr<CActorBattle> battle =
        BuildBattleOnLevel(*services.world, init, services.sheets->GetGameDesignData());
    if (battle == nullptr)
        return false;
    game.AdoptBattle(std::move(battle));
    // The answer comes from the game actor, not from the pointer, which has been moved away by
    // now.
    return game.GetBattle() != nullptr;
}

bool CStateGameLoading::Step(const Common::Dt&)
{
    CGameActor& game = GetGameActor();
    const CGameActor::Services& services = game.GetServices();
    switch (m_phase)
    {
    case 0:
        EnterScreen();
        m_phase = 1;
        break;
    case 1:
        // Phase 0 asked for its loads in an earlier step, so this wait covers the loading screen's
        // own pictures before the level's loads are added.
        if (!game.IsLoadingFinished())
            break;
        if (services.world != nullptr)
        {
            // A set-up without a map record (or a map without a level) loads the empty level.
            BattleInit forPath;
            forPath.map = m_map;
            services.world->LoadLevel(GetBattleLevelPath(*services.world, forPath));
        }
        m_phase = 2;
        break;
    case 2:
        if (!game.IsLoadingFinished())
            break;
        if (CLevel* level = services.world != nullptr ? services.world->GetLevel() : nullptr)
        {
            // The level was asked for in phase 1 and has finished loading by now, so its tree can
            // be built; the battle is built on it afterwards.
            level->BuildLevelTree();
            level->ApplyLightQuality(static_cast<std::uint32_t>(CGameConfig::Get().m_video.lightQuality));
        }
        // A network battle is built by the PvP set-up once both selections are known.
        if (game.IsNetworkBattle())
        {
            // Phase 3 waits for what building the battle asked to load. Nothing was built here, so
            // it is left out.
            m_phase = 4;
            break;
        }
        if (!BuildBattle())
        {
            Common::DebugPrint("CStateGameLoading: no battle could be built on \"%s\"; back to the main menu\n",
                               m_levelName);
            // Flag 0 makes the menu open its home page directly, without the profile choice.
            ChangeStateOrDelete(game, new CStateGameMainMenu(0));
            break;
        }
        m_phase = 3;
        break;
    case 3:
        if (game.IsLoadingFinished())
            m_phase = 4;
        break;
    case 4:
        if (CRenderer* renderer = GetCurrentRenderer())
            renderer->ResetFogOfWar(m_resetFog);
        // The value jumps from 4 to 6; no step ever sets 5.
        m_phase = PHASE_DONE;
        break;
    case PHASE_DONE:
        // The peer learns every step that this side's level is loaded.
        if (game.IsNetworkBattle())
            services.pvp->SendPvpState(CNetManager::STATE_LEVEL_LOADED);
        break;
    default:
        break;
    }
    return true;
}
