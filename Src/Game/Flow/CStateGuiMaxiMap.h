#pragma once  // Src/Game/Flow/CStateGuiMaxiMap.h
#include "Flow/CStateGui.h"
#include "Input/CGameControls.h"

#include <cstdint>
#include <memory>

class CSoundManager;
class CStateGamePlay;
namespace QelGui
{
class BaseObj;
class EventArgs;
class EventCallbackHandle;
}
namespace Sdk
{
class CSoundTicket;
}

// The battle's large map: the play state's minimap image and the large-map frame eased from the minimap's place to
// the large map's and back, the minimap view showing the whole level meanwhile, the battle paused by the user and
// the camera held. The frame's close button or the "MiniMap" key closes it; once the closing eases have ended the
// next step returns to the play screen. The minimap objects and their designed places belong to the current play
// state and are looked up through it each time. As a listener of the controls (layer 2) it takes the "MiniMap" key
// only. Main thread.
class CStateGuiMaxiMap final : public CStateGui, public CGameControlsListener
{
public:
    static constexpr std::int32_t LISTENER_LAYER = 2;
    // The key binding that closes the map.
    static constexpr std::size_t MINI_MAP_KEY = 13;
    static constexpr const char* CLOSE_SOUND = "sound_GUI_MapClose.sound";
    static constexpr float FADE_IN_SECONDS = 0.3f;
    static constexpr float EASE_SECONDS = 0.5f;
    // The minimap image sits this many pixels inside the frame on every side.
    static constexpr float BORDER_PIXELS = 19.0f;

    CStateGuiMaxiMap();
    // The close sound's ticket released with stop.
    ~CStateGuiMaxiMap() override;

    // Opens the map (see the source for its steps) and joins the controls. Without a play state only the flags and
    // the listener are set.
    void Enter(CState* previous) override;
    // Leaves the controls, takes both callbacks off their objects and deletes them, gives the camera back to the
    // battle and plays the close sound.
    void Exit(CState* next) override;
    // Once closed: the view zoomed back, the frame hidden, the play screen (the idle screen without a battle). True.
    bool Step(const Common::Dt& dt) override;
    // The play state's minimap markers. True.
    bool Update(const Common::Dt& dt) override;
    // The "MiniMap" key starts closing and is taken; other keys are not.
    bool OnKeyReleased(const CKeyEvent& event) override;

    // The close button's "ClickedEvent": starts closing. True.
    bool OnCloseClicked(QelGui::EventArgs& args);
    // The frame's "EndEase": after closing started, the map is closed. True.
    bool OnEaseEnded(QelGui::EventArgs& args);
    // Eases everything back to the minimap's place; without a play state the map is closed at once.
    void StartClosing();

    bool IsOpen() const { return m_open; }
    bool IsClosed() const { return m_closed; }
    Sdk::CSoundTicket* GetCloseSound() const { return m_closeSound; }

private:
    // The current play state of the game actor, or null.
    CStateGamePlay* GetPlay() const;
    // Subscribes a member callback held in handle to the object's event; the handle is emptied when it cannot.
    void Subscribe(QelGui::BaseObj* object, const char* event, std::unique_ptr<QelGui::EventCallbackHandle>& handle,
                   bool (CStateGuiMaxiMap::*member)(QelGui::EventArgs&));
    // Takes the handle's callback off the object's event (when both are there) and deletes the handle.
    static void Unsubscribe(QelGui::BaseObj* object, const char* event,
                            std::unique_ptr<QelGui::EventCallbackHandle>& handle);

    CGameControls* m_controls = nullptr;
    std::unique_ptr<QelGui::EventCallbackHandle> m_clickCallback;
    std::unique_ptr<QelGui::EventCallbackHandle> m_endEaseCallback;
    bool m_open = false;
    bool m_closed = false;
    CSoundManager* m_sound = nullptr;
    Sdk::CSoundTicket* m_closeSound = nullptr;
};
