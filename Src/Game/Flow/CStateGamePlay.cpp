/*
 * Runs the battle on screen. Enter builds the minimap, loads the in-game scripts, installs the
 * play screen and places the camera; Step and Update pass time on to the battle, and Exit takes
 * the GUI objects and the minimap's view down again. The minimap is a set of named GUI objects:
 * BuildMiniMap creates them hidden or placed, and UpdateMiniMap finds the markers again by name
 * and moves them with the units. The image's draw callback gets no state pointer, so it reaches
 * the view through the static s_entered, which has to be cleared before the state goes.
 */
#include "Flow/CStateGamePlay.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveGame.h"
#include "Database/GameDesignData.h"
#include "Flow/CActorGui.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateCameraBattle.h"
#include "Flow/CStateGui.h"
#include "Flow/FlowScripts.h"
#include "Flow/MiniMapView.h"
#include "Flow/PlayScreenSeam.h"
#include "Flow/IPvpSetUpNetwork.h"
#include "Rendering/CFogOfWarContext.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CGui3D.h"
#include "Rendering/CRenderer.h"
#include "Rendering/MotionActorDesc.h"
#include "Script/CLuaManager.h"
#include "Script/MenuGlobals.h"
#include "SoundManager/SoundManager.h"
#include "World/CLevel.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Draw/GuiTexture.h"
#include "QelGui/Draw/Imageset.h"
#include "QelGui/Widgets/ImageObj.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

const char* const CStateGamePlay::SCRIPTS[SCRIPT_COUNT] = {
    "Data/Script/GuiLua/InGame.lua",          "Data/Script/GuiLua/InitUnitSheet.lua",
    "Data/Script/GuiLua/MenuInGame.lua",      "Data/Script/GuiLua/InGame_LoadMenu.lua",
    "Data/Script/GuiLua/InGame_SaveMenu.lua", "Data/Script/GuiLua/DisplayMessage.lua",
    "Data/Script/GuiLua/OptionMenu.lua",      "Data/Script/GuiLua/OptionVideo.lua",
    "Data/Script/GuiLua/OptionSound.lua",     "Data/Script/GuiLua/OptionGame.lua",
    "Data/Script/GuiLua/OptionShortCut.lua",
};

// Exit destroys these by path. MiniMapImg, MaxiMapBg and ObjectiveImg are also held as member
// pointers, so Exit has to clear those as well.
const char* const CStateGamePlay::EXIT_OBJECTS[EXIT_OBJECT_COUNT] = {
    "DrawnObjRoot/UnitSheet",       "DrawnObjRoot/MenuInGame",      "DrawnObjRoot/InGame_LoadMenu",
    "DrawnObjRoot/InGame_SaveMenu", "DrawnObjRoot/DisplayMessage",  "DrawnObjRoot/IGLayout",
    "DrawnObjRoot/SelectionSquare", "DrawnObjRoot/MiniMapImg",      "DrawnObjRoot/MaxiMapBg",
    "DrawnObjRoot/ObjectiveImg",    "DrawnObjRoot/OptionMenu",      "DrawnObjRoot/OptionVideo",
    "DrawnObjRoot/OptionShortCut",  "DrawnObjRoot/OptionSound",     "DrawnObjRoot/OptionGame",
    "DrawnObjRoot/om_ImgBGBlack",   "DrawnObjRoot/om_ButtonBGBlack", "DrawnObjRoot/ButtonBGBlack",
};

namespace
{
constexpr std::uint32_t IMAGE_LOCATION = 8;
// Own units and the objective are held between these two fractions of the map, so they stay
// visible at its edge: a unit at u = 1.3 is drawn at 0.95.
constexpr float BORDER_LOW = 0.05f;
constexpr float BORDER_HIGH = 0.95f;
// Marker sizes are fractions of the minimap image, not of the screen. A marker is twice as large
// on the zoomed map as on the whole one.
constexpr float MARKER_WHOLE_MAP = 0.05f;
constexpr float MARKER_ZOOMED = 0.1f;
constexpr float OBJECTIVE_WHOLE_MAP = 0.03f;
constexpr Math::LocalVector3 ICON_DIRECTION{0.0f, -1.0f, 0.0f};

// A clone of the look's prototype under the parent; null when the GUI, the parent, the look or the prototype
// is missing.
QelGui::BaseObj* Clone(const char* prototype, const char* name, QelGui::BaseObj* parent)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if (gui == nullptr || parent == nullptr)
        return nullptr;
    return gui->CreateFromLook(CStateGamePlay::LOOK, gui->GetRegistry(), name, parent, prototype);
}

QelGui::BaseObj* DrawnRoot()
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    return gui != nullptr ? gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT) : nullptr;
}

void BringToFront(QelGui::BaseObj* object)
{
    if (object != nullptr && object->GetParent() != nullptr)
        object->GetParent()->MoveChildToFront(object);
}

// A hidden marker of the minimap: "BaseImage" at the corner with the size, showing the image.
QelGui::BaseObj* MakeMarker(CActorGui* actor, QelGui::BaseObj* minimap, const char* name, const char* imageset,
                            const char* image)
{
    QelGui::BaseObj* marker = Clone("BaseImage", name, minimap);
    if (marker == nullptr)
        return nullptr;
    marker->SetSize({MARKER_WHOLE_MAP, 0.0f, MARKER_WHOLE_MAP, 0.0f}, 0);
    marker->SetPosition({}, 0);
    if (actor != nullptr)
        actor->SetImageFromImagesets(imageset, marker, image);
    // Unit markers stay hidden until UpdateMiniMap finds a unit for them, the objective's until
    // ShowObjective.
    marker->m_visible = false;
    return marker;
}

// Passes null through, so the result of Clone can be given to it unchecked; the caller tests what
// comes back.
QelGui::BaseObj* Placed(QelGui::BaseObj* object, const QelGui::UDim2& size, const QelGui::UDim2& position)
{
    if (object != nullptr)
    {
        object->SetSize(size, 0);
        object->SetPosition(position, 0);
    }
    return object;
}

// A stunned unit counts as shown even when it is not available.
bool IsShownOnMap(const CActorUnitBattle* battle)
{
    return battle != nullptr && (battle->IsAvailable() || IsStateUnitBattleStun(*battle));
}

// The format has to match the names given in BuildMiniMap: "Unit%dMini" with index 3 finds
// "Unit3Mini". Null when there is no such child.
QelGui::BaseObj* Marker(QelGui::BaseObj& minimap, const char* format, std::size_t index)
{
    char name[32];
    std::snprintf(name, sizeof(name), format, static_cast<int>(index));
    return minimap.FindChild(name);
}
}

CStateGamePlay* CStateGamePlay::s_entered = nullptr;

CStateGamePlay::CStateGamePlay(const DataSheet_Map* map) : CStateGame(KIND_PLAY), m_map(map)
{
}

CStateGamePlay::~CStateGamePlay()
{
    // Tested against this, so that a state destroyed after another one was entered does not clear
    // the newer pointer.
    if (s_entered == this)
        s_entered = nullptr;
    CGameMotionActor::Delete(m_areaCursor);
}

bool CStateGamePlay::Init()
{
    m_objectivePosition = {};
    return true;
}

void CStateGamePlay::Enter(CState*)
{
    CGameActor& game = GetGameActor();
    const CGameActor::Services& services = game.GetServices();
    CActorBattle* battle = game.GetBattle();
    // Set before BuildMiniMap installs the draw callback, which does nothing without an entered
    // state.
    s_entered = this;
    if (services.sound != nullptr)
    {
        services.sound->StopSpeakerSounds();
        // A battle can be entered paused; its sounds are then held as well. Exit resumes the sound
        // manager in either case.
        if (battle != nullptr && battle->IsPaused())
            services.sound->Pause();
    }
    BuildMiniMap();
    const CActorWarband* local = battle != nullptr ? battle->GetLocalWarband() : nullptr;
    CLuaManager* scripts = services.scripts;
    // The warband is pushed before the files below are loaded, so a script that reads
    // "WarbandSheet" while loading finds it.
    if (scripts != nullptr && scripts->GetState() != nullptr)
        PushWarbandToLua(scripts->GetState(), "WarbandSheet", local != nullptr ? local->GetSheet() : nullptr, false, 0);
    if (scripts != nullptr)
    {
        // A failing file logs its own line; the next one loads all the same.
        for (const char* path : SCRIPTS)
            scripts->LoadFile(path, false);
    }
    if (QelGui::BaseObj* square = Clone("SelectionSquare", "SelectionSquare", DrawnRoot()))
        square->m_visible = false;
    CreatePlayOverlays();
    MotionActorDesc desc;
    BuildModelPaths(desc, "Gameplay/Cursor_Area", false, true);
    // A cursor from an earlier Enter is deleted first, as the assignment below would lose it.
    // Without a render scene the pointer becomes null.
    CGameMotionActor::Delete(m_areaCursor);
    m_areaCursor = CGameMotionActor::HasRenderScene() ? CGameMotionActor::Create(desc) : nullptr;
    if (CActorGui* gui = game.GetGui())
        ChangeStateOrDelete(*gui, NewPlayScreen(game, *this));

    CActorCamera* camera = game.GetCamera();
    if (battle != nullptr && camera != nullptr)
    {
        if (local != nullptr)
        {
            // The local warband's start gives the default view. A restored battle overwrites it
            // below with the saved eye and target, so the order of the two blocks matters.
            camera->SetEye(local->GetCameraPosition(), true);
            camera->SetTarget(local->GetStartPosition(), true);
        }
        const CSaveGame* save = game.GetPendingSave();
        if (battle->IsRestoredFromSave() && save != nullptr)
        {
            camera->SetEye({save->m_cameraEye[0], save->m_cameraEye[1], save->m_cameraEye[2]}, true);
            camera->SetTarget({save->m_cameraTarget[0], save->m_cameraTarget[1], save->m_cameraTarget[2]}, true);
        }
    }
    // The battle camera comes after the eye and the target have been set.
    ChangeStateToCameraBattle(game);
    if (CWorld* world = services.world; world != nullptr && world->GetLevel() != nullptr)
        world->GetLevel()->StartSoundNodes();
    // Called once the script files are loaded, so that a definition in one of them is found.
    if (scripts != nullptr)
        scripts->CallFunction("OnChangeShortcuts");
}

bool CStateGamePlay::Step(const Common::Dt& dt)
{
    CActorBattle* battle = GetGameActor().GetBattle();
    // Without a battle the step counts as successful; otherwise the battle's own answer is passed
    // on.
    return battle == nullptr || battle->Step(dt);
}

bool CStateGamePlay::Update(const Common::Dt& dt)
{
    CGameActor& game = GetGameActor();
    CActorBattle* battle = game.GetBattle();
    // The battle moves first, so the view and the overlays below work with this frame's positions.
    // When it returns false they are skipped, along with the test for a lost opponent.
    if (battle != nullptr && !battle->Update(dt))
        return false;
    if (m_view)
    {
        const CWorld* world = game.GetServices().world;
        m_view->Update(world != nullptr ? world->GetGround() : nullptr);
    }
    UpdatePlayOverlays();
    IPvpSetUpNetwork* network = game.GetServices().pvp;
    if (network != nullptr && network->IsNetworkGame() && network->IsOpponentLost())
        network->EndPvpGame(true);
    return true;
}

// Takes things down from the users to what they use: overlays and play screen first, then the GUI
// objects, then the minimap's imageset and view. The script state is reset after all of them.
void CStateGamePlay::Exit(CState*)
{
    CGameActor& game = GetGameActor();
    DestroyPlayOverlays();
    // Leaves the GUI alone when another screen has already replaced the play screen.
    if (CActorGui* gui = game.GetGui(); gui != nullptr && gui->IsCurrentKind(CStateGui::KIND_PLAY))
        ChangeStateToGuiIdle(*gui);
    CGameMotionActor::Delete(m_areaCursor);
    m_areaCursor = nullptr;
    for (const char* path : EXIT_OBJECTS)
        FlowScripts::DestroyGuiObject(path);
    // The objects behind these pointers were destroyed by path above; the close button was a child
    // of MaxiMapBg.
    m_miniMapImage = nullptr;
    m_maxiMapBackground = nullptr;
    m_maxiMapClose = nullptr;
    m_objectiveMarker = nullptr;
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
        gui->DeleteImageset(MINIMAP_IMAGESET);
    if (m_view)
        m_view->m_image = nullptr;
    m_view.reset();
    if (s_entered == this)
        s_entered = nullptr;
    FlowScripts::Reset(game.GetServices().scripts);
    if (game.GetServices().sound != nullptr)
        game.GetServices().sound->Resume();
}

// Creates the minimap, its markers and the large map's frame under the drawn root, then the view
// that supplies their coordinates. Every GUI part may be missing, in which case its pointer stays
// null and the later methods skip it.
void CStateGamePlay::BuildMiniMap()
{
    CGameActor& game = GetGameActor();
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    CActorGui* actor = game.GetGui();
    const CRenderer* renderer = GetCurrentRenderer();
    // A missing renderer or a zero size counts as 1, which keeps the division below valid; with no
    // renderer at all, a is 1.
    const float w = renderer != nullptr && renderer->GetWidth() > 0 ? static_cast<float>(renderer->GetWidth()) : 1.0f;
    const float h = renderer != nullptr && renderer->GetHeight() > 0 ? static_cast<float>(renderer->GetHeight()) : 1.0f;
    const float a = h / w;

    if (gui != nullptr)
    {
        // A battle before this one left the record behind (its reference stays with it): take that one.
        QelGui::GuiTexture* texture = gui->AcquireTexture(MINIMAP_TEXTURE);
        // Null from AcquireTexture is taken to mean that the name is already in use. The texture
        // found instead is given back at the end of this block, while a newly acquired one is
        // kept.
        const bool found = texture == nullptr;
        if (found)
            texture = gui->FindTexture(MINIMAP_TEXTURE);
        if (texture != nullptr)
        {
            CFogOfWarContext* fog = renderer != nullptr ? renderer->GetFogOfWar() : nullptr;
            if (fog != nullptr && fog->GetMinimapTexture() != nullptr)
                texture->SetTexture(fog->GetMinimapTexture());
            if (QelGui::Imageset* imageset = gui->CreateImagesetFromTexture(texture, MINIMAP_IMAGESET))
            {
                if (QelGui::Image* image = imageset->FindImage(MINIMAP_TEXTURE))
                    image->SetDrawCallback(&CStateGamePlay::MiniMapImageCallback);
            }
            if (found)
                gui->GiveBackTexture(texture);
        }
    }

    QelGui::BaseObj* root = DrawnRoot();
    // Multiplying the width by a makes the map square on screen. At 1600 by 900, a is 0.5625, so
    // 0.225 * a of the width and 0.225 of the height both give 202.5 pixels. The top at 0.775 puts
    // the lower edge at 1.0, the bottom of the screen.
    m_miniMapImage = Placed(Clone("BaseImage", "MiniMapImg", root), {0.225f * a, 0.0f, 0.225f, 0.0f},
                            {0.0f, 0.0f, 0.775f, 0.0f});
    BringToFront(m_miniMapImage);
    if (auto* image = dynamic_cast<QelGui::ImageObj*>(m_miniMapImage))
        image->SetImage(MINIMAP_IMAGESET, MINIMAP_TEXTURE, IMAGE_LOCATION);
    for (std::size_t i = 0; i < OWN_MARKERS; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "Unit%dMini", static_cast<int>(i));
        MakeMarker(actor, m_miniMapImage, name, nullptr, "Map_pointer_Ally");
    }
    for (std::size_t i = 0; i < ENEMY_MARKERS; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "UnitIA%dMini", static_cast<int>(i));
        MakeMarker(actor, m_miniMapImage, name, nullptr, "Map_pointer_Enemy");
    }
    m_objectiveMarker = MakeMarker(actor, m_miniMapImage, "ObjectiveImg", "ImageAddWithLua", "Map_pointer_Objectif");

    // Also square, and centred: at a = 0.5625 the width is 0.50625 and the left edge 0.246875,
    // which leaves the same margin on the right. In height it runs from 0.05 to 0.95.
    m_maxiMapBackground = Placed(Clone("ConfMaxiMapBg", "MaxiMapBg", root), {0.9f * a, 0.0f, 0.9f, 0.0f},
                                 {0.5f - 0.45f * a, 0.0f, 0.05f, 0.0f});
    BringToFront(m_maxiMapBackground);
    if (QelGui::BaseObj* left = Placed(Clone("BaseImage", "MaxiMapBgDecoLeft", m_maxiMapBackground),
                                       {0.0f, 51.0f, 0.0f, 30.0f}, {0.0f, -27.0f, 0.0f, -20.0f});
        left != nullptr && actor != nullptr)
        actor->SetImageFromImagesets(nullptr, left, "Map_Max_Top_Left");
    if (QelGui::BaseObj* right = Placed(Clone("BaseImage", "MaxiMapBgDecoRight", m_maxiMapBackground),
                                        {0.0f, 97.0f, 0.0f, 73.0f}, {1.0f, -70.0f, 0.0f, -34.0f});
        right != nullptr && actor != nullptr)
        actor->SetImageFromImagesets(nullptr, right, "Map_Max_Top_Right");
    // These offsets are in pixels but scale with the screen: at 1600 by 900 they come to -8 and
    // -22.5.
    m_maxiMapClose = Placed(Clone("ButtonMinimiseMap", "MaxiMapClose", m_maxiMapBackground),
                            {0.04f, 0.0f, 0.04f, 0.0f}, {1.0f, -0.005f * w, 0.0f, -0.025f * h});

    if (m_miniMapImage != nullptr)
    {
        m_miniMapSize = m_miniMapImage->m_size;
        m_miniMapPosition = m_miniMapImage->m_position;
    }
    if (m_maxiMapBackground != nullptr)
    {
        // The large size and position are recorded before the frame is shrunk onto the minimap's
        // place; the other way round the large ones would be lost.
        m_maxiMapSize = m_maxiMapBackground->m_size;
        m_maxiMapPosition = m_maxiMapBackground->m_position;
        Placed(m_maxiMapBackground, m_miniMapSize, m_miniMapPosition);
    }

    m_view = std::make_unique<MiniMapView>(game.GetCamera());
    CDataSheetManager* sheets = game.GetServices().sheets;
    const GameDesignData* design = sheets != nullptr ? sheets->GetGameDesignData() : nullptr;
    // Without design data the map size is 0.
    m_view->m_size = design != nullptr ? design->m_squareSize : 0.0f;
    m_view->m_image = m_miniMapImage;
}

// Hands the view's current corners to the image as it is drawn. With no entered state or no view
// the image keeps the parameters it had.
void CStateGamePlay::MiniMapImageCallback(QelGui::Image& image)
{
    const CStateGamePlay* play = s_entered;
    if (play == nullptr || play->m_view == nullptr)
        return;
    float parameters[QelGui::Image::DRAW_PARAMETER_COUNT];
    // The whole of m_corners is copied, so it may not hold more than DRAW_PARAMETER_COUNT values.
    std::copy(play->m_view->m_corners.begin(), play->m_view->m_corners.end(), parameters);
    image.SetDrawParameters(parameters);
}

// u and v give the marker's centre, while the GUI wants its corner: size 0.1 at u = 0.5 gives
// 0.45. The angle is cut to whole degrees, so 45.9 becomes 45.
void CStateGamePlay::PlaceMarker(QelGui::BaseObj& marker, float size, float u, float v, float degrees) const
{
    marker.SetSize({size, 0.0f, size, 0.0f}, 0);
    marker.SetPosition({u - size * 0.5f, 0.0f, v - size * 0.5f, 0.0f}, 0);
    marker.SetRotation(static_cast<std::int16_t>(degrees));
}

// Treats the two sides differently. An own unit keeps the marker of its index and is held at the
// border when it is off the map. Enemies share their markers, filled from the front with those
// that may be seen, and are left out when off the map.
void CStateGamePlay::UpdateMiniMap()
{
    if (m_miniMapImage == nullptr || m_view == nullptr)
        return;
    const CActorBattle* battle = GetGameActor().GetBattle();
    const CActorWarband* local = battle != nullptr ? battle->GetLocalWarband() : nullptr;
    const float markerSize = m_view->m_wholeMap ? MARKER_WHOLE_MAP : MARKER_ZOOMED;
    std::size_t ownCount = 0;
    if (local != nullptr)
    {
        const auto& units = local->GetUnits();
        ownCount = units.Count();
        for (std::size_t i = 0; i < ownCount && i < OWN_MARKERS; ++i)
        {
            const CActorUnit* unit = units.At(static_cast<std::uint32_t>(i));
            QelGui::BaseObj* marker = Marker(*m_miniMapImage, "Unit%dMini", i);
            // A totem's marker is not touched, so it stays hidden as MakeMarker left it.
            if (unit == nullptr || unit->IsTotem() || marker == nullptr)
                continue;
            const CActorUnitBattle* state = unit->GetBattleComponent();
            // Own units in agony stay on the map; for enemies this exception is not made.
            if (!IsShownOnMap(state) && !(state != nullptr && state->IsAgony()))
            {
                marker->m_visible = false;
                continue;
            }
            float u = 0.0f;
            float v = 0.0f;
            m_view->WorldToMap(unit->GetPosition().x, unit->GetPosition().y, u, v);
            u = std::clamp(u, BORDER_LOW, BORDER_HIGH);
            v = std::clamp(v, BORDER_LOW, BORDER_HIGH);
            marker->m_visible = true;
            PlaceMarker(*marker, markerSize, u, v, m_view->GetIconAngle(ICON_DIRECTION, unit->GetOrientation()));
        }
    }
    // Hides the markers beyond the last own unit. With no local warband ownCount is 0 and all of
    // them are hidden.
    for (std::size_t i = ownCount; i < OWN_MARKERS; ++i)
    {
        if (QelGui::BaseObj* marker = Marker(*m_miniMapImage, "Unit%dMini", i))
            marker->m_visible = false;
    }

    const CActorWarband* enemy = nullptr;
    if (battle != nullptr && local != nullptr)
    {
        // The enemy is the first of the two warbands that is not the local one. Without a local
        // warband none is chosen, so no enemy is shown.
        for (std::int32_t index = 0; index < 2 && enemy == nullptr; ++index)
        {
            const CActorWarband* warband = battle->GetWarband(index);
            if (warband != nullptr && warband != local)
                enemy = warband;
        }
    }
    // Counts markers, not units: if the units at positions 0, 2 and 5 are visible, they take
    // markers 0, 1 and 2. An enemy can thus change its marker from one update to the next.
    std::size_t next = 0;
    if (enemy != nullptr)
    {
        const auto& units = enemy->GetUnits();
        for (std::uint32_t position = 0; position < units.Count() && next < ENEMY_MARKERS; ++position)
        {
            const CActorUnit* unit = units.At(position);
            if (unit == nullptr || unit->IsHiddenInFog() || unit->IsHidden() || unit->IsTotem() ||
                !IsShownOnMap(unit->GetBattleComponent()))
                continue;
            float u = 0.0f;
            float v = 0.0f;
            m_view->WorldToMap(unit->GetPosition().x, unit->GetPosition().y, u, v);
            // Written as a negated test so that a coordinate that is not a number is skipped too.
            if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f))
                continue;
            if (QelGui::BaseObj* marker = Marker(*m_miniMapImage, "UnitIA%dMini", next))
            {
                marker->m_visible = true;
                PlaceMarker(*marker, markerSize, u, v, m_view->GetIconAngle(ICON_DIRECTION, unit->GetOrientation()));
            }
            ++next;
        }
    }
    // Goes on from the last marker used, so those left over from an update with more visible
    // enemies disappear.
    for (; next < ENEMY_MARKERS; ++next)
    {
        if (QelGui::BaseObj* marker = Marker(*m_miniMapImage, "UnitIA%dMini", next))
            marker->m_visible = false;
    }

    if (m_objectiveMarker != nullptr)
    {
        const float size = m_view->m_wholeMap ? OBJECTIVE_WHOLE_MAP : MARKER_ZOOMED;
        // The size comes first, because PlaceObjective reads it back from the marker to centre it.
        // Visibility is left to ShowObjective and HideObjective.
        m_objectiveMarker->SetSize({size, 0.0f, size, 0.0f}, 0);
        PlaceObjective();
    }
}

// Works from the stored world point, so it can be repeated whenever the view has changed. A point
// at u = 1.2 is held at 0.95, and with a size of 0.1 the marker's left edge lands at 0.9.
void CStateGamePlay::PlaceObjective()
{
    if (m_objectiveMarker == nullptr || m_view == nullptr)
        return;
    float u = 0.0f;
    float v = 0.0f;
    m_view->WorldToMap(m_objectivePosition.x, m_objectivePosition.y, u, v);
    u = std::clamp(u, BORDER_LOW, BORDER_HIGH);
    v = std::clamp(v, BORDER_LOW, BORDER_HIGH);
    const QelGui::UDim2& size = m_objectiveMarker->m_size;
    m_objectiveMarker->SetPosition({u - size.xScale * 0.5f, 0.0f, v - size.yScale * 0.5f, 0.0f}, 0);
}

void CStateGamePlay::SetMiniMapVisible(bool visible)
{
    if (m_miniMapImage != nullptr)
        m_miniMapImage->m_visible = visible;
}

void CStateGamePlay::ShowObjective(const Math::LocalVector3& point)
{
    if (m_objectiveMarker == nullptr)
        return;
    m_objectiveMarker->m_visible = true;
    // Stored before placing, since PlaceObjective reads it; UpdateMiniMap then keeps the marker on
    // this point as the view moves.
    m_objectivePosition = point;
    PlaceObjective();
}

void CStateGamePlay::HideObjective()
{
    if (m_objectiveMarker != nullptr)
        m_objectiveMarker->m_visible = false;
}

bool CStateGamePlay::IsObjectiveVisible() const
{
    return m_objectiveMarker != nullptr && m_objectiveMarker->m_visible;
}

CStateGamePlay* GetCurrentPlayState(const CFSM& machine)
{
    // The kind test is what makes the static_cast valid: a state that reports KIND_PLAY has to be
    // a CStateGamePlay. For any other current state the result is null, which callers must expect.
    return machine.IsCurrentKind(CStateGame::KIND_PLAY) ? static_cast<CStateGamePlay*>(machine.GetCurrentState())
                                                        : nullptr;
}
