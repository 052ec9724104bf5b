#pragma once  // Src/Game/Battle/CStateCamera.h
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"
#include "StateMachine/CState.h"

#include <cstdint>

class CActorCamera;
class CKeyEvent;
class CMouseEvent;
struct CameraShakeCurve;

// Base of the camera states, which run in the camera actor's machine: the input handlers the actor forwards
// (false: not consumed) and the three placements every camera state offers. Main thread.
class CStateCamera : public CState
{
public:
    enum Kind : std::int32_t
    {
        KIND_IDLE = 1,
        KIND_BATTLE = 2,
        KIND_EDITOR = 3,
        KIND_ARMY_PAINTER = 4,
        KIND_SHAKE = 5,
    };
    static constexpr Math::LocalVector3 FOCUS_OFFSET{10.0f, 10.0f, 20.0f};

    bool Step(const Common::Dt&) override { return true; }
    bool Update(const Common::Dt&) override { return true; }

    virtual bool OnKeyPressed(const CKeyEvent&) { return false; }
    virtual bool OnKeyReleased(const CKeyEvent&) { return false; }
    virtual bool OnMouseMoved(const CMouseEvent&) { return false; }
    virtual bool OnMouseButtonPressed(const CMouseEvent&, std::uint32_t) { return false; }
    virtual bool OnMouseButtonReleased(const CMouseEvent&, std::uint32_t) { return false; }

    // Whether the view stays where it is until the player or a script moves it: false while the state is still
    // carrying the camera towards where it goes. True by default.
    virtual bool IsSettled() const { return true; }

    // The eye, then the target, both held inside the map.
    virtual void SetPositionAndTarget(const Math::LocalVector3& target, const Math::LocalVector3& eye);
    // The eye at the point plus (10, 10, 20) turned by the orientation, the target at the point.
    virtual void FocusOriented(const Math::LocalVector3& point, const Math::Quaternion& orientation);
    // The eye at the point plus (10, 10, 20), the target at the point.
    virtual void Focus(const Math::LocalVector3& point);

protected:
    explicit CStateCamera(std::int32_t kind) : CState(kind) {}
    // The camera actor whose machine holds the state. [Limit: owner set]
    CActorCamera& GetCamera() const;
};

// The camera of menus, loading and scripted pauses: places the camera once when entered with apply set.
class CStateCameraIdle final : public CStateCamera
{
public:
    CStateCameraIdle(const Math::LocalVector3& eye, const Math::LocalVector3& target, bool apply)
        : CStateCamera(KIND_IDLE), m_eye(eye), m_target(target), m_apply(apply)
    {
    }
    void Enter(CState* previous) override;
    // F11 toggles the current renderer's debug views and hides its shadow debug views; no key is consumed.
    bool OnKeyReleased(const CKeyEvent& event) override;

private:
    Math::LocalVector3 m_eye;
    Math::LocalVector3 m_target;
    bool m_apply;
};

// A shake pushed above the current camera state: every frame it follows the camera's eye and target and hands the
// view on moved by the curve's amplitude in x and y (each sign drawn), pops itself once the duration has passed,
// and then hands on the unshaken view.
class CStateCameraShake final : public CStateCamera
{
public:
    CStateCameraShake() : CStateCamera(KIND_SHAKE) {}
    // False (one log line) when the camera holds no curve or one without points; the machine stays as it was.
    bool Init() override;
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    bool Update(const Common::Dt& dt) override;
    // False: the view moves until the shake ends.
    bool IsSettled() const override { return false; }

    std::int32_t GetSegment() const { return m_segment; }
    std::uint32_t GetElapsedMs() const { return m_elapsedMs; }

private:
    void SendView(const Math::LocalVector3& offset) const;

    Math::LocalVector3 m_eye;
    Math::LocalVector3 m_target;
    std::uint32_t m_elapsedMs = 0;
    std::int32_t m_segment = -1;
    const CameraShakeCurve* m_curve = nullptr;
};
