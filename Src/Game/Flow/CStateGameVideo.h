#pragma once  // Src/Game/Flow/CStateGameVideo.h
#include "Flow/CStateGame.h"
#include "Input/CGameControls.h"

#include <memory>
#include <string>

// A full-screen video (the intro) followed by the state it was made with. Escape skips it; a video that ends, or
// that cannot be opened, ends it at the next fixed step.
class CStateGameVideo final : public CStateGame, public CGameControlsListener
{
public:
    // next: owned until the change to it; deleted with this state when never used or refused.
    CStateGameVideo(std::string path, CState* next);
    ~CStateGameVideo() override;

    // Joins the controls, plays the video and shows the player's picture full-screen.
    void Enter(CState* previous) override;
    // Leaves the controls.
    void Exit(CState* next) override;
    // Once finished: the player stops and the machine changes to the next state. True.
    bool Step(const Common::Dt& dt) override;
    // Finished when there is no player or it no longer plays. True.
    bool Update(const Common::Dt& dt) override;
    // Escape finishes the video and is consumed; any other key is not.
    bool OnKeyReleased(const CKeyEvent& event) override;

    const std::string& GetPath() const { return m_path; }
    bool IsFinished() const { return m_finished; }

private:
    // The picture texture goes to the full-screen quad once the player has made it.
    void ShowPicture();

    std::string m_path;
    std::unique_ptr<CState> m_next;
    bool m_finished = false;
    bool m_pictureShown = false;
};
