/*
 * Connects scripts and the GUI in both directions: script calls are forwarded to the GUI actor if
 * one is set, and console text and grabbed keys are run in the script manager's Lua state.
 */
#include "Flow/CGuiScriptBridge.h"

#include "Flow/CActorGui.h"
#include "Script/CLuaManager.h"
#include "Script/LuaProtected.h"

#include "QelGui/Input/Win32Controller.h"

#include <lua.hpp>

void CScriptGuiActor::SetImageRef(QelGui::ImgInfo* reference, const char* imageName)
{
    if (m_actor != nullptr)
        m_actor->SetImageRef(reference, imageName);
}

void CScriptGuiActor::SetImageFromImagesets(const char* imagesetName, QelGui::BaseObj* object, const char* imageName)
{
    if (m_actor != nullptr)
        m_actor->SetImageFromImagesets(imagesetName, object, imageName);
}

QelGui::Pointer* CScriptGuiActor::GetPointer() const
{
    // Either the actor or its controller may be missing; both cases give a null pointer.
    QelGui::Win32::Controller* controller = m_actor != nullptr ? m_actor->GetController() : nullptr;
    return controller != nullptr ? controller->GetPointer() : nullptr;
}

void CScriptGuiActor::SetKeyGrab(bool value)
{
    if (m_actor != nullptr)
        m_actor->SetKeyGrab(value);
}

bool CConsoleScripts::RunChunk(const char* text, LuaErrorHandler& errors)
{
    return m_lua.LoadBuffer(text, &errors);
}

bool CConsoleScripts::CallGrabKey(std::int32_t keyCode, const char* keyName, std::string& outError)
{
    // Cleared first, so a missing Lua state returns false with an empty text and not an old
    // message.
    outError.clear();
    lua_State* state = m_lua.GetState();
    if (state == nullptr)
        return false;
    bool called = false;
    std::string protectedError;
    // The outer protection catches Lua errors raised outside lua_pcall, for example when pushing
    // the string runs out of memory.
    const bool ran = RunProtected(
        state,
        [&](lua_State* L)
        {
            lua_getglobal(L, "GrabKey");
            lua_pushnumber(L, keyCode);
            lua_pushstring(L, keyName != nullptr ? keyName : "");
            // Two arguments, no results. An undefined GrabKey is a nil value and fails here as
            // well; the error message is popped to leave the stack balanced.
            if (lua_pcall(L, 2, 0, 0) != 0)
            {
                outError = LuaErrorText(L);
                lua_pop(L, 1);
                return;
            }
            called = true;
        },
        &protectedError);
    if (!ran)
        outError = protectedError;
    return called && ran;
}
