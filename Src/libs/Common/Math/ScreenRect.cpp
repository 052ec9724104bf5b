/*
 * Moves, intersects and tests half-open rectangles; Intersection relies on Overlaps to rule out an
 * inverted result.
 */
#include "Common/Math/ScreenRect.h"

#include <algorithm>

namespace Math
{
void ScreenRect::MoveTo(float x, float y)
{
    // Both sizes are taken before any edge changes, because right and bottom are rebuilt from
    // them.
    const float width = right - left;
    const float height = bottom - top;
    left = x;
    top = y;
    right = x + width;
    bottom = y + height;
}

ScreenRect ScreenRect::Intersection(const ScreenRect& other) const
{
    if (!Overlaps(other))
        return ScreenRect{};
    // The values follow the field order: top, bottom, left, right.
    return {std::max(top, other.top), std::min(bottom, other.bottom), std::max(left, other.left),
        std::min(right, other.right)};
}

bool ScreenRect::Overlaps(const ScreenRect& other) const
{
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
}

bool ScreenRect::Contains(float x, float y) const
{
    return left <= x && x < right && top <= y && y < bottom;
}
}
