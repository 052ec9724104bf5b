#pragma once  // Src/libs/QelRenderer/Scene/Camera.h
#include <cstdint>
#include <mutex>

#include "Common/Math/FixedVector3.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Matrix4.h"
#include "Common/Math/Ray.h"
#include "QelRenderer/Scene/ProjectionValues.h"
#include "QelRenderer/Scene/PropertyModifier.h"

namespace QelRenderer
{
struct LinkTransform;
struct Node;

// One viewpoint, written into parameter buffers: position, view and projection with their inverses, the shadow
// cascade it renders and, per draw item, the item's world matrix and position relative to the camera. The view
// holds only the rotation; positions are fixed-point, so precision does not depend on the distance from the
// origin. Placement and projection are guarded by the camera's own mutex, since the main thread sets and copies
// what the render thread visits and writes. Reference-counted like every modifier.
class Camera : public PropertyModifier
{
public:
    static constexpr float DEFAULT_ASPECT = 4.0f / 3.0f;
    static constexpr float DEFAULT_FIELD_OF_VIEW = 45.0f;
    static constexpr float DEFAULT_NEAR = 50.0f;
    static constexpr float DEFAULT_FAR = 5000.0f;

    // Aspect 4/3, field of view 45, near 50, far 5000, perspective, identity view, at the origin.
    Camera();
    // Copies the placement and projection (under the source's lock) and shares its writer map: the source must
    // outlive the copy.
    Camera(Camera& source);
    Camera& operator=(const Camera&) = delete;
    ~Camera() override = default;

    // A new camera with no reference yet; null when memory is exhausted.
    static Camera* Create();
    // The name hash of "QelRenderer::Camera", cached.
    static std::uint32_t GetClassTypeId();
    std::uint32_t GetTypeId() const override { return GetClassTypeId(); }

    // With apply, the projection values take the stored aspect and field of view with the given near, far and
    // kind; in every case projection and its inverse are rebuilt from the values.
    void SetClipRange(float nearValue, float farValue, bool orthographic, bool apply);
    // Stored for the next SetClipRange with apply (and the field-of-view overrides of visits).
    void SetAspect(float aspect);
    void SetFieldOfView(float degrees);
    void SetPosition(const Math::FixedVector3& position);
    // The rotation that looks from the position at target; viewInverse follows and target is kept.
    void LookAt(const Math::FixedVector3& target, const Math::LocalVector3& up, bool rightHanded);
    // The ray through the screen point (fractions from the top-left): origin the camera position in units,
    // direction normalised in world axes.
    Math::Ray ComputePickRay(float sx, float sy) const;

    // The draw entry's world matrix relative to the camera: R(link rotation * entry rotation), times the Link's
    // scale when the entry's flag bit 1 is set, with the offset from the camera in the fourth column.
    Math::Matrix4 BuildRelativeWorldMatrix(const LinkTransform& link, const Node& entry) const;
    // The entry's position relative to the camera (the Link's scale is not applied to the offset).
    Math::LocalVector3 BuildRelativeWorldPosition(const LinkTransform& link, const Node& entry) const;

    // Registers the camera's writers for the layout, in a fixed order ("CAMPOS", "WORLD", "WORLDPOS",
    // "VIEW|PROJECTION" as one write when adjacent, else each alone, "VIEWINV", "PROJINV", "CSMINDEX"), then the
    // layout hook. Names the layout lacks are skipped. True.
    bool RegisterWriters(InputLayout* layout);
    // Called last by RegisterWriters; does nothing here.
    virtual void OnRegisterWriters(InputLayout*) {}
    // Registers the writers for the target's layout and answers false, so that they run now.
    bool WriteParameters(void* context, const ParameterTarget& target, std::uintptr_t word0,
                         std::uintptr_t word1) override;
    void DeclareParametersAndStreams(ParameterDeclarationList& parameters, ParameterDeclarationList& streams) override;
    bool Accept(PropertyVisitor& visitor) override;

    // Direct placement (the visits of CameraPositionVisitor and the shadow cascades). SetDirect leaves marking
    // the change to its visit; the other two mark the camera changed.
    void SetDirect(const Math::FixedVector3& position, const Math::Matrix4& view, const Math::Matrix4& projection,
                   std::int32_t csmIndex);
    void SetLightCamera(const Math::FixedVector3& position, const Math::Matrix4& view,
                        const ProjectionValues& values, const Math::Matrix4& projection, std::int32_t csmIndex);
    void SetCsmIndex(std::int32_t index);
    // A visit's field-of-view override: the perspective rebuilt with the current near and far.
    void OverrideFieldOfView(float degrees);

    // Holds the placement lock (recursive): a visit made of several steps is seen whole by other threads.
    std::unique_lock<std::recursive_mutex> LockPlacement() const { return std::unique_lock(m_mutex); }

    // Snapshots, each under the lock.
    ProjectionValues GetProjectionValues() const { return Snapshot(m_projectionValues); }
    Math::Matrix4 GetView() const { return Snapshot(m_view); }
    Math::Matrix4 GetProjection() const { return Snapshot(m_projection); }
    Math::Matrix4 GetViewInverse() const { return Snapshot(m_viewInverse); }
    Math::Matrix4 GetProjectionInverse() const { return Snapshot(m_projectionInverse); }
    Math::FixedVector3 GetPosition() const { return Snapshot(m_position); }
    Math::FixedVector3 GetTarget() const { return Snapshot(m_target); }
    float GetAspect() const { return Snapshot(m_aspect); }
    float GetFieldOfView() const { return Snapshot(m_fieldOfView); }
    std::int32_t GetCsmIndex() const { return Snapshot(m_csmIndex); }

    // Writers (destination, the upload's ParameterWriteContext, unused word).
    void WriteCameraPosition(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);
    void WriteWorld(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);
    void WriteWorldPosition(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);
    void WriteView(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);
    void WriteProjection(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);
    void WriteViewProjection(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);
    void WriteViewInverse(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);
    void WriteProjectionInverse(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);
    void WriteCsmIndex(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);

private:
    void RebuildProjectionUnsafe();
    template <typename T>
    T Snapshot(const T& field) const
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return field;
    }

    mutable std::recursive_mutex m_mutex;
    ProjectionValues m_projectionValues;
    Math::Matrix4 m_view;
    Math::Matrix4 m_projection;
    Math::FixedVector3 m_position;
    Math::FixedVector3 m_target;
    Math::Matrix4 m_viewInverse;
    Math::Matrix4 m_projectionInverse;
    float m_aspect = DEFAULT_ASPECT;
    float m_fieldOfView = DEFAULT_FIELD_OF_VIEW;
    std::int32_t m_csmIndex = 0;
};

// The look-at rotation of direction d: right-handed, z = -d; left-handed, z = d; x = up x z, y = z x x, each
// normalised; rows x, y, z, no translation.
Math::Matrix4 LookAtRotation(const Math::LocalVector3& direction, const Math::LocalVector3& up, bool rightHanded);
}
