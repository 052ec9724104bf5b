/*
 * Shows the units of the factions in a small 3D scene and swaps the codex picture and background
 * as the screen script names a unit. Enter sets up the scene and binds "SetCodexUnitSheet"; a
 * script call to it looks up two records and passes the codex one to ShowCodexUnitImages, which
 * creates the two imagesets at first use and reloads their textures later. Exit removes the
 * binding and puts the shared zoom, scene mode and mip skip back before the next state runs.
 */
#include "Flow/CStateGameUnits.h"

#include "Battle/CActorCamera.h"
#include "Battle/CStateCamera.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Codex.h"
#include "Database/DataSheet_Unit.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGui.h"
#include "Flow/CStateGuiUnits.h"
#include "Flow/FlowScripts.h"
#include "Rendering/CGameCamera.h"
#include "SoundManager/SoundManager.h"
#include "World/CWorld.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Draw/GuiTexture.h"
#include "QelGui/Draw/Imageset.h"
#include "QelRenderer/Io/DdsTexture.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Threads/RenderThread.h"

#include <string>

namespace
{
// The projection is updated right after the factor is set, because a new factor alone would not
// reach the projection already computed.
void SetZoomFactor(const CGameActor& game, float zoom)
{
    if (CGameCamera* camera = game.GetServices().gameCamera)
    {
        camera->SetZoomFactor(zoom);
        camera->UpdateProjection();
    }
}

// Reloads the imageset's texture from the file: the renderer texture it owns is released first.
void ReloadTexture(QelGui::GuiSystem& gui, QelGui::GuiTexture& texture, const char* file)
{
    // A texture the GUI does not own is left alone, as its owner still needs it. An owned one is
    // handed to the render thread for deletion, since that thread may still be drawing with it.
    if (texture.GetStatus() != QelGui::GuiTexture::STATUS_NOT_OWN && texture.GetTexture() != nullptr &&
        gui.GetRenderThread() != nullptr)
        gui.GetRenderThread()->PostDeleteLoadedTexture(texture.GetTexture(), gui.GetRenderThread()->GetDefaultBucket());
    texture.Load(file);  // a refused file is logged by the GUI library
}

// The imageset over the file with one image of size by size pixels.
void CreateImageImageset(QelGui::GuiSystem& gui, const char* set, const char* texture, const char* image,
                         const char* file, float size)
{
    // CreateGuiSystem order differs from this helper's: the GUI library takes the texture name
    // first and the set name second, so swapping them compiles but names both wrongly.
    if (QelGui::Imageset* made = gui.CreateImageset(texture, set, file))
    {
        // Right and bottom alone are set, to the same value, so the image is square: a size of 720
        // gives 720 for both. Left and top keep the rectangle's defaults.
        Math::ScreenRect rect;
        rect.right = size;
        rect.bottom = size;
        made->AddImage(image, rect);
    }
}
}

bool CStateGameUnits::Init()
{
    const CGameActor::Services& services = GetGameActor().GetServices();
    m_close = FlowScripts::PrepareTicket(services.sound, services.sheets, "sound_GUI_CloseCodex.sound");
    m_loop = FlowScripts::PrepareTicket(services.sound, services.sheets, "sound_GUI_LoopCodex.sound");
    return true;
}

// Clearing the pointer keeps a repeated call from destroying the ticket twice.
void CStateGameUnits::Release()
{
    if (CSoundManager* sound = GetGameActor().GetServices().sound; sound != nullptr && m_loop != nullptr)
        sound->DestroyTicket(m_loop);
    m_loop = nullptr;
}

void CStateGameUnits::Enter(CState*)
{
    CGameActor& game = GetGameActor();
    const CGameActor::Services& services = game.GetServices();
    // Has to precede the level load, so that the level's textures are read at full resolution.
    QelRenderer::g_MaxMipSkip.store(0);
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
        gui->LoadImageset("Data/Gui/Imagesets/CodexBG.imageset");
    if (services.world != nullptr)
        services.world->LoadLevel(services.world->GetAssetRoot() + LEVEL);
    if (CActorCamera* camera = game.GetCamera())
        ChangeStateOrDelete(*camera, new CStateCameraIdle({0.0f, -4.0f, 60.0f}, {0.0f, 0.0f, 60.0f}, true));
    // Without data sheets the screen still opens, with a null faction list.
    if (CActorGui* gui = game.GetGui())
        ChangeStateOrDelete(*gui, new CStateGuiUnits(services.sheets != nullptr ? services.sheets->GetCodexFactionList()
                                                                                : nullptr));
    FlowScripts::SetSceneMode(game, 3);
    SetZoomFactor(game, 0.01f);
    if (services.sound != nullptr && m_loop != nullptr)
        services.sound->Play(m_loop);
    // The binding leads to a member of this object, so it must not outlive the state;
    // UnregisterAll in Exit ends it.
    Register(services.scripts, "SetCodexUnitSheet", &CStateGameUnits::SetCodexUnitSheet);
    // The object is looked up by its path in the GUI, so this follows the change to the screen it
    // belongs to.
    HideUnitObject();
}

void CStateGameUnits::Exit(CState*)
{
    CGameActor& game = GetGameActor();
    const CGameActor::Services& services = game.GetServices();
    FlowScripts::RestoreMaxMipSkip();
    // Done before the script reset below, while the script state that holds the bindings is still
    // the one they were registered in.
    UnregisterAll();
    // Has to come before the page is destroyed, as the object is part of that page and could not
    // be found afterwards.
    HideUnitObject();
    SetZoomFactor(game, 1.0f);
    FlowScripts::SetSceneMode(game, 0);
    FlowScripts::ResetAndDestroyPage(services.scripts, CStateGuiUnits::LAYOUT);
    FlowScripts::PlayAndRelease(services.sound, m_close);
    if (services.sound != nullptr && m_loop != nullptr)
        services.sound->StopTicket(m_loop, false);
    // The two unit sets exist only if a unit was shown. Deleting them after the page means that
    // the next visit starts with no set and creates them afresh.
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
    {
        gui->DeleteImageset("CodexBG");
        gui->DeleteImageset("FactionUnit");
        gui->DeleteImageset("FactionUnitBg");
    }
}

bool CStateGameUnits::Step(const Common::Dt&)
{
    if (FlowScripts::ReadBool(GetGameActor().GetServices().scripts, "bQuitFactions"))
        GoToMainMenu(GetGameActor());
    return true;
}

// The return value is the number of results left for the script, so 0 means none and does not
// signal an error.
int CStateGameUnits::SetCodexUnitSheet(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    // Checked up front because lua_tostring gives null for other types, such as a table or nil,
    // and the lookups below need a name. A number passes: 12 is looked up as "12".
    const int first = lua_type(state, 1);
    const int second = lua_type(state, 2);
    if ((first != LUA_TSTRING && first != LUA_TNUMBER) || (second != LUA_TSTRING && second != LUA_TNUMBER))
        return 0;
    CDataSheetManager* sheets = GetGameActor().GetServices().sheets;
    if (sheets == nullptr)
        return 0;
    // lua_tostring turns a number argument into its text in place, which is what the names are then.
    const char* unitName = lua_tostring(state, 1);
    // Both texts belong to Lua and stay valid while their values are on the stack, which holds
    // here because nothing is popped before the lookups.
    const char* codexName = lua_tostring(state, 2);
    const DataSheet_Unit* unit = sheets->GetDataSheet<DataSheet_Unit>(unitName);
    const DataSheet_CodexUnit* codex = sheets->GetDataSheet<DataSheet_CodexUnit>(codexName);
    if (unit != nullptr && codex != nullptr)
        ShowCodexUnitImages(*codex);
    return 0;
}

// Picture and background are handled independently: a record with just one of the two file names
// changes that one and leaves the other as it was.
void CStateGameUnits::ShowCodexUnitImages(const DataSheet_CodexUnit& unit)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if (gui == nullptr)
        return;
    const char* picture = unit.m_extra1.get();
    if (picture != nullptr && picture[0] != '\0')
    {
        // Three cases: a set with a texture is reloaded, a missing set is created, and a set
        // without a texture is left untouched.
        QelGui::Imageset* set = gui->FindImageset("FactionUnit");
        if (set != nullptr && set->GetTexture() != nullptr)
            ReloadTexture(*gui, *set->GetTexture(), picture);
        else if (set == nullptr)
            CreateImageImageset(*gui, "FactionUnit", "UnitTx", "UnitImg", picture, 1080.0f);
    }
    const char* background = unit.m_extra2.get();
    if (background != nullptr && background[0] != '\0')
    {
        QelGui::Imageset* set = gui->FindImageset("FactionUnitBg");
        if (set != nullptr && set->GetTexture() != nullptr)
        {
            // The loaded texture is known by its path including the texture folder, so the
            // record's name gets the same prefix before comparing: folder "Tex" and "a.dds" give
            // "Tex/a.dds". The comparison is exact, so a difference in case or slashes causes a
            // reload.
            const std::string path = std::string(gui->m_textureFolder) + "/" + background;
            // Null when the set's texture holds no renderer texture, for instance after a refused
            // load; the file is then loaded again.
            const QelRenderer::Texture* current = set->GetTexture()->GetTexture();
            if (current == nullptr || path != current->m_desc.GetPath())
                ReloadTexture(*gui, *set->GetTexture(), background);
        }
        else if (set == nullptr)
            CreateImageImageset(*gui, "FactionUnitBg", "UnitBgTx", "UnitBg", background, 720.0f);
    }
}

// Does nothing without a GUI system or when the object is not found, so Enter and Exit can call it
// unconditionally.
void CStateGameUnits::HideUnitObject()
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if (QelGui::BaseObj* object = gui != nullptr ? gui->FindObject(UNIT_OBJECT) : nullptr)
        object->m_visible = false;
}
