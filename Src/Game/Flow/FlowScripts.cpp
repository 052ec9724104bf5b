#include "Flow/FlowScripts.h"

#include "Script/CLuaManager.h"
#include "Script/CLuaUnit.h"
#include "Script/LuaProtected.h"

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
    if (argument == nullptr)
        return CallHookWithTexts(scripts, name, {});
    return CallHookWithTexts(scripts, name, {argument});
}

bool CallHookWithTexts(CLuaManager* scripts, const char* name, std::initializer_list<const char*> arguments)
{
    return CallInline(scripts, name,
                      [arguments](lua_State* L)
                      {
                          for (const char* text : arguments)
                          {
                              if (text != nullptr)
                                  lua_pushstring(L, text);
                              else
                                  lua_pushnil(L);
                          }
                          return static_cast<int>(arguments.size());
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

void SetGlobalTextList(CLuaManager* scripts, const char* name, std::span<const char* const> texts)
{
    lua_State* state = scripts != nullptr ? scripts->GetState() : nullptr;
    if (state == nullptr || name == nullptr)
        return;
    RunProtected(state,
                 [&](lua_State* L)
                 {
                     lua_createtable(L, static_cast<int>(texts.size()), 0);
                     int key = 1;
                     for (const char* text : texts)
                     {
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
    CActorUnit* unit = nullptr;
    RunProtected(state,
                 [&](lua_State* L)
                 {
                     lua_getglobal(L, name);
                     if (const CLuaUnit* wrapper = TestLuaUnit(L, -1))
                         unit = wrapper->GetUnit();
                     lua_pop(L, 1);
                 });
    return unit;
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
}
