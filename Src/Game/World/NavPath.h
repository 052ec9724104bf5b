#pragma once  // Src/Game/World/NavPath.h
#include "Common/Math/LocalVector3.h"

#include <cstdint>
#include <vector>

// A mover's path on the navigation mesh: the corner points in game axes, the flag byte of each point (start,
// end, off-mesh) and the polygon each point lies on. Path queries append to the three lists together.
struct NavPath
{
    std::vector<Math::LocalVector3> points;
    std::vector<std::uint8_t> flags;
    std::vector<std::uint32_t> polygons;
};
