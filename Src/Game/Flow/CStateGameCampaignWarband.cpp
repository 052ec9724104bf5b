/*
 * Runs the warband page as a state of the game actor's machine. Enter puts the level, the camera
 * and the screen in place under an opaque overlay, Step waits for the loads and then lets the
 * overlay fade, and Exit removes the page's GUI objects and resets its script state. Step and Exit
 * can both start the fade; they share m_fadeStarted, so a page left early still gets its fade and
 * one already fading is not started again.
 */
#include "Flow/CStateGameCampaignWarband.h"

#include "Battle/CActorCamera.h"
#include "Battle/CStateCamera.h"
#include "Common/DebugOutput.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGameMainMenu.h"
#include "Flow/CStateGuiCampaignWarband.h"
#include "Flow/FlowScripts.h"
#include "SoundManager/SoundManager.h"
#include "World/CLevel.h"
#include "World/CWorld.h"

#include "QelGui/Widgets/ImageObj.h"

#include <memory>

namespace
{
// The view over the warband's places.
const Math::LocalVector3 CAMERA_EYE = {-1.108f, -38.891f, 33.043f};
const Math::LocalVector3 CAMERA_TARGET = {-0.984f, -34.42f, 32.533f};

constexpr const char* PAGE_ROOTS[] = {"DrawnObjRoot/UnitSheet", "DrawnObjRoot/SelectionWarband",
                                      "DrawnObjRoot/MenuPreGameIG"};
}

void CStateGameCampaignWarband::Enter(CState*)
{
    CGameActor& game = GetGameActor();
    const CGameActor::Services& services = game.GetServices();
    // The screen chooses the level (the map's or the default), so that the scene and the screen read the same one.
    auto screen = std::make_unique<CStateGuiCampaignWarband>(m_map, services.sheets);
    if (services.world != nullptr)
        services.world->LoadLevel(services.world->GetAssetRoot() + screen->GetLevelPath());
    if (CActorCamera* camera = game.GetCamera())
    {
        // The machine releases the old state once more as it changes; camera states stand that.
        if (CState* current = camera->GetCurrentState())
            current->Release();
        ChangeStateOrDelete(*camera, new CStateCameraIdle(CAMERA_EYE, CAMERA_TARGET, true));
    }
    if (CActorGui* gui = game.GetGui())
    {
        // release() gives the screen away whether it is accepted or refused, since
        // ChangeStateOrDelete deletes a refused state. Without a GUI actor this branch is skipped
        // and the unique_ptr deletes the screen.
        if (!ChangeStateOrDelete(*gui, screen.release()))
            Common::DebugPrint("CStateGameCampaignWarband: the warband screen refused to start; none is shown\n");
    }
    FlowScripts::SetSceneMode(game, SCENE_MODE);
    if (CLevel* level = services.world != nullptr ? services.world->GetLevel() : nullptr)
        level->StartSoundNodes();
    if (CActorGui* gui = game.GetGui(); gui != nullptr && gui->GetFadeObject() != nullptr)
        gui->GetFadeObject()->SetAlpha(1.0f);
}

void CStateGameCampaignWarband::StartFade()
{
    m_fadeStarted = true;
    if (CActorGui* gui = GetGameActor().GetGui())
        gui->SetFade(FADE_S);
}

bool CStateGameCampaignWarband::Step(const Common::Dt&)
{
    CGameActor& game = GetGameActor();
    // Loading stays finished on later steps too, so the flag is what keeps the one-second fade
    // from restarting at each of them.
    if (!m_fadeStarted && game.IsLoadingFinished())
    {
        Common::DebugPrint("CStateGameCampaignWarband: the scene has loaded; the page fades in\n");
        StartFade();
    }
    if (FlowScripts::ReadBool(game.GetServices().scripts, "bReturnToMenu"))
        ChangeStateOrDelete(game, new CStateGameMainMenu(0));
    return true;
}

void CStateGameCampaignWarband::Exit(CState* next)
{
    CGameActor& game = GetGameActor();
    const CGameActor::Services& services = game.GetServices();
    // For another next state, or none, the sounds are left as they are.
    if (next != nullptr && next->GetKind() == KIND_MAIN_MENU && services.sound != nullptr)
        services.sound->StopAllSounds();
    // A page left before its loads were over still has the overlay at full alpha, which would
    // otherwise stay over the next state.
    if (!m_fadeStarted)
        StartFade();
    FlowScripts::SetSceneMode(game, 0);
    FlowScripts::Reset(services.scripts);
    for (const char* root : PAGE_ROOTS)
        FlowScripts::DestroyGuiObject(root);
}
