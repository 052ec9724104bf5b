/*
 * Puts the script-driven menu pages over a running battle and turns what they ask for into engine
 * calls. Entering holds the battle and loads the pages; from then on each fixed step polls script
 * globals for a return to the main menu, a load or a save, and carries the request out through the
 * game actor's services. Released keys travel the other way, Escape becoming a call of the hook of
 * the page to close. Leaving undoes the pause and the hidden interface if a battle is still there.
 * The free functions at the end are shared helpers for GUI screens over the battle.
 */
#include "Flow/CStateGuiMenuInGame.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateCamera.h"
#include "Config/CGameConfig.h"
#include "Database/CSaveManager.h"
#include "Database/DataSheet_WarBand.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGame.h"
#include "Flow/CStateGameMainMenu.h"
#include "Flow/CStateGuiPlay.h"
#include "Flow/FlowScripts.h"
#include "Input/KeyCodes.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "Script/CLuaManager.h"
#include "World/CWorld.h"

#include "Common/DebugOutput.h"

#include <string>

// Indexed directly by the page number the scripts publish, so the order is part of the contract
// with them: page 2 calls "LeaveInGameLoadMenu".
const char* const CStateGuiMenuInGame::LEAVE_HOOKS[PAGE_COUNT] = {"LeaveMenuInGame", "LeaveInGameSaveMenu",
                                                                   "LeaveInGameLoadMenu", "LeaveOptionMenu"};

void CStateGuiMenuInGame::Enter(CState*)
{
    CGameActor* game = GetGameActor();
    if (game == nullptr)
        return;
    const CGameActor::Services& services = game->GetServices();
    CActorBattle* battle = game->GetBattle();
    HoldBattleForScreen(*game);
    if (services.scripts != nullptr)
        services.scripts->CallFunction("HideIG");
    m_controls = services.controls;
    m_layer = LISTENER_LAYER;
    FlowScripts::CallHookWithBools(services.scripts, "LoadMenuInGame",
                                   {battle != nullptr && battle->IsSaveAllowed()});
    if (m_controls != nullptr)
        m_controls->AddListener(this);
}

void CStateGuiMenuInGame::Exit(CState*)
{
    if (m_controls != nullptr)
        m_controls->RemoveListener(this);
    // Dropped once left, so that a second Exit would not remove the listener again.
    m_controls = nullptr;
    CGameActor* game = GetGameActor();
    CActorBattle* battle = game != nullptr ? game->GetBattle() : nullptr;
    if (battle == nullptr)
        return;
    // The return to the main menu in Step deletes the battle, so by now there may be none; in that
    // case there is neither a pause to lift nor an interface to show.
    battle->SetPause(false, false);
    if (CLuaManager* scripts = game->GetServices().scripts)
        scripts->CallFunction("ShowIG");
}

bool CStateGuiMenuInGame::Step(const Common::Dt&)
{
    CGameActor* game = GetGameActor();
    CLuaManager* scripts = game != nullptr ? game->GetServices().scripts : nullptr;
    if (scripts == nullptr)
        return true;
    const CGameActor::Services& services = game->GetServices();
    // Set back to false before each request is read, so that a global that cannot be read does not
    // inherit the answer of the request before it.
    bool flag = false;
    if (scripts->GetGlobalBool("bReturnToMainMenu", flag) && flag)
    {
        FlowScripts::CallHook(scripts, "mig_resetBool");
        game->DeleteBattle();  // the render thread's work drained first
        ChangeStateOrDelete(*game, new CStateGameMainMenu(0));
        if (services.world != nullptr)
        {
            services.world->Unload();
            services.world->Init();
        }
        // This menu has been left and the battle is gone: a load or a save now would act on neither.
        return true;
    }
    std::string name;
    flag = false;
    if (scripts->GetGlobalBool("bNeedLoad", flag) && flag && scripts->GetGlobalString("szLoadName", name))
    {
        // The play screen takes over before the load starts. This state may be gone after the
        // change, so the rest of the step works with locals and static members only.
        if (CActorGui* gui = GetGuiActor())
        {
            const CActorBattle* battle = GetCurrentBattle();
            ChangeStateOrDelete(*gui, new CStateGuiPlay(battle != nullptr ? battle->GetWarband(0) : nullptr));
        }
        if (services.saves != nullptr)
            services.saves->LoadGame(name);
    }
    flag = false;
    name.clear();
    if (scripts->GetGlobalBool("bNeedSave", flag) && flag && scripts->GetGlobalString("szSaveName", name))
    {
        // Cleared before the save is tried: a refused save would otherwise be tried again at every
        // step.
        FlowScripts::SetGlobalBool(scripts, "bNeedSave", false);
        CActorBattle* battle = game->GetBattle();
        const CActorWarband* local = battle != nullptr ? battle->GetLocalWarband() : nullptr;
        const DataSheet_WarBand* sheet = local != nullptr ? local->GetSheet() : nullptr;
        // Starts as a failure, so that without a save manager the page is told that nothing was
        // written instead of being closed.
        CSaveManager::SaveRefusal refusal = CSaveManager::SaveRefusal::NotWritten;
        if (services.saves != nullptr)
            services.saves->Save(name, sheet != nullptr ? sheet->GetName() : nullptr, &refusal);
        // The page waits for the outcome: it closes once the game is saved, else it stays and shows why not.
        if (refusal == CSaveManager::SaveRefusal::None)
            FlowScripts::CallHook(scripts, SAVE_DONE_HOOK);
        else
            FlowScripts::CallHook(scripts, SAVE_REFUSED_HOOK, SaveRefusalTextKey(refusal));
    }
    return true;
}

const char* CStateGuiMenuInGame::SaveRefusalTextKey(CSaveManager::SaveRefusal refusal)
{
    using Refusal = CSaveManager::SaveRefusal;
    // The last three refusals share the general text after the switch. They are listed without a
    // default, which lets a compiler warn when a new refusal has no case.
    switch (refusal)
    {
    case Refusal::None:
        return "";
    case Refusal::EmptyName:
        return "GUI.translationtable:SaveNameEmpty";
    case Refusal::NameTooLong:
        return "GUI.translationtable:SaveNameTooLong";
    case Refusal::NotAFileName:
        return "GUI.translationtable:SaveNameNotAFile";
    case Refusal::ForbiddenCharacter:
        return "GUI.translationtable:SaveNameCharacter";
    case Refusal::InFight:
        return "GUI.translationtable:CantSaveOnFight";
    case Refusal::NetworkGame:
    case Refusal::NoProfile:
    case Refusal::NotWritten:
        break;
    }
    return "GUI.translationtable:SaveNotWritten";
}

bool CStateGuiMenuInGame::OnKeyReleased(const CKeyEvent& event)
{
    if (event.m_keyCode != KeyCodes::KEY_ESCAPE)
        return true;
    CGameActor* game = GetGameActor();
    CLuaManager* scripts = game != nullptr ? game->GetServices().scripts : nullptr;
    // Starts out of range and is checked on both sides, since it comes from the scripts and
    // indexes the hook table: 3 is the last page, 4 or -1 calls nothing.
    std::int32_t page = -1;
    if (scripts != nullptr && scripts->GetGlobalInt("WichPageToClose", page) && page >= 0 && page < PAGE_COUNT)
        FlowScripts::CallHook(scripts, LEAVE_HOOKS[page]);
    return true;
}

void HoldBattleForScreen(CGameActor& game)
{
    if (CActorBattle* battle = game.GetBattle())
        battle->SetPause(true, false);
    // The idle camera gets the present eye and target, so the view does not jump. Battle and
    // camera are handled apart; one may be missing without stopping the other.
    if (CActorCamera* camera = game.GetCamera())
        ChangeStateOrDelete(*camera, new CStateCameraIdle(camera->m_eye, camera->m_target, true));
}

bool IsBoundKey(std::size_t binding, const CKeyEvent& event)
{
    if (binding >= CGameConfig::KEY_BINDING_COUNT)
        return false;
    const std::int32_t bound = CGameConfig::Get().m_keys[binding].code;
    // The sign is tested before the cast, because -1 would turn into 4294967295 and be compared as
    // a real key code.
    return bound >= 0 && bound != KeyBinding::CODE_NONE && event.m_keyCode == static_cast<std::uint32_t>(bound);
}

void OpenInGameMenu(CFSM& machine)
{
    ChangeStateOrDelete(machine, new CStateGuiMenuInGame());
}
