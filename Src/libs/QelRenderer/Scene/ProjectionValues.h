#pragma once  // Src/libs/QelRenderer/Scene/ProjectionValues.h
#include <cstdint>

#include "Common/Math/Matrix4.h"

namespace QelRenderer
{
// A camera's projection: the clip distances and the extents of the near rectangle, which is always centred.
// Plain value; any thread.
struct ProjectionValues
{
    float nearPlane = 1.0f;
    float farPlane = 10000.0f;
    float left = -1.0f;
    float right = 1.0f;
    float top = 1.0f;
    float bottom = -1.0f;
    std::uint8_t orthographic = 0;

    // fieldOfView: vertical, in degrees. top = near tan(fov / 2), left and right scaled by the aspect.
    void Set(float aspect, float fieldOfView, float nearValue, float farValue, bool ortho);
    // Maps view depth near..far to 0..1 for a view looking down -z (row by row, for column vectors).
    Math::Matrix4 BuildMatrix() const;

    bool operator==(const ProjectionValues& other) const = default;
};
}
