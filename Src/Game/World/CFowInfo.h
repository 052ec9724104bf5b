#pragma once  // Src/Game/World/CFowInfo.h
#include <array>
#include <cstdint>

// The fog-of-war reveal set the world holds: whether it is disabled, whether it changed since the renderer
// read it, and the map bounds (min x, min y, max x, max y) the world writes when a level's size is known.
struct CFowInfo
{
    std::uint32_t disabled = 0;
    bool changed = true;
    std::array<float, 4> bounds{};
};
