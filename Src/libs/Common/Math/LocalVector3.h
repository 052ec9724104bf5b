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
    LocalVector3 Add(const LocalVector3& other) const;
    // this - other.
    LocalVector3 Subtract(const LocalVector3& other) const;
    // this times factor.
    LocalVector3 Scale(float factor) const;
    float Length() const;
    // Length of (this - other).
    float Distance(const LocalVector3& other) const;
    // Divides in place by the length and returns that length. [Limit: non-zero vector] the caller owes the check:
    // a zero vector becomes NaN.
    float Normalize();

    bool operator==(const LocalVector3& other) const = default;
};

float Dot(const LocalVector3& a, const LocalVector3& b);
// a x b (right-handed).
LocalVector3 Cross(const LocalVector3& a, const LocalVector3& b);
}
