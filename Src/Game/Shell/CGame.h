#pragma once  // Src/Game/Shell/CGame.h
#include "Flow/IGuiActorHost.h"
#include "Platform/Win32/Messages.h"
#include "Rendering/RendererViews.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>

namespace Common
{
class IMessageQueue;
struct Dt;
}
class CDataSheetManager;
class CGameActor;
class CKinematicPresentation;
class CNetManager;
class CLobbyManager;
class CGameLobbyScriptHost;
class CConsoleScripts;
class CScriptGuiActor;
class CGameSaveHost;
class CGameScreens;
class CKinematicScreenHost;
class CPlayScreenHost;
class CInputScript;
class CSaveManager;
class CLuaManager;
class CEventLog;
class CGameControls;
class LocalizedStringManager;
class CStatsAndAchievements;
class CSoundManager;
class CSoundPlayer;
class ISoundLoading;
class CFowSoundFog;
class CWorld;
class CRenderer;
class CSoundLoadingRenderer;
class CGameCamera;
class CGameCameraLinks;
class CPvpGameFlow;
class CScriptNetwork;
class CPvpSetUpNetwork;
class HardwareCursor;
namespace QelGui
{
class GuiSystem;
}

// The application object: owns every manager of the running game, builds them in a fixed order in Init, runs
// one frame per Update (fixed 50 ms simulation steps, then the per-frame updates) and deletes them in a fixed
// order in its destructor. It also holds the restart request, the editor flag, the seed in use, the clocks and
// the game log. Main thread only, except AccessRunning and ToggleFullscreen (see there).
class CGame : public IRendererHost, public IGuiActorHost
{
public:
    static constexpr std::int64_t FIXED_STEP_MS = 50;
    static constexpr std::size_t LOG_BUFFER_SIZE = 2048;
    // A frame running more fixed steps than this is logged: every step still runs (the lockstep needs them all).
    static constexpr int STALL_WARNING_STEPS = 100;

    // What a test puts where the managers of later subsystems will be called from, to watch the frame's order.
    class IFrameProbe
    {
    public:
        virtual ~IFrameProbe() = default;
        virtual void OnFixedStep(const Common::Dt& dt) = 0;
        virtual void OnFrameUpdate(const Common::Dt& dt) = 0;
        virtual void OnToggleFullscreen() = 0;
    };

    // What a test puts in place of a manager's own start-up failure, and where it watches the teardown.
    class IStartupProbe
    {
    public:
        virtual ~IStartupProbe() = default;
        // Init has just built the named manager; false stops Init there, as a failing manager does.
        virtual bool OnBuilt(const char* manager) = 0;
        // The destructor is about to delete the named manager; only managers that exist are named.
        virtual void OnDeleting(const char* manager) = 0;
    };

    // The running game held for a caller on another thread: while the access lives, DestroyInstance waits, so
    // the game cannot go under the caller. Get is none when no game exists. Keep it short-lived.
    class CRunningAccess
    {
    public:
        CGame* Get() const { return m_game; }

    private:
        friend class CGame;
        explicit CRunningAccess(std::recursive_mutex& mutex);
        std::unique_lock<std::recursive_mutex> m_lock;
        CGame* m_game = nullptr;
    };

    // The singleton, made on the first call with the given flag (true after a restart: the log is appended to
    // instead of truncated); later calls ignore the flag. Main thread.
    static CGame* GetInstance(bool restarted);
    // The singleton if it exists; never makes one (a window message arriving after shutdown must not start a
    // second game). Any thread.
    static CRunningAccess AccessRunning();
    // Clears the singleton, then runs the destructor and frees the object; waits for every running access first.
    // Nothing when there is none. Main thread.
    static void DestroyInstance();

    ~CGame() override;
    CGame(const CGame&) = delete;
    CGame& operator=(const CGame&) = delete;

    // Builds the managers in their fixed order. False stops start-up; what was built stays owned and goes with
    // the destructor. width and height may be changed by the renderer owner. The command line is not used.
    bool Init(int& width, int& height, ::Win32::HWND& window, void* instance, bool fullscreen, bool vsync,
        bool editor, ::Win32::HWND inputWindow, Common::IMessageQueue* queue, const char* commandLine);

    // One frame. Returns at once when the clock has not moved by a millisecond since the last frame.
    void Update();

    // Alt+Enter. May be called from the render thread's window procedure: only flips the renderer owner's flags.
    void ToggleFullscreen();

    // Commits the options screens' working copy of the configuration into the live one (video, keys, sounds,
    // language and game sections; not network or profile). Nothing while a restart is requested.
    void ApplyConfig();

    // Seeds the global generator from the clock and keeps the seed in use.
    void SeedRandom();

    // Writes one message (at most 2047 characters, cut beyond) to the game log unchanged: no time, prefix or
    // newline of its own. Flushes the file when asked. Nothing happens when the log could not be opened.
    void Log(bool flush, const char* format, ...) __attribute__((format(printf, 3, 4)));

    bool IsLogOpen() const { return m_logFile != nullptr; }
    CGameControls* GetControls() const { return m_controls.get(); }
    LocalizedStringManager* GetLocalizedStringManager() const { return m_localizedStringManager.get(); }
    CDataSheetManager* GetDataSheetManager() const { return m_dataSheetManager.get(); }
    CEventLog* GetEventLog() const { return m_eventLog.get(); }
    CStatsAndAchievements* GetStatsAndAchievements() const { return m_statsAndAchievements.get(); }
    CWorld* GetWorld() const { return m_world.get(); }
    // The renderer owner; none before Init, and after an Init whose device did not come up it stays until the
    // destructor.
    CRenderer* GetRenderer() const { return m_renderer.get(); }
    CSoundManager* GetSoundManager() const { return m_soundManager.get(); }
    // The threads that read sound files (not owned; they must stop before the game goes). None until the
    // renderer exists: the manager then loads no file. Main thread; before Init, or later for the live manager.
    void SetSoundLoading(ISoundLoading* loading);
    CSaveManager* GetSaveManager() const { return m_saveManager.get(); }
    // The GUI system this game made (the library's one instance), and the sound player it plays through.
    QelGui::GuiSystem* GetGuiSystem() const { return m_gui; }
    CSoundPlayer* GetGuiSoundPlayer() const { return m_guiSoundPlayer.get(); }
    CGameActor* GetGameActor() const { return m_gameActor.get(); }
    CNetManager* GetNetManager() const { return m_netManager.get(); }
    CLobbyManager* GetLobbyManager() const { return m_lobbyManager.get(); }
    CLuaManager* GetLuaManager() const { return m_luaManager.get(); }
    // The camera frames are seen through, and the mouse cursor; none before their steps of Init.
    CGameCamera* GetGameCamera() const { return m_gameCamera.get(); }
    HardwareCursor* GetHardwareCursor() const { return m_hardwareCursor.get(); }

    // Test seams: the millisecond clock (Common::GetTimeMs by default), whether a battle is paused (by default
    // whether the current battle is), and the frame probe. Main thread, before Init.
    void SetClock(std::function<std::uint64_t()> clock) { m_clock = std::move(clock); }
    void SetPauseQuery(std::function<bool()> isPaused) { m_isBattlePaused = std::move(isPaused); }
    void SetFrameProbe(IFrameProbe* probe) { m_frameProbe = probe; }
    void SetStartupProbe(IStartupProbe* probe) { m_startupProbe = probe; }

    // Read directly by other subsystems.
    bool m_restartRequested = false;
    // The process's exit code once the main loop ends (the input script's failure sets 3).
    int m_exitCode = 0;
    bool m_editor = false;
    std::int64_t m_lastClock = 0;
    std::int64_t m_accumulator = 0;
    std::int64_t m_totalTime = 0;
    std::int64_t m_gameTime = 0;
    std::uint32_t m_seed = 0;
    ::Win32::HWND m_inputWindow = 0;

    // What the renderer owner reads of the game.
    bool IsEditor() const override { return m_editor; }
    std::int64_t GetGameClock() const override { return m_gameTime; }
    void RequestRestart() override { m_restartRequested = true; }
    // The game camera's; none before it exists. The projection reads the renderer owner's back buffer itself.
    QelRenderer::Camera* GetCamera() const override;
    QelRenderer::CameraPositionVisitor* GetCameraVisitor() const override;
    void UpdateProjection(float aspect) override;

    // What the GUI actor reads of the game: the configured language; the renderer owner's width, else the
    // configured one; the renderer owner's screenshot request (nothing without one).
    const char* GetLanguage() const override;
    std::uint32_t GetScreenWidth() const override;
    void RequestScreenshot() override;

private:
    explicit CGame(bool restarted);
    void OpenLog(bool restarted);
    // Makes and initialises the script manager with what it reaches of the game.
    void InitScripts();
    // Makes the lobby manager over the network manager and gives the lobby's script side the game's managers.
    void InitLobby();
    // Reads the file VARNHOLD_INPUT_SCRIPT names, when set (see Shell/InputScript.h).
    void InitInputScript(::Win32::HWND window);
    std::uint64_t ReadClock() const;
    // True unless the startup probe stops Init after the named manager.
    bool Built(const char* manager) const;
    void DeleteGuiSystem();
    template <typename T>
    void DeleteManager(std::unique_ptr<T>& manager, const char* name);

    static CGame* s_instance;
    // Guards s_instance against the render thread's messages; recursive, so a running access may reach the game
    // again through GetGame on the same thread.
    static std::recursive_mutex s_instanceMutex;

    std::FILE* m_logFile = nullptr;
    std::unique_ptr<CRenderer> m_renderer;
    std::unique_ptr<CSoundLoadingRenderer> m_soundLoadingRenderer;
    // Withdraws the sound manager's loading seam and stops its files, then deletes the renderer owner.
    void DeleteRenderer();
    std::unique_ptr<CStatsAndAchievements> m_statsAndAchievements;
    std::unique_ptr<CSoundManager> m_soundManager;
    ISoundLoading* m_soundLoading = nullptr;
    std::unique_ptr<CGameControls> m_controls;
    std::unique_ptr<LocalizedStringManager> m_localizedStringManager;
    std::unique_ptr<CDataSheetManager> m_dataSheetManager;
    std::unique_ptr<CEventLog> m_eventLog;
    std::unique_ptr<CNetManager> m_netManager;
    std::unique_ptr<CLobbyManager> m_lobbyManager;
    std::unique_ptr<CWorld> m_world;
    std::unique_ptr<CGameCamera> m_gameCamera;
    std::unique_ptr<CGameCameraLinks> m_gameCameraLinks;  // goes with the camera
    std::unique_ptr<CKinematicPresentation> m_kinematicPresentation;
    std::unique_ptr<HardwareCursor> m_hardwareCursor;
    std::unique_ptr<CFowSoundFog> m_soundFog;  // the world's fog for the sound manager
    std::unique_ptr<CSaveManager> m_saveManager;
    QelGui::GuiSystem* m_gui = nullptr;  // deleted through QelGui::GuiSystem::DestroyInstance
    std::unique_ptr<CSoundPlayer> m_guiSoundPlayer;  // goes right after the GUI system, before the sound manager
    std::unique_ptr<CScriptNetwork> m_scriptNetwork;  // the menu scripts' LAN rows over the network manager
    std::unique_ptr<CLuaManager> m_luaManager;
    std::unique_ptr<CGameLobbyScriptHost> m_lobbyScriptHost;  // the lobby's way into the script manager
    std::unique_ptr<CScriptGuiActor> m_scriptGuiActor;  // the GUI bindings' way to the GUI actor
    std::unique_ptr<CGameScreens> m_gameScreens;  // the menu globals' way to the game states
    std::unique_ptr<CPlayScreenHost> m_playScreenHost;  // the gameplay globals' way to the play state
    std::unique_ptr<CInputScript> m_inputScript;  // the test seam VARNHOLD_INPUT_SCRIPT, when set
    // The input script's "clock materials": the materials' time a drawn test holds, whatever the game time.
    std::optional<float> m_heldMaterialsTime;
    int m_stepsPerFrame = 0;  // the input script's "clock steps": fixed steps each frame counts; 0 for wall time
    std::unique_ptr<CConsoleScripts> m_consoleScripts;  // the GUI actor's way into the script manager
    std::unique_ptr<CPvpSetUpNetwork> m_pvpSetUp;  // the game states' view of the network manager
    std::unique_ptr<CGameActor> m_gameActor;
    std::unique_ptr<CPvpGameFlow> m_pvpFlow;  // the network manager's and the lobby's way to the game flow
    std::unique_ptr<CGameSaveHost> m_saveHost;
    std::unique_ptr<CKinematicScreenHost> m_kinematicScreen;  // the cut scenes' screen over the GUI actor
    std::function<std::uint64_t()> m_clock;
    std::function<bool()> m_isBattlePaused;
    IFrameProbe* m_frameProbe = nullptr;
    IStartupProbe* m_startupProbe = nullptr;
};

// CGame::GetInstance(false).
CGame* GetGame();
