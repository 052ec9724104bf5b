#pragma once  // Src/Game/Battle/ICameraViewSink.h
#include "Common/Math/FixedVector3.h"

// Where the camera hands its view every frame: the rendered camera's eye and look-at point in fixed-point
// millionths. The game camera implements it. Main thread.
class ICameraViewSink
{
public:
    virtual ~ICameraViewSink() = default;
    virtual void SetView(const Math::FixedVector3& eye, const Math::FixedVector3& lookAt) = 0;
};
