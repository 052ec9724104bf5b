#include "Common/Math/Quaternion.h"

#include "Common/Math/LocalVector3.h"
#include "Common/Math/MathConstants.h"
#include "Common/Math/Matrix4.h"
#include "Common/Math/Scalar.h"

#include <array>

namespace Math
{
namespace
{
// Below this w the direction is so nearly opposite to the reference axis that the cross product gives no usable
// rotation axis.
constexpr float OPPOSITE_W = 0.0001f;
// FastNormalize's estimate is centred here and needs refining below the two thresholds.
constexpr float FAST_CENTRE = 0.959066f;
constexpr float FAST_FIRST_REFINE = 0.915212f;
constexpr float FAST_SECOND_REFINE = 0.6521197f;

float SquaredNorm(const Quaternion& q)
{
    return q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
}

Quaternion Scaled(const Quaternion& q, float factor)
{
    return {q.x * factor, q.y * factor, q.z * factor, q.w * factor};
}

// The rotation part of a row-major matrix, m[row][column], as either kind of matrix holds it.
template <typename Rows>
Quaternion FromRotationRows(const Rows& m)
{
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f)
    {
        float s = SqrtF(trace + 1.0f);
        Quaternion q;
        q.w = s * 0.5f;
        s = 0.5f / s;
        q.x = (m[2][1] - m[1][2]) * s;
        q.y = (m[0][2] - m[2][0]) * s;
        q.z = (m[1][0] - m[0][1]) * s;
        return q;
    }

    // Work around the largest diagonal element, so the square root's argument stays well away from zero.
    int i = 0;
    if (m[1][1] > m[0][0])
        i = 1;
    if (m[2][2] > m[i][i])
        i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;

    float s = SqrtF(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    std::array<float, 3> v{};
    v[i] = s * 0.5f;
    s = 0.5f / s;
    v[j] = (m[j][i] + m[i][j]) * s;
    v[k] = (m[k][i] + m[i][k]) * s;
    return {v[0], v[1], v[2], (m[k][j] - m[j][k]) * s};
}
}

Quaternion Quaternion::FromAxisAngle(const LocalVector3& axis, float radians)
{
    const float half = radians * 0.5f;
    const float s = FloatSin(half);
    return {axis.x * s, axis.y * s, axis.z * s, FloatCos(half)};
}

Quaternion Quaternion::FromMatrix3(const Matrix4& rotation)
{
    return FromRotationRows(rotation.m);
}

// Straight from the axes into a 3 x 3 block: no 4 x 4 matrix is set up and copied for each orientation.
Quaternion Quaternion::FromAxes(const LocalVector3& xAxis, const LocalVector3& yAxis, const LocalVector3& zAxis)
{
    const float rows[3][3] = {{xAxis.x, yAxis.x, zAxis.x}, {xAxis.y, yAxis.y, zAxis.y}, {xAxis.z, yAxis.z, zAxis.z}};
    return FromRotationRows(rows);
}

// With angle a between r and d around the unit axis n, (|d||r| + d.r, r x d) = 2|d||r|cos(a/2) * (cos(a/2),
// sin(a/2) n): normalising it gives the shortest arc without any trigonometry. Near a half turn cos(a/2) vanishes
// and the axis with it, hence the fallback.
Quaternion Quaternion::FromDirection(const LocalVector3& direction)
{
    const LocalVector3 reference{0.0f, 0.0f, 1.0f};
    const LocalVector3 axis = Cross(reference, direction);
    Quaternion q{axis.x, axis.y, axis.z, direction.Length() * reference.Length() + Dot(direction, reference)};
    if (q.w < OPPOSITE_W)
        q = {-1.0f, 0.0f, 0.0f, 0.0f};
    q.Normalize();
    return q;
}

Quaternion Quaternion::Multiply(const Quaternion& o) const
{
    return {w * o.x + x * o.w + y * o.z - z * o.y,
        w * o.y - x * o.z + y * o.w + z * o.x,
        w * o.z + x * o.y - y * o.x + z * o.w,
        w * o.w - x * o.x - y * o.y - z * o.z};
}

LocalVector3 Quaternion::Rotate(const LocalVector3& vector) const
{
    const Quaternion rotated = Multiply({vector.x, vector.y, vector.z, 0.0f}).Multiply(Conjugate());
    return {rotated.x, rotated.y, rotated.z};
}

Matrix4 Quaternion::ToMatrix4() const
{
    Matrix4 r;
    r.m[0] = {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z), 2.0f * (x * z + w * y), 0.0f};
    r.m[1] = {2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x), 0.0f};
    r.m[2] = {2.0f * (x * z - w * y), 2.0f * (y * z + w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f};
    r.m[3] = {0.0f, 0.0f, 0.0f, 1.0f};
    return r;
}

Quaternion Quaternion::Conjugate() const
{
    return {-x, -y, -z, w};
}

Quaternion Quaternion::Inverse() const
{
    const float norm = SquaredNorm(*this);
    if (!(norm > 0.0f))
        return Quaternion{};
    return Scaled(Conjugate(), 1.0f / norm);
}

void Quaternion::Normalize()
{
    *this = Scaled(*this, 1.0f / SqrtF(SquaredNorm(*this)));
}

// t estimates 1 / sqrt(m) by its tangent line at FAST_CENTRE (c0 and c1, slightly scaled to spread the error);
// each refinement applies the same line to m * t^2, whose distance from 1 shrinks quadratically.
void Quaternion::FastNormalize()
{
    const float c0 = Constants().fastNormalizeC0;
    const float c1 = Constants().fastNormalizeC1;
    const float m = SquaredNorm(*this);
    float t = (m - FAST_CENTRE) * c1 + c0;
    if (m <= FAST_FIRST_REFINE)
    {
        t = t * (c0 + c1 * (m * t * t - FAST_CENTRE));
        if (m <= FAST_SECOND_REFINE)
            t = t * (c0 + c1 * (m * t * t - FAST_CENTRE));
    }
    *this = Scaled(*this, t);
}
}
