#pragma once  // Src/Game/Flow/CStateGuiLoading.h
#include "Flow/CStateGui.h"
#include "Flow/ScreenTexts.h"

#include <cstddef>
#include <cstdint>

class DataSheet_Map;
namespace QelGui
{
class BaseObj;
class EventArgs;
class Node;
}

// The screen shown while a battle's level loads: the map's loading picture, its objective, chapter and title, one
// tip drawn from the shared generator and three progress images; once loading is over (outside a network game) a
// button replaces the progress images, and pressing it pushes the fight on the battle and changes the game to the
// play state. Made by the loading state for its map record. Main thread.
class CStateGuiLoading final : public CStateGui
{
public:
    static constexpr std::size_t IMAGE_PATH_SIZE = 128;  // 127 characters and the terminator
    static constexpr std::size_t TEXT_SIZE = ScreenTexts::TEXT_SIZE;
    static constexpr const char* DEFAULT_IMAGE = "Loading/Loading_07.dds";
    static constexpr const char* IMAGESET = "StateGuiLoading";
    static constexpr const char* TEXTURE = "BackGround2";
    static constexpr const char* LAYOUT_FILE = "data/gui/Layouts/GuiLoading.layout";
    static constexpr const char* LAYOUT_NAME = "GuiLoading";
    static constexpr const char* BUTTON_PATH = "DrawnObjRoot/GuiLoading/ButtonLoading";
    static constexpr const char* TIPS_RECORD = "LoadingTips.tips";
    static constexpr const char* OBJECTIVE_KEY = "GUI_Scenario.translationtable:scObjectif";
    static constexpr const char* TIP_KEY = "GUI_Scenario.translationtable:Astuce";
    static constexpr float PICTURE_WIDTH = 1600.0f;
    static constexpr float PICTURE_HEIGHT = 612.0f;
    static constexpr float ASPECT = 16.0f / 9.0f;

    // map [opt]: not owned, must outlive the screen; without one the default picture and the layout's texts show.
    explicit CStateGuiLoading(const DataSheet_Map* map) : CStateGui(KIND_LOADING), m_map(map) {}

    // Builds the screen (see the source for its steps). A missing or refused layout, look, prototype, child or
    // tips record leaves that part out.
    void Enter(CState* previous) override;
    // Destroys the layout and deletes the imageset.
    void Exit(CState* next) override;
    // At the end of loading outside a network game: the button is shown and enabled, the progress images hidden;
    // without a button the battle starts at once (one log line). True.
    bool Step(const Common::Dt& dt) override;

    // "EndEase" of the progress image: the same turn again. True.
    bool OnProgressEaseEnded(QelGui::EventArgs& args);
    // The button's release: at the end of loading the fight is pushed on the battle, then the game changes to the
    // play state; at any other phase nothing. True.
    bool OnLoadingButtonReleased(QelGui::EventArgs& args);

    // The picture the map names, or the default one for no map, an empty path or one over 127 characters (logged).
    static void SelectImagePath(const DataSheet_Map* map, char (&outPath)[IMAGE_PATH_SIZE]);

    const DataSheet_Map* GetMap() const { return m_map; }
    QelGui::Node* GetLayoutRoot() const { return m_layout; }
    QelGui::BaseObj* GetLoadingButton() const { return m_button; }
    QelGui::BaseObj* GetBackgroundImage() const { return m_background; }
    QelGui::BaseObj* GetProgressImage() const { return m_progress; }
    QelGui::BaseObj* GetForegroundImage() const { return m_foreground; }

private:
    // The loading game state's phase, or -1 when the game state is not the loading state.
    std::int32_t GetLoadingPhase() const;
    bool IsNetworkGame() const;
    // Pushes the fight and changes the game to the play state.
    void StartBattle();
    QelGui::BaseObj* MakeImage(const char* name, const char* image);
    void StartProgressTurn();
    void SetTexts();
    // Registers an owned member callback on the event of object; false (the callback deleted) when it cannot.
    bool Subscribe(QelGui::BaseObj* object, const char* event, bool (CStateGuiLoading::*member)(QelGui::EventArgs&));

    QelGui::Node* m_layout = nullptr;
    QelGui::BaseObj* m_button = nullptr;
    const DataSheet_Map* m_map;
    QelGui::BaseObj* m_background = nullptr;
    QelGui::BaseObj* m_progress = nullptr;
    QelGui::BaseObj* m_foreground = nullptr;
    bool m_startedWithoutButton = false;
};
