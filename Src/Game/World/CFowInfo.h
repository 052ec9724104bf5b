#pragma once  // Src/Game/World/CFowInfo.h
#include <array>
#include <cstdint>
#include <span>

#include "Rendering/RendererViews.h"

// The fog-of-war reveal set the world holds: whether it is disabled, whether it changed since the renderer
// read it, the revealed circles in the ground plane, and the map bounds (min x, min y, max x, max y) the world
// writes when a level's size is known. Main thread.
struct CFowInfo
{
    static constexpr std::uint32_t MAX_CIRCLES = 64;

    using Circle = FogCircle;

    std::uint32_t disabled = 0;
    bool changed = true;
    std::array<Circle, MAX_CIRCLES> circles{};
    std::uint32_t circleCount = 0;
    std::array<float, 4> bounds{};

    // Stores the circles (the first 64 when more are given). Sets the changed flag when the count or any stored
    // value differs; the flag stays set until the fog drawing clears it. Returns the flag.
    bool SetCircles(std::span<const Circle> newCircles);
    // False while the fog is disabled; else true unless the point lies strictly inside a circle (x and y only).
    bool IsHidden(float x, float y) const;
};
