#pragma once  // Src/libs/QelRenderer/Scene/CSMCameraVistor.h
#include <cstdint>

#include "Common/Math/LocalVector3.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"

namespace QelRenderer
{
// Places a shadow camera for one cascade: an orthographic light camera enclosing the slice between splitNear
// and splitFar of the main camera's view, seen along the light. In mode 1 (EXACT, and 2, APPROXIMATIVE, which
// is treated alike) the centre moves across the light only in whole shadow-map texels, so the shadows do not
// shimmer as the main camera moves. After a visit in modes 0 to 2 the base part holds the light camera in
// direct mode. A plain value; one thread at a time.
class CSMCameraVistor : public CameraPositionVisitor
{
public:
    static constexpr std::int32_t FLICKER_NONE = 0;
    static constexpr std::int32_t FLICKER_EXACT = 1;
    static constexpr std::int32_t FLICKER_APPROXIMATIVE = 2;

    // Any other mode gives the camera only its cascade index (and marks it changed).
    bool VisitCamera(Camera* camera) override;

    Math::LocalVector3 lightDirection;  // toward the light; need not be normalised
    Math::LocalVector3 cameraPosition;  // main camera, world units
    Math::LocalVector3 cameraTarget;
    float splitNear = 0.0f;
    float splitFar = 0.0f;
    float fieldOfView = 45.0f;
    float aspect = 4.0f / 3.0f;
    float cameraFar = 1000.0f;
    std::int32_t antiFlicker = FLICKER_EXACT;
    std::int32_t resolution = 1024;  // shadow map width in texels
    std::int32_t cascadeIndex = 0;
};
}
