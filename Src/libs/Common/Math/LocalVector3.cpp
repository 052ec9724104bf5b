/*
 * Holds the vector operations that need a square root or the fixed-point type. Distance and
 * Normalize both build on Length, the root of the vector's dot product with itself.
 */
#include "Common/Math/LocalVector3.h"

#include "Common/Math/FixedVector3.h"
#include "Common/Math/Scalar.h"

namespace Math
{
LocalVector3 LocalVector3::FromFixed(const FixedVector3& position)
{
    return position.ToLocal();
}

float LocalVector3::Length() const
{
    return SqrtF(Dot(*this, *this));
}

float LocalVector3::Distance(const LocalVector3& other) const
{
    return Subtract(other).Length();
}

float LocalVector3::Normalize()
{
    const float length = Length();
    x /= length;
    y /= length;
    z /= length;
    return length;
}
}
