#include "Flow/FlowScripts.h"

#include "Config/CGameConfig.h"
#include "Database/CDataSheetManager.h"
#include "Flow/CGameActor.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "Script/CLuaManager.h"
#include "Script/LuaProtected.h"
#include "SoundManager/SoundManager.h"
#include "World/CFowInfo.h"
#include "World/CWorld.h"

#include "QelRenderer/Io/DdsTexture.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"

namespace FlowScripts
{
namespace
{
// Calls the global name inline with what push leaves on the stack (it returns the count), errors dropped.
template <typename Push>
bool CallInline(CLuaManager* scripts, const char* name, Push&& push)
{
    lua_State* state = scripts != nullptr ? scripts->GetState() : nullptr;
    if (state == nullptr || name == nullptr)
        return false;
    bool called = false;
    const bool ran = RunProtected(state,
                                  [&](lua_State* L)
                                  {
                                      lua_getglobal(L, name);
                                      if (!lua_isfunction(L, -1))
                                      {
                                          lua_pop(L, 1);
                                          return;
                                      }
                                      const int count = push(L);
                                      if (lua_pcall(L, count, 0, 0) != 0)
                                      {
                                          lua_pop(L, 1);  // the error is dropped
                                          return;
                                      }
                                      called = true;
                                  });
    return ran && called;
}
}

bool CallHook(CLuaManager* scripts, const char* name, const char* argument)
{
    return CallInline(scripts, name,
                      [argument](lua_State* L)
                      {
                          if (argument == nullptr)
                              return 0;
                          lua_pushstring(L, argument);
                          return 1;
                      });
}

bool CallHookWithBools(CLuaManager* scripts, const char* name, std::initializer_list<bool> arguments)
{
    return CallInline(scripts, name,
                      [arguments](lua_State* L)
                      {
                          for (bool value : arguments)
                              lua_pushboolean(L, value ? 1 : 0);
                          return static_cast<int>(arguments.size());
                      });
}

void SetGlobalBool(CLuaManager* scripts, const char* name, bool value)
{
    lua_State* state = scripts != nullptr ? scripts->GetState() : nullptr;
    if (state == nullptr || name == nullptr)
        return;
    RunProtected(state,
                 [&](lua_State* L)
                 {
                     lua_pushboolean(L, value ? 1 : 0);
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

bool ReadBool(CLuaManager* scripts, const char* name)
{
    bool value = false;
    return scripts != nullptr && scripts->GetGlobalBool(name, value) && value;
}

Sdk::CSoundTicket* PrepareTicket(CSoundManager* sound, CDataSheetManager* sheets, const char* record)
{
    if (sound == nullptr || sheets == nullptr)
        return nullptr;
    const DataSheet_Sound* sheet = sheets->GetSoundSheet(record);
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
    if (fow.disabled != disabled)
        fow.changed = true;
    fow.disabled = disabled;
}

void RestoreMaxMipSkip()
{
    QelRenderer::g_MaxMipSkip.store(CGameConfig::Get().m_video.maxMipSkip);
}
}
