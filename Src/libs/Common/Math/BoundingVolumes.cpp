/*
 * Grows, transforms and scales axis-aligned boxes and derives a sphere from one. The kind steers
 * the box operations: Extend turns an empty box into a finite one, while Transform and Scale act
 * on finite boxes only.
 */
#include "Common/Math/BoundingVolumes.h"

#include "Common/Math/Matrix4.h"

#include <algorithm>

namespace Math
{
namespace
{
LocalVector3 ComponentMin(const LocalVector3& a, const LocalVector3& b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}

LocalVector3 ComponentMax(const LocalVector3& a, const LocalVector3& b)
{
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}
}

void BoundingBox::Assign(const BoundingBox& other)
{
    kind = other.kind;
    if (other.kind == BoundsKind::Finite)
    {
        min = other.min;
        max = other.max;
    }
}

void BoundingBox::Extend(const LocalVector3& point)
{
    if (kind == BoundsKind::Empty)
    {
        // The first point replaces the corners instead of merging with them, so zeros or the
        // corners left by MakeUnit cannot enlarge the box.
        min = point;
        max = point;
        kind = BoundsKind::Finite;
    }
    else if (kind == BoundsKind::Finite)
    {
        min = ComponentMin(min, point);
        max = ComponentMax(max, point);
    }
}

void BoundingBox::Transform(const Matrix4& matrix)
{
    if (kind != BoundsKind::Finite)
        return;
    // Copied because the loop overwrites min and max while later corners still need the originals.
    const LocalVector3 corners[2] = {min, max};
    for (int i = 0; i < 8; ++i)
    {
        // The three bits of i choose min or max for x, y and z: i = 5 (binary 101) takes max.x,
        // min.y and max.z.
        const LocalVector3 corner{corners[i & 1].x, corners[(i >> 1) & 1].y, corners[(i >> 2) & 1].z};
        const LocalVector3 moved = matrix.TransformPoint(corner);
        if (i == 0)
        {
            min = moved;
            max = moved;
        }
        else
        {
            min = ComponentMin(min, moved);
            max = ComponentMax(max, moved);
        }
    }
}

void BoundingBox::Scale(const LocalVector3& factors)
{
    if (kind != BoundsKind::Finite)
        return;
    min = {min.x * factors.x, min.y * factors.y, min.z * factors.z};
    max = {max.x * factors.x, max.y * factors.y, max.z * factors.z};
}

void BoundingBox::MakeUnit()
{
    min = {-0.5f, -0.5f, -0.5f};
    max = {0.5f, 0.5f, 0.5f};
    kind = BoundsKind::Empty;
}

bool BoundingSphere::SetFromBox(const BoundingBox& box)
{
    if (box.kind == BoundsKind::Empty || isSet)
        return false;
    isSet = true;
    centre = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    // Half the box's diagonal: corners (0, 0, 0) and (2, 4, 4) give centre (1, 2, 2) and radius 3.
    radius = centre.Distance(box.max);
    return true;
}
}
