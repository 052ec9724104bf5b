#pragma once  // Src/Game/Flow/CStateCameraBattle.h
#include "Battle/CStateCamera.h"

#include <cstdint>

class CGameActor;
class CGameControls;

// The strategy view of a battle: the four camera keys, the screen edges and a middle-button drag move and turn
// it, the wheel zooms; the goal it moves is held inside the map and above the ground, and the camera glides to
// the goal at 60 units a second at most (a middle-button turn jumps). Main thread.
class CStateCameraBattle final : public CStateCamera
{
public:
    // Bindings of the configuration's key table the camera answers to.
    static constexpr std::size_t KEY_CAMERA_UP = 17;
    static constexpr std::size_t KEY_CAMERA_DOWN = 18;
    static constexpr std::size_t KEY_CAMERA_LEFT = 19;
    static constexpr std::size_t KEY_CAMERA_RIGHT = 20;
    // Units a second both the target and the eye approach their goals at.
    static constexpr float GLIDE_SPEED = 60.0f;
    static constexpr float WHEEL_STEP = 2.0f;

    // game: whose current state's edge-scroll flag, controls and design data the camera reads.
    explicit CStateCameraBattle(CGameActor& game) : CStateCamera(KIND_BATTLE), m_game(&game) {}

    // The pitch from the design data's "Angle" (0 without one, one log line), then the camera's current target
    // and eye become the goal. True.
    bool Init() override;
    // Edge scrolling or the keys move the goal, which is held inside the map and over the ground; the camera
    // follows it. True.
    bool Update(const Common::Dt& dt) override;
    // True for the keys bound to the four camera directions.
    bool OnKeyPressed(const CKeyEvent& event) override;
    // The wheel zooms by 2 within the camera's limits; else a held middle button turns the view (the camera
    // then jumps to it). False.
    bool OnMouseMoved(const CMouseEvent& event) override;
    // True for the middle button.
    bool OnMouseButtonPressed(const CMouseEvent& event, std::uint32_t button) override;

    // The goal target becomes the point, the distance |point - eye| within the camera's limits, and the view
    // direction the pitch turned to the horizontal direction from the eye to the point (when that has no length,
    // eye straight above the point, the current view direction's yaw is kept).
    void SetPositionAndTarget(const Math::LocalVector3& target, const Math::LocalVector3& eye) override;
    // The goal target becomes the point, the distance the focus distance, and the view direction the pitch
    // turned by the orientation.
    void FocusOriented(const Math::LocalVector3& point, const Math::Quaternion& orientation) override;
    // The goal target becomes the point.
    void Focus(const Math::LocalVector3& point) override;

    const Math::LocalVector3& GetViewDirection() const { return m_viewDirection; }
    float GetDistance() const { return m_distance; }
    float GetPitch() const { return m_pitch; }
    const Math::LocalVector3& GetGoalTarget() const { return m_goalTarget; }
    const Math::LocalVector3& GetGoalEye() const { return m_goalEye; }
    bool IsSmooth() const { return m_smooth; }
    // True after an update that found target and eye on their goals and left the view as it was; false before
    // the first update, while they glide, and while keys, the screen edges or a turn move the goal.
    bool IsSettled() const override { return m_settled; }

    // The four edge flags of a cursor at (x, y) on a width x height screen (see Update).
    struct EdgeFlags
    {
        bool left = false;
        bool right = false;
        bool up = false;
        bool down = false;
        bool Any() const { return left || right || up || down; }
    };
    static EdgeFlags ComputeEdgeFlags(float x, float y, float width, float height);

private:
    CGameControls* GetControls() const;
    // Whether the current game state scrolls at the edges and neither the left nor the middle button is held.
    bool IsEdgeScrollAllowed() const;
    // The goal target held inside the map, raised onto the ground, and the goal eye made from it.
    void ConstrainGoal();

    CGameActor* m_game;
    Math::LocalVector3 m_viewDirection;
    float m_distance = 0.0f;
    float m_pitch = 0.0f;
    Math::LocalVector3 m_goalTarget;
    Math::LocalVector3 m_goalEye;
    bool m_smooth = true;
    bool m_settled = false;
};

// Changes the game's camera actor to a new battle camera (nothing without a camera; a refused state is deleted).
void ChangeStateToCameraBattle(CGameActor& game);
