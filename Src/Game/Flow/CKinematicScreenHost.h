#pragma once  // Src/Game/Flow/CKinematicScreenHost.h
#include "Battle/KinematicSeams.h"

#include <cstdint>
#include <functional>

class CActorGui;
class CActorWarband;
class CStateGui;

// The cut scenes' screen over the GUI actor: the cut-scene screen, the play screen it gives back (for a warband of
// the running battle) and the full-screen fades. Owned by the game, handed to the battles through their context.
// Main thread.
class CKinematicScreenHost final : public IKinematicScreen
{
public:
    // Makes the play screen for the local warband (not yet entered; the host makes it current).
    using PlayScreenMaker = std::function<CStateGui*(CActorWarband& localWarband)>;

    // gui: the GUI actor of the moment [opt: none, and every call does nothing].
    explicit CKinematicScreenHost(std::function<CActorGui*()> gui) : m_gui(std::move(gui)) {}

    // What makes a play screen [opt: without one EnterPlayScreen logs and leaves the screen as it is].
    void SetPlayScreenMaker(PlayScreenMaker maker) { m_makePlayScreen = std::move(maker); }
    // What hides the play state's minimap, handed to each cut-scene screen [opt].
    void SetMiniMapHider(std::function<void()> hider) { m_hideMiniMap = std::move(hider); }

    // The GUI actor's current state is a cut-scene screen.
    bool IsKinematicScreenCurrent() const override;
    // A new cut-scene screen with the four values becomes the GUI actor's current state.
    void EnterKinematicScreen(bool fadeIn, bool bandsAtOnce, bool fadeOut, float fadeSeconds) override;
    // A new play screen for the running battle's warband of that index becomes current; nothing (one log line)
    // without a battle, such a warband or a maker.
    void EnterPlayScreen(std::int32_t warband) override;
    void FadeToBlack(float seconds) override;
    void SetFade(float seconds) override;

private:
    // The GUI actor's machine takes the state, or it is deleted.
    void MakeCurrent(CStateGui* state) const;

    CActorGui* GetGui() const { return m_gui ? m_gui() : nullptr; }

    std::function<CActorGui*()> m_gui;
    PlayScreenMaker m_makePlayScreen;
    std::function<void()> m_hideMiniMap;
};
