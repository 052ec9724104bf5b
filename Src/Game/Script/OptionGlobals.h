#pragma once  // Src/Game/Script/OptionGlobals.h
#include <cstddef>

struct lua_State;

// The option and key-binding globals of the menu group (MenuGlobals registers them in the group's order). They
// edit the configuration's working copy; the OptionReInit ones reset parts of it from the live configuration, the
// Apply ones copy parts into it, and the sound setters change the running levels too. Bad arguments are ignored
// without a line. Main thread only.
namespace OptionGlobals
{
// The action names of the 27 key bindings, by index.
extern const char* const ACTION_NAMES[];
constexpr std::size_t KEY_NAME_LIMIT = 23;

int ActionsShortcuts(lua_State* state);
int GetKeyBinding(lua_State* state);
int SetKeyBinding(lua_State* state);
int OptionReInitShortcut(lua_State* state);
int GetScreenSize(lua_State* state);
int GetOptionVideo(lua_State* state);
int SetOptionResolution(lua_State* state);
int SetOptionFullScreen(lua_State* state);
int SetOptionFXAA(lua_State* state);
int SetOptionVSync(lua_State* state);
int SetOptionQuality(lua_State* state);
int OptionReInitVideo(lua_State* state);
int SetVolume(lua_State* state);
int SetVolumeMusique(lua_State* state);
int SetVolumeFX(lua_State* state);
int SetVolumeVoice(lua_State* state);
int GetVolume(lua_State* state);
int GetVolumeMusique(lua_State* state);
int GetVolumeFX(lua_State* state);
int GetVolumeVoice(lua_State* state);
int OptionReInitSound(lua_State* state);
int ApplySoundOption(lua_State* state);
int GetOptionGame(lua_State* state);
int SetCameraOrientationSpeed(lua_State* state);
int SetCameraKeyboardSpeed(lua_State* state);
int SetCameraMouseSpeed(lua_State* state);
int SetExpertMode(lua_State* state);
int SetLang(lua_State* state);
int ApplyGameOption(lua_State* state);
int OptionReInitGame(lua_State* state);
int NeedUpdateConfig(lua_State* state);
int NeedRestartGame(lua_State* state);
int NeedRestoreConfig(lua_State* state);
int HasDefaultProfil(lua_State* state);
int SaveConfig(lua_State* state);
}
