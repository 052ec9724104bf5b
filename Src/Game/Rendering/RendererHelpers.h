#pragma once  // Src/Game/Rendering/RendererHelpers.h
#include <cstdint>
#include <span>
#include <vector>

#include "Common/Math/FixedVector3.h"
#include "Common/Math/Matrix4.h"

namespace QelRenderer
{
class Camera;
class Property;
class Geometry;
struct ParameterTarget;
class Material;
class RenderThread;
struct DisplayMode;
struct InputElementDesc;
}

// Small pieces the renderer owner and its passes share. Main thread unless said otherwise.

// One, three or four floats into the named parameter of the material, starting at item firstIndex (one item),
// and the material marked changed. Nothing (no mark) while the material has no parameter block yet, for a null
// material or an absent name.
void SetMaterialFloat(float value, QelRenderer::Material* material, const char* name, std::uint32_t firstIndex = 0);
void SetMaterialFloat2(const float value[2], QelRenderer::Material* material, const char* name);
void SetMaterialFloat3(const float value[3], QelRenderer::Material* material, const char* name,
                       std::uint32_t firstIndex = 0);
void SetMaterialFloat4(const float value[4], QelRenderer::Material* material, const char* name);

// Copies at most 31 characters of name into the 32-character field and zero-fills the rest (null: all zero).
void SetShaderParamName(char (&field)[32], const char* name);

// Four components in 0..1 packed into 32 bits, the first in the highest byte: each times 255, capped at 255 (and
// at 0 below), truncated.
std::uint32_t ColorToRgba32(float first, float second, float third, float fourth);

float Dot3(const float a[3], const float b[3]);

// (1 - s) a + s b with s = (1 - cos(pi t)) / 2, in single precision.
float CosineBlend(float a, float b, float t);

// Copies the source entries whose bit is set in mask (bit i for entry i, the mask read round again past 32
// entries) to destination in order, at most maximum of them and never more than the destination holds; returns
// how many were copied.
std::uint32_t SelectParameterDescs(std::span<QelRenderer::InputElementDesc> destination, std::uint32_t mask,
                                   std::span<const QelRenderer::InputElementDesc> source, std::uint32_t maximum);

// True when a mode of the list has exactly that width and height (the refresh rate is not compared).
bool FindDisplayMode(const std::vector<QelRenderer::DisplayMode>& modes, std::uint32_t width, std::uint32_t height);

// Component-wise a - b in millionths.
Math::FixedVector3 FixedVector3Difference(const Math::FixedVector3& a, const Math::FixedVector3& b);
// The position less a float vector, each float turned into millionths (times 1,000,000 plus 0.5, truncated).
Math::FixedVector3 SubtractFromFixedPosition(const Math::FixedVector3& position, const float offset[3]);

// A draw item's copy of a Property shares its modifiers: one reference more on each counted one, which the draw
// item gives back when its bucket goes.
void ReferenceSharedModifiers(QelRenderer::Property& property);

// Copies bytes into a new update of the geometry's stream (0 vertices, 1 indices) and posts it; false (nothing
// posted) when the update cannot be made or is smaller than bytes.
bool PostStreamUpload(QelRenderer::RenderThread& thread, QelRenderer::Geometry* geometry, std::int32_t stream,
                      const void* data, std::size_t bytes);

// Where a parameter lies in the target (its whole array), or null when the layout lacks it or holds fewer bytes
// than needed. Render thread, inside a modifier's write.
std::uint8_t* ParameterIn(const QelRenderer::ParameterTarget& target, const char* name, std::uint32_t bytes);

// The camera's world matrix of the origin with identity rotation and scale 1: the offset from the camera to the
// origin in the fourth column. Any thread (the camera locks itself).
Math::Matrix4 OriginRelativeWorldMatrix(const QelRenderer::Camera& camera);
