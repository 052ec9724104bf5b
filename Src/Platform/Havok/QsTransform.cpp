/*
 * Composes, rotates and blends bone transforms built from a translation, an x, y, z, w quaternion
 * and a per-axis scale. Multiply chains a child under its parent through RotateVector and
 * MultiplyQuaternion. Interpolate mixes two keys, while TransformBlend sums any number of weighted
 * transforms and divides only in Finish. Both mixing paths pick a quaternion's sign by dot product
 * first and normalise last.
 */
#include "Platform/Havok/QsTransform.h"

#include <cmath>

namespace Havok
{
namespace
{
float Dot4(const float a[4], const float b[4])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

// A rotation of length zero (nothing accumulated) stays the identity rather than becoming a NaN.
void Normalise(float q[4])
{
    const float length = std::sqrt(Dot4(q, q));
    if (length <= 1.1920929e-7f)
    {
        q[0] = q[1] = q[2] = 0.0f;
        q[3] = 1.0f;
        return;
    }
    for (int i = 0; i < 4; ++i)
        q[i] /= length;
}
}

void MultiplyQuaternion(const float a[4], const float b[4], float out[4])
{
    // All four components are computed before out is written, so out may be the same array as a or
    // b.
    const float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    const float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    const float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    const float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// v' = v + 2w (u x v) + 2 u x (u x v), with u the vector part: the sandwich product without building quaternions.
void RotateVector(const float q[4], const float v[3], float out[3])
{
    // c is u x v and cc is u x c. For q = (0, 0, 0.7071, 0.7071) and v = (1, 0, 0), cy is 0.7071
    // and ccx is -0.5, giving (0, 1, 0): a quarter turn about z.
    const float cx = q[1] * v[2] - q[2] * v[1];
    const float cy = q[2] * v[0] - q[0] * v[2];
    const float cz = q[0] * v[1] - q[1] * v[0];
    const float ccx = q[1] * cz - q[2] * cy;
    const float ccy = q[2] * cx - q[0] * cz;
    const float ccz = q[0] * cy - q[1] * cx;
    out[0] = v[0] + 2.0f * (q[3] * cx + ccx);
    out[1] = v[1] + 2.0f * (q[3] * cy + ccy);
    out[2] = v[2] + 2.0f * (q[3] * cz + ccz);
}

QsTransform Multiply(const QsTransform& parent, const QsTransform& child)
{
    QsTransform out;
    // The parent's scale stretches the child's offset before the rotation: with no rotation,
    // parent scale 2, parent translation 10 and child offset 3 give 16.
    const float scaled[3] = {parent.scale[0] * child.translation[0], parent.scale[1] * child.translation[1],
                             parent.scale[2] * child.translation[2]};
    float rotated[3];
    RotateVector(parent.rotation, scaled, rotated);
    for (int i = 0; i < 3; ++i)
    {
        out.translation[i] = parent.translation[i] + rotated[i];
        out.scale[i] = parent.scale[i] * child.scale[i];
    }
    MultiplyQuaternion(parent.rotation, child.rotation, out.rotation);
    return out;
}

QsTransform Interpolate(const QsTransform& a, const QsTransform& b, float t)
{
    QsTransform out;
    // q and -q are the same rotation; flipping b when the dot product is negative keeps the mix on
    // the shorter arc.
    const float sign = Dot4(a.rotation, b.rotation) < 0.0f ? -1.0f : 1.0f;
    for (int i = 0; i < 4; ++i)
        out.rotation[i] = a.rotation[i] + (sign * b.rotation[i] - a.rotation[i]) * t;
    Normalise(out.rotation);
    for (int i = 0; i < 3; ++i)
    {
        out.translation[i] = a.translation[i] + (b.translation[i] - a.translation[i]) * t;
        out.scale[i] = a.scale[i] + (b.scale[i] - a.scale[i]) * t;
    }
    return out;
}

void TransformBlend::Add(const QsTransform& transform, float weight)
{
    // Written as a negated test so that a NaN weight is dropped along with zero and negative ones.
    if (!(weight > 0.0f))
        return;
    // The first Add meets an all-zero sum, so its dot product is 0 and its rotation keeps its
    // sign.
    const float sign = Dot4(m_rotation, transform.rotation) < 0.0f ? -weight : weight;
    for (int i = 0; i < 4; ++i)
        m_rotation[i] += transform.rotation[i] * sign;
    for (int i = 0; i < 3; ++i)
    {
        m_translation[i] += transform.translation[i] * weight;
        m_scale[i] += transform.scale[i] * weight;
    }
    m_weight += weight;
}

QsTransform TransformBlend::Finish(const QsTransform& fallback) const
{
    // Works on a copy, so the fallback never enters the running sums and more can be added after a
    // Finish.
    TransformBlend blend = *this;
    if (blend.m_weight < 1.0f)
        blend.Add(fallback, 1.0f - blend.m_weight);
    if (!(blend.m_weight > 0.0f))
        return fallback;
    QsTransform out;
    for (int i = 0; i < 3; ++i)
    {
        out.translation[i] = blend.m_translation[i] / blend.m_weight;
        out.scale[i] = blend.m_scale[i] / blend.m_weight;
    }
    // The rotation sum is not divided by the weight, since normalising removes any common factor.
    for (int i = 0; i < 4; ++i)
        out.rotation[i] = blend.m_rotation[i];
    Normalise(out.rotation);
    return out;
}
}
