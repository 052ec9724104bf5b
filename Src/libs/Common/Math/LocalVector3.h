#pragma once

namespace Math
{
struct FixedVector3;

// Three floats: offsets, directions and everything drawn. Plain value; any thread.
struct LocalVector3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    // Each coordinate converted to double, divided by 1,000,000 and rounded to float. Coordinates beyond float's
    // precision lose their low digits; the fixed-point value stays the truth.
    static LocalVector3 FromFixed(const FixedVector3& position);

    // this + other.
    LocalVector3 Add(const LocalVector3& other) const { return {x + other.x, y + other.y, z + other.z}; }
    // this - other.
    LocalVector3 Subtract(const LocalVector3& other) const { return {x - other.x, y - other.y, z - other.z}; }
    // this times factor.
    LocalVector3 Scale(float factor) const { return {x * factor, y * factor, z * factor}; }
    float Length() const;
    // Length of (this - other).
    float Distance(const LocalVector3& other) const;
    // Divides in place by the length and returns that length. [Limit: non-zero vector] the caller owes the check:
    // a zero vector becomes NaN.
    float Normalize();

    bool operator==(const LocalVector3& other) const = default;
};

// Inline, as the step calls them in its inner loops; the build contracts no multiply-add, so the results are the same
// bits wherever they are compiled.
inline float Dot(const LocalVector3& a, const LocalVector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// a x b (right-handed).
inline LocalVector3 Cross(const LocalVector3& a, const LocalVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
}
