/*
 * Keeps a bounded copy of the reveal circles, noting whether anything changed, and tests ground
 * points against them. With fog enabled and no circles, every point is hidden.
 */
#include "World/CFowInfo.h"

#include <algorithm>

bool CFowInfo::SetCircles(std::span<const Circle> newCircles)
{
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(newCircles.size(), MAX_CIRCLES));
    bool differs = count != circleCount;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const Circle& next = newCircles[i];
        Circle& stored = circles[i];
        differs = differs || stored.x != next.x || stored.y != next.y || stored.radius != next.radius;
        // Copied even once a difference is found. Entries past the new count keep old values,
        // which IsHidden never reads.
        stored = next;
    }
    circleCount = count;
    changed = changed || differs;
    return changed;
}

bool CFowInfo::IsHidden(float x, float y) const
{
    if (disabled != 0)
        return false;
    for (std::uint32_t i = 0; i < circleCount; ++i)
    {
        const float dx = x - circles[i].x;
        const float dy = y - circles[i].y;
        // Squares avoid a root; at radius 5, an offset of (3, 4) gives 25 < 25, so the rim stays
        // hidden.
        if (dx * dx + dy * dy < circles[i].radius * circles[i].radius)
            return false;
    }
    return true;
}
