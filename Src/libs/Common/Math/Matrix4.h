#pragma once
#include <array>

namespace Math
{
struct LocalVector3;

// Sixteen floats, row-major, used with column vectors: a point p becomes M * p and the translation sits in the
// fourth column (m[0][3], m[1][3], m[2][3]). A new matrix is the identity. Plain value; any thread.
struct Matrix4
{
    std::array<std::array<float, 4>, 4> m = {{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
        {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};

    // (M * (p, 1)) divided by its fourth component. No check: a fourth component of 0 gives infinities or NaN.
    LocalVector3 TransformPoint(const LocalVector3& point) const;

    bool operator==(const Matrix4& other) const = default;
};

// a * b: applied to a vector, b acts first.
Matrix4 MultiplyMatrix4(const Matrix4& a, const Matrix4& b);
// The inverse by cofactors; the identity when |determinant| <= 0.000001 (singular or nearly so).
Matrix4 InvertMatrix4(const Matrix4& matrix);
Matrix4 TransposeMatrix4(const Matrix4& matrix);
// M * v for a four-component column vector.
std::array<float, 4> TransformVector4(const Matrix4& matrix, const std::array<float, 4>& vector);
}
