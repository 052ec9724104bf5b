#pragma once  // Src/Game/Flow/MiniMapView.h
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"

#include <array>

class CActorCamera;
class CGround;
namespace QelGui
{
class BaseObj;
}

// The square of the level the minimap shows: around the camera target and turned with the camera's heading, or
// the whole level unturned. Its four corners' texture coordinates on the level's minimap texture are what the
// minimap image draws with. Main thread.
class MiniMapView
{
public:
    // camera [opt]: without one the centre is the level's (the origin).
    explicit MiniMapView(const CActorCamera* camera) : m_camera(camera) {}

    // The corners of the shown square on a ground of its extent (nothing without a ground), then the image is
    // refreshed. The heading stays as it was while the camera looks straight down.
    void Update(const CGround* ground);
    // The point in minimap coordinates: (0, 0) the shown square's top left, (1, 1) its bottom right.
    void WorldToMap(float x, float y, float& u, float& v) const;
    // Degrees on the minimap of the direction turned by the object's orientation: 0 along +y, -90 along +x.
    float GetIconAngle(const Math::LocalVector3& direction, const Math::Quaternion& orientation) const;
    // Whole map with the ground's width as size, or back to following the camera with zoomSize.
    void ToggleZoom(const CGround* ground, float zoomSize);
    // The point (x, y, 0) turned by the quaternion; its x and y.
    static void RotatePoint(const float point[2], const Math::Quaternion& rotation, float out[2]);

    bool m_wholeMap = false;
    float m_size = 0.0f;
    // (u, v) of the corners: top left, top right, bottom right, bottom left.
    std::array<float, 8> m_corners{};
    Math::Quaternion m_orientation;
    // [opt] the minimap image, refreshed after every update. Not owned.
    QelGui::BaseObj* m_image = nullptr;

private:
    // The camera target's x and y, or the level's centre in whole-map mode.
    Math::LocalVector3 Centre() const;

    const CActorCamera* m_camera;
};
