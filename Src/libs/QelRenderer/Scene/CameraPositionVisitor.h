#pragma once  // Src/libs/QelRenderer/Scene/CameraPositionVisitor.h
#include <array>
#include <cstdint>

#include "Common/Math/FixedVector3.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Matrix4.h"
#include "QelRenderer/Scene/ProjectionValues.h"
#include "QelRenderer/Scene/PropertyModifier.h"

namespace QelRenderer
{
// Places the cameras it visits: at its position looking at its target, or, in direct mode, with its view,
// projection and cascade index as they are. It also projects world points to the screen for the game. A plain
// value (copied into render-thread work); one thread at a time.
class CameraPositionVisitor : public PropertyVisitor
{
public:
    struct ScreenPoint
    {
        float x = 0.0f;
        float y = 0.0f;
    };

    // Position: the camera position; a camera placed by look-at is marked changed.
    bool VisitCamera(Camera* camera) override;

    // The point's place on the screen, as fractions of its width and height from the top-left, through the
    // near rectangle of the projection seen with the visitor's view from its position; (0, 0) for a point
    // behind the camera, nearer than the near plane or outside the rectangle.
    ScreenPoint ProjectToScreen(const ProjectionValues& projection, const Math::FixedVector3& point);

    void SetPosition(const Math::FixedVector3& value) { position = value; }
    void SetTarget(const Math::FixedVector3& value) { target = value; }
    void SetUp(const Math::LocalVector3& value) { up = value; }
    void SetRightHanded(bool value) { rightHanded = value ? 1 : 0; }
    void SetView(const Math::Matrix4& value) { view = value; }
    void SetProjection(const Math::Matrix4& value) { projection = value; }
    void SetFieldOfViewOverride(float degrees) { fieldOfViewOverride = degrees; }
    void SetDirect(bool value) { direct = value ? 1 : 0; }
    void SetCsmIndex(std::int32_t value) { csmIndex = value; }

    Math::FixedVector3 position;
    Math::FixedVector3 target;
    Math::LocalVector3 up{0.0f, 0.0f, 1.0f};
    std::int32_t rightHanded = 1;
    Math::Matrix4 view;
    Math::Matrix4 projection;
    float fieldOfViewOverride = 0.0f;
    std::uint8_t direct = 0;
    std::uint8_t cornersCached = 0;
    std::int32_t csmIndex = 0;
    // Top-left, top-right, bottom-left, bottom-right of the near rectangle, in camera axes (y up), and the
    // projection they were made from.
    std::array<Math::LocalVector3, 4> nearCorners = {};
    ProjectionValues cornersProjection;
};
}
