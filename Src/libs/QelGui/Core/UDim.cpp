/*
 * Converts unified values to pixels and moves or resizes unified rectangles. Lengths arrive as
 * reciprocals: scale 0.3 against 0.125 (a length of 8) is 2.4, rounds to 2, and an offset of 0.75
 * makes it 2.75.
 */
#include "QelGui/Core/UDim.h"

#include <cmath>

namespace QelGui
{
const UDim2 ZERO_UDIM2{};

float RoundPixel(float value)
{
    const float down = std::floor(value);
    return value - down > 0.5f ? std::ceil(value) : down;
}

float UDimToPixels(const UDim& value, float reciprocal)
{
    // Divided by the reciprocal rather than multiplied by the length: the results follow that division's rounding.
    return RoundPixel(value.scale / reciprocal) + value.offset;
}

Vector2 UnifiedToPixels(const UDim2& value, const Vector2& reciprocal)
{
    return {UDimToPixels(value.X(), reciprocal.x), UDimToPixels(value.Y(), reciprocal.y)};
}

void URect::SetPosition(const UDim2& position)
{
    // Read before min changes, because the size is max - min; afterwards it would mix the old and
    // new corners.
    const UDim2 size = GetSize();
    min = position;
    max = min + size;
}

void URect::SetSize(const UDim2& size)
{
    max = min + size;
}

Math::ScreenRect URect::ToPixels(const Vector2& reciprocal) const
{
    Math::ScreenRect rect;
    rect.top = UDimToPixels(min.Y(), reciprocal.y);
    rect.bottom = UDimToPixels(max.Y(), reciprocal.y);
    rect.left = UDimToPixels(min.X(), reciprocal.x);
    rect.right = UDimToPixels(max.X(), reciprocal.x);
    return rect;
}
}
