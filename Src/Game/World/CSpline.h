#pragma once  // Src/Game/World/CSpline.h
#include "World/CMeshSplineData.h"
#include "World/SplineMesh.h"

#include "Common/Math/LocalVector3.h"
#include "Rendering/CDeviceResetCallback.h"

#include <array>
#include <memory>
#include <span>
#include <vector>

class CGround;

// A smooth curve through a list of points (world positions) with its decorations: a ground-following strip and up
// to MESH_SLOTS meshes bent along it. Rebuilt at every level-tree rebuild and device reset. Main thread only.
class CSpline : public CDeviceResetCallback
{
public:
    static constexpr std::size_t MESH_SLOTS = 4;
    static constexpr float MIN_SMOOTHNESS = 0.001f;
    static constexpr float MAX_SMOOTHNESS = 1.0f;
    static constexpr float BOUNDS_START = 100000.0f;

    CSpline() = default;
    ~CSpline() override = default;

    void OnDeviceReset() override;
    // Copies the points (unless they are the spline's own); unless storeOnly, builds the strip over the ground
    // and lays the meshes that have their drawable copy.
    void Rebuild(std::span<const Math::LocalVector3> points, bool storeOnly);

    // The centre of the points' box (from +-BOUNDS_START) and the points relative to it, as the meshes are laid.
    static void CentreOf(std::span<const Math::LocalVector3> points, Math::LocalVector3& outCentre,
                         std::vector<Math::LocalVector3>& outRelative);

    // The ground the strip follows (none: no strip is built).
    void SetGround(CGround* ground) { m_ground = ground; }
    float GetSmoothness() const { return m_smoothness; }
    const std::vector<Math::LocalVector3>& GetPoints() const { return m_points; }
    // None when the spline has no strip.
    const SplineMesh* GetStrip() const { return m_strip.get(); }
    // None for a slot not in use. [Limit: slot < MESH_SLOTS]
    const SplineMeshDesc* GetMeshDesc(std::size_t slot) const { return m_meshes[slot].get(); }
    // The points' box centre (from +-BOUNDS_START) of the last build, and the points relative to it.
    const Math::LocalVector3& GetCentre() const { return m_centre; }
    const std::vector<Math::LocalVector3>& GetRelativePoints() const { return m_relativePoints; }

protected:
    std::unique_ptr<SplineMesh> m_strip;
    std::array<std::unique_ptr<SplineMeshDesc>, MESH_SLOTS> m_meshes;
    float m_smoothness = 1.0f;
    std::vector<Math::LocalVector3> m_points;

private:
    CGround* m_ground = nullptr;
    Math::LocalVector3 m_centre;
    std::vector<Math::LocalVector3> m_relativePoints;
};
