/*
 * Keeps a viewpoint's placement and projection and writes them into parameter buffers. Setters and
 * visits change the state under a recursive mutex; RegisterWriters ties parameter names to the
 * Write methods, which later copy snapshots of that state into a block. World matrices are built
 * per draw item relative to the camera position, which is why the view carries rotation only.
 * Position has to be set before LookAt, and aspect and field of view before the SetClipRange that
 * is to apply them.
 */
#include "QelRenderer/Scene/Camera.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Common/Math/Quaternion.h"
#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Scene/Frustum.h"
#include "QelRenderer/Scene/LinkTransform.h"
#include "QelRenderer/Scene/ParameterWriteContext.h"

namespace QelRenderer
{
namespace
{
using Lock = std::lock_guard<std::recursive_mutex>;

Math::LocalVector3 Normalized(Math::LocalVector3 v)
{
    v.Normalize();
    return v;
}

void WriteMatrix(std::uint8_t* destination, const Math::Matrix4& matrix)
{
    // Sixteen floats, row after row, 64 bytes in all; memcpy asks no alignment of the destination.
    std::memcpy(destination, matrix.m.data(), sizeof(float) * 16);
}

void WriteVector(std::uint8_t* destination, const Math::LocalVector3& v)
{
    // Gathered in an array so that exactly 12 bytes go out, whatever the vector type's own layout.
    const float values[3] = {v.x, v.y, v.z};
    std::memcpy(destination, values, sizeof(values));
}
}

Math::Matrix4 LookAtRotation(const Math::LocalVector3& direction, const Math::LocalVector3& up, bool rightHanded)
{
    // Right-handed cameras look down their negative z. Direction (0, 0, -1) with up (0, 1, 0)
    // gives z = (0, 0, 1), x = (1, 0, 0), y = (0, 1, 0), the identity.
    const Math::LocalVector3 z = rightHanded ? Normalized({-direction.x, -direction.y, -direction.z})
                                             : Normalized(direction);
    const Math::LocalVector3 x = Normalized(Math::Cross(up, z));
    const Math::LocalVector3 y = Normalized(Math::Cross(z, x));
    Math::Matrix4 rotation;
    rotation.m[0] = {x.x, x.y, x.z, 0.0f};
    rotation.m[1] = {y.x, y.y, y.z, 0.0f};
    rotation.m[2] = {z.x, z.y, z.z, 0.0f};
    return rotation;
}

Camera::Camera()
{
    // The values must be filled first, because the rebuild derives the matrix and its inverse from
    // them.
    m_projectionValues.Set(m_aspect, m_fieldOfView, DEFAULT_NEAR, DEFAULT_FAR, false);
    RebuildProjectionUnsafe();
}

Camera::Camera(Camera& source)
{
    {
        // Only the source needs locking, since no other thread can know the new camera yet. The
        // lock ends with this block, before the writer map is shared.
        Lock lock(source.m_mutex);
        m_projectionValues = source.m_projectionValues;
        m_view = source.m_view;
        m_projection = source.m_projection;
        m_position = source.m_position;
        m_target = source.m_target;
        m_viewInverse = source.m_viewInverse;
        m_projectionInverse = source.m_projectionInverse;
        m_aspect = source.m_aspect;
        m_fieldOfView = source.m_fieldOfView;
        m_csmIndex = source.m_csmIndex;
    }
    ShareWriterMap(source);
}

Camera* Camera::Create()
{
    return new (std::nothrow) Camera();
}

std::uint32_t Camera::GetClassTypeId()
{
    return QelRenderer::GetTypeId(TypeIdClass::Camera);
}

// Takes no lock itself: the caller holds m_mutex, or is the constructor. Matrix and inverse are
// replaced together so that they stay a pair.
void Camera::RebuildProjectionUnsafe()
{
    m_projection = m_projectionValues.BuildMatrix();
    m_projectionInverse = Math::InvertMatrix4(m_projection);
}

void Camera::SetClipRange(float nearValue, float farValue, bool orthographic, bool apply)
{
    Lock lock(m_mutex);
    if (apply)
        m_projectionValues.Set(m_aspect, m_fieldOfView, nearValue, farValue, orthographic);
    // Without apply this still has an effect: a projection matrix placed by SetDirect is replaced
    // by the one the stored values describe.
    RebuildProjectionUnsafe();
}

void Camera::SetAspect(float aspect)
{
    Lock lock(m_mutex);
    // The current projection matrix stays as it is until the values are next set.
    m_aspect = aspect;
}

void Camera::SetFieldOfView(float degrees)
{
    Lock lock(m_mutex);
    m_fieldOfView = degrees;
}

void Camera::SetPosition(const Math::FixedVector3& position)
{
    Lock lock(m_mutex);
    // The view is not turned to follow: a camera that should keep facing its target needs another
    // LookAt.
    m_position = position;
}

void Camera::LookAt(const Math::FixedVector3& target, const Math::LocalVector3& up, bool rightHanded)
{
    Lock lock(m_mutex);
    // Uses the position stored at this moment, so moving the camera afterwards does not change the
    // direction.
    m_view = LookAtRotation(FixedDifference(target, m_position), up, rightHanded);
    m_viewInverse = Math::InvertMatrix4(m_view);
    m_target = target;
}

Math::Ray Camera::ComputePickRay(float sx, float sy) const
{
    Lock lock(m_mutex);
    // Screen fractions become -1 to 1 and are divided by the projection's scale: sx = 0.75 gives
    // 0.5, and with m[0][0] = 2 an x of 0.25. y is negated because sy grows downwards.
    const float x = (2.0f * sx - 1.0f) / m_projection.m[0][0];
    const float y = -(2.0f * sy - 1.0f) / m_projection.m[1][1];
    // The view is a pure rotation, so its transpose is its inverse; w = 0 marks a direction, which
    // no translation can move.
    const std::array<float, 4> turned = Math::TransformVector4(Math::TransposeMatrix4(m_view), {x, y, -1.0f, 0.0f});
    return Math::MakeRay(Normalized({turned[0], turned[1], turned[2]}), Math::LocalVector3::FromFixed(m_position));
}

Math::Matrix4 Camera::BuildRelativeWorldMatrix(const LinkTransform& link, const Node& entry) const
{
    const float scale = (entry.flags & Node::FLAG_SCALE_RADIUS) != 0 ? link.scale : 1.0f;
    Math::Matrix4 world = link.rotation.Multiply(entry.rotation).ToMatrix4();
    // Scales the rotation part only; the translation is filled in afterwards and so stays
    // unscaled.
    for (std::size_t row = 0; row < 3; ++row)
        for (std::size_t column = 0; column < 3; ++column)
            world.m[row][column] *= scale;
    const Math::LocalVector3 translation = BuildRelativeWorldPosition(link, entry);
    world.m[0][3] = translation.x;
    world.m[1][3] = translation.y;
    world.m[2][3] = translation.z;
    world.m[3] = {0.0f, 0.0f, 0.0f, 1.0f};
    return world;
}

Math::LocalVector3 Camera::BuildRelativeWorldPosition(const LinkTransform& link, const Node& entry) const
{
    Math::FixedVector3 position;
    {
        // The position is copied under the lock and the arithmetic done outside it.
        Lock lock(m_mutex);
        position = m_position;
    }
    // The subtraction comes first, so large world coordinates cancel: a link at 1,000,010 and a
    // camera at 1,000,000 leave 10.
    return FixedDifference(link.position, position).Add(link.rotation.Rotate(entry.offset));
}

bool Camera::RegisterWriters(InputLayout* layout)
{
    // The number after each name is the byte count its writer fills: 12 for three floats, 64 for a
    // matrix, 128 for two matrices, 4 for the index. A writer that changes its output must change
    // it here too.
    AddBufferCommand<Camera>(layout, &Camera::WriteCameraPosition, 0, "CAMPOS", 12, 0);
    AddBufferCommand<Camera>(layout, &Camera::WriteWorld, 0, "WORLD", 64, 0);
    AddBufferCommand<Camera>(layout, &Camera::WriteWorldPosition, 0, "WORLDPOS", 12, 0);
    // The joint writer puts the projection directly behind the view, so it only suits a layout
    // where the two are adjacent; when it is not accepted, each gets its own writer.
    if (!AddBufferCommand<Camera>(layout, &Camera::WriteViewProjection, 0, "VIEW|PROJECTION", 128, 0))
    {
        AddBufferCommand<Camera>(layout, &Camera::WriteView, 0, "VIEW", 64, 0);
        AddBufferCommand<Camera>(layout, &Camera::WriteProjection, 0, "PROJECTION", 64, 0);
    }
    AddBufferCommand<Camera>(layout, &Camera::WriteViewInverse, 0, "VIEWINV", 64, 0);
    AddBufferCommand<Camera>(layout, &Camera::WriteProjectionInverse, 0, "PROJINV", 64, 0);
    AddBufferCommand<Camera>(layout, &Camera::WriteCsmIndex, 0, "CSMINDEX", 4, 0);
    OnRegisterWriters(layout);
    return true;
}

bool Camera::WriteParameters(void*, const ParameterTarget& target, std::uintptr_t, std::uintptr_t)
{
    RegisterWriters(target.layout);
    return false;
}

void Camera::DeclareParametersAndStreams(ParameterDeclarationList& parameters, ParameterDeclarationList& streams)
{
    parameters.push_back(InputElementDesc::Make("CAMPOS", FORMAT_FLOAT3, 1));
    parameters.push_back(InputElementDesc::Make("VIEW", FORMAT_FLOAT4X4, 1));
    parameters.push_back(InputElementDesc::Make("PROJECTION", FORMAT_FLOAT4X4, 1));
    // These two depend on the draw item and are declared as streams; the parameters above are the
    // same for everything the camera draws.
    streams.push_back(InputElementDesc::Make("WORLD", FORMAT_FLOAT4X4, 1));
    streams.push_back(InputElementDesc::Make("WORLDPOS", FORMAT_FLOAT3, 1));
}

bool Camera::Accept(PropertyVisitor& visitor)
{
    // Tells the visitor the concrete type, and passes the visitor's own answer back.
    return visitor.VisitCamera(this);
}

void Camera::SetDirect(const Math::FixedVector3& position, const Math::Matrix4& view,
                       const Math::Matrix4& projection, std::int32_t csmIndex)
{
    // One lock around all four fields keeps another thread from pairing the new position with the
    // old view.
    Lock lock(m_mutex);
    m_position = position;
    m_view = view;
    m_projection = projection;
    m_csmIndex = csmIndex;
}

void Camera::SetLightCamera(const Math::FixedVector3& position, const Math::Matrix4& view,
                            const ProjectionValues& values, const Math::Matrix4& projection, std::int32_t csmIndex)
{
    Lock lock(m_mutex);
    m_position = position;
    m_view = view;
    // The values are stored next to the matrix they describe, so a later rebuild from them gives
    // the light's projection again and not the former perspective.
    m_projectionValues = values;
    m_projection = projection;
    m_csmIndex = csmIndex;
    MarkChanged();
}

void Camera::SetCsmIndex(std::int32_t index)
{
    Lock lock(m_mutex);
    m_csmIndex = index;
    MarkChanged();
}

void Camera::OverrideFieldOfView(float degrees)
{
    Lock lock(m_mutex);
    m_fieldOfView = degrees;
    // Near and far are kept, but the kind is forced to perspective, even if the values were
    // orthographic before.
    m_projectionValues.Set(m_aspect, degrees, m_projectionValues.nearPlane, m_projectionValues.farPlane, false);
    RebuildProjectionUnsafe();
}

void Camera::WriteCameraPosition(std::uint8_t* destination, std::uintptr_t, std::uint32_t)
{
    // Converted to floats only here; the camera itself keeps the fixed-point position.
    WriteVector(destination, Math::LocalVector3::FromFixed(GetPosition()));
}

void Camera::WriteWorld(std::uint8_t* destination, std::uintptr_t context, std::uint32_t)
{
    const ParameterWriteContext* item = ParameterWriteContext::From(context);
    // Without a draw item there is nothing to place, yet the block is still filled, with the
    // identity matrix, so no stale bytes remain.
    if (item == nullptr || item->link == nullptr || item->entry == nullptr)
    {
        WriteMatrix(destination, Math::Matrix4{});
        return;
    }
    WriteMatrix(destination, BuildRelativeWorldMatrix(*item->link, *item->entry));
}

void Camera::WriteWorldPosition(std::uint8_t* destination, std::uintptr_t context, std::uint32_t)
{
    const ParameterWriteContext* item = ParameterWriteContext::From(context);
    // As in WriteWorld, the destination is written even when the context names no draw item.
    if (item == nullptr || item->link == nullptr || item->entry == nullptr)
    {
        WriteVector(destination, {});
        return;
    }
    WriteVector(destination, BuildRelativeWorldPosition(*item->link, *item->entry));
}

void Camera::WriteView(std::uint8_t* destination, std::uintptr_t, std::uint32_t)
{
    WriteMatrix(destination, GetView());
}

void Camera::WriteProjection(std::uint8_t* destination, std::uintptr_t, std::uint32_t)
{
    WriteMatrix(destination, GetProjection());
}

void Camera::WriteViewProjection(std::uint8_t* destination, std::uintptr_t, std::uint32_t)
{
    // Held across both copies, so view and projection come from the same placement; two separate
    // getters could straddle a change. The offset of 64 is the size of the first matrix.
    Lock lock(m_mutex);
    WriteMatrix(destination, m_view);
    WriteMatrix(destination + 64, m_projection);
}

void Camera::WriteViewInverse(std::uint8_t* destination, std::uintptr_t, std::uint32_t)
{
    WriteMatrix(destination, GetViewInverse());
}

void Camera::WriteProjectionInverse(std::uint8_t* destination, std::uintptr_t, std::uint32_t)
{
    WriteMatrix(destination, GetProjectionInverse());
}

void Camera::WriteCsmIndex(std::uint8_t* destination, std::uintptr_t, std::uint32_t)
{
    // Copied as a 32-bit integer, not converted to float.
    const std::int32_t index = GetCsmIndex();
    std::memcpy(destination, &index, sizeof(index));
}
}
