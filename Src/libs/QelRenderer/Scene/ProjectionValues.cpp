/*
 * Reduces a field of view to the rectangle seen at the near distance, then builds the matrix from
 * that rectangle and the two distances alone, so values filled in without Set work as well.
 */
#include "QelRenderer/Scene/ProjectionValues.h"

#include <cmath>
#include <numbers>

namespace QelRenderer
{
void ProjectionValues::Set(float aspect, float fieldOfView, float nearValue, float farValue, bool ortho)
{
    const float halfTan = std::tan(std::numbers::pi_v<float> * fieldOfView / 180.0f * 0.5f);
    top = halfTan * nearValue;
    bottom = -top;
    left = bottom * aspect;
    right = top * aspect;
    nearPlane = nearValue;
    farPlane = farValue;
    orthographic = ortho ? 1 : 0;
}

Math::Matrix4 ProjectionValues::BuildMatrix() const
{
    Math::Matrix4 matrix;
    matrix.m = {};
    const float width = right - left;
    const float height = top - bottom;
    // A divisor in both branches, like width and height, so none of them may be 0.
    const float depth = nearPlane - farPlane;
    if (orthographic != 0)
    {
        matrix.m[0][0] = 2.0f / width;
        matrix.m[1][1] = 2.0f / height;
        matrix.m[2][2] = 1.0f / depth;
        matrix.m[2][3] = nearPlane / depth;
        matrix.m[3][3] = 1.0f;
        return matrix;
    }
    matrix.m[0][0] = 2.0f * nearPlane / width;
    matrix.m[1][1] = 2.0f * nearPlane / height;
    // With near 1 and far 2, depth is -1: z = -1 gives (2 - 2) / 1 = 0 and z = -2 gives (4 - 2) /
    // 2 = 1.
    matrix.m[2][2] = farPlane / depth;
    matrix.m[2][3] = nearPlane * farPlane / depth;
    matrix.m[3][2] = -1.0f;
    return matrix;
}
}
