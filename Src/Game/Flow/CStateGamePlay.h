#pragma once  // Src/Game/Flow/CStateGamePlay.h
#include "Flow/CStateGame.h"

#include "Common/Math/LocalVector3.h"
#include "QelGui/Core/UDim.h"

#include <cstdint>
#include <memory>

class CActorUnit;
class CGameMotionActor;
class DataSheet_Map;
class MiniMapView;
namespace QelGui
{
class BaseObj;
class GuiTexture;
class Image;
}

// A battle being played: the game actor's battle runs its fixed steps and frame updates here. Entering sets up
// the play screen (its scripts, the minimap with its unit and objective markers, the large-map frame, the
// selection square, the overlays above units and the area-cursor marker), installs the play screen and the
// battle camera at the local warband's start view (or the saved game's view); leaving tears all of it down again
// and resets scripting. Main thread.
class CStateGamePlay final : public CStateGame
{
public:
    // The play screen's scripts, loaded in this order on Enter.
    static constexpr std::size_t SCRIPT_COUNT = 11;
    static const char* const SCRIPTS[SCRIPT_COUNT];
    // The screen objects destroyed in this order on Exit (absent ones skipped).
    static constexpr std::size_t EXIT_OBJECT_COUNT = 18;
    static const char* const EXIT_OBJECTS[EXIT_OBJECT_COUNT];
    static constexpr std::size_t OWN_MARKERS = 4;
    static constexpr std::size_t ENEMY_MARKERS = 30;
    static constexpr const char* LOOK = "GuiEditorProject";
    static constexpr const char* MINIMAP_TEXTURE = "MiniMapRt";
    static constexpr const char* MINIMAP_IMAGESET = "MiniMap";

    // map [opt]: the battle's map record, when the state comes from the loading screen.
    explicit CStateGamePlay(const DataSheet_Map* map = nullptr);
    ~CStateGamePlay() override;

    // The objective position becomes the origin. True.
    bool Init() override;
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    // The battle's Step; true without a battle.
    bool Step(const Common::Dt& dt) override;
    // The battle's Update (false when it is), then the minimap view and the overlays; a network game whose peer
    // was lost ends. True.
    bool Update(const Common::Dt& dt) override;

    // The minimap's render-target texture, imageset, image, markers, the large-map frame and the view (see the
    // source for the table). Missing prototypes leave their objects absent.
    void BuildMiniMap();
    // The markers of the local warband's first four units, of up to 30 enemies inside the shown square, and the
    // objective's. Nothing without the minimap image.
    void UpdateMiniMap();
    // Shows the objective marker at the point, held inside the minimap. Nothing without the marker.
    void ShowObjective(const Math::LocalVector3& point);
    // Hides the objective marker (nothing without one).
    void HideObjective();
    bool IsObjectiveVisible() const;
    const Math::LocalVector3& GetObjectivePosition() const { return m_objectivePosition; }
    // The minimap image's draw callback: the view's corners, while a play state with a view is current.
    static void MiniMapImageCallback(QelGui::Image& image);

    const QelGui::UDim2& GetMiniMapSize() const { return m_miniMapSize; }
    const QelGui::UDim2& GetMiniMapPosition() const { return m_miniMapPosition; }
    const QelGui::UDim2& GetMaxiMapSize() const { return m_maxiMapSize; }
    const QelGui::UDim2& GetMaxiMapPosition() const { return m_maxiMapPosition; }

    // Whether the battle camera scrolls when the cursor touches the screen's edges.
    bool IsEdgeScrolling() const { return m_edgeScroll != 0; }
    const DataSheet_Map* GetMap() const { return m_map; }
    MiniMapView* GetMiniMapView() const { return m_view.get(); }
    QelGui::BaseObj* GetMiniMapImage() const { return m_miniMapImage; }
    // The minimap image's visible flag; nothing without the image.
    void SetMiniMapVisible(bool visible);
    QelGui::BaseObj* GetMaxiMapBackground() const { return m_maxiMapBackground; }
    QelGui::BaseObj* GetMaxiMapClose() const { return m_maxiMapClose; }
    QelGui::BaseObj* GetObjectiveMarker() const { return m_objectiveMarker; }
    // [opt] The area-cursor marker the play screen moves and shows.
    CGameMotionActor* GetAreaCursor() const { return m_areaCursor; }

private:
    // The minimap marker's size, centred at (u, v) of the minimap, turned by degrees.
    void PlaceMarker(QelGui::BaseObj& marker, float size, float u, float v, float degrees) const;
    // The point of the world held inside the minimap's border band.
    void PlaceObjective();

    // The play state between its Enter and its Exit: the current one, whose view the minimap image draws.
    static CStateGamePlay* s_entered;

    std::unique_ptr<MiniMapView> m_view;
    QelGui::BaseObj* m_miniMapImage = nullptr;
    QelGui::BaseObj* m_maxiMapBackground = nullptr;
    QelGui::BaseObj* m_maxiMapClose = nullptr;
    QelGui::UDim2 m_miniMapSize;
    QelGui::UDim2 m_miniMapPosition;
    QelGui::UDim2 m_maxiMapSize;
    QelGui::UDim2 m_maxiMapPosition;
    QelGui::BaseObj* m_objectiveMarker = nullptr;
    Math::LocalVector3 m_objectivePosition;
    CGameMotionActor* m_areaCursor = nullptr;
    std::uint8_t m_edgeScroll = 1;
    const DataSheet_Map* m_map = nullptr;
};

// The current game state when it is the play state; else null.
CStateGamePlay* GetCurrentPlayState(const CFSM& machine);
