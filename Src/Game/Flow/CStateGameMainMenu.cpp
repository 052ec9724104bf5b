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
#include "Flow/CStateGameVideo.h"
#include "Flow/FlowScripts.h"
#include "Platform/Win32/Files.h"
#include "Script/CLuaManager.h"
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

bool ReadBool(CLuaManager* scripts, const char* name)
{
    bool value = false;
    return scripts != nullptr && scripts->GetGlobalBool(name, value) && value;
}

// A ticket for the sound record when the sound manager prepares it; else null.
Sdk::CSoundTicket* PrepareTicket(const CGameActor::Services& services, const char* record)
{
    if (services.sound == nullptr || services.sheets == nullptr)
        return nullptr;
    const DataSheet_Sound* sheet = services.sheets->GetSoundSheet(record);
    if (sheet == nullptr || !services.sound->LoadSound(sheet))
        return nullptr;
    return services.sound->CreateTicketForSheet(sheet);
}
}

bool CStateGameMainMenu::Init()
{
    m_openCodex = PrepareTicket(GetGameActor().GetServices(), OPEN_CODEX_SOUND);
    return true;
}

void CStateGameMainMenu::Enter(CState*)
{
    CGameActor& game = GetGameActor();
    const CGameActor::Services& services = game.GetServices();
    if (CActorGui* gui = game.GetGui())
        ChangeStateToGuiMainMenu(*gui, services.scripts, m_startUp);
    if (CActorCamera* camera = game.GetCamera())
        camera->SetIdleState();
    if (services.sound != nullptr)
        services.sound->StopSpeakerSounds();
    PlayMenuMusic();
    if (services.scripts != nullptr)
    {
        for (const char* script : OPTION_SCRIPTS)
            services.scripts->LoadFile(script, false);  // a refused file is logged by the script manager
    }
}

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
    gui->SetMenuMusic(nullptr);
    sound->StopTicket(music, false);
    sound->DestroyTicket(music);
}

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
            sound->ReleaseTicket(m_openCodex, true);
        }
        m_openCodex = nullptr;
        return;
    }
    if (kind != KIND_ARMY_PAINTER)
        StopMenuMusic();
    if (sound != nullptr && m_openCodex != nullptr)
        sound->DestroyTicket(m_openCodex);
    m_openCodex = nullptr;
}

std::string CStateGameMainMenu::GetIntroVideoPath(const char* language)
{
    char path[VIDEO_PATH_SIZE];
    std::snprintf(path, sizeof(path), "Data/Videos/Intro_%s.ogv", language != nullptr ? language : "");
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
    if (auto* bar = gui != nullptr ? dynamic_cast<QelGui::ScrollbarObj*>(gui->FindObject(scrollbar)) : nullptr)
        bar->SetProgress(nullptr, 0.0f);
    return true;
}

void CStateGameMainMenu::LogLaterRow(CLuaManager* scripts, const char* row)
{
    if (!ReadBool(scripts, row) || m_loggedRows.count(row) != 0)
        return;
    m_loggedRows.insert(row);
    Common::DebugPrint("CStateGameMainMenu: \"%s\" names a screen that is not built; the menu stays\n", row);
}

bool CStateGameMainMenu::Step(const Common::Dt&)
{
    CGameActor& game = GetGameActor();
    const CGameActor::Services& services = game.GetServices();
    // Every read goes through the services: a change below resets the script state the later rows read.
    CLuaManager* scripts = services.scripts;

    if (ReadBool(scripts, "bPlayMission"))
    {
        std::string mapName;
        if (scripts->GetGlobalString("szMissionMap", mapName) && services.sheets != nullptr)
        {
            if (const DataSheet_Map* map = services.sheets->GetOrLoadMap(mapName.c_str()))
            {
                std::int32_t difficulty = 0;
                scripts->GetGlobalInt("DifficultySelected", difficulty);
                ChangeStateOrDelete(game, new CStateGameCampaignScenario(map, difficulty));
            }
        }
    }
    // The side screens and their states come later: until then their rows change nothing.
    static const char* const LATER_ROWS_A[] = {"bStartCredits", "bPlayAnimViewer"};
    for (const char* row : LATER_ROWS_A)
        LogLaterRow(scripts, row);
    if (ReadBool(scripts, "bLoadSave"))
    {
        std::string saveName;
        if (scripts->GetGlobalString("szSaveName", saveName) && services.saves != nullptr)
            services.saves->LoadGame(saveName);
    }
    if (ReadBool(scripts, "bNewGame") && services.sheets != nullptr)
    {
        const MapList* list = services.sheets->GetDataSheet<MapList>(CAMPAIGN_MAP_LIST);
        const DataSheet_Map* first = list != nullptr && list->m_maps.Count() > 0 ? list->m_maps.At(0) : nullptr;
        if (first != nullptr)
        {
            if (services.saves != nullptr)
                services.saves->ResetOfficialWarband();
            std::int32_t difficulty = 0;
            scripts->GetGlobalInt("DifficultySelected", difficulty);
            auto* campaign = new CStateGameCampaignScenario(first, difficulty);
            ChangeStateOrDelete(
                game, new CStateGameVideo(GetIntroVideoPath(CGameConfig::Get().GetLanguage()), campaign));
        }
    }
    if (ReadBool(scripts, "bContinue") && services.saves != nullptr)
    {
        services.saves->ResetOfficialWarband();
        services.saves->RefreshSaveList();
        if (!services.saves->GetSaveList().empty())
            services.saves->LoadGame(services.saves->GetSaveList().front());
    }
    static const char* const LATER_ROWS_B[] = {"bLaunchFactions", "bLaunchCodex", "bLaunchGallery",
                                               "bLaunchArmyPainter"};
    for (const char* row : LATER_ROWS_B)
        LogLaterRow(scripts, row);
    if (ReadBool(scripts, "bNeedInitText") &&
        !InitDescText("InitPlayAgainDescText", "DrawnObjRoot/HomePage/MenuPlayAgain/ScrollbarDesc"))
        return false;
    if (ReadBool(scripts, "bLoad_NeedInitText") &&
        !InitDescText("InitLoadDescText", "DrawnObjRoot/HomePage/LoadMenu/ScrollbarDesc"))
        return false;
    return true;
}

bool CStateGuiMainMenu::Init()
{
    // The game port, the PvP battle record and the opponent-lost flag come with network play.
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
        gui->LoadImageset(CHAPTER_IMAGESET);
    if (m_scripts == nullptr)
        return false;
    m_scripts->LoadFile(MENU_SCRIPT, false);
    if (m_startUp == 0)
        return FlowScripts::CallHook(m_scripts, "LoadHomePage");
    if (CGameConfig::GetWorkingCopy().m_profile.defaultProfile)
        return FlowScripts::CallHook(m_scripts, "SelectCurrentProfile",
                                     CGameConfig::Get().m_profile.profileName.c_str()) &&
               FlowScripts::CallHook(m_scripts, "LoadHomePage");
    return FlowScripts::CallHook(m_scripts, "LoadSelectionProfil");
}

void ChangeStateToGuiMainMenu(CFSM& machine, CLuaManager* scripts, std::uint8_t startUp)
{
    ChangeStateOrDelete(machine, new CStateGuiMainMenu(scripts, startUp));
}
