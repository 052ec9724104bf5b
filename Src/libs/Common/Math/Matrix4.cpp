/*
 * Multiplies, inverts and transposes row-major 4x4 matrices and applies them to vectors.
 * TransformPoint extends a point to four components, runs it through TransformVector4 and divides
 * by the fourth. Results are built in fresh objects, so a caller may assign one back to an
 * argument.
 */
#include "Common/Math/Matrix4.h"

#include "Common/Math/LocalVector3.h"

#include <cmath>

namespace Math
{
namespace
{
// Compared with the absolute determinant, so overall scale counts: a uniform scale of 0.005 has
// determinant 0.000000125 and is treated as singular.
constexpr float SINGULAR_DETERMINANT = 0.000001f;
}

LocalVector3 Matrix4::TransformPoint(const LocalVector3& point) const
{
    // The 1 lets the fourth column's translation take effect. With a bottom row of (0, 0, 0, 1),
    // v[3] is 1 and the division changes nothing.
    const std::array<float, 4> v = TransformVector4(*this, {point.x, point.y, point.z, 1.0f});
    return {v[0] / v[3], v[1] / v[3], v[2] / v[3]};
}

Matrix4 MultiplyMatrix4(const Matrix4& a, const Matrix4& b)
{
    Matrix4 product;
    for (int row = 0; row < 4; ++row)
    {
        for (int col = 0; col < 4; ++col)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[row][k] * b.m[k][col];
            product.m[row][col] = sum;
        }
    }
    return product;
}

// Each entry of the adjugate is a 3x3 cofactor, expanded here as sums of products of the 2x2 minors of the top and
// bottom row pairs, which are shared between entries.
Matrix4 InvertMatrix4(const Matrix4& matrix)
{
    const auto& a = matrix.m;
    // s0 to s5 are the minors of rows 0 and 1 over column pairs 01, 02, 03, 12, 13 and 23; c0 to
    // c5 are those of rows 2 and 3 in the same numbering.
    const float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];

    // Each top minor multiplies the bottom minor of the two remaining columns, hence s0 with c5
    // and s1 with c4. For the identity only s0 and c5 are non-zero, both 1, giving 1.
    const float determinant = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (std::fabs(determinant) <= SINGULAR_DETERMINANT)
        return Matrix4{};

    const float inv = 1.0f / determinant;
    Matrix4 result;
    auto& r = result.m;
    // The transposition of the adjugate is already in the indices: r[0][2] leaves out row 2 and
    // column 0 of the input. For a translation of 5 along x, s4 is -5 and r[0][3] becomes a[2][2]
    // * s4 = -5.
    r[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * inv;
    r[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * inv;
    r[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * inv;
    r[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * inv;
    r[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * inv;
    r[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * inv;
    r[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * inv;
    r[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * inv;
    r[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * inv;
    r[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * inv;
    r[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * inv;
    r[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * inv;
    r[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * inv;
    r[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * inv;
    r[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * inv;
    r[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * inv;
    return result;
}

Matrix4 TransposeMatrix4(const Matrix4& matrix)
{
    // A separate result is needed, as swapping in place with this loop would overwrite entries
    // before they are read.
    Matrix4 result;
    for (int row = 0; row < 4; ++row)
    {
        for (int col = 0; col < 4; ++col)
            result.m[row][col] = matrix.m[col][row];
    }
    return result;
}

std::array<float, 4> TransformVector4(const Matrix4& matrix, const std::array<float, 4>& vector)
{
    std::array<float, 4> result{};
    for (int row = 0; row < 4; ++row)
    {
        const auto& r = matrix.m[row];
        result[row] = r[0] * vector[0] + r[1] * vector[1] + r[2] * vector[2] + r[3] * vector[3];
    }
    return result;
}
}
