#pragma once  // Src/Game/Flow/CStateGameMainMenu.h
#include "Flow/CStateGame.h"
#include "Flow/CStateGui.h"
#include "Input/CGameControls.h"
#include "Online/LobbyMessageCallback.h"
#include "Online/LobbyMessages/LobbyMessages.h"

#include <cstdint>
#include <string>

class CLuaManager;
class IPvpSetUpNetwork;
class CSoundManager;
namespace Sdk
{
class CSoundTicket;
}

// The main menu: installs the menu screen, plays the menu music and polls the globals the menu script sets to
// go to the campaign, load a game or open a side screen.
class CStateGameMainMenu final : public CStateGame
{
public:
    static constexpr const char* OPEN_CODEX_SOUND = "sound_GUI_OpenCodex.sound";
    static constexpr const char* MENU_MUSIC = "sound_Music_Menu.sound";
    static constexpr const char* CAMPAIGN_MAP_LIST = "CampaignMapList.maplist";
    static constexpr const char* HOME_PAGE = "DrawnObjRoot/HomePage";
    static constexpr std::size_t VIDEO_PATH_SIZE = 256;

    // startUp: 1 at start-up, from GoToMainMenu and after the credits; 0 when any other state returns here.
    explicit CStateGameMainMenu(std::uint8_t startUp) : CStateGame(KIND_MAIN_MENU), m_startUp(startUp) {}

    // The open-codex ticket when the sound manager prepares its record. True.
    bool Init() override;
    // The menu screen, the idle camera, the world's sky at CWorld::EMPTY_SKY_COLOR, the speakers stopped, the menu
    // music, the option scripts.
    void Enter(CState* previous) override;
    // Script reset, the menu's GUI objects destroyed, then the sound rule by the next state's kind.
    void Exit(CState* next) override;
    // The menu's globals in their order (see the source); false when a text hook is missing or fails.
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt&) override { return true; }

    std::uint8_t GetStartUp() const { return m_startUp; }
    Sdk::CSoundTicket* GetOpenCodexTicket() const { return m_openCodex; }

    // "Data/Videos/Intro_<language>.ogv" when that file opens for reading, else "Data/Videos/Intro_en.ogv".
    static std::string GetIntroVideoPath(const char* language);

private:
    void PlayMenuMusic();
    void StopMenuMusic();
    // The text hook, then the scroll bar's progress back to 0. False when the hook is missing or fails.
    bool InitDescText(const char* hook, const char* scrollbar);

    Sdk::CSoundTicket* m_openCodex = nullptr;
    std::uint8_t m_startUp = 0;
};

// The main menu's screen: loads the chapter imageset and the menu script, and starts the script at the home page
// or at the profile choice. Everything shown is the script's.
class CStateGuiMainMenu final : public CStateGui, public CGameControlsListener
{
public:
    static constexpr const char* CHAPTER_IMAGESET = "data/gui/Imagesets/ChapterImage.imageset";
    static constexpr const char* MENU_SCRIPT = "Data/Script/GuiLua/InitLuaGui.lua";

    // scripts [opt]: without them Init refuses (no script function can be called). pvp [opt]: the network side
    // prepared for a PvP game.
    CStateGuiMainMenu(CLuaManager* scripts, std::uint8_t startUp, IPvpSetUpNetwork* pvp = nullptr)
        : CStateGui(KIND_MAIN_MENU), m_scripts(scripts), m_startUp(startUp), m_pvp(pvp)
    {
    }
    // The user-list callback, then the login callback, each leaving the lobby manager that holds it.
    ~CStateGuiMainMenu() override;

    // The network side prepared, the imageset, the script, then flag 0: "LoadHomePage"; flag 1: with the working
    // copy's default-profile flag "SelectCurrentProfile"(live profile name) then "LoadHomePage", else
    // "LoadSelectionProfil". False, nothing logged, when a function is missing or fails; after the last call both
    // lobby reply callbacks are registered with the lobby manager (when there is one).
    bool Init() override;

    using LoginCallback = LobbyMessageCallback<CStateGuiMainMenu, Lobby::ResponseLogin>;
    using UserListCallback = LobbyMessageCallback<CStateGuiMainMenu, Lobby::ResponseConnectedUserList>;
    const LoginCallback& GetLoginCallback() const { return m_loginCallback; }
    const UserListCallback& GetUserListCallback() const { return m_userListCallback; }

private:
    // The replies are handled by the lobby manager's own script dispatch.
    void OnLogin(const Lobby::ResponseLogin&) {}
    void OnUserList(const Lobby::ResponseConnectedUserList&) {}
    // Init's last part, once every script call succeeded.
    bool RegisterLobbyCallbacks();

    CLuaManager* m_scripts;
    std::uint8_t m_startUp;
    IPvpSetUpNetwork* m_pvp;
    // Declared in this order so that the user-list callback goes first.
    LoginCallback m_loginCallback;
    UserListCallback m_userListCallback;
};

// Changes the GUI machine to a new main-menu screen; a refused one is deleted.
void ChangeStateToGuiMainMenu(CFSM& machine, CLuaManager* scripts, std::uint8_t startUp,
                              IPvpSetUpNetwork* pvp = nullptr);
