#pragma once  // Src/Platform/Havok/QsTransform.h
#include <cstddef>
#include <span>

// A bone's transform as the kit keeps it: translation, rotation quaternion and scale, four floats each (48 bytes;
// the fourth translation and scale components are kept at 0 and 1). Applied to a point: scale, then rotate, then
// translate. Pure functions; any thread.
namespace Havok
{
struct QsTransform
{
    float translation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
    float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};
static_assert(sizeof(QsTransform) == 48);

// parent then child: the child's transform expressed in the parent's space (model = parentModel x local).
QsTransform Multiply(const QsTransform& parent, const QsTransform& child);
// The quaternion product a x b (b applied first).
void MultiplyQuaternion(const float a[4], const float b[4], float out[4]);
// Rotates v (three floats) by the unit quaternion q.
void RotateVector(const float q[4], const float v[3], float out[3]);

// Keys are interpolated linearly, rotations normalised-linearly on the shorter arc: t from 0 (a) to 1 (b).
QsTransform Interpolate(const QsTransform& a, const QsTransform& b, float t);

// A weighted blend of transforms: each Add accumulates its transform times its weight (a rotation is first turned
// to the hemisphere of what is already there, so that opposite signs of one rotation never cancel). Finish divides
// by the total weight when it is at least 1; below 1 the fallback fills the rest with weight 1 - total. The
// rotation is normalised at the end, so two rotations of equal weight meet half-way along their shorter arc.
class TransformBlend
{
public:
    void Add(const QsTransform& transform, float weight);
    float TotalWeight() const { return m_weight; }
    QsTransform Finish(const QsTransform& fallback) const;

private:
    float m_weight = 0.0f;
    float m_translation[3] = {0.0f, 0.0f, 0.0f};
    float m_rotation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_scale[3] = {0.0f, 0.0f, 0.0f};
};
}
