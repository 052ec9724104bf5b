/*
 * Owns the running game from start to end. Init builds the managers in an order where each new one
 * can be handed those before it, and publishes several of them in shared contexts for battles,
 * events, online play and the current world and renderer. The destructor withdraws those links and
 * deletes the managers in its own fixed order, which also works on a half-finished Init. Update
 * drives a frame: it reads the clock, runs whole fixed steps of game logic, then the variable-time
 * updates, and renders last. Managers that need each other in both directions are joined by small
 * host objects made empty first and connected once the game actor exists.
 */
#include "Shell/CGame.h"

#include "Common/Clock.h"
#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/CDataSheetManager.h"
#include "Battle/CKinematicPresentation.h"
#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Database/CSaveManager.h"
#include "Flow/CGameActor.h"
#include "Flow/CGameSaveHost.h"
#include "Flow/CGameScreens.h"
#include "Flow/CKinematicScreenHost.h"
#include "Flow/CPvpGameFlow.h"
#include "Flow/CPvpSetUpNetwork.h"
#include "Flow/CScriptNetwork.h"
#include "Flow/CPlayScreenHost.h"
#include "Flow/CStateGame.h"
#include "Flow/CStateGui.h"
#include "Flow/CStateGuiPlay.h"
#include "Shell/InputScript.h"
#include "Platform/Win32/InputEvents.h"
#include "Platform/Win32/Messages.h"
#include "Database/DataSheet_Map.h"
#include "Events/CEventLog.h"
#include "Online/CLobbyManager.h"
#include "Online/CNetManager.h"
#include "Online/LobbyScriptFunctions.h"
#include "Online/OnlineContext.h"
#include "Shell/CGameLobbyScriptHost.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Io/DdsTexture.h"
#include "Events/EventSubjects.h"
#include "World/CFowSoundFog.h"
#include "World/CWorld.h"
#include "World/FxLayoutInstances.h"
#include "World/WorldContext.h"
#include "Database/LocalizedStringManager.h"
#include "Platform/Havok/BaseSystem.h"
#include "Platform/Steam/SteamApi.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/Unicode.h"
#include "Platform/Steam/SteamUserStats.h"
#include "Config/CGameConfig.h"
#include "Input/CController.h"
#include "Input/CGameControls.h"
#include "Input/KeyCodes.h"
#include "Platform/DInput/KeyboardLayout.h"
#include "Shell/CStatsAndAchievements.h"
#include "Platform/Win32/Windows.h"
#include "SoundManager/SoundManager.h"
#include "SoundManager/SoundPlayer.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "Platform/Win32/Threads.h"
#include "QelRenderer/Threads/ProcessThread.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CGameCamera.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CPostEffectContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/HardwareCursor.h"
#include "Flow/CGuiScriptBridge.h"
#include "Shell/CGameCameraLinks.h"
#include "SoundManager/SoundLoadingRenderer.h"
#include "SoundManager/Video/VideoPlayer.h"
#include "Script/CLuaManager.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

// Guarded by s_instanceMutex. Null before the first GetInstance and again from DestroyInstance on;
// a GetInstance after that builds a new game.
CGame* CGame::s_instance = nullptr;
// Recursive, so a thread that already holds a CRunningAccess can still call GetInstance or GetGame
// without blocking itself.
std::recursive_mutex CGame::s_instanceMutex;

namespace
{
// The GUI display switch: the visible flag of the GUI's root of drawn objects (on while there is none).
bool IsGuiDrawn()
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    QelGui::ObjectRegistry* registry = gui != nullptr ? gui->GetRegistry() : nullptr;
    const QelGui::Node* root = registry != nullptr ? registry->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT) : nullptr;
    return root == nullptr || root->m_visible;
}

// Longest path the log may have, in UTF-16 characters, as the file calls of the original platform allow.
constexpr std::size_t MAX_LOG_PATH = 260;
constexpr const char* CURSOR_IMAGE = "Gui/Cursors/CursorsBasic.tga";
// Passed for both the columns and the rows of the cursor image, so it is divided 4 by 4 into 16
// cells.
constexpr std::int32_t CURSOR_GRID = 4;
}

// The restarted flag counts only in the call that creates the game; with an existing instance it
// is ignored. The constructor runs under the lock, so a second thread gets the finished object and
// not a half-built one.
CGame* CGame::GetInstance(bool restarted)
{
    std::lock_guard<std::recursive_mutex> lock(s_instanceMutex);
    if (s_instance == nullptr)
        s_instance = new CGame(restarted);
    return s_instance;
}

// Members are initialised in the order of their declaration, so m_lock has to be declared before
// m_game. Otherwise the pointer would be read before the lock is held.
CGame::CRunningAccess::CRunningAccess(std::recursive_mutex& mutex) : m_lock(mutex), m_game(s_instance)
{
}

// Unlike GetInstance this creates nothing: m_game is null when no game runs. While the returned
// object lives, DestroyInstance on another thread waits for the lock. On the same thread the
// recursive mutex would let it through, so a holder must not destroy the game itself.
CGame::CRunningAccess CGame::AccessRunning()
{
    return CRunningAccess(s_instanceMutex);
}

// Creates the game if there is none yet, with restarted false, so such a first call also starts an
// empty log.
CGame* GetGame()
{
    return CGame::GetInstance(false);
}

void CGame::DestroyInstance()
{
    // Cleared under the lock, deleted outside it: no access can start on a game being destroyed, and a thread the
    // destructor waits for never waits for the lock in turn.
    CGame* game = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(s_instanceMutex);
        game = s_instance;
        s_instance = nullptr;
    }
    // Deleting null does nothing, so a second call is harmless. Code reached from the destructor
    // must not use GetGame: s_instance is already null and a second game would be built.
    delete game;
}

// Only the log and the Havok base system start here. Whatever can fail is left to Init, which can
// report it by returning false. The log comes first and is closed last, so it spans the life of
// the managers that write to it.
CGame::CGame(bool restarted)
{
    OpenLog(restarted);
    Havok::InitBaseSystem(&OutputDebugLocked);
}

void CGame::OpenLog(bool restarted)
{
    // The bound applies to the UTF-16 length. A path cut at the bound would name some other file, so a log path
    // that does not fit is not opened at all.
    const std::string path = CGameConfig::Get().GetUserFolder() + "/Varnhold.log";
    // A path of 259 UTF-16 units is opened and one of 260 is refused, which leaves room for the
    // terminating null within 260. After a refusal m_logFile stays null and Log returns at once.
    if (::Win32::Utf8ToUtf16(path).size() >= MAX_LOG_PATH)
    {
        Common::DebugPrint("Game log not opened: %s is longer than %zu characters\n", path.c_str(), MAX_LOG_PATH - 1);
        return;
    }
    // After a restart "a+" appends to the text of the run before; a normal start empties the file
    // with "w+".
    m_logFile = ::Win32::FileOpen(path, restarted ? "a+" : "w+");
}

CGame::~CGame()
{
    // Managers go in their fixed order, each only when present, which also undoes an Init that stopped half-way.
    // The game actor goes first: its camera leaves the controls.
    if (m_saveManager)
        m_saveManager->SetHost(nullptr);
    // The script hosts point at the game actor or its GUI. They are disconnected while the actor
    // still exists, because they themselves live on until the members are destroyed after this
    // body, and so outlast the script manager that was given their addresses.
    if (m_scriptGuiActor)
        m_scriptGuiActor->SetActor(nullptr);
    if (m_gameScreens)
        m_gameScreens->SetGameActor(nullptr);
    // The context is shared, so an entry is cleared only if it is still this game's own object.
    // The same test guards the other entries below that compare pointers.
    if (GetBattleContext().kinematicScreen == m_kinematicScreen.get())
        GetBattleContext().kinematicScreen = nullptr;
    m_kinematicScreen.reset();
    if (m_netManager)
        m_netManager->SetFlow(nullptr);
    if (m_lobbyManager)
        m_lobbyManager->SetFlow(nullptr);
    // The flow holds a reference to the game actor and is known to both online managers, so it
    // goes after they have let go of it and before the actor.
    m_pvpFlow.reset();
    if (m_playScreenHost)
        m_playScreenHost->SetGameActor(nullptr);
    DeleteManager(m_gameActor, "game actor");
    m_pvpSetUp.reset();
    m_saveHost.reset();
    GetBattleContext().camera = nullptr;
    // The links are the view sink of the actor's camera and refer to the game camera, which places
    // their deletion between the two.
    m_gameCameraLinks.reset();
    DeleteManager(m_gameCamera, "game camera");
    if (GetBattleContext().network == m_netManager.get())
        GetBattleContext().network = nullptr;
    if (m_netManager)
        m_netManager->SetLobby(nullptr);
    DeleteManager(m_netManager, "network manager");
    // Emptied while the lobby manager and the lobby script host still exist, so the context does
    // not keep pointers to them once they are deleted.
    GetOnlineContext() = OnlineContext{};
    DeleteManager(m_lobbyManager, "lobby manager");
    m_lobbyScriptHost.reset();
    if (m_luaManager && GetBattleContext().scripts == m_luaManager.get())
        GetBattleContext().scripts = nullptr;
    if (m_luaManager && GetBattleContext().kinematicScripts == m_luaManager.get())
        GetBattleContext().kinematicScripts = nullptr;
    // The console scripts, like the lobby script host above, are built on a reference to the
    // script manager and have to go before it.
    m_consoleScripts.reset();
    DeleteManager(m_luaManager, "script manager");
    DeleteManager(m_controls, "controls");
    // The cut scenes' preview models live in the world's octree.
    if (GetBattleContext().kinematicPresentation == m_kinematicPresentation.get())
        GetBattleContext().kinematicPresentation = nullptr;
    m_kinematicPresentation.reset();
    if (GetCurrentWorld() == m_world.get())
        SetCurrentWorld(nullptr);
    if (m_renderer && m_renderer->GetWorld() == m_world.get())
        m_renderer->SetWorld(nullptr);
    if (m_soundManager)
        m_soundManager->SetFog(nullptr);  // the fog reads the world's reveal set
    m_soundFog.reset();
    DeleteManager(m_world, "world");
    DeleteGuiSystem();
    // Needs the sound manager alive, since it stops the sounds and drains their loads before the
    // renderer's threads end. Moving the deletion of the sound manager above this call would skip
    // that work.
    DeleteRenderer();
    EventContext& events = GetEventContext();
    events.sheets = nullptr;
    events.texts = nullptr;
    // Clears the remaining entries in one go. Those cleared one by one above had to go earlier,
    // before their own object was deleted.
    GetBattleContext() = BattleContext{};
    DeleteManager(m_dataSheetManager, "data sheets");  // before the texts: it unlinks itself from them
    DeleteManager(m_localizedStringManager, "localized strings");
    DeleteManager(m_eventLog, "event history");
    DeleteManager(m_statsAndAchievements, "statistics");
    DeleteManager(m_hardwareCursor, "hardware cursor");
    DeleteManager(m_soundManager, "sound");
    DeleteManager(m_saveManager, "save manager");
    Havok::QuitBaseSystem();
    // Closed after the managers are gone, because the renderer and the sound manager were given
    // callbacks that write through Log until their end.
    if (m_logFile != nullptr)
    {
        std::fclose(m_logFile);
        m_logFile = nullptr;
    }
}

// The probe hears the name before the deletion, and a manager that was not built is not reported.
// reset() sets the member to null before the object's destructor runs, so a callback that tests
// the member, such as the scripts' cameraActor, already sees none while the object is being
// destroyed.
template <typename T>
void CGame::DeleteManager(std::unique_ptr<T>& manager, const char* name)
{
    if (manager == nullptr)
        return;
    if (m_startupProbe != nullptr)
        m_startupProbe->OnDeleting(name);
    manager.reset();
}

void CGame::DeleteGuiSystem()
{
    if (m_gui != nullptr)
    {
        if (m_startupProbe != nullptr)
            m_startupProbe->OnDeleting("GUI");
        // The GUI system is a singleton and m_gui only borrows it, so it is ended through its own
        // DestroyInstance and not through DeleteManager.
        QelGui::GuiSystem::DestroyInstance();
        m_gui = nullptr;
    }
    // After the GUI that plays through it, before the sound manager it gives its tickets back to.
    m_guiSoundPlayer.reset();
}

void CGame::DeleteRenderer()
{
    if (m_renderer == nullptr)
        return;
    // Streamed sounds post reads to the renderer's loading thread, also from the sound thread: they stop and
    // give up their files before those threads end.
    // The video's track is a sound of the manager's system.
    if (CVideoPlayer* player = m_renderer->GetVideoPlayer())
    {
        // The player is stopped first and then loses the sound system, so no track is playing when
        // the sound manager releases that system below.
        player->Stop();
        player->SetSoundSystem(nullptr);
    }
    if (m_soundManager)
    {
        m_soundManager->StopAllSounds();
        // Loads already taken by the loading or process thread write into the manager's records: they finish
        // before the manager frees those records.
        if (QelRenderer::RenderThread* thread = m_renderer->GetRenderThread())
        {
            // Polls every 5 ms until the loading queue is finished and the process thread has no
            // work left. Both conditions count, because a load can pass from the one to the other.
            // The renderer's threads must still be running here, or the loop would not end; that
            // is why it stands before m_renderer.reset().
            while (!m_renderer->IsLoadingFinished() ||
                   (thread->GetProcessThread() != nullptr && thread->GetProcessThread()->HasWork()))
                ::Win32::Sleep(5);
        }
        m_soundManager->Release();
        // The loading object given to the sound manager is deleted at the end of this method while
        // the manager itself lives on, so its pointer is taken back here.
        m_soundManager->SetLoading(nullptr);
    }
    m_soundLoading = nullptr;
    if (m_startupProbe != nullptr)
        m_startupProbe->OnDeleting("renderer");
    if (GetCurrentRenderer() == m_renderer.get())
        SetCurrentRenderer(nullptr);
    m_renderer.reset();
    m_soundLoadingRenderer.reset();
}

// Without a startup probe this is true and Init continues. A probe can return false to stop Init
// right after the named manager; what was built so far is then left to the destructor.
bool CGame::Built(const char* manager) const
{
    return m_startupProbe == nullptr || m_startupProbe->OnBuilt(manager);
}

// Milliseconds. A clock set in m_clock replaces the system time for the random seed, the frame
// time and the input script alike, so the three stay consistent.
std::uint64_t CGame::ReadClock() const
{
    return m_clock ? m_clock() : Common::GetTimeMs();
}

// Seeds from the low 32 bits of the clock, draws one number and seeds again with that number plus
// a new clock reading. If the clock reads 1000 both times and the draw is N, the final seed is N +
// 1000 modulo 2^32. With a fixed m_clock the seed is therefore the same in every run. m_seed keeps
// the final value, not the first one.
void CGame::SeedRandom()
{
    std::uint32_t seed = static_cast<std::uint32_t>(ReadClock());
    SfmtSeed(seed);
    seed = SfmtNext32() + static_cast<std::uint32_t>(ReadClock());
    SfmtSeed(seed);
    m_seed = seed;
}

// The window size, module instance, display flags and queue go to the renderer owner, which builds the game
// window; the command line is not used.
bool CGame::Init(int& width, int& height, ::Win32::HWND& window, void* instance, bool fullscreen, bool vsync,
    bool editor, ::Win32::HWND inputWindow, Common::IMessageQueue* queue, const char* /*commandLine*/)
{
    SeedRandom();
    m_editor = editor;
    // Lines from the renderer are flushed at once, so they are in the file even if the process
    // dies right after. Lines from the sound manager further down are not flushed one by one.
    m_renderer = std::make_unique<CRenderer>([this](const char* line) { Log(true, "%s", line); });
    m_renderer->SetHost(this);
    SetCurrentRenderer(m_renderer.get());
    // The size goes in and out: a negative request becomes 0, and what the renderer writes back
    // replaces the caller's width and height. The controls and the GUI below depend on those
    // returned values.
    std::uint32_t deviceWidth = static_cast<std::uint32_t>(width > 0 ? width : 0);
    std::uint32_t deviceHeight = static_cast<std::uint32_t>(height > 0 ? height : 0);
    const bool deviceUp = m_renderer->Init(&deviceWidth, &deviceHeight, window,
                                           static_cast<::Win32::HINSTANCE>(instance), fullscreen, vsync, editor);
    if (!deviceUp)
        return false;
    width = static_cast<int>(deviceWidth);
    height = static_cast<int>(deviceHeight);
    QelRenderer::RenderThread* renderThread = m_renderer->GetRenderThread();
    m_soundLoadingRenderer = std::make_unique<CSoundLoadingRenderer>(*renderThread);
    // There is no sound manager yet, so this only stores the pointer; it is handed on when the
    // sound manager is made below.
    SetSoundLoading(m_soundLoadingRenderer.get());
    if (!Built("renderer"))
        return false;
    // The caller may pass 0 for the window. The call then waits for the window made by the render
    // thread and returns it through the reference.
    if (window == 0)
        window = renderThread->WaitForWindow();
    if (queue != nullptr)
        renderThread->RegisterMessageQueue(queue);
    const CGameConfig& config = CGameConfig::Get();
    m_localizedStringManager = std::make_unique<LocalizedStringManager>();
    m_localizedStringManager->Init(config.GetLanguage());
    if (!Built("localized strings"))
        return false;
    m_dataSheetManager = std::make_unique<CDataSheetManager>();
    // The data sheets keep a link to the localized strings, so the strings are made first and
    // deleted after them.
    m_dataSheetManager->Init(m_localizedStringManager.get());
    if (!Built("data sheets"))
        return false;
    // Every battle reads the game design record; a data set without it is told at start, not mid-battle.
    if (m_dataSheetManager->GetGameDesignData() == nullptr)
        Common::DebugPrint("CGame: the data holds no game design record \"%s\"; no battle can start\n",
                           GameDesignData::RECORD_NAME);
    m_statsAndAchievements = std::make_unique<CStatsAndAchievements>();
    if (!Built("statistics"))
        return false;
    // Headless runs play into SDL's dummy driver unless the environment chose one.
    if (::Win32::IsHeadless())
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    m_soundManager = std::make_unique<CSoundManager>();
    m_soundManager->SetLog([this](const char* line) { Log(false, "%s", line); });
    SoundManagerConfig soundConfig;
    soundConfig.overall = config.m_sounds.overall;
    soundConfig.music = config.m_sounds.music;
    soundConfig.fx = config.m_sounds.fx;
    soundConfig.narrator = config.m_sounds.narrator;
    soundConfig.language = config.GetLanguage();
    m_soundManager->SetConfig(soundConfig);
    m_soundManager->SetDataSheets(m_dataSheetManager.get());
    // Loading, data sheets and config are set before Init, so the manager has them when it starts.
    m_soundManager->SetLoading(m_soundLoading);
    m_soundManager->Init(0);  // a failed start is logged; the game goes on without sound
    if (CVideoPlayer* player = m_renderer->GetVideoPlayer())
        player->SetSoundSystem(m_soundManager->GetSystem());
    if (!Built("sound"))
        return false;
    m_eventLog = std::make_unique<CEventLog>(config.GetUserFolder());
    if (!Built("event history"))
        return false;
    CNetManager::Services network;
    network.settings = MakeOnlineSettings(config.m_network);
    network.sheets = m_dataSheetManager.get();
    // A pointer and not a copy, so the network manager reads the seed in force at that moment.
    // This object therefore has to outlive the network manager.
    network.seedInUse = &m_seed;
    m_netManager = std::make_unique<CNetManager>(std::move(network));
    if (!Built("network manager"))
        return false;
    // Needs the network manager and the data sheets from above, which it links to the lobby.
    InitLobby();
    if (!Built("lobby manager"))
        return false;
    EventContext& events = GetEventContext();
    events.texts = m_localizedStringManager.get();
    events.sheets = m_dataSheetManager.get();
    BattleContext& battles = GetBattleContext();
    battles.sheets = m_dataSheetManager.get();
    battles.userFolder = config.GetUserFolder();
    // Captures this, so the function is valid only while the game lives; the destructor resets the
    // whole battle context.
    battles.totalTimeMs = [this]() { return static_cast<std::uint64_t>(m_totalTime); };
    battles.statistics = m_statsAndAchievements.get();
    battles.sound = m_soundManager.get();
    battles.network = m_netManager.get();
    battles.editor = editor;
    m_kinematicPresentation = std::make_unique<CKinematicPresentation>();
    battles.kinematicPresentation = m_kinematicPresentation.get();
    m_world = std::make_unique<CWorld>();
    m_world->SetEditorMode(editor);
    m_world->SetSoundManager(m_soundManager.get());
    SetCurrentWorld(m_world.get());
    m_renderer->SetWorld(m_world.get());
    if (!Built("world"))
        return false;
    CRenderer* renderer = m_renderer.get();
    // The camera asks for the size of the back buffer when it needs it, so a resize reaches it
    // without a message. The lambda holds a plain pointer, so the camera has to be deleted before
    // the renderer.
    m_gameCamera = std::make_unique<CGameCamera>(
        [renderer]() { return CGameCamera::BackBuffer{renderer->GetWidth(), renderer->GetHeight()}; });
    m_gameCameraLinks = std::make_unique<CGameCameraLinks>(*m_gameCamera);
    if (!Built("game camera"))
        return false;
    m_soundFog = std::make_unique<CFowSoundFog>(m_world->GetFowInfo());
    m_soundManager->SetFog(m_soundFog.get());
    m_inputWindow = editor ? inputWindow : window;
    // Until the render thread makes the game window, the window is 0 and the controls make no device.
    m_controls = std::make_unique<CGameControls>(editor);
    // Outside the editor both choices are the same window. In the editor, fullscreen takes the
    // separate input window and windowed mode takes the main window. InitInputScript at the end of
    // Init has to choose the same way, or its events would go to a window the controls do not
    // read.
    if (!m_controls->Init(width, height, editor, fullscreen ? m_inputWindow : window) || !Built("controls"))
        return false;
    m_saveManager = std::make_unique<CSaveManager>(config.GetUserFolder(), m_dataSheetManager.get());
    m_netManager->SetSaveManager(m_saveManager.get());
    if (!Built("save manager"))
        return false;
    m_gui = QelGui::GuiSystem::GetInstance(m_renderer->GetDevice(), renderThread);
    std::snprintf(m_gui->m_textureFolder, sizeof(m_gui->m_textureFolder), "%s", "Data/Gui/Textures");
    m_gui->SetScreenSize(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    m_guiSoundPlayer = std::make_unique<CSoundPlayer>(*m_soundManager);
    m_gui->m_soundPlayer = m_guiSoundPlayer.get();
    if (!Built("GUI"))
        return false;
    battles.guiDisplay = [] { return IsGuiDrawn(); };
    // Null while there is no player-versus-player battle. Otherwise the result points into the
    // network manager's battle info, so it should be asked for again and not kept.
    battles.networkArmyColours = [this](bool local) -> const DataSheet_ArmyColor* {
        const PvpBattleInfo* info = m_netManager != nullptr ? m_netManager->GetPvpBattleInfo() : nullptr;
        return info == nullptr ? nullptr : local ? &info->localColours : &info->opponentColours;
    };
    m_hardwareCursor = std::make_unique<HardwareCursor>(renderThread);
    if (!editor)
        m_hardwareCursor->Load(CURSOR_IMAGE, CURSOR_GRID, CURSOR_GRID);
    battles.cursor = m_hardwareCursor.get();
    if (CVideoPlayer* player = m_renderer->GetVideoPlayer())
        player->SetCursor(m_hardwareCursor.get());
    if (!Built("hardware cursor"))
        return false;
    // Placed between two needs: the scripts take the save manager, sound, network and camera links
    // made above, while the game actor below takes the script manager and the console scripts.
    InitScripts();
    if (!Built("script manager"))
        return false;
    CGameActor::Services services;
    services.world = m_world.get();
    services.sheets = m_dataSheetManager.get();
    CGameControls* controls = m_controls.get();
    // The hooks hold a plain pointer to the controls. The actor's camera removes itself through
    // the second one, so the controls have to outlive the game actor.
    services.cameraHooks.add = [controls](CGameControlsListener* listener) { controls->AddListener(listener); };
    services.cameraHooks.remove = [controls](CGameControlsListener* listener) { controls->RemoveListener(listener); };
    services.gui.controls = controls;
    services.gui.host = this;
    services.gui.sound = m_soundManager.get();
    services.gui.scripts = m_consoleScripts.get();
    services.saves = m_saveManager.get();
    services.sound = m_soundManager.get();
    services.scripts = m_luaManager.get();
    services.texts = m_localizedStringManager.get();
    services.statistics = m_statsAndAchievements.get();
    services.controls = controls;
    services.gameCamera = m_gameCamera.get();
    m_pvpSetUp = std::make_unique<CPvpSetUpNetwork>(*m_netManager);
    services.pvp = m_pvpSetUp.get();
    services.editor = editor;
    m_gameActor = std::make_unique<CGameActor>(std::move(services));
    m_gameActor->Init();
    m_pvpFlow = std::make_unique<CPvpGameFlow>(*m_gameActor);
    m_netManager->SetFlow(m_pvpFlow.get());
    m_lobbyManager->SetFlow(m_pvpFlow.get());
    // These three hosts were made without a target in InitScripts, because the script manager
    // needed their addresses before the game actor existed. From here on script calls reach the
    // actor.
    m_scriptGuiActor->SetActor(m_gameActor->GetGui());
    m_gameScreens->SetGameActor(m_gameActor.get());
    m_playScreenHost->SetGameActor(m_gameActor.get());
    m_gameActor->GetCamera()->SetSpeedSettings(
        {config.m_game.cameraRotation, config.m_game.cameraKeyboard, config.m_game.cameraMouse});
    m_saveHost = std::make_unique<CGameSaveHost>(*m_gameActor);
    m_saveHost->SetNetManager(m_netManager.get());
    m_saveHost->SetScripts(m_luaManager.get());
    // Looked up at each call, since the campaign map changes during play. Null means that there is
    // no current campaign map.
    m_saveHost->SetCampaignMapQuery([gameActor = m_gameActor.get()]() -> const char*
    {
        const DataSheet_Map* map = GetCurrentCampaignMap(*gameActor);
        return map != nullptr ? map->GetName() : nullptr;
    });
    m_saveManager->SetHost(m_saveHost.get());
    battles.fow = m_gameActor->GetFowManager();
    battles.cameraShake = m_gameActor->GetCamera();
    CGameActor* gameActor = m_gameActor.get();
    battles.camera = [gameActor]() { return gameActor->GetCamera(); };
    m_kinematicScreen = std::make_unique<CKinematicScreenHost>([gameActor]() { return gameActor->GetGui(); });
    // Creates a new play screen at each call and keeps no pointer to it, so ownership passes to
    // the caller.
    m_kinematicScreen->SetPlayScreenMaker([](CActorWarband& local) -> CStateGui* { return new CStateGuiPlay(&local); });
    CPlayScreenHost* playScreen = m_playScreenHost.get();
    m_kinematicScreen->SetMiniMapHider([playScreen]() { playScreen->SetMiniMapVisible(false); });
    battles.kinematicScreen = m_kinematicScreen.get();
    m_gameActor->GetCamera()->SetViewSink(m_gameCameraLinks.get());
    CSaveManager* saves = m_saveManager.get();
    battles.saveCodex = [saves]() { return saves->SaveCodex(); };
    battles.saveGame = [saves](const char* name, const char* warband) { return saves->Save(name, warband); };
    if (!Built("game actor"))
        return false;
    // The deferred context is asked for only after this call, which creates the render contexts,
    // so the configured gamma can be applied to it.
    m_renderer->CreateRenderContexts();
    if (CDeferredContext* deferred = m_renderer->GetDeferred())
        deferred->SetGamma(CGameConfig::Get().m_video.gamma);
    m_world->Init();
    // Read at the end of Init so that the time spent loading does not count as part of the first
    // frame. Reading it earlier would make the first Update catch up on all of it in fixed steps.
    m_lastClock = static_cast<std::int64_t>(ReadClock());
    m_accumulator = 0;
    m_totalTime = 0;
    m_gameTime = 0;
    // The first frame whose cursor image has loaded shows it.
    m_hardwareCursor->SetVisible(true);
    InitInputScript(fullscreen ? m_inputWindow : window);
    return true;
}

// Does nothing unless the environment variable names a script. The callbacks test the managers at
// each call instead of keeping their pointers, because the game actor, GUI and devices may be
// missing at that moment; they then answer null, false or NotYet.
void CGame::InitInputScript(::Win32::HWND window)
{
    const char* path = std::getenv("VARNHOLD_INPUT_SCRIPT");
    if (path == nullptr || path[0] == '\0')
        return;
    CInputScript::Host host;
    host.gameState = [this]() -> const char*
    {
        const CState* state = m_gameActor ? m_gameActor->GetCurrentState() : nullptr;
        return state != nullptr ? GetGameStateClassName(state->GetKind()) : nullptr;
    };
    host.guiState = [this]() -> const char*
    {
        const CState* state = m_gameActor && m_gameActor->GetGui() ? m_gameActor->GetGui()->GetCurrentState() : nullptr;
        return state != nullptr ? GetGuiStateClassName(state->GetKind()) : nullptr;
    };
    host.clock = [this]() { return ReadClock(); };
    host.end = [this](int code)
    {
        // Records the exit code before the quit message is posted, so it is set by the time the
        // message loop sees the message.
        m_exitCode = code;
        ::Win32::PostQuitMessage(code);
    };
    host.log = [this](const char* line)
    {
        Common::DebugPrint("%s", line);
        Log(true, "%s", line);
    };
    host.push = [window](const SDL_Event& event) { return PushGameInputEvent(window, event); };
    // A point of the world is aimed at only once the camera holds still: the game takes the move a frame or more
    // later, and a view still gliding (back from a cut scene, say) has carried the point away by then.
    const auto viewSettled = [this]
    {
        // A missing camera counts as settled, so the wait cannot hang on a camera that does not
        // exist; the point search then gets whatever battle there is, or null.
        const CActorCamera* camera = m_gameActor ? m_gameActor->GetCamera() : nullptr;
        return camera == nullptr || camera->IsSettled();
    };
    host.unitPoint = [this, viewSettled](std::int32_t warband, std::int32_t index, float& x, float& y)
    {
        const CActorBattle* battle = m_gameActor ? m_gameActor->GetBattle() : nullptr;
        if (!m_gameCamera || !m_renderer || !viewSettled())
            return CInputScript::Host::UnitPoint::NotYet;
        return FindUnitPoint(battle, *m_gameCamera, m_renderer->GetWidth(), m_renderer->GetHeight(), warband, index,
                             x, y);
    };
    host.unitCondition = [this](std::int32_t warband, std::int32_t index)
    { return FindUnitCondition(m_gameActor ? m_gameActor->GetBattle() : nullptr, warband, index); };
    host.activablePoint = [this, viewSettled](std::int32_t id, float& x, float& y)
    {
        const CActorBattle* battle = m_gameActor ? m_gameActor->GetBattle() : nullptr;
        if (!m_gameCamera || !m_renderer || !viewSettled())
            return CInputScript::Host::UnitPoint::NotYet;
        return FindActivablePoint(battle, *m_gameCamera, m_renderer->GetWidth(), m_renderer->GetHeight(), id, x, y);
    };
    host.cursor = [this](float& x, float& y)
    {
        // The device's own pointer: the controls keep only the moves no listener took, and a screen whose
        // camera takes every move (the army painter's) would leave that one behind.
        if (!m_controls || m_controls->m_mouse == nullptr)
            return false;
        const CMouseState& state = m_controls->m_mouse->GetMouseState();
        x = static_cast<float>(state.m_axes[CMouseState::AXIS_X].m_absolute);
        y = static_cast<float>(state.m_axes[CMouseState::AXIS_Y].m_absolute);
        return true;
    };
    // A count above 0 makes Update advance by that many fixed steps per frame whatever the clock
    // says, which makes a scripted run repeatable. With 0 or less, real time drives the frames
    // again.
    host.stepsPerFrame = [this](int steps) { m_stepsPerFrame = steps; };
    host.holdMaterialsTime = [this](float seconds) { m_heldMaterialsTime = seconds; };
    host.screenshot = [this]() { RequestScreenshot(); };
    host.loading = [this]()
    {
        QelRenderer::RenderThread* thread = m_renderer ? m_renderer->GetRenderThread() : nullptr;
        return thread != nullptr && (!m_renderer->IsLoadingFinished() || thread->GetBucketWorkCount() > 0);
    };
    // Keys and buttons as the game's devices have read them, so a release waits for the frame that read the press.
    host.keyDown = [this](int scancode, bool& down)
    {
        // The scancode goes through two tables, from SDL to DirectInput and from there to the
        // game's key code. False means that the state is unknown, as there is no keyboard or no
        // such key; down is then left untouched.
        const DInput::DWORD dik = DInput::DikFromSdlScancode(scancode);
        const std::uint32_t keyCode = KeyCodes::KeyCodeFromScanCode(dik);
        if (!m_controls || m_controls->m_keyboard == nullptr || dik == 0 || keyCode >= KeyCodes::KEY_COUNT)
            return false;
        down = m_controls->m_keyboard->IsKeyDown(keyCode);
        return true;
    };
    host.buttonDown = [this](int button, bool& down)
    {
        // The device's bit of each of SDL's buttons: left, middle, right, x1, x2.
        constexpr int DEVICE_BIT[] = {-1, 0, 2, 1, 3, 4};
        if (!m_controls || m_controls->m_mouse == nullptr || button <= 0 || button >= 6)
            return false;
        // SDL counts buttons from 1 in the order left, middle, right, while the device has right
        // before middle. Button 3 (right) maps to bit 1 and tests mask 2; button 2 (middle) maps
        // to bit 2 and tests mask 4. Index 0 is a filler, kept out by the range test above.
        down = (m_controls->m_mouse->GetMouseState().m_buttons & (1 << DEVICE_BIT[button])) != 0;
        return true;
    };
    // The window is foremost from the start, so the input devices have taken their input by the first input line.
    ::Win32::SetForegroundWindow(window);
    m_inputScript = std::make_unique<CInputScript>(std::move(host));
    // If the file cannot be loaded the script is dropped, and Update then runs as if none had been
    // asked for.
    if (!m_inputScript->Load(path))
        m_inputScript.reset();
}

QelRenderer::Camera* CGame::GetCamera() const
{
    return m_gameCamera ? m_gameCamera->GetCamera() : nullptr;
}

QelRenderer::CameraPositionVisitor* CGame::GetCameraVisitor() const
{
    return m_gameCamera ? m_gameCamera->GetVisitor() : nullptr;
}

// The aspect is ignored because the game camera gets the size of the back buffer through the
// function given to it in Init.
void CGame::UpdateProjection(float /*aspect*/)
{
    if (m_gameCamera)
        m_gameCamera->UpdateProjection();
}

const char* CGame::GetLanguage() const
{
    return CGameConfig::Get().GetLanguage();
}

// Before the renderer exists the configured width stands in, with a negative setting turned into
// 0.
std::uint32_t CGame::GetScreenWidth() const
{
    if (m_renderer)
        return m_renderer->GetWidth();
    const std::int32_t configured = CGameConfig::Get().m_video.width;
    return configured > 0 ? static_cast<std::uint32_t>(configured) : 0;
}

void CGame::RequestScreenshot()
{
    if (m_renderer)
        m_renderer->m_screenshotRequested = true;
}

// The script manager reaches the game actor, made after it, only when a script calls for it.
void CGame::InitScripts()
{
    const CGameConfig& config = CGameConfig::Get();
    ScriptServices services;
    services.sheets = m_dataSheetManager.get();
    services.texts = m_localizedStringManager.get();
    services.saves = m_saveManager.get();
    services.userFolder = config.GetUserFolder();
    services.requestBattleStart = [this]()
    {
        if (m_gameActor)
            m_gameActor->RequestBattleStart();
    };
    services.setCheat = [this]()
    {
        if (m_gameActor)
            m_gameActor->SetCheat();
    };
    services.setGamma = [this](float gamma)
    {
        // The renderer shows the new gamma at once, but only the working copy of the config is
        // changed. The live config follows in ApplyConfig.
        if (CDeferredContext* deferred = m_renderer ? m_renderer->GetDeferred() : nullptr)
            deferred->SetGamma(gamma);
        CGameConfig::GetWorkingCopy().m_video.gamma = gamma;
    };
    services.cameraActor = [this]() { return m_gameActor ? m_gameActor->GetCamera() : nullptr; };
    services.camera = m_gameCameraLinks.get();
    services.soundManager = m_soundManager.get();
    services.registerLobbyFunctions = &RegisterLobbyLuaFunctions;
    if (m_netManager)
    {
        m_scriptNetwork = std::make_unique<CScriptNetwork>(*m_netManager);
        services.network = m_scriptNetwork.get();
    }
    m_scriptGuiActor = std::make_unique<CScriptGuiActor>();
    services.guiActor = m_scriptGuiActor.get();
    m_gameScreens = std::make_unique<CGameScreens>();
    services.screens = m_gameScreens.get();
    m_playScreenHost = std::make_unique<CPlayScreenHost>();
    services.playScreen = m_playScreenHost.get();
    services.applyConfig = [this]() { ApplyConfig(); };
    services.toggleFullscreen = [this]() { ToggleFullscreen(); };
    services.requestRestart = [this]() { RequestRestart(); };
    services.loadCursor = [this](const char* path, std::int32_t columns, std::int32_t rows)
    { return m_hardwareCursor && m_hardwareCursor->Load(path, columns, rows); };
    services.playEffectRing = [this](std::uint32_t ring, float x, float y, float z)
    {
        // A ring without instances is ignored, so a script may name one the world does not have.
        if (FxLayoutInstances* instances = m_world ? m_world->GetEffectRing(ring) : nullptr)
        {
            const float point[3] = {x, y, z};
            instances->Spawn(point);
        }
    };
    services.backBufferSize = [this](std::uint32_t& width, std::uint32_t& height)
    {
        width = m_renderer ? m_renderer->GetWidth() : 0;
        height = m_renderer ? m_renderer->GetHeight() : 0;
    };
    services.resolutions = [this]()
    {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> resolutions;
        const QelRenderer::Renderer* device = m_renderer ? m_renderer->GetDevice() : nullptr;
        if (device != nullptr)
        {
            for (const QelRenderer::DisplayMode& mode : device->GetDisplayModes())
                resolutions.emplace_back(mode.width, mode.height);
        }
        return resolutions;
    };
    // The services are moved from here on, so every field has to be set above this line.
    m_luaManager = std::make_unique<CLuaManager>(std::move(services));
    m_consoleScripts = std::make_unique<CConsoleScripts>(*m_luaManager);
    m_lobbyScriptHost = std::make_unique<CGameLobbyScriptHost>(*m_luaManager);
    // The lobby host is published before the script manager's Init, while the battle context
    // receives the manager only after it. Scripts run during Init can therefore reach the lobby
    // host but are not yet visible to battles.
    GetOnlineContext().scripts = m_lobbyScriptHost.get();
    m_luaManager->Init();
    GetBattleContext().scripts = m_luaManager.get();
    GetBattleContext().kinematicScripts = m_luaManager.get();
}

void CGame::InitLobby()
{
    const CGameConfig& config = CGameConfig::Get();
    m_lobbyManager = std::make_unique<CLobbyManager>(MakeOnlineSettings(config.m_network));
    m_lobbyManager->SetNetwork(m_netManager.get());
    // The two managers know each other. Both directions are set before the lobby's Init, so it
    // starts with its network in place.
    m_netManager->SetLobby(m_lobbyManager.get());
    m_lobbyManager->Init();
    OnlineContext& online = GetOnlineContext();
    online.lobby = m_lobbyManager.get();
    online.network = m_netManager.get();
    online.sheets = m_dataSheetManager.get();
    online.storeLoginName = [](const std::string& userName)
    {
        CGameConfig& working = CGameConfig::GetWorkingCopy();
        working.m_profile.multiName = userName;
        // Saved at once, because ApplyConfig copies only certain groups of settings and the
        // profile is not among them.
        working.Save();
    };
    online.defaultName = []() { return CGameConfig::Get().m_profile.multiName; };
}

void CGame::Update()
{
    const std::int64_t now = static_cast<std::int64_t>(ReadClock());
    // If the clock has not moved the whole frame is skipped, rendering included, so no update sees
    // a frame time of 0 from the clock.
    if (now == m_lastClock)
        return;
    // The low 32 bits of both readings, as a signed difference: a wrap of the 32-bit tick count stays small.
    const std::int32_t frameTime =
        m_stepsPerFrame > 0
            ? static_cast<std::int32_t>(m_stepsPerFrame * FIXED_STEP_MS)
            : static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(m_lastClock));
    // Example for the wrap: a last reading of 0xFFFFFFF0 and a new one whose low bits are 0x10
    // give a frame time of 32 ms. With m_stepsPerFrame above 0 the clock is ignored and the frame
    // lasts exactly that many fixed steps.
    m_lastClock = now;
    m_accumulator += frameTime;
    m_totalTime += frameTime;
    const CActorBattle* battle = GetCurrentBattle();
    // A query set in m_isBattlePaused takes precedence over the battle's own state. A pause stops
    // only the game time, which drives the materials; the total time and the fixed steps go on,
    // and the objects they call have to respect the pause themselves.
    const bool paused = m_isBattlePaused ? m_isBattlePaused() : battle != nullptr && battle->IsPaused();
    if (!paused)
        m_gameTime += frameTime;
    SetMaterialsTime(m_heldMaterialsTime ? *m_heldMaterialsTime
                                         : static_cast<float>(static_cast<double>(m_gameTime) / 1000.0));

    const Common::Dt fixedDt(static_cast<std::int32_t>(FIXED_STEP_MS));
    int steps = 0;
    // Game logic advances in equal steps whatever the frame rate. An accumulator of two and a half
    // steps runs two and keeps the half for the next frame. The number of steps has no upper
    // limit, so a long stall is caught up within one frame. World, game actor and scripts keep
    // this order within a step.
    while (m_accumulator >= FIXED_STEP_MS)
    {
        if (m_world)
            m_world->Step(fixedDt);
        if (m_gameActor)
            m_gameActor->Step(fixedDt);
        if (m_luaManager)
            m_luaManager->Update(fixedDt);
        if (m_frameProbe != nullptr)
            m_frameProbe->OnFixedStep(fixedDt);
        m_accumulator -= FIXED_STEP_MS;
        ++steps;
    }
    if (steps > STALL_WARNING_STEPS)
        Common::DebugPrint("CGame::Update: %d fixed steps in one frame of %d ms\n", steps, frameTime);

    if (!m_editor)
        SteamAPI_RunCallbacks();
    if (m_statsAndAchievements && m_statsAndAchievements->IsReady() && m_statsAndAchievements->IsStoreNeeded())
    {
        if (Steam::CSteamUserStats* userStats = SteamUserStats())
            userStats->StoreStats();
        // Lowered after the attempt, so one request leads to one store and not to a store in each
        // following frame.
        m_statsAndAchievements->ClearStoreNeeded();
    }

    const Common::Dt frameDt(frameTime);
    if (m_netManager)
        m_netManager->Update(frameDt);
    if (m_lobbyManager)
        m_lobbyManager->Update(frameDt);
    if (m_frameProbe != nullptr)
        m_frameProbe->OnFrameUpdate(frameDt);
    if (m_world)
        m_world->Update(frameDt);
    if (m_gameActor)
        m_gameActor->Update(frameDt);
    // Runs before the controls are updated, so events it pushes now can be read in the same frame.
    // It is told how many fixed steps have passed, which may be 0 on a fast frame.
    if (m_inputScript)
        m_inputScript->Frame(static_cast<std::uint32_t>(steps));
    if (m_controls)
        m_controls->Update(frameDt);
    if (m_soundManager)
        m_soundManager->Update(frameDt);
    if (m_hardwareCursor)
        m_hardwareCursor->Apply();
    CGameMotionActor::UpdateLoading();
    if (m_gui != nullptr)
    {
        // The updating flag is up while the frame time is written, as the renderer owner keeps it during the frame.
        m_gui->m_updating = 1;
        m_gui->GetDrawContext().m_frameTime = static_cast<std::uint32_t>(frameTime);
        m_gui->m_updating = 0;
    }
    // Comes last, so the picture shows the state that the updates above have left.
    if (m_renderer)
        m_renderer->Render(frameDt);
}

// Works whether or not the sound manager exists: the pointer is stored for Init to hand over
// later, and an existing manager gets it at once.
void CGame::SetSoundLoading(ISoundLoading* loading)
{
    m_soundLoading = loading;
    if (m_soundManager)
        m_soundManager->SetLoading(loading);
}

void CGame::ToggleFullscreen()
{
    if (m_frameProbe != nullptr)
        m_frameProbe->OnToggleFullscreen();
    if (m_renderer)
        m_renderer->RequestFullscreenToggle();
}

void CGame::ApplyConfig()
{
    // Once a restart has been requested the live settings are left as they are for the rest of
    // this run.
    if (m_restartRequested)
        return;
    CGameConfig& live = CGameConfig::Get();
    const CGameConfig& working = CGameConfig::GetWorkingCopy();
    // The old values are read before the copy below overwrites them; without them a change could
    // not be told from an unchanged setting.
    const std::int32_t oldMaxMipSkip = live.m_video.maxMipSkip;
    const bool oldFxaa = live.m_video.fxaa;
    live.m_video = working.m_video;
    live.m_keys = working.m_keys;
    live.m_sounds = working.m_sounds;
    live.SetLanguage(working.GetLanguage());
    live.m_game = working.m_game;
    if (m_renderer)
        m_renderer->SetWaterReflection(live.m_video.waterReflect);  // unchanged: nothing happens there
    if (live.m_video.fxaa != oldFxaa)
    {
        if (CPostEffectContext* post = m_renderer ? m_renderer->GetPostEffects() : nullptr)
            post->SetFxaa(live.m_video.fxaa);
    }
    // Published only on a change, like the FXAA setting above.
    if (live.m_video.maxMipSkip != oldMaxMipSkip)
        QelRenderer::g_MaxMipSkip.store(live.m_video.maxMipSkip);
    // The camera reads its speeds from what it was last given.
    if (m_gameActor && m_gameActor->GetCamera())
        m_gameActor->GetCamera()->SetSpeedSettings(
            {live.m_game.cameraRotation, live.m_game.cameraKeyboard, live.m_game.cameraMouse});
}

// Adds no line break, so the format has to bring its own. Unflushed text may stay in the stream's
// buffer until a later flushed line or the closing of the file.
void CGame::Log(bool flush, const char* format, ...)
{
    if (m_logFile == nullptr)
        return;
    char buffer[LOG_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (length <= 0)
        return;
    // vsnprintf returns the length the full text would have. A text 10 characters longer than the
    // buffer therefore has to be limited to the buffer size minus 1, or fwrite would read past the
    // end. Longer lines are cut, and the terminating null is not written.
    const std::size_t written = static_cast<std::size_t>(length) < sizeof(buffer) ? length : sizeof(buffer) - 1;
    std::fwrite(buffer, 1, written, m_logFile);
    if (flush)
        std::fflush(m_logFile);
}
