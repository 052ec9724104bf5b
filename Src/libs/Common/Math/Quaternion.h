#pragma once

namespace Math
{
struct LocalVector3;
struct Matrix4;

// A rotation as four floats in the order x, y, z, w; a new quaternion is the identity (0, 0, 0, 1).
// Plain value; any thread. Rotations follow Matrix4's convention (column vectors, right-handed).
struct Quaternion
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    // w = cos(angle / 2), xyz = axis * sin(angle / 2). Angle in radians. [Limit: unit axis] the axis is used as
    // given, so another length gives a quaternion that is not of unit length.
    static Quaternion FromAxisAngle(const LocalVector3& axis, float radians);
    // The rotation of the upper-left 3x3 of the matrix (the rest is ignored). [Limit: a rotation matrix] anything
    // else gives a meaningless result. Of q and -q, which describe the same rotation, either may come back.
    static Quaternion FromMatrix3(const Matrix4& rotation);
    // FromMatrix3 of the matrix whose columns are the three axes. [Limit: orthonormal, right-handed axes]
    static Quaternion FromAxes(const LocalVector3& xAxis, const LocalVector3& yAxis, const LocalVector3& zAxis);
    // The shortest-arc rotation taking +Z onto the direction (any non-zero length). A direction nearly opposite
    // to +Z, or a zero one, gives the half turn about X, (-1, 0, 0, 0).
    static Quaternion FromDirection(const LocalVector3& direction);

    // The Hamilton product this * other: applied to a vector, other acts first.
    Quaternion Multiply(const Quaternion& other) const;
    // The vector part of this * (v, 0) * Conjugate(). [Limit: unit quaternion] otherwise v is also scaled.
    LocalVector3 Rotate(const LocalVector3& vector) const;
    // The rotation matrix of a unit quaternion, with a zero translation.
    Matrix4 ToMatrix4() const;
    // (-x, -y, -z, w).
    Quaternion Conjugate() const;
    // Conjugate divided by the squared norm; the identity when the squared norm is not positive (zero or NaN).
    Quaternion Inverse() const;
    // Scales by 1 / sqrt(squared norm) in place. No check: a zero quaternion becomes NaN.
    void Normalize();
    // Renormalises in place without a square root. [Limit: squared norm near 1, as left by integrating small
    // rotations] the resulting norm is within 0.05% of 1 for a squared norm between 0.4 and 1, within 0.3% up to
    // 1.05, and worsens quickly beyond.
    void FastNormalize();

    bool operator==(const Quaternion& other) const = default;
};
}
