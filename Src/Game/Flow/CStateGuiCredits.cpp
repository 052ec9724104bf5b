/*
 * Runs the credits as a Lua-driven screen with one sound, and leads back to the main menu. Enter
 * prepares the sound ticket, the images and the GUI object before it loads the script, which may
 * use them at once. Update then starts the sound, calls the script's own "Update" and checks
 * whether it asked to leave. Both that request and Escape go through Leave, which clears the
 * script side before changing state, while Exit gives back the ticket and the listener.
 */
#include "Flow/CStateGuiCredits.h"

#include "Common/Dt.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGameMainMenu.h"
#include "Flow/FlowScripts.h"
#include "Input/KeyCodes.h"
#include "Script/CLuaManager.h"
#include "Script/LuaProtected.h"
#include "SoundManager/SoundManager.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Draw/Imageset.h"

namespace
{
constexpr const char* ENDING_SOUND = "Speaker_Briefing_MissionEND.sound";
constexpr const char* MENU_SOUND = "sound_Music_Map06_FightG.sound";
constexpr const char* CHARACTERS_IMAGESET = "data/gui/Imagesets/CharactersPixel.imageset";
constexpr const char* CREDITS_IMAGESET = "ImgSetCredits";
}

CStateGuiCredits::CStateGuiCredits(CGameActor& game, bool ending)
    : CStateGui(KIND_CREDITS), m_game(game), m_ending(ending)
{
    // Set in the constructor, so the layer is in place before Enter passes this object to
    // AddListener.
    m_layer = 2;
}

void CStateGuiCredits::Enter(CState*)
{
    const CGameActor::Services& services = m_game.GetServices();
    if (services.controls != nullptr)
        services.controls->AddListener(this);
    // The ticket is only prepared here; Update starts it.
    m_ticket = FlowScripts::PrepareTicket(services.sound, services.sheets, m_ending ? ENDING_SOUND : MENU_SOUND);
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
    {
        gui->LoadImageset(CHARACTERS_IMAGESET);
        // The first name is the texture's and the second the imageset's. The image gets a fixed
        // 1920 by 1080 rectangle, so unlike the codex pictures it needs no later fitting.
        if (QelGui::Imageset* set = gui->CreateImageset("ImgCredit", CREDITS_IMAGESET, "Loading/Outro_Credits.dds"))
        {
            Math::ScreenRect rect;
            rect.right = 1920.0f;
            rect.bottom = 1080.0f;
            set->AddImage("bg", rect);
        }
        if (QelGui::BaseObj* root = gui->FindObject("DrawnObjRoot"))
            QelGui::BaseObj::Create(root, "Credits", gui->GetRegistry());
    }
    CLuaManager* scripts = services.scripts;
    // "bEnding" is set before the file loads, so the script can read it while loading. Without a
    // Lua state both steps are skipped and the sound and images stay prepared.
    if (lua_State* state = scripts != nullptr ? scripts->GetState() : nullptr)
    {
        RunProtected(state,
                     [this](lua_State* L)
                     {
                         lua_pushboolean(L, m_ending ? 1 : 0);
                         lua_setglobal(L, "bEnding");
                     });
        scripts->LoadFile(SCRIPT, false);  // a failure is logged by the script manager
    }
}

void CStateGuiCredits::Exit(CState*)
{
    const CGameActor::Services& services = m_game.GetServices();
    if (services.sound != nullptr && m_ticket != nullptr)
        services.sound->ReleaseTicket(m_ticket, true);
    // Cleared so that a released ticket can be neither played nor released again.
    m_ticket = nullptr;
    if (services.controls != nullptr)
        services.controls->RemoveListener(this);
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
    {
        gui->DeleteImageset("CharactersPixel");
        gui->DeleteImageset(CREDITS_IMAGESET);
    }
}

bool CStateGuiCredits::Update(const Common::Dt& dt)
{
    const CGameActor::Services& services = m_game.GetServices();
    // Play is tried again each frame until it returns true, and not after that.
    if (!m_soundStarted && m_ticket != nullptr && services.sound != nullptr)
        m_soundStarted = services.sound->Play(m_ticket);
    CLuaManager* scripts = services.scripts;
    lua_State* state = scripts != nullptr ? scripts->GetState() : nullptr;
    // Without a Lua state "bLeave" is not read, which leaves Escape as the way out.
    if (state == nullptr)
        return true;
    RunProtected(state,
                 [&dt](lua_State* L)
                 {
                     lua_getglobal(L, "Update");
                     // lua_getglobal pushes a value even when "Update" is not defined, so it is
                     // popped here to keep the stack level from frame to frame.
                     if (!lua_isfunction(L, -1))
                     {
                         lua_pop(L, 1);
                         return;
                     }
                     lua_pushnumber(L, static_cast<lua_Number>(dt.ms));
                     // On success the call removes the function and its argument and leaves
                     // nothing. On failure it leaves one error value, which is logged before the
                     // pop because the message pointer is valid only while that value is on the
                     // stack. An error that is a table, for example, has no text and gives a null
                     // message.
                     if (lua_pcall(L, 1, 0, 0) != 0)
                     {
                         const char* message = lua_tostring(L, -1);
                         LuaLog("Credits Update error: %s\n", message != nullptr ? message : "(no message)");
                         lua_pop(L, 1);
                     }
                 });
    // Read after the script's "Update", so a "bLeave" set in this frame ends the screen in the
    // same frame.
    if (FlowScripts::ReadBool(scripts, "bLeave"))
        Leave();
    return true;
}

bool CStateGuiCredits::OnKeyReleased(const CKeyEvent& event)
{
    if (event.m_keyCode == KeyCodes::KEY_ESCAPE)
        Leave();
    return true;
}

void CStateGuiCredits::Leave()
{
    FlowScripts::Reset(m_game.GetServices().scripts);
    FlowScripts::DestroyGuiObject(OBJECT);
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
        gui->DeleteImageset(CREDITS_IMAGESET);
    GoToMainMenu(m_game);
}
