/*
 * Puts the credits, the army painter, the codex, the animation viewer and the gallery on screen as
 * states of the game actor. A state's Enter gives the GUI actor a new screen state; the painter,
 * codex and gallery then poll a script global in Step and change to the main menu when it is true.
 * What Enter or Init set up for these three, such as mip skip, scene mode, imagesets and sound
 * tickets, is undone in Exit or Release, so a resource added to one side needs its counterpart on
 * the other. The animation viewer instead builds a battle in Init and passes Step and Update on to
 * it.
 */
#include "Flow/CStateGameSideScreens.h"

#include "Battle/BattleInit.h"
#include "Battle/BattleSetup.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Battle/CStateBattle.h"
#include "Battle/CStateCamera.h"
#include "Battle/IArmyPainterCamera.h"
#include "Battle/IBattleStatistics.h"
#include "Common/DebugOutput.h"
#include "Config/CGameConfig.h"
#include "Database/CDataSheetManager.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateCameraArmyPainter.h"
#include "Flow/CStateCameraEditor.h"
#include "Flow/CStateGuiAnimViewer.h"
#include "Flow/CStateGameMainMenu.h"
#include "Flow/CStateGuiArmyPainter.h"
#include "Flow/CStateGuiCodex.h"
#include "Flow/CStateGuiCredits.h"
#include "Flow/CStateGuiGallery.h"
#include "Flow/FlowScripts.h"
#include "Script/CLuaManager.h"
#include "SoundManager/SoundManager.h"
#include "World/CLevel.h"
#include "World/CWorld.h"

#include "QelGui/Core/GuiSystem.h"
#include "QelRenderer/Io/DdsTexture.h"

namespace
{
constexpr const char* CLOSE_CODEX_SOUND = "sound_GUI_CloseCodex.sound";
constexpr const char* LOOP_CODEX_SOUND = "sound_GUI_LoopCodex.sound";
constexpr const char* CODEX_IMAGESET = "Data/Gui/Imagesets/CodexBG.imageset";
constexpr const char* GALLERY_IMAGESET = "Data/Gui/Imagesets/GalleryVignettes.imageset";

// The calling state keeps the ticket and has to give it back: the close sound goes through
// PlayAndRelease in Exit, the loop sound through DestroyTicket in Release.
Sdk::CSoundTicket* Prepare(const CGameActor& game, const char* record)
{
    return FlowScripts::PrepareTicket(game.GetServices().sound, game.GetServices().sheets, record);
}

// Loading takes a file path, deleting takes the set's name: "Data/Gui/Imagesets/CodexBG.imageset"
// is loaded here and "CodexBG" is what DeleteImageset gets.
void LoadImageset(const char* file)
{
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
        gui->LoadImageset(file);  // a refused file is logged by the GUI library
}

void DeleteImageset(const char* name)
{
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
        gui->DeleteImageset(name);
}

// Takes ownership of the screen. It is already built when this is called, so without a GUI actor
// it has to be deleted here or it would leak.
void ShowScreen(CGameActor& game, CStateGui* screen)
{
    if (CActorGui* gui = game.GetGui())
        ChangeStateOrDelete(*gui, screen);
    else
        delete screen;
}

void BackToMenu(CGameActor& game)
{
    ChangeStateOrDelete(game, new CStateGameMainMenu(0));
}

// The level path is appended to the asset root with nothing put between them, so the root has to
// end with its own separator.
void LoadSceneLevel(CGameActor& game, const char* level)
{
    if (CWorld* world = game.GetServices().world)
        world->LoadLevel(world->GetAssetRoot() + level);
}
}

void CStateGameCredits::Enter(CState*)
{
    CGameActor& game = GetGameActor();
    // The screen learns just whether the flag is nonzero: 1 and 2 would open the same credits.
    if (CActorGui* gui = game.GetGui())
        ChangeStateOrDelete(*gui, new CStateGuiCredits(game, m_ending != 0));
    if (m_ending == 0)
    {
        if (IBattleStatistics* statistics = game.GetServices().statistics)
            statistics->UnlockAchievement("ID_LAUNCH_CREDITS");
    }
}

void CStateGameArmyPainter::Enter(CState*)
{
    CGameActor& game = GetGameActor();
    // Stored before the level loads, so that textures read along with the level already come in at
    // full resolution.
    QelRenderer::g_MaxMipSkip.store(0);
    LoadSceneLevel(game, LEVEL);
    // The parameter carries the index of the warband shown first.
    const auto army = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(m_parameter));
    // A null parameter, the constructor's default, converts to index 0.
    if (CActorGui* gui = game.GetGui())
        ChangeStateOrDelete(*gui, new CStateGuiArmyPainter(army));
    if (CActorCamera* camera = game.GetCamera())
        ChangeStateOrDelete(*camera, new CStateCameraArmyPainter(game));
    FlowScripts::SetSceneMode(game, 2);
}

// Scene mode and mip skip are shared by the whole game, so leaving without these calls would carry
// the painter's values into the next state.
void CStateGameArmyPainter::Exit(CState*)
{
    CGameActor& game = GetGameActor();
    FlowScripts::RestoreMaxMipSkip();
    FlowScripts::SetSceneMode(game, 0);
    FlowScripts::Reset(game.GetServices().scripts);
    FlowScripts::DestroyGuiObject("DrawnObjRoot/HomePage");
    FlowScripts::DestroyGuiObject("DrawnObjRoot/MenuPreGameIG");
}

// The menu request is handled first, then zoom, rotation and camera reset in that order, so
// several requests can be served in one step.
bool CStateGameArmyPainter::Step(const Common::Dt&)
{
    CGameActor& game = GetGameActor();
    CLuaManager* scripts = game.GetServices().scripts;
    if (FlowScripts::ReadBool(scripts, "bReturnToMenu"))
        BackToMenu(game);
    // A change above reset the script state: the camera globals below read the fresh one.
    scripts = game.GetServices().scripts;
    // The kind is compared before the cast, so a camera state of another kind gives null. The
    // interface is reached by dynamic_cast because the pointer at hand is a plain CState.
    CActorCamera* actor = game.GetCamera();
    CState* state = actor != nullptr ? actor->GetCurrentState() : nullptr;
    IArmyPainterCamera* camera = state != nullptr && state->GetKind() == CStateCamera::KIND_ARMY_PAINTER
                                     ? dynamic_cast<IArmyPainterCamera*>(state)
                                     : nullptr;
    // The flag is read even without a painter camera, so that the request is still acknowledged at
    // the end of the step.
    const bool zoom = FlowScripts::ReadBool(scripts, "bZoom");
    if (zoom && camera != nullptr)
    {
        // Starts at 0 so that a direction the script manager does not fill in means no zoom
        // direction.
        float direction = 0.0f;
        scripts->GetGlobalFloat("fZoomDirection", direction);
        camera->ZoomStep(direction);
    }
    const bool rotate = FlowScripts::ReadBool(scripts, "bRotateCamera");
    if (rotate && camera != nullptr)
    {
        float direction = 0.0f;
        scripts->GetGlobalFloat("fRotateDirection", direction);
        // Just the sign counts, not the size: 0.1 and 5 both give one TurnPositive, while 0 falls
        // to the negative side.
        if (direction > 0.0f)
            camera->TurnPositive();
        else
            camera->TurnNegative();
    }
    // Comes after zoom and rotation so that the fixed placement has the last word when all three
    // are requested in the same step.
    const bool reboot = FlowScripts::ReadBool(scripts, "bRebootCamera");
    if (reboot && camera != nullptr)
    {
        camera->Place({0.2f, -8.0f, 4.2f}, {0.2f, 0.2f, 3.0f});
        camera->SetZoomOffset(0.0f);
        camera->TryZoom(0.0f, 0.0f);
    }
    // One call answers all the requests of this step. Without it the globals would be left as they
    // are and the same movement would repeat at the next step.
    if (zoom || rotate || reboot)
        return FlowScripts::CallHook(scripts, "ResetCameraBool");
    return true;
}

bool CStateGameCodex::Init()
{
    m_close = Prepare(GetGameActor(), CLOSE_CODEX_SOUND);
    return true;
}

// The imageset is loaded before the screen that is shown over it is made. Without data sheets the
// screen still opens, with a null chapter list.
void CStateGameCodex::Enter(CState*)
{
    LoadImageset(CODEX_IMAGESET);
    CGameActor& game = GetGameActor();
    CDataSheetManager* sheets = game.GetServices().sheets;
    ShowScreen(game, new CStateGuiCodex(sheets != nullptr ? sheets->GetCodexChapterList() : nullptr));
}

// The page is destroyed before its imageset is deleted, so no window is left over a set that is
// gone.
void CStateGameCodex::Exit(CState*)
{
    const CGameActor::Services& services = GetGameActor().GetServices();
    FlowScripts::ResetAndDestroyPage(services.scripts, CStateGuiCodex::LAYOUT);
    FlowScripts::PlayAndRelease(services.sound, m_close);
    DeleteImageset("CodexBG");
}

bool CStateGameCodex::Step(const Common::Dt&)
{
    if (FlowScripts::ReadBool(GetGameActor().GetServices().scripts, "bQuitCodex"))
        BackToMenu(GetGameActor());
    return true;
}

// The global is not cleared here: "ShowPages" is called at each Update for as long as the script
// leaves "bFinalize" true.
bool CStateGameCodex::Update(const Common::Dt&)
{
    CLuaManager* scripts = GetGameActor().GetServices().scripts;
    if (FlowScripts::ReadBool(scripts, "bFinalize"))
        scripts->CallFunction("ShowPages");  // a failure is logged by the script manager
    return true;
}

// Failures end in an early return of true, so the screen opens without a battle; Step and Update
// therefore test for a null battle.
bool CStateGameAnimViewer::Init()
{
    CGameActor& game = GetGameActor();
    const CGameActor::Services& services = game.GetServices();
    // Both are needed further down: the world to carry the level and the battle, the sheets for
    // the game design data.
    if (services.world == nullptr || services.sheets == nullptr)
    {
        Common::DebugPrint("CStateGameAnimViewer: no world or data sheets; the viewer has no battle\n");
        return true;
    }
    // The level has to be loaded before its tree can be built, and both come before the battle
    // that is built on it.
    LoadSceneLevel(game, LEVEL);
    if (CLevel* level = services.world->GetLevel())
        level->BuildLevelTree();
    if (CActorCamera* camera = game.GetCamera())
        ChangeStateOrDelete(*camera, new CStateCameraEditor(game));
    BattleInit init;
    // The count has to match the slots filled below, here 0 and 1.
    init.warbandCount = 2;
    init.warbands[0].Set(0, ControllerType::Human, WARBAND);
    init.warbands[1].Set(1, ControllerType::AI, "");
    init.difficulty = 1;
    std::unique_ptr<CActorBattle> battle =
        BuildBattleOnLevel(*services.world, init, services.sheets->GetGameDesignData());
    if (battle == nullptr)
    {
        Common::DebugPrint("CStateGameAnimViewer: no battle of \"%s\" could be built\n", WARBAND);
        return true;
    }
    // The fight is pushed while the battle is still owned here; after the move below the local
    // pointer is null and could not be dereferenced.
    PushBattleFight(*battle);
    game.AdoptBattle(std::move(battle));
    return true;
}

void CStateGameAnimViewer::Enter(CState*)
{
    if (CActorGui* gui = GetGameActor().GetGui())
        ChangeStateOrDelete(*gui, new CStateGuiAnimViewer());
}

// Without a battle the result is true, which keeps the viewer running; otherwise the battle's own
// result is passed on, false included.
bool CStateGameAnimViewer::Step(const Common::Dt& dt)
{
    CActorBattle* battle = GetGameActor().GetBattle();
    return battle == nullptr || battle->Step(dt);
}

bool CStateGameAnimViewer::Update(const Common::Dt& dt)
{
    CActorBattle* battle = GetGameActor().GetBattle();
    return battle == nullptr || battle->Update(dt);
}

bool CStateGameGallery::Init()
{
    m_close = Prepare(GetGameActor(), CLOSE_CODEX_SOUND);
    m_loop = Prepare(GetGameActor(), LOOP_CODEX_SOUND);
    return true;
}

// The pointer is cleared so that a second call does not destroy the ticket twice. The close ticket
// is not handled here because Exit has already released it.
void CStateGameGallery::Release()
{
    if (CSoundManager* sound = GetGameActor().GetServices().sound; sound != nullptr && m_loop != nullptr)
        sound->DestroyTicket(m_loop);
    m_loop = nullptr;
}

void CStateGameGallery::Enter(CState*)
{
    LoadImageset(GALLERY_IMAGESET);
    LoadImageset(CODEX_IMAGESET);
    if (CSoundManager* sound = GetGameActor().GetServices().sound; sound != nullptr && m_loop != nullptr)
        sound->Play(m_loop);
    CGameActor& game = GetGameActor();
    CDataSheetManager* sheets = game.GetServices().sheets;
    ShowScreen(game, new CStateGuiGallery(sheets != nullptr ? sheets->GetCodexGallery() : nullptr));
}

// The loop is merely stopped here; its ticket stays valid until Release destroys it.
void CStateGameGallery::Exit(CState*)
{
    const CGameActor::Services& services = GetGameActor().GetServices();
    FlowScripts::ResetAndDestroyPage(services.scripts, CStateGuiGallery::LAYOUT);
    FlowScripts::PlayAndRelease(services.sound, m_close);
    if (services.sound != nullptr && m_loop != nullptr)
        services.sound->StopTicket(m_loop, false);
    DeleteImageset("GalleryVignettes");
    DeleteImageset("CodexBG");
}

bool CStateGameGallery::Step(const Common::Dt&)
{
    if (FlowScripts::ReadBool(GetGameActor().GetServices().scripts, "bQuitGallery"))
        BackToMenu(GetGameActor());
    return true;
}
