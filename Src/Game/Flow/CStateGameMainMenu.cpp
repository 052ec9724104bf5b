/*
 * Drives the main menu from two sides: a game state that polls script globals and turns them into
 * state changes, and a GUI state that loads the menu script and calls its start function. Enter
 * installs the GUI state and starts the music, Step reads the globals, and Exit clears the script
 * state and the GUI objects and settles the sounds by the kind of the next state. The music ticket
 * is kept by the GUI actor, so it can outlive this state; the open-codex ticket belongs to the
 * state and is given up in Exit.
 */
#include "Flow/CStateGameMainMenu.h"

#include "Battle/CActorCamera.h"
#include "Common/DebugOutput.h"
#include "Config/CGameConfig.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveManager.h"
#include "Database/DataSheet_Map.h"
#include "Flow/CActorGui.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGameCampaignScenario.h"
#include "Flow/CStateGameSideScreens.h"
#include "Flow/CStateGameUnits.h"
#include "Flow/CStateGameVideo.h"
#include "Flow/FlowScripts.h"
#include "Flow/IPvpSetUpNetwork.h"
#include "Online/CLobbyManager.h"
#include "Online/OnlineContext.h"
#include "Platform/Win32/Files.h"
#include "Script/CLuaManager.h"
#include "World/CWorld.h"
#include "SoundManager/SoundManager.h"

#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Widgets/ScrollbarObj.h"

#include <cstdio>

namespace
{
const char* const OPTION_SCRIPTS[] = {
    "Data/Script/GuiLua/OptionMenu.lua",  "Data/Script/GuiLua/OptionVideo.lua",
    "Data/Script/GuiLua/OptionSound.lua", "Data/Script/GuiLua/OptionGame.lua",
    "Data/Script/GuiLua/OptionShortCut.lua",
};
const char* const OPTION_OBJECTS[] = {
    "DrawnObjRoot/OptionMenu",  "DrawnObjRoot/OptionVideo",    "DrawnObjRoot/OptionShortCut",
    "DrawnObjRoot/OptionSound", "DrawnObjRoot/OptionGame",     "DrawnObjRoot/om_ImgBGBlack",
    "DrawnObjRoot/om_ButtonBGBlack", "DrawnObjRoot/ButtonBGBlack",
};

using FlowScripts::ReadBool;

Sdk::CSoundTicket* PrepareTicket(const CGameActor::Services& services, const char* record)
{
    return FlowScripts::PrepareTicket(services.sound, services.sheets, record);
}
}

bool CStateGameMainMenu::Init()
{
    // Prepared ahead so that Exit can play it at once. A null ticket is accepted, and the menu
    // then opens those screens without the sound.
    m_openCodex = PrepareTicket(GetGameActor().GetServices(), OPEN_CODEX_SOUND);
    return true;
}

void CStateGameMainMenu::Enter(CState*)
{
    CGameActor& game = GetGameActor();
    const CGameActor::Services& services = game.GetServices();
    if (CActorGui* gui = game.GetGui())
        ChangeStateToGuiMainMenu(*gui, services.scripts, m_startUp, services.pvp);
    if (CActorCamera* camera = game.GetCamera())
        camera->SetIdleState();
    // The menu's pages show the world's sky where they draw nothing. A way back that keeps its level loaded (the
    // army painter's, whose camera puts its light colours out as it leaves, or the warband page's) would leave that
    // level's sky, black or the clearing's green, behind the home page.
    if (services.world != nullptr)
        services.world->SetSkyColor(CWorld::EMPTY_SKY_COLOR);
    if (services.sound != nullptr)
        services.sound->StopSpeakerSounds();
    PlayMenuMusic();
    if (services.scripts != nullptr)
    {
        for (const char* script : OPTION_SCRIPTS)
            services.scripts->LoadFile(script, false);  // a refused file is logged by the script manager
    }
}

// Uses the GUI actor's ticket if it has one, else prepares a new one and stores it there. When the
// preparation gave null, the next entry into the menu tries again.
void CStateGameMainMenu::PlayMenuMusic()
{
    CGameActor& game = GetGameActor();
    CActorGui* gui = game.GetGui();
    CSoundManager* sound = game.GetServices().sound;
    if (gui == nullptr || sound == nullptr)
        return;
    if (gui->GetMenuMusic() == nullptr)
        gui->SetMenuMusic(PrepareTicket(game.GetServices(), MENU_MUSIC));
    Sdk::CSoundTicket* music = gui->GetMenuMusic();
    // Back from a side screen that kept it, the music goes on rather than starting a second time.
    if (music != nullptr && !sound->IsTicketPlaying(music))
        sound->Play(music);
}

void CStateGameMainMenu::StopMenuMusic()
{
    CGameActor& game = GetGameActor();
    CActorGui* gui = game.GetGui();
    CSoundManager* sound = game.GetServices().sound;
    if (gui == nullptr || sound == nullptr || gui->GetMenuMusic() == nullptr)
        return;
    Sdk::CSoundTicket* music = gui->GetMenuMusic();
    // The GUI actor lets go of the ticket before it is destroyed, so GetMenuMusic cannot return a
    // dead pointer and the next PlayMenuMusic prepares a new one.
    gui->SetMenuMusic(nullptr);
    sound->StopTicket(music, false);
    sound->DestroyTicket(music);
}

// The sounds follow three cases. Towards the codex, the units or the gallery, the open-codex sound
// plays and the music goes on. Towards the army painter, the music goes on and the unused ticket
// is destroyed. Towards anything else, both the music and the ticket go.
void CStateGameMainMenu::Exit(CState* next)
{
    const CGameActor::Services& services = GetGameActor().GetServices();
    FlowScripts::Reset(services.scripts);
    FlowScripts::DestroyGuiObject(HOME_PAGE);
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
        gui->DeleteImageset("ChapterImage");
    for (const char* object : OPTION_OBJECTS)
        FlowScripts::DestroyGuiObject(object);

    const std::int32_t kind = next != nullptr ? next->GetKind() : 0;
    CSoundManager* sound = services.sound;
    if (kind == KIND_CODEX || kind == KIND_UNITS || kind == KIND_GALLERY)
    {
        if (sound != nullptr && m_openCodex != nullptr)
        {
            sound->Play(m_openCodex);
            // The sound has just been started, so its ticket is released to the sound manager
            // rather than destroyed as in the last case below.
            sound->ReleaseTicket(m_openCodex, true);
        }
        m_openCodex = nullptr;
        return;
    }
    // The army painter keeps the music, and PlayMenuMusic finds it still playing on the way back.
    if (kind != KIND_ARMY_PAINTER)
        StopMenuMusic();
    if (sound != nullptr && m_openCodex != nullptr)
        sound->DestroyTicket(m_openCodex);
    m_openCodex = nullptr;
}

// For the language "fr" this tries "Data/Videos/Intro_fr.ogv" and falls back to the English file
// when that cannot be opened. A null language is treated as an empty one.
std::string CStateGameMainMenu::GetIntroVideoPath(const char* language)
{
    char path[VIDEO_PATH_SIZE];
    std::snprintf(path, sizeof(path), "Data/Videos/Intro_%s.ogv", language != nullptr ? language : "");
    // Opened just to learn whether the file is there; the caller gets the path, not the handle.
    if (std::FILE* file = ::Win32::FileOpen(path, "rb"))
    {
        std::fclose(file);
        return path;
    }
    return "Data/Videos/Intro_en.ogv";
}

bool CStateGameMainMenu::InitDescText(const char* hook, const char* scrollbar)
{
    if (!FlowScripts::CallHook(GetGameActor().GetServices().scripts, hook))
        return false;
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    // A missing scroll bar, or an object of another type at that path, is no failure; the hook's
    // result alone decides.
    if (auto* bar = gui != nullptr ? dynamic_cast<QelGui::ScrollbarObj*>(gui->FindObject(scrollbar)) : nullptr)
        bar->SetProgress(nullptr, 0.0f);
    return true;
}

// The rows are tested from top to bottom, and a row that changes the state does not end the step.
// The order therefore matters when several globals are set at once, and a new row needs to allow
// for the script reset that comes with a change above it.
bool CStateGameMainMenu::Step(const Common::Dt&)
{
    CGameActor& game = GetGameActor();
    const CGameActor::Services& services = game.GetServices();
    // Every read goes through the services: a change below resets the script state the later rows read.
    CLuaManager* scripts = services.scripts;

    if (ReadBool(scripts, "bPlayMission"))
    {
        std::string mapName;
        // An unset map name, missing data sheets or a map that cannot be loaded leave the menu as
        // it is, without a message.
        if (scripts->GetGlobalString("szMissionMap", mapName) && services.sheets != nullptr)
        {
            if (const DataSheet_Map* map = services.sheets->GetOrLoadMap(mapName.c_str()))
            {
                // The result of GetGlobalInt is not looked at, so the variable is given a defined
                // value first.
                std::int32_t difficulty = 0;
                scripts->GetGlobalInt("DifficultySelected", difficulty);
                ChangeStateOrDelete(game, new CStateGameCampaignScenario(map, difficulty));
            }
        }
    }
    // These two screens start from a fresh script state: reset here and again by this state's Exit.
    if (ReadBool(scripts, "bStartCredits"))
    {
        FlowScripts::Reset(scripts);
        FlowScripts::DestroyGuiObject(HOME_PAGE);
        ChangeStateOrDelete(game, new CStateGameCredits(0));
    }
    if (ReadBool(scripts, "bPlayAnimViewer"))
    {
        FlowScripts::Reset(scripts);
        FlowScripts::DestroyGuiObject(HOME_PAGE);
        ChangeStateOrDelete(game, new CStateGameAnimViewer());
    }
    if (ReadBool(scripts, "bLoadSave"))
    {
        std::string saveName;
        // The save manager takes over from here; this row makes no state change of its own.
        if (scripts->GetGlobalString("szSaveName", saveName) && services.saves != nullptr)
            services.saves->LoadGame(saveName);
    }
    if (ReadBool(scripts, "bNewGame") && services.sheets != nullptr)
    {
        const MapList* list = services.sheets->GetDataSheet<MapList>(CAMPAIGN_MAP_LIST);
        // The campaign starts at the first entry of the list. With a missing or empty list nothing
        // below runs, so the official warband is not reset either.
        const DataSheet_Map* first = list != nullptr && list->m_maps.Count() > 0 ? list->m_maps.At(0) : nullptr;
        if (first != nullptr)
        {
            if (services.saves != nullptr)
                services.saves->ResetOfficialWarband();
            std::int32_t difficulty = 0;
            scripts->GetGlobalInt("DifficultySelected", difficulty);
            // The scenario state is created now and passed to the video state, so the map and the
            // difficulty are read before the script state is reset.
            auto* campaign = new CStateGameCampaignScenario(first, difficulty);
            ChangeStateOrDelete(
                game, new CStateGameVideo(GetIntroVideoPath(CGameConfig::Get().GetLanguage()), campaign));
        }
    }
    if (ReadBool(scripts, "bContinue") && services.saves != nullptr)
    {
        services.saves->ResetOfficialWarband();
        services.saves->RefreshSaveList();
        // Continue loads the front entry of the list, refreshed just before. With no saves the row
        // ends after the warband reset and the menu stays.
        if (!services.saves->GetSaveList().empty())
            services.saves->LoadGame(services.saves->GetSaveList().front());
    }
    if (ReadBool(scripts, "bLaunchFactions"))
        ChangeStateOrDelete(game, new CStateGameUnits());
    if (ReadBool(scripts, "bLaunchCodex"))
        ChangeStateOrDelete(game, new CStateGameCodex());
    if (ReadBool(scripts, "bLaunchGallery"))
        ChangeStateOrDelete(game, new CStateGameGallery());
    if (ReadBool(scripts, "bLaunchArmyPainter"))
        ChangeStateOrDelete(game, new CStateGameArmyPainter(nullptr));
    // The description texts need a script function to fill them. When that call fails the step
    // returns false, and the second text is not tried.
    if (ReadBool(scripts, "bNeedInitText") &&
        !InitDescText("InitPlayAgainDescText", "DrawnObjRoot/HomePage/MenuPlayAgain/ScrollbarDesc"))
        return false;
    if (ReadBool(scripts, "bLoad_NeedInitText") &&
        !InitDescText("InitLoadDescText", "DrawnObjRoot/HomePage/LoadMenu/ScrollbarDesc"))
        return false;
    return true;
}

CStateGuiMainMenu::~CStateGuiMainMenu() = default;

// Fails without a script manager, since everything shown comes from the script. The network side
// and the imageset are prepared before that test, and the menu script is loaded before its
// functions are called.
bool CStateGuiMainMenu::Init()
{
    if (m_pvp != nullptr)
        m_pvp->PrepareForMenu();
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
        gui->LoadImageset(CHAPTER_IMAGESET);
    if (m_scripts == nullptr)
        return false;
    m_scripts->LoadFile(MENU_SCRIPT, false);
    bool called = false;
    // With the default profile, the home page is loaded once SelectCurrentProfile has succeeded:
    // the && stops at the first failing call, which makes Init fail.
    if (m_startUp == 0)
        called = FlowScripts::CallHook(m_scripts, "LoadHomePage");
    else if (CGameConfig::GetWorkingCopy().m_profile.defaultProfile)
        called = FlowScripts::CallHook(m_scripts, "SelectCurrentProfile",
                                       CGameConfig::Get().m_profile.profileName.c_str()) &&
                 FlowScripts::CallHook(m_scripts, "LoadHomePage");
    else
        called = FlowScripts::CallHook(m_scripts, "LoadSelectionProfil");
    // The callbacks are registered last and not at all after a failed call, so a refused screen
    // has not been entered in the lobby manager.
    return called && RegisterLobbyCallbacks();
}

bool CStateGuiMainMenu::RegisterLobbyCallbacks()
{
    // Both are bound before they are registered, so the lobby manager never holds one without a
    // target. It is given the addresses of members, which therefore have to leave it before this
    // screen is gone.
    m_loginCallback.Bind(this, &CStateGuiMainMenu::OnLogin);
    m_userListCallback.Bind(this, &CStateGuiMainMenu::OnUserList);
    if (CLobbyManager* lobby = GetOnlineContext().lobby)
    {
        lobby->RegisterCallback(&m_loginCallback);
        lobby->RegisterCallback(&m_userListCallback);
    }
    return true;
}

void ChangeStateToGuiMainMenu(CFSM& machine, CLuaManager* scripts, std::uint8_t startUp, IPvpSetUpNetwork* pvp)
{
    ChangeStateOrDelete(machine, new CStateGuiMainMenu(scripts, startUp, pvp));
}
