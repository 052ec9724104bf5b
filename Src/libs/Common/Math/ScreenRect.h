#pragma once

namespace Math
{
// A screen rectangle stored in the order top, bottom, left, right (the y range, then the x range), in pixels.
// Covers left <= x < right and top <= y < bottom. A new one is all zeros. Plain value; any thread.
struct ScreenRect
{
    float top = 0.0f;
    float bottom = 0.0f;
    float left = 0.0f;
    float right = 0.0f;

    // Puts the top-left corner at (x, y), keeping the width and height.
    void MoveTo(float x, float y);
    // The common part; all four values 0 when the rectangles do not overlap (see Overlaps).
    ScreenRect Intersection(const ScreenRect& other) const;
    // True when both ranges overlap with strict inequalities: rectangles that only touch do not overlap.
    bool Overlaps(const ScreenRect& other) const;
    // left <= x < right and top <= y < bottom.
    bool Contains(float x, float y) const;

    // Values compared as floats (so NaN differs from itself); != follows: any of the four values differs.
    bool operator==(const ScreenRect& other) const = default;
};
}
