#pragma once
#include "Common/Math/LocalVector3.h"

#include <cstdint>

namespace Math
{
struct Matrix4;

// Kind values are stored as 0, 1 and 2.
enum class BoundsKind : std::int32_t
{
    Empty = 0,
    Finite = 1,
    Infinite = 2,
};

// An axis-aligned box that is empty, finite or infinite; the corners mean something only for a finite box.
// A new box is empty with both corners at 0. Plain value; any thread.
struct BoundingBox
{
    LocalVector3 min;
    LocalVector3 max;
    BoundsKind kind = BoundsKind::Empty;

    // Copies the kind, and the corners only when the other box is finite (other corners are kept).
    void Assign(const BoundingBox& other);
    // Empty: becomes the finite box of that single point. Finite: grows to include it. Infinite: unchanged.
    void Extend(const LocalVector3& point);
    // Finite: replaced by the box around its eight corners taken through Matrix4::TransformPoint. Other kinds:
    // unchanged.
    void Transform(const Matrix4& matrix);
    // Finite: both corners multiplied component-wise by the factors. [Limit: positive factors] a negative one
    // leaves that axis's min above its max. Other kinds: unchanged.
    void Scale(const LocalVector3& factors);
    // Corners (-0.5, -0.5, -0.5) and (0.5, 0.5, 0.5), kind empty.
    void MakeUnit();
};

// A new sphere has centre 0, radius -1 and is not set. Plain value; any thread.
struct BoundingSphere
{
    LocalVector3 centre;
    float radius = -1.0f;
    bool isSet = false;

    // Sets the sphere around the box once: centre at the box's middle, radius to the max corner. False (sphere
    // unchanged) when the box is empty or the sphere is already set. An infinite box's corners are used as they
    // are.
    bool SetFromBox(const BoundingBox& box);
};
}
