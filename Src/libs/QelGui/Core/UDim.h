#pragma once  // Src/libs/QelGui/Core/UDim.h
#include "Common/Math/ScreenRect.h"

namespace QelGui
{
// A pair of pixel values (x, y), or a reference size handed as its reciprocals (1/width, 1/height).
struct Vector2
{
    float x = 0.0f;
    float y = 0.0f;

    bool operator==(const Vector2& other) const = default;
};

// One axis of a unified value: scale x reference length + offset pixels. Plain value.
struct UDim
{
    float scale = 0.0f;
    float offset = 0.0f;

    UDim operator+(const UDim& other) const { return {scale + other.scale, offset + other.offset}; }
    UDim operator-(const UDim& other) const { return {scale - other.scale, offset - other.offset}; }
    UDim operator*(float factor) const { return {scale * factor, offset * factor}; }
    // Exact float comparison (0 and -0 are equal).
    bool operator==(const UDim& other) const = default;
};

// A unified position or size: x scale, x offset, y scale, y offset. Plain value.
struct UDim2
{
    float xScale = 0.0f;
    float xOffset = 0.0f;
    float yScale = 0.0f;
    float yOffset = 0.0f;

    UDim X() const { return {xScale, xOffset}; }
    UDim Y() const { return {yScale, yOffset}; }

    UDim2 operator+(const UDim2& o) const
    {
        return {xScale + o.xScale, xOffset + o.xOffset, yScale + o.yScale, yOffset + o.yOffset};
    }
    UDim2 operator-(const UDim2& o) const
    {
        return {xScale - o.xScale, xOffset - o.xOffset, yScale - o.yScale, yOffset - o.yOffset};
    }
    UDim2 operator*(float f) const { return {xScale * f, xOffset * f, yScale * f, yOffset * f}; }
    // Two values differ when any of the four floats differs (exact comparison; 0 and -0 are equal).
    bool operator==(const UDim2& other) const = default;
};

// The shared all-zero value the "nothing to do" tests compare against.
extern const UDim2 ZERO_UDIM2;

// The nearest whole number as a float, ties going down: 2.5 gives 2, -2.5 gives -3.
float RoundPixel(float value);
// RoundPixel(scale / reciprocal) + offset: the offset is added after rounding, so fractions of it survive.
float UDimToPixels(const UDim& value, float reciprocal);
// Both axes of UDimToPixels against the reciprocal pair (1/width, 1/height).
Vector2 UnifiedToPixels(const UDim2& value, const Vector2& reciprocal);

// A unified rectangle: the minimum corner, then the maximum corner. Plain value.
struct URect
{
    UDim2 min;
    UDim2 max;

    UDim2 GetPosition() const { return min; }
    // max - min per axis.
    UDim2 GetSize() const { return max - min; }
    // Moves the minimum corner to position and keeps the size.
    void SetPosition(const UDim2& position);
    // max := min + size.
    void SetSize(const UDim2& size);
    // Pixels against the reciprocal pair: top and bottom from the corners' y, left and right from their x.
    Math::ScreenRect ToPixels(const Vector2& reciprocal) const;

    bool operator==(const URect& other) const = default;
};
}
