#pragma once  // Src/Game/Flow/CStateGuiKinematic.h
#include "Flow/CStateGui.h"
#include "Input/CGameControls.h"

#include <functional>

class CActorGui;
namespace QelGui
{
class BaseObj;
class EventArgs;
class EventCallbackHandle;
}

// The screen while a cut scene plays: the minimap hidden, the picture framed by two black bands (each a tenth of
// the screen high) and the passage into the cut scene, either through a fade to black, with the bands at once, or
// with the bands easing in. It takes no input. When it leaves, the bands ease out of the screen; the next play
// screen reads the fade-out flag and duration to bring the picture back. Runs in the GUI actor's machine. Main
// thread.
class CStateGuiKinematic final : public CStateGui, public CGameControlsListener
{
public:
    static const char* const TOP_BAND_PATH;  // "DrawnObjRoot/TopBorder"
    static const char* const BOTTOM_BAND_PATH;  // "DrawnObjRoot/BottomBorder"
    static constexpr float BAND_HEIGHT = 0.1f;  // of the screen
    static constexpr float BAND_EASE_SECONDS = 1.0f;

    // The cut-scene data's four values: enter through a fade to black; without it, show the bands at once and
    // clear the fade; fade back from black in the next play screen; the fades' duration in seconds.
    CStateGuiKinematic(bool fadeIn, bool bandsAtOnce, bool fadeOut, float fadeSeconds);

    // What hides the play state's minimap when the play state is current [opt: none hides nothing]. Set before
    // the state is entered.
    void SetMiniMapHider(std::function<void()> hider) { m_hideMiniMap = std::move(hider); }

    // The minimap hidden, the bands found (or made once under the GUI's root drawing object) and placed, then the
    // opening (see the source). Nothing of the GUI without a GUI actor as owner.
    void Enter(CState* previous) override;
    // The end-of-fade subscription dropped, then the bands ease out above and below the screen over a second;
    // they stay in the GUI.
    void Exit(CState* next) override;
    // The end-of-fade subscription dropped when Exit did not, then CStateGui::Release.
    void Release() override;

    // The fade object's "EndEase" after the fade to black: the subscription dropped, the picture fades back over
    // the duration and the bands show. True.
    bool OnFadedToBlack(QelGui::EventArgs& args);

    // Read by the next play screen's Enter.
    bool IsFadeOut() const { return m_fadeOut; }
    float GetFadeDuration() const { return m_fadeDuration; }
    bool IsFadeIn() const { return m_fadeIn; }
    bool IsBandsAtOnce() const { return m_bandsAtOnce; }
    // [opt] the bands once entered.
    QelGui::BaseObj* GetTopBand() const { return m_topBand; }
    QelGui::BaseObj* GetBottomBand() const { return m_bottomBand; }
    // Whether the end-of-fade callback is on the fade object's "EndEase" list.
    bool IsWaitingForFade() const { return m_subscribed; }

private:
    CActorGui* GetGui() const;
    // The band at the path, or a new one named name under the root drawing object; null without look or prototype.
    QelGui::BaseObj* FindOrMakeBand(CActorGui& gui, const char* path, const char* name) const;
    void Unsubscribe();
    // The picture back from black over the duration, at once for a duration of 0.
    void ClearFade(CActorGui& gui) const;
    void ShowBands(float alpha) const;

    bool m_fadeIn;
    bool m_bandsAtOnce;
    bool m_fadeOut;
    float m_fadeDuration;
    QelGui::EventCallbackHandle* m_endOfFade = nullptr;  // owned by the callback list once handed over
    bool m_subscribed = false;
    QelGui::BaseObj* m_topBand = nullptr;
    QelGui::BaseObj* m_bottomBand = nullptr;
    std::function<void()> m_hideMiniMap;
};
