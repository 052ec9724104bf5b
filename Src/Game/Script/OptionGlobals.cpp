/*
 * Lets menu scripts read and edit the options through Lua functions that check the stack, touch
 * one part of the configuration and push the results. The setters edit the working copy, and the
 * video, sound and game getters read it too, so a menu sees its own edits before they are applied.
 * Screen size, resolutions, running volumes and requests such as a restart go through the script
 * manager's services, looked up again on each call. Saving is done on the working copy, whether or
 * not its parts were applied.
 */
#include "Script/OptionGlobals.h"

#include "Script/CLuaManager.h"
#include "Script/ScriptNumbers.h"

#include "Config/CGameConfig.h"
#include "Config/VideoPresets.h"
#include "Input/KeyCodes.h"
#include "SoundManager/SoundManager.h"
#include "SoundManager/SoundSdk/SoundSdk.h"

#include <lua.hpp>

#include <array>

namespace OptionGlobals
{
// A name's index is its binding's place in m_keys, so swapping two names would make
// ActionsShortcuts report one action's key under the other's name.
const char* const ACTION_NAMES[] = {
    "Attack",       "PickUp",         "Skill1",      "Skill2",      "Skill3",       "Skill4",
    "Skill5",       "Skill6",         "Pause",       "StopAction",  "Move",         "SwapWeaponSlot",
    "SelectAllUnits", "MiniMap",      "UnitSheet",   "PosMode",     "CharacWindow", "CameraUp",
    "CameraDown",   "CameraLeft",     "CameraRight", "SelectUnit1", "SelectUnit2",  "SelectUnit3",
    "SelectUnit4",  "SuppActionList", "ChangeActionListMode",
};
// A binding added without a name stops the build here instead of letting ActionsShortcuts read
// past the names.
static_assert(sizeof(ACTION_NAMES) / sizeof(ACTION_NAMES[0]) == CGameConfig::KEY_BINDING_COUNT);
}

namespace
{
// Null when there is no manager. Callers test the result and then the single service they need,
// since either may be unset.
const ScriptServices* Services()
{
    CLuaManager* manager = GetLuaManager();
    return manager != nullptr ? &manager->GetServices() : nullptr;
}

CGameConfig& Working()
{
    return CGameConfig::GetWorkingCopy();
}

CGameConfig& Live()
{
    return CGameConfig::Get();
}

// lua_isnumber also accepts a numeric text, so "0.5" counts as a number here; an extra argument
// makes the call invalid.
bool OneNumber(lua_State* state)
{
    return lua_gettop(state) == 1 && lua_isnumber(state, 1);
}

// Strict about the type: nil and 0 are refused, not read as false and true.
bool OneBoolean(lua_State* state)
{
    return lua_gettop(state) == 1 && lua_type(state, 1) == LUA_TBOOLEAN;
}

float Number(lua_State* state)
{
    return static_cast<float>(lua_tonumber(state, 1));
}

// The key's display name (at most 23 characters) and its code.
void PushKeyName(lua_State* state, const KeyBinding& binding)
{
    // One char more than the limit leaves room for the terminator: 23 characters and the zero make
    // 24.
    std::array<char, OptionGlobals::KEY_NAME_LIMIT + 1> name{};
    if (!GetKeyDisplayName(name, static_cast<std::uint32_t>(binding.code)))
        name[0] = '\0';
    // Lua copies the text, so the local buffer may go out of scope. A key without a display name
    // gives an empty string.
    lua_pushstring(state, name.data());
}

// Calling an empty std::function throws std::bad_function_call, so a service that isn't set is
// passed over.
void CallService(const std::function<void()>& function)
{
    if (function)
        function();
}

// Changes only the running level. The callers store the number themselves, so the setting is kept
// even without a sound manager.
void SetGroupVolume(std::int32_t category, float volume)
{
    const ScriptServices* services = Services();
    if (services != nullptr && services->soundManager != nullptr)
        services->soundManager->SetGroupVolume(category, volume);
}

void ResetGameOptions()
{
    Working().m_game = Live().m_game;
    Live().SetLanguagePrefix(Working().GetLanguage());
}
}

// Builds a table keyed by action name, with the key's name, its code and the action's index in
// each entry. Only a single true argument selects the working copy; any other call reads the live
// bindings instead of failing.
int OptionGlobals::ActionsShortcuts(lua_State* state)
{
    const bool working = lua_gettop(state) == 1 && lua_type(state, 1) == LUA_TBOOLEAN && lua_toboolean(state, 1);
    const CGameConfig& config = working ? Working() : Live();
    lua_newtable(state);
    for (std::size_t i = 0; i < CGameConfig::KEY_BINDING_COUNT; ++i)
    {
        lua_newtable(state);
        PushKeyName(state, config.m_keys[i]);
        lua_setfield(state, -2, "name");
        lua_pushnumber(state, config.m_keys[i].code);
        lua_setfield(state, -2, "key");
        lua_pushnumber(state, static_cast<double>(i));
        lua_setfield(state, -2, "action");
        // The finished entry is on top with the outer table below it. lua_setfield pops the entry,
        // so each round ends with the outer table on top again.
        lua_setfield(state, -2, ACTION_NAMES[i]);
    }
    return 1;
}

int OptionGlobals::GetKeyBinding(lua_State* state)
{
    const int arguments = lua_gettop(state);
    if ((arguments != 1 && arguments != 2) || !lua_isnumber(state, 1) ||
        (arguments == 2 && lua_type(state, 2) != LUA_TBOOLEAN))
        return 0;
    std::int32_t index = ScriptNumbers::ToNearestInteger(state, 1);
    // An index out of range reads binding 0, while SetKeyBinding ignores it: with 27 bindings,
    // index 27 gives the key of "Attack" here and changes nothing there.
    if (index < 0 || index >= static_cast<std::int32_t>(CGameConfig::KEY_BINDING_COUNT))
        index = 0;
    const bool working = arguments == 2 && lua_toboolean(state, 2);
    const KeyBinding& binding = (working ? Working() : Live()).m_keys[static_cast<std::size_t>(index)];
    PushKeyName(state, binding);
    lua_pushnumber(state, binding.code);
    return 2;
}

int OptionGlobals::SetKeyBinding(lua_State* state)
{
    if (lua_gettop(state) != 2 || !lua_isnumber(state, 1) || !lua_isnumber(state, 2))
        return 0;
    const std::int32_t index = ScriptNumbers::ToNearestInteger(state, 1);
    // Only the code is stored; the display name is worked out from it at each read.
    if (index >= 0 && index < static_cast<std::int32_t>(CGameConfig::KEY_BINDING_COUNT))
        Working().m_keys[static_cast<std::size_t>(index)].code = ScriptNumbers::ToNearestInteger(state, 2);
    return 0;
}

int OptionGlobals::OptionReInitShortcut(lua_State*)
{
    CGameConfig::ResetWorkingKeyBindings();
    return 0;
}

int OptionGlobals::GetScreenSize(lua_State* state)
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const ScriptServices* services = Services();
    if (services != nullptr && services->backBufferSize)
        services->backBufferSize(width, height);
    // Height is the first result and width the second; both are 0 when the service isn't set.
    lua_pushnumber(state, height);
    lua_pushnumber(state, width);
    return 2;
}

int OptionGlobals::GetOptionVideo(lua_State* state)
{
    const ConfigVideo& video = Working().m_video;
    lua_newtable(state);
    lua_pushboolean(state, video.fullscreen);
    lua_setfield(state, -2, "IsFullScreen");
    lua_pushboolean(state, video.vsync);
    lua_setfield(state, -2, "IsVSync");
    lua_pushboolean(state, video.fxaa);
    lua_setfield(state, -2, "IsFXAA");
    // The quality is worked out from the working settings at each call, so changing a single
    // setting can change the preset reported here.
    lua_pushnumber(state, FindMatchingVideoPreset(Working()));
    lua_setfield(state, -2, "Quality");
    lua_pushnumber(state, video.width);
    lua_setfield(state, -2, "WidthScreen");
    lua_pushnumber(state, video.height);
    lua_setfield(state, -2, "HeightScreen");
    lua_pushnumber(state, video.gamma);
    lua_setfield(state, -2, "Gamma");
    // The renderer's list is copied before the table is built.
    const ScriptServices* services = Services();
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> resolutions =
        services != nullptr && services->resolutions ? services->resolutions()
                                                     : std::vector<std::pair<std::uint32_t, std::uint32_t>>{};
    lua_newtable(state);
    for (std::size_t i = 0; i < resolutions.size(); ++i)
    {
        lua_newtable(state);
        // Each pair holds width, then height. A first pair of 1920 and 1080 becomes entry 1 with
        // Width 1920 and Height 1080, as Lua lists count from 1.
        lua_pushnumber(state, resolutions[i].second);
        lua_setfield(state, -2, "Height");
        lua_pushnumber(state, resolutions[i].first);
        lua_setfield(state, -2, "Width");
        lua_rawseti(state, -2, static_cast<int>(i) + 1);
    }
    lua_setfield(state, -2, "Resolutions");
    lua_pushnumber(state, static_cast<double>(resolutions.size()));
    lua_setfield(state, -2, "NbResolutions");
    return 1;
}

int OptionGlobals::SetOptionResolution(lua_State* state)
{
    if (lua_gettop(state) == 2 && lua_isnumber(state, 1) && lua_isnumber(state, 2))
    {
        // Sizes use the truncating conversion, key bindings the nearest one. Both numbers are
        // required, so one side is never changed alone.
        Working().m_video.width = ScriptNumbers::ToTruncatedInteger(state, 1);
        Working().m_video.height = ScriptNumbers::ToTruncatedInteger(state, 2);
    }
    return 0;
}

int OptionGlobals::SetOptionFullScreen(lua_State* state)
{
    if (!OneBoolean(state))
        return 0;
    Working().m_video.fullscreen = lua_toboolean(state, 1) != 0;
    if (const ScriptServices* services = Services())
        CallService(services->toggleFullscreen);
    return 0;
}

int OptionGlobals::SetOptionFXAA(lua_State* state)
{
    if (OneBoolean(state))
        Working().m_video.fxaa = lua_toboolean(state, 1) != 0;
    return 0;
}

int OptionGlobals::SetOptionVSync(lua_State* state)
{
    if (OneBoolean(state))
        Working().m_video.vsync = lua_toboolean(state, 1) != 0;
    return 0;
}

int OptionGlobals::SetOptionQuality(lua_State* state)
{
    if (OneNumber(state))
        ApplyVideoPreset(Working(), ScriptNumbers::ToTruncatedInteger(state, 1));
    return 0;
}

int OptionGlobals::OptionReInitVideo(lua_State*)
{
    Working().m_video = Live().m_video;
    return 0;
}

int OptionGlobals::SetVolume(lua_State* state)
{
    if (!OneNumber(state))
        return 0;
    const ScriptServices* services = Services();
    // The overall level sits on the master channel group, not in a category. Each link on the way
    // can be null, and the number is stored in the working copy in any case.
    Sdk::CSoundSystem* system =
        services != nullptr && services->soundManager != nullptr ? services->soundManager->GetSystem() : nullptr;
    if (system != nullptr)
    {
        if (Sdk::CSoundChannelGroup* master = system->GetMasterChannelGroup())
            master->SetVolume(Number(state));
    }
    Working().m_sounds.overall = Number(state);
    return 0;
}

int OptionGlobals::SetVolumeMusique(lua_State* state)
{
    if (!OneNumber(state))
        return 0;
    // Category 0 carries the music; the effects use 1 and 2, the voices 3.
    SetGroupVolume(0, Number(state));
    Working().m_sounds.music = Number(state);
    return 0;
}

int OptionGlobals::SetVolumeFX(lua_State* state)
{
    if (!OneNumber(state))
        return 0;
    // Two categories share the one effects setting, so both get the same level.
    SetGroupVolume(1, Number(state));
    SetGroupVolume(2, Number(state));
    Working().m_sounds.fx = Number(state);
    return 0;
}

int OptionGlobals::SetVolumeVoice(lua_State* state)
{
    if (!OneNumber(state))
        return 0;
    SetGroupVolume(3, Number(state));
    Working().m_sounds.narrator = Number(state);
    return 0;
}

int OptionGlobals::GetVolume(lua_State* state)
{
    lua_pushnumber(state, Working().m_sounds.overall);
    return 1;
}

int OptionGlobals::GetVolumeMusique(lua_State* state)
{
    lua_pushnumber(state, Working().m_sounds.music);
    return 1;
}

int OptionGlobals::GetVolumeFX(lua_State* state)
{
    lua_pushnumber(state, Working().m_sounds.fx);
    return 1;
}

int OptionGlobals::GetVolumeVoice(lua_State* state)
{
    lua_pushnumber(state, Working().m_sounds.narrator);
    return 1;
}

int OptionGlobals::OptionReInitSound(lua_State*)
{
    Working().m_sounds = Live().m_sounds;
    return 0;
}

int OptionGlobals::ApplySoundOption(lua_State*)
{
    // Only the stored numbers are copied, as the volume setters have already changed the running
    // levels.
    Live().m_sounds = Working().m_sounds;
    return 0;
}

int OptionGlobals::GetOptionGame(lua_State* state)
{
    const CGameConfig& working = Working();
    lua_newtable(state);
    lua_pushnumber(state, working.m_game.cameraRotation);
    lua_setfield(state, -2, "CamOrientation");
    lua_pushnumber(state, working.m_game.cameraKeyboard);
    lua_setfield(state, -2, "CamKeyboardSpeed");
    lua_pushnumber(state, working.m_game.cameraMouse);
    lua_setfield(state, -2, "CamMouseSpeed");
    lua_pushboolean(state, working.m_game.expertMode);
    lua_setfield(state, -2, "ExpertMode");
    lua_pushstring(state, working.GetLanguage());
    lua_setfield(state, -2, "Lang");
    return 1;
}

int OptionGlobals::SetCameraOrientationSpeed(lua_State* state)
{
    if (OneNumber(state))
        Working().m_game.cameraRotation = Number(state);
    return 0;
}

int OptionGlobals::SetCameraKeyboardSpeed(lua_State* state)
{
    if (OneNumber(state))
        Working().m_game.cameraKeyboard = Number(state);
    return 0;
}

int OptionGlobals::SetCameraMouseSpeed(lua_State* state)
{
    if (OneNumber(state))
        Working().m_game.cameraMouse = Number(state);
    return 0;
}

int OptionGlobals::SetExpertMode(lua_State* state)
{
    if (OneBoolean(state))
        Working().m_game.expertMode = lua_toboolean(state, 1) != 0;
    return 0;
}

int OptionGlobals::SetLang(lua_State* state)
{
    // The strict type test refuses numbers, which lua_isstring would let through.
    if (lua_gettop(state) == 1 && lua_type(state, 1) == LUA_TSTRING)
        Working().SetLanguagePrefix(lua_tostring(state, 1));
    return 0;
}

int OptionGlobals::ApplyGameOption(lua_State*)
{
    Live().m_game = Working().m_game;
    return 0;
}

int OptionGlobals::OptionReInitGame(lua_State*)
{
    ResetGameOptions();
    return 0;
}

int OptionGlobals::NeedUpdateConfig(lua_State*)
{
    // The work is left to the service. Nothing is returned, so the script can't tell whether one
    // was set.
    if (const ScriptServices* services = Services())
        CallService(services->applyConfig);
    return 0;
}

int OptionGlobals::NeedRestartGame(lua_State*)
{
    if (const ScriptServices* services = Services())
        CallService(services->requestRestart);
    return 0;
}

// Drops the pending edits of the game, key, sound and video parts together; the profile part is
// left as it is.
int OptionGlobals::NeedRestoreConfig(lua_State*)
{
    ResetGameOptions();
    CGameConfig::ResetWorkingKeyBindings();
    Working().m_sounds = Live().m_sounds;
    Working().m_video = Live().m_video;
    return 0;
}

// Sets the profile instead of asking about it: the name is stored, cut to the limit, the default
// flag is raised, and nothing is returned.
int OptionGlobals::HasDefaultProfil(lua_State* state)
{
    if (lua_gettop(state) != 1 || lua_type(state, 1) != LUA_TSTRING)
        return 0;
    Working().m_profile.defaultProfile = true;
    Working().m_profile.profileName = std::string(lua_tostring(state, 1)).substr(0, CGameConfig::MAX_NAME_CHARACTERS);
    // Unlike the option setters, this commits and saves at once. The save runs on the whole
    // working copy, so option edits still pending are in the object being saved.
    CGameConfig::CommitWorkingProfile();
    Working().Save();
    return 0;
}

int OptionGlobals::SaveConfig(lua_State*)
{
    Working().Save();
    return 0;
}
