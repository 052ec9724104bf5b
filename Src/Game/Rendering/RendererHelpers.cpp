/*
 * Shared helpers for the renderer and its passes, mostly stateless functions that work on what
 * they are given. The material setters all go through SetMaterialFloats, which marks the material
 * changed only after a successful write. The others pack colours, blend, pick parameter
 * descriptions, do fixed-point arithmetic, take modifier references, and check sizes before memory
 * is written for a stream or a shader parameter.
 */
#include "Rendering/RendererHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "QelRenderer/Device/RendererSettings.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/LinkTransform.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Scene/PropertyModifier.h"
#include "QelRenderer/Scene/PropertyModifier.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace
{
void SetMaterialFloats(const float* values, std::uint32_t floatCount, QelRenderer::Material* material,
                       const char* name, std::uint32_t firstIndex)
{
    if (material == nullptr || name == nullptr || material->GetBlock().GetLayout() == nullptr)
        return;
    // The size is that of one item in bytes, 12 for three floats. A result of 0 leaves before the
    // mark, so a failed write does not flag the material.
    if (material->GetBlock().SetParameter(name, values, 1, firstIndex, floatCount * sizeof(float)) == 0)
        return;
    material->MarkChanged();
}

std::uint32_t PackComponent(float value)
{
    // Clamped before the cast, since converting a negative or too large float to an unsigned
    // integer is undefined.
    const float scaled = std::clamp(value * 255.0f, 0.0f, 255.0f);
    return static_cast<std::uint32_t>(scaled);
}
}

void SetMaterialFloat(float value, QelRenderer::Material* material, const char* name, std::uint32_t firstIndex)
{
    SetMaterialFloats(&value, 1, material, name, firstIndex);
}

void SetMaterialFloat2(const float value[2], QelRenderer::Material* material, const char* name)
{
    SetMaterialFloats(value, 2, material, name, 0);
}

void SetMaterialFloat3(const float value[3], QelRenderer::Material* material, const char* name,
                       std::uint32_t firstIndex)
{
    SetMaterialFloats(value, 3, material, name, firstIndex);
}

void SetMaterialFloat4(const float value[4], QelRenderer::Material* material, const char* name)
{
    SetMaterialFloats(value, 4, material, name, 0);
}

void SetShaderParamName(char (&field)[32], const char* name)
{
    // Zeroing the field first guarantees the terminator, because strncpy adds none when the name
    // fills all 31 characters it may write.
    std::memset(field, 0, sizeof(field));
    if (name != nullptr)
        std::strncpy(field, name, sizeof(field) - 1);
}

std::uint32_t ColorToRgba32(float first, float second, float third, float fourth)
{
    // For example (1, 0.5, 0, 1) gives 0xFF7F00FF: 0.5 becomes 127.5 and is truncated to 127.
    return (PackComponent(first) << 24) | (PackComponent(second) << 16) | (PackComponent(third) << 8) |
           PackComponent(fourth);
}

float Dot3(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float CosineBlend(float a, float b, float t)
{
    const float pi = 4.0f * std::atan(1.0f);
    // The weight eases in and out: t = 0.25 gives s of about 0.146, t = 0.5 gives 0.5. t is not
    // clamped, so past 1 the result swings back towards a.
    const float s = (1.0f - std::cos(pi * t)) * 0.5f;
    return (1.0f - s) * a + s * b;
}

std::uint32_t SelectParameterDescs(std::span<QelRenderer::InputElementDesc> destination, std::uint32_t mask,
                                   std::span<const QelRenderer::InputElementDesc> source, std::uint32_t maximum)
{
    const std::size_t limit = std::min<std::size_t>(maximum, destination.size());
    std::uint32_t copied = 0;
    for (std::size_t i = 0; i < source.size() && copied < limit; ++i)
    {
        // The remainder keeps the shift below 32, where it is defined; entry 33 reads bit 1. With
        // mask 5 and four entries, entries 0 and 2 end up side by side in the destination.
        if ((mask >> (i % 32)) & 1u)
            destination[copied++] = source[i];
    }
    return copied;
}

bool FindDisplayMode(const std::vector<QelRenderer::DisplayMode>& modes, std::uint32_t width, std::uint32_t height)
{
    return std::any_of(modes.begin(), modes.end(), [&](const QelRenderer::DisplayMode& mode)
                       { return mode.width == width && mode.height == height; });
}

Math::FixedVector3 FixedVector3Difference(const Math::FixedVector3& a, const Math::FixedVector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Math::FixedVector3 SubtractFromFixedPosition(const Math::FixedVector3& position, const float offset[3])
{
    // The double constants carry the product in double precision, so a float offset is not rounded
    // again before it becomes an integer: 0.25 becomes 250000.
    auto millionths = [](float value) { return static_cast<std::int64_t>(value * 1000000.0 + 0.5); };
    return {position.x - millionths(offset[0]), position.y - millionths(offset[1]),
            position.z - millionths(offset[2])};
}

// Takes references on each call without remembering earlier ones, so it must run exactly once per
// copy, or the counts no longer match what the draw item gives back.
void ReferenceSharedModifiers(QelRenderer::Property& property)
{
    for (std::int32_t i = 0; i < property.GetModifierCount(); ++i)
    {
        QelRenderer::PropertyModifier* modifier = property.GetEntry(i).modifier;
        if (modifier != nullptr && !modifier->IsNotCounted())
            modifier->AddRef();
    }
}

bool PostStreamUpload(QelRenderer::RenderThread& thread, QelRenderer::Geometry* geometry, std::int32_t stream,
                      const void* data, std::size_t bytes)
{
    QelRenderer::BufferUpdate* update = thread.NewStreamUpdate(geometry, stream, 0, 0);
    // Checked before the copy, which would otherwise write past the update's memory. A rejected
    // update is never posted, so it is freed here.
    if (update == nullptr || static_cast<std::size_t>(update->size) < bytes)
    {
        QelRenderer::FreeBufferUpdate(update);
        return false;
    }
    // The update carries its own copy, so the caller may reuse data as soon as this returns.
    std::memcpy(update->data, data, bytes);
    return thread.PostUpdateBuffer(update, true);
}

std::uint8_t* ParameterIn(const QelRenderer::ParameterTarget& target, const char* name, std::uint32_t bytes)
{
    if (target.layout == nullptr || target.memory == nullptr)
        return nullptr;
    // The size starts at 0, and the offset is used only once the size has proved large enough.
    std::uint32_t size = 0;
    const std::uint32_t offset = target.layout->GetOffset(name, &size, false);
    return size >= bytes ? target.memory + offset : nullptr;
}

Math::Matrix4 OriginRelativeWorldMatrix(const QelRenderer::Camera& camera)
{
    // The default-built transform and node stand for the origin without rotation or scaling, so
    // only the camera's placement shapes the result.
    const QelRenderer::LinkTransform origin;
    const QelRenderer::Node entry;
    return camera.BuildRelativeWorldMatrix(origin, entry);
}
