/*
 * Fits an orthographic light camera around one slice of the main camera's view. The visit finds
 * the slice's corners in camera axes, boxes them, carries the box centre to world space, snaps it
 * to shadow-map texels if asked, and gives the result to both the visited camera and its own base
 * part.
 */
#include "QelRenderer/Scene/CSMCameraVistor.h"

#include <algorithm>
#include <cmath>

#include "QelRenderer/Scene/Camera.h"

namespace QelRenderer
{
namespace
{
Math::LocalVector3 Normalized(Math::LocalVector3 v)
{
    v.Normalize();
    return v;
}

// The inverse of the world look-at matrix from eye toward target with up +z: camera axes to world.
Math::Matrix4 CameraToWorld(const Math::LocalVector3& eye, const Math::LocalVector3& target)
{
    const Math::LocalVector3 z = Normalized(eye.Subtract(target));
    const Math::LocalVector3 x = Normalized(Math::Cross({0.0f, 0.0f, 1.0f}, z));
    const Math::LocalVector3 y = Normalized(Math::Cross(z, x));
    Math::Matrix4 lookAt;
    // The last column moves the eye to the origin before the axes turn; inverting the whole matrix
    // therefore yields camera-to-world with the eye as its translation.
    lookAt.m[0] = {x.x, x.y, x.z, -Math::Dot(x, eye)};
    lookAt.m[1] = {y.x, y.y, y.z, -Math::Dot(y, eye)};
    lookAt.m[2] = {z.x, z.y, z.z, -Math::Dot(z, eye)};
    return Math::InvertMatrix4(lookAt);
}

Math::LocalVector3 Unproject(const Math::Matrix4& inverse, float x, float y, float z)
{
    // The inverse projection leaves a w other than 1, so the divide is needed to get back a real
    // point.
    const std::array<float, 4> p = Math::TransformVector4(inverse, {x, y, z, 1.0f});
    return {p[0] / p[3], p[1] / p[3], p[2] / p[3]};
}
}

bool CSMCameraVistor::VisitCamera(Camera* camera)
{
    if (camera == nullptr)
        return true;
    if (antiFlicker != FLICKER_NONE && antiFlicker != FLICKER_EXACT && antiFlicker != FLICKER_APPROXIMATIVE)
    {
        camera->SetCsmIndex(cascadeIndex);
        return true;
    }
    const Math::LocalVector3 light = Normalized(lightDirection);

    // The main camera's perspective, only for the directions of its four corner rays.
    ProjectionValues scratch;
    // The near and far of 1 and 100 do not limit the slice; splitNear and splitFar are measured
    // along the corner rays below.
    scratch.Set(aspect, fieldOfView, 1.0f, 100.0f, false);
    const Math::Matrix4 inverseProjection = Math::InvertMatrix4(scratch.BuildMatrix());
    const Math::Matrix4 toWorld = CameraToWorld(cameraPosition, cameraTarget);

    // u1, u2 and the light direction are mutually perpendicular unit vectors; u1 and u2 span the
    // shadow map's plane.
    const Math::LocalVector3 u1 = Normalized(Math::Cross({0.0f, 1.0f, 0.0f}, light));
    const Math::LocalVector3 u2 = Normalized(Math::Cross(light, u1));

    // The slice's eight corners, boxed in the main camera's axes.
    Math::LocalVector3 low{INFINITY, INFINITY, INFINITY};
    // Inverted infinities let the first corner set both bounds.
    Math::LocalVector3 high{-INFINITY, -INFINITY, -INFINITY};
    const auto grow = [&](const Math::LocalVector3& p)
    {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    };
    for (std::int32_t i = 0; i < 4; ++i)
    {
        // The two low bits of i pick the corner: i = 2 gives x = -1, y = 1.
        const float x = (i & 1) != 0 ? 1.0f : -1.0f;
        const float y = (i & 2) != 0 ? 1.0f : -1.0f;
        const Math::LocalVector3 start = Unproject(inverseProjection, x, y, -1.0f);
        const Math::LocalVector3 direction = Normalized(Unproject(inverseProjection, x, y, 1.0f).Subtract(start));
        grow(start.Add(direction.Scale(splitNear)));
        grow(start.Add(direction.Scale(splitFar)));
    }
    const Math::LocalVector3 centre = low.Add(high).Scale(0.5f);
    // Half the box's diagonal. Boxing in camera axes keeps it the same while the main camera moves
    // or turns, so the texel size below stays constant too.
    const float radius = high.Subtract(low).Length() * 0.5f;
    Math::LocalVector3 worldCentre = toWorld.TransformPoint(centre);

    if (antiFlicker != FLICKER_NONE && radius > 0.0f)
    {
        // Across the light the centre snaps to whole texels of R / H; along it, it stays.
        const float half = static_cast<float>(resolution) * 0.5f;
        const float texel = radius / half;
        // With radius 256 and resolution 1024, half is 512 and a texel 0.5 units; a centre at 10.2
        // along u1 gives 20.4, rounded up to 21, and lands at 10.5.
        const float a1 = std::ceil(Math::Dot(worldCentre, u1) * half / radius);
        const float a2 = std::ceil(Math::Dot(worldCentre, u2) * half / radius);
        worldCentre = light.Scale(Math::Dot(worldCentre, light))
                          .Add(u1.Scale(a1 * texel))
                          .Add(u2.Scale(a2 * texel));
    }

    ProjectionValues lightValues;
    lightValues.left = -radius;
    lightValues.bottom = -radius;
    lightValues.right = radius;
    lightValues.top = radius;
    lightValues.nearPlane = cameraFar / 1000.0f;
    lightValues.farPlane = cameraFar;
    lightValues.orthographic = 1;
    const Math::Matrix4 lightProjection = lightValues.BuildMatrix();
    // lightDirection points toward the light, so the camera looks along its negative; u2 as up
    // lines the map's axes up with the snapping axes.
    const Math::Matrix4 lightView = LookAtRotation(light.Scale(-cameraFar), u2, true);
    // Half of cameraFar up the light puts the slice's centre midway in depth: 500 units away when
    // cameraFar is 1000.
    const Math::FixedVector3 lightPosition =
        Math::FixedVector3::FromLocal(worldCentre.Add(light.Scale(cameraFar * 0.5f)));

    position = lightPosition;
    view = lightView;
    projection = lightProjection;
    direct = 1;
    csmIndex = cascadeIndex;
    camera->SetLightCamera(lightPosition, lightView, lightValues, lightProjection, cascadeIndex);
    return true;
}
}
