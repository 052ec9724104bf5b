#include "Flow/FlowScripts.h"

#include "Script/CLuaManager.h"
#include "Script/LuaProtected.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"

namespace FlowScripts
{
bool CallHook(CLuaManager* scripts, const char* name, const char* argument)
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
                                      int count = 0;
                                      if (argument != nullptr)
                                      {
                                          lua_pushstring(L, argument);
                                          count = 1;
                                      }
                                      if (lua_pcall(L, count, 0, 0) != 0)
                                      {
                                          lua_pop(L, 1);  // the error is dropped
                                          return;
                                      }
                                      called = true;
                                  });
    return ran && called;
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
