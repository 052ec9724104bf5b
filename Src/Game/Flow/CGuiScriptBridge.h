#pragma once  // Src/Game/Flow/CGuiScriptBridge.h
#include "Flow/IConsoleScripts.h"
#include "Script/ScriptGuiSeams.h"

class CActorGui;
class CLuaManager;

// The GUI actor as the GUI bindings see it (images from the loaded imagesets, the controller's pointer, the key
// grab). Without an actor every call does nothing and the pointer is null. Main thread.
class CScriptGuiActor final : public IScriptGuiActor
{
public:
    void SetActor(CActorGui* actor) { m_actor = actor; }

    void SetImageRef(QelGui::ImgInfo* reference, const char* imageName) override;
    void SetImageFromImagesets(const char* imagesetName, QelGui::BaseObj* object, const char* imageName) override;
    QelGui::Pointer* GetPointer() const override;
    void SetKeyGrab(bool value) override;

private:
    CActorGui* m_actor = nullptr;
};

// The console's lines and the key grab's callback run in the script manager's state (not owned). Main thread.
class CConsoleScripts final : public IConsoleScripts
{
public:
    explicit CConsoleScripts(CLuaManager& lua) : m_lua(lua) {}

    bool RunChunk(const char* text, LuaErrorHandler& errors) override;
    // "GrabKey"(code, name) in a protected call; false with its error text (the GUI actor logs it).
    bool CallGrabKey(std::int32_t keyCode, const char* keyName, std::string& outError) override;

private:
    CLuaManager& m_lua;
};
