#pragma once  // Src/Game/Script/ScriptServices.h
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct lua_State;
class CActorCamera;
class CDataSheetManager;
class CSaveManager;
class CSoundManager;
class IScriptPlayScreen;
class IScriptGuiActor;
class IScriptNetwork;
class IScriptScreens;
class LocalizedStringManager;

// The game camera's stack of saved far distances, as the scripts reach it.
class IScriptGameCamera
{
public:
    // Saves the current far distance and sets the new one. False (nothing changed) when four are saved already.
    virtual bool PushFarDistance(float farDistance) = 0;
    // Sets the far distance back to the last saved one and forgets it. False (nothing changed) when none is saved.
    virtual bool PopFarDistance() = 0;

protected:
    ~IScriptGameCamera() = default;
};

// What the game gives the script manager of the managers above it or beside it. Every member is optional: a
// script global that needs a missing one does nothing. None is owned. Main thread only.
struct ScriptServices
{
    CDataSheetManager* sheets = nullptr;
    LocalizedStringManager* texts = nullptr;
    CSaveManager* saves = nullptr;
    std::string userFolder;  // where "Lua.log" goes; empty: no script log
    std::function<void()> requestBattleStart;  // a new battle from the stored set-up
    std::function<void()> setCheat;            // the game actor's cheat flag
    std::function<void(float)> setGamma;       // the configuration's working copy, and the renderer once it exists
    IScriptGameCamera* camera = nullptr;
    std::function<CActorCamera*()> cameraActor;  // the game camera a unit can be centred on, once it exists
    IScriptPlayScreen* playScreen = nullptr;  // the play screen the gameplay globals show things on
    CSoundManager* soundManager = nullptr;
    // The lobby's script functions, registered last of the global groups.
    std::function<void(lua_State*)> registerLobbyFunctions;
    // The menu and GUI globals' seams and services.
    IScriptScreens* screens = nullptr;
    IScriptNetwork* network = nullptr;
    IScriptGuiActor* guiActor = nullptr;
    std::function<void()> applyConfig;       // the working copy becomes the live configuration
    std::function<void()> toggleFullscreen;  // the running display between window and full screen
    std::function<void()> requestRestart;    // the main loop ends and the process starts again
    std::function<bool(const char*, std::int32_t, std::int32_t)> loadCursor;  // texture path, columns, rows
    // Plays the world's first (0) or second (1) effect ring at the position with a ring size of 32.
    std::function<void(std::uint32_t, float, float, float)> playEffectRing;
    std::function<void(std::uint32_t&, std::uint32_t&)> backBufferSize;  // width, height; zeros without one
    // The display resolutions the renderer offers, in its order (width, height).
    std::function<std::vector<std::pair<std::uint32_t, std::uint32_t>>()> resolutions;
};
