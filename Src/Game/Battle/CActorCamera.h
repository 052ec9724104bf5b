#pragma once  // Src/Game/Battle/CActorCamera.h
#include "Battle/ICameraShake.h"
#include "Common/CrtRandom.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"
#include "Input/CGameControls.h"
#include "StateMachine/CActor.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ICameraViewSink;

// A shake curve: points of (time as a fraction of the duration, amplitude), at most 128, and the duration.
struct CameraShakeCurve
{
    static constexpr std::size_t MAX_POINTS = 128;
    static constexpr std::uint32_t DEFAULT_DURATION_MS = 750;

    struct Point
    {
        float x = 0.0f;
        float y = 0.0f;
    };
    std::vector<Point> points;
    std::uint32_t durationMs = DEFAULT_DURATION_MS;
};

// The player's view: an eye and a target in world space, the view rotation made from them (camera X the side
// axis, Y from the target towards the eye, Z up), the limits the camera states move them within, and the shake
// curve. Its machine runs the camera states (idle first); it forwards the controls' events on layer 1 to the
// current state and hands the view to a sink every frame. Main thread.
class CActorCamera : public CActor, public CGameControlsListener, public ICameraShake
{
public:
    static constexpr std::int32_t LAYER = 1;

    // How the camera joins and leaves the controls' listeners; either may be empty (tests, no controls).
    struct ListenerHooks
    {
        std::function<void(CGameControlsListener*)> add;
        std::function<void(CGameControlsListener*)> remove;
    };
    // The configuration's camera speeds ("CameraRot", "CamKeyboard", "CamMouse").
    struct SpeedSettings
    {
        float cameraRot = 0.5f;
        float camKeyboard = 0.5f;
        float camMouse = 0.5f;
    };

    // Joins the controls on layer 1.
    explicit CActorCamera(ListenerHooks hooks = {});
    // Leaves the controls, frees the curve, clears the machine.
    ~CActorCamera() override;

    // Makes the idle camera current. True.
    bool Init() override;
    // The current state's update; then, unless a shake is current (it places the view itself), the view sink
    // gets eye and target moved by the rotated view offset.
    bool Update(const Common::Dt& dt) override;

    // The current state's handlers; false with no state.
    bool OnKeyPressed(const CKeyEvent& event) override;
    bool OnKeyReleased(const CKeyEvent& event) override;
    bool OnMouseMoved(const CMouseEvent& event) override;
    bool OnMouseButtonPressed(const CMouseEvent& event, std::uint32_t button) override;
    bool OnMouseButtonReleased(const CMouseEvent& event, std::uint32_t button) override;

    // The current state's IsSettled; true with no state.
    bool IsSettled() const;
    // Replaces the machine with the idle camera placing the camera at eye and target.
    void SetIdleState();
    // Rotation from eye, target and the fixed up vector; kept while fixedUp is off.
    void LookAt();
    // With clamp and a ground in the current world, x and y are held inside the ground's half sizes.
    void SetEye(const Math::LocalVector3& point, bool clamp);
    // As SetEye, then LookAt.
    void SetTarget(const Math::LocalVector3& point, bool clamp);
    void Translate(const Math::LocalVector3& offset);
    // Refused (nothing changes) when the view's elevation would reach maxPitch or fall below minPitch.
    void RotatePitch(float radians);
    void RotateYaw(float radians);
    // Positive steps move the eye away from the target; a step reaching or passing the target leaves the eye.
    // The step is recorded either way.
    void Zoom(float step);
    void SetView(const Math::LocalVector3& eye, const Math::LocalVector3& target, float a, float b);
    void RestoreSavedView();
    // Replaces the curve with the points of the file's "shakePoints" element (child elements "x" and "y" of
    // each "point"; a point missing either, or where either is -1, is skipped). A file that does not load, or
    // that has a point with a time outside 0..1 or an amplitude that is not finite, leaves an empty curve (one
    // log line). Duration 750 ms.
    void LoadShakePoints(const std::string& file);

    // ICameraShake: loads the file when no curve is held, then pushes the shake state.
    bool Shake(const char* curveFile) override;

    float GetRotationSpeed() const;
    float GetKeyboardScrollSpeed() const;
    float GetMouseScrollSpeed() const;
    void SetSpeedSettings(const SpeedSettings& settings) { m_speeds = settings; }

    // [opt] null: the view goes nowhere. Not owned.
    void SetViewSink(ICameraViewSink* sink) { m_sink = sink; }
    ICameraViewSink* GetViewSink() const { return m_sink; }
    // What a shake draws its signs from, in 0 ... 32767; by default a generator of the runtime's formula of the
    // camera's own, so drawing never touches any other stream.
    void SetShakeDraw(std::function<int()> draw) { m_shakeDraw = std::move(draw); }
    int DrawShake();

    const CameraShakeCurve* GetShakeCurve() const { return m_shake.get(); }
    void SetShakeCurve(std::unique_ptr<CameraShakeCurve> curve) { m_shake = std::move(curve); }

    // Plain fields the camera states read and write.
    Math::LocalVector3 m_eye;
    Math::LocalVector3 m_target;
    Math::LocalVector3 m_viewOffset;
    Math::Quaternion m_rotation;
    bool m_fixedUp = true;
    Math::LocalVector3 m_up{0.0f, 0.0f, 1.0f};
    float m_lastZoomStep = 0.0f;
    float m_viewValueB = 0.0f;
    float m_viewValueA = 0.0f;
    float m_maxDistance = 40.0f;
    float m_minDistance = 5.0f;
    float m_maxPitch = 1.5707964f;
    float m_minPitch = -1.5707964f;
    float m_defaultDistance = 20.0f;
    std::array<float, 5> m_defaultLimits{40.0f, 5.0f, 1.5707964f, -1.5707964f, 20.0f};
    std::array<float, 5> m_savedLimits{40.0f, 5.0f, 1.5707964f, -1.5707964f, 20.0f};
    Math::LocalVector3 m_savedEye;
    Math::LocalVector3 m_savedTarget;
    std::array<float, 3> m_extraValues{0.0f, -12.0f, 10.0f};

private:
    Math::LocalVector3 Clamped(const Math::LocalVector3& point, bool clamp) const;
    class CStateCamera* CurrentCameraState() const;

    ListenerHooks m_hooks;
    SpeedSettings m_speeds;
    ICameraViewSink* m_sink = nullptr;
    std::unique_ptr<CameraShakeCurve> m_shake;
    std::function<int()> m_shakeDraw;
    Common::CCrtRandom m_shakeRandom;
};

// The angle in radians between two vectors.
float AngleBetween(const Math::LocalVector3& a, const Math::LocalVector3& b);
