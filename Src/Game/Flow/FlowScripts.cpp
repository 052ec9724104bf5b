/*
 * Small helpers through which the game states reach scripts, GUI objects, sounds and scene
 * settings. Most of them accept null managers and then do nothing or give a null or false result,
 * so callers can pass on what they have without testing it. Those that work on the Lua stack
 * directly do so inside RunProtected, so that a Lua error does not escape into the calling state.
 */
#include "Flow/FlowScripts.h"

#include "Config/CGameConfig.h"
#include "Database/CDataSheetManager.h"
#include "Flow/CGameActor.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "Script/CLuaManager.h"
#include "Script/CLuaUnit.h"
#include "Script/LuaProtected.h"
#include "SoundManager/SoundManager.h"
#include "World/CFowInfo.h"
#include "World/CWorld.h"

#include "QelRenderer/Io/DdsTexture.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"

#include <span>
#include <vector>

namespace FlowScripts
{
bool CallHook(CLuaManager* scripts, const char* name, const char* argument)
{
    // A null argument means a call with no arguments at all. Passing {nullptr} to
    // CallHookWithTexts instead gives the script one nil argument.
    if (argument == nullptr)
        return CallHookWithTexts(scripts, name, {});
    return CallHookWithTexts(scripts, name, {argument});
}

bool CallHookWithTexts(CLuaManager* scripts, const char* name, std::initializer_list<const char*> arguments)
{
    if (scripts == nullptr)
        return false;
    std::vector<HookArgument> pushed;
    for (const char* text : arguments)
        pushed.push_back(HookArgument::String(text));
    // SkipNotFunction makes a hook that a script does not define a quiet false, so states can call
    // optional hooks freely.
    return scripts->CallHook(name, nullptr, HookTest::SkipNotFunction, pushed);
}

bool CallHookWithBools(CLuaManager* scripts, const char* name, std::initializer_list<bool> arguments)
{
    if (scripts == nullptr)
        return false;
    std::vector<HookArgument> pushed;
    for (bool value : arguments)
        pushed.push_back(HookArgument::Bool(value));
    return scripts->CallHook(name, nullptr, HookTest::SkipNotFunction, pushed);
}

void SetGlobalTextList(CLuaManager* scripts, const char* name, std::span<const char* const> texts)
{
    lua_State* state = scripts != nullptr ? scripts->GetState() : nullptr;
    if (state == nullptr || name == nullptr)
        return;
    RunProtected(state,
                 [&](lua_State* L)
                 {
                     // The size is given up front, so the table need not grow while it is filled.
                     lua_createtable(L, static_cast<int>(texts.size()), 0);
                     int key = 1;
                     for (const char* text : texts)
                     {
                         // A null text becomes an empty string, since nil would leave a hole in
                         // the list and make its length unreliable.
                         lua_pushstring(L, text != nullptr ? text : "");
                         lua_rawseti(L, -2, key++);
                     }
                     lua_setglobal(L, name);
                 });
}

CActorUnit* GetGlobalUnit(CLuaManager* scripts, const char* name)
{
    lua_State* state = scripts != nullptr ? scripts->GetState() : nullptr;
    if (state == nullptr || name == nullptr)
        return nullptr;
    // Stays null unless the protected call reaches a wrapper, so an error inside it also reads as
    // no unit.
    CActorUnit* unit = nullptr;
    RunProtected(state,
                 [&](lua_State* L)
                 {
                     lua_getglobal(L, name);
                     if (const CLuaUnit* wrapper = TestLuaUnit(L, -1))
                         unit = wrapper->GetUnit();
                     // Pops the global whether or not it was a unit, so the stack ends as it
                     // began.
                     lua_pop(L, 1);
                 });
    return unit;
}

void SetGlobalBool(CLuaManager* scripts, const char* name, bool value)
{
    if (scripts != nullptr && name != nullptr)
        scripts->SetGlobalBool(name, value);
}

void SetGlobalText(CLuaManager* scripts, const char* name, const char* text)
{
    lua_State* state = scripts != nullptr ? scripts->GetState() : nullptr;
    if (state == nullptr || name == nullptr)
        return;
    RunProtected(state,
                 [&](lua_State* L)
                 {
                     lua_pushstring(L, text != nullptr ? text : "");
                     lua_setglobal(L, name);
                 });
}

void Reset(CLuaManager* scripts)
{
    if (scripts != nullptr)
        scripts->ResetScripting();
}

void DestroyGuiObject(const char* path)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if (gui == nullptr)
        return;
    if (QelGui::BaseObj* object = gui->FindObject(path))
        gui->DestroyObject(object);
}

// The scripts are reset first, so the script state that drove the page is already replaced when
// the page is destroyed.
void ResetAndDestroyPage(CLuaManager* scripts, const char* page)
{
    Reset(scripts);
    DestroyGuiObject(page);
}

bool ReadBool(CLuaManager* scripts, const char* name)
{
    bool value = false;
    // The value has to be both found and true: a global that is missing and one that is false give
    // the same result.
    return scripts != nullptr && scripts->GetGlobalBool(name, value) && value;
}

Sdk::CSoundTicket* PrepareTicket(CSoundManager* sound, CDataSheetManager* sheets, const char* record)
{
    if (sound == nullptr || sheets == nullptr)
        return nullptr;
    const DataSheet_Sound* sheet = sheets->GetSoundSheet(record);
    // The sound must be loaded before a ticket is made for it; a failed load gives null like a
    // missing record.
    if (sheet == nullptr || !sound->LoadSound(sheet))
        return nullptr;
    return sound->CreateTicketForSheet(sheet);
}

void PlayAndRelease(CSoundManager* sound, Sdk::CSoundTicket*& ticket)
{
    if (sound != nullptr && ticket != nullptr)
    {
        sound->Play(ticket);
        sound->ReleaseTicket(ticket, true);
    }
    // The caller's pointer is cleared in every case, even without a sound manager, so the same
    // ticket cannot be played or released twice through it.
    ticket = nullptr;
}

void SetSceneMode(CGameActor& game, std::int32_t mode)
{
    if (CRenderer* renderer = GetCurrentRenderer())
        renderer->SetSceneMode(mode);
    CWorld* world = game.GetServices().world;
    if (world == nullptr)
        return;
    CFowInfo& fow = world->GetFowInfo();
    const std::uint32_t disabled = mode != 0 ? 1u : 0u;
    // Only a real switch raises the mark. Going from mode 0 to 2 changes disabled from 0 to 1 and
    // sets it; going on from 2 to 3 leaves disabled at 1 and the mark untouched. The mark is not
    // cleared here.
    if (fow.disabled != disabled)
        fow.changed = true;
    fow.disabled = disabled;
}

// Reads the configuration at each call, so the value in force now is restored, not one remembered
// from earlier.
void RestoreMaxMipSkip()
{
    QelRenderer::g_MaxMipSkip.store(CGameConfig::Get().m_video.maxMipSkip);
}
}
