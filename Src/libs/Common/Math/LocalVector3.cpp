#include "Common/Math/LocalVector3.h"

#include "Common/Math/FixedVector3.h"
#include "Common/Math/Scalar.h"

namespace Math
{
LocalVector3 LocalVector3::FromFixed(const FixedVector3& position)
{
    return position.ToLocal();
}

LocalVector3 LocalVector3::Add(const LocalVector3& other) const
{
    return {x + other.x, y + other.y, z + other.z};
}

LocalVector3 LocalVector3::Subtract(const LocalVector3& other) const
{
    return {x - other.x, y - other.y, z - other.z};
}

LocalVector3 LocalVector3::Scale(float factor) const
{
    return {x * factor, y * factor, z * factor};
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

float Dot(const LocalVector3& a, const LocalVector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

LocalVector3 Cross(const LocalVector3& a, const LocalVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
}
