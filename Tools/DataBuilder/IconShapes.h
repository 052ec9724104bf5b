#pragma once  // Tools/DataBuilder/IconShapes.h
#include <string>

namespace DataBuilder
{
// A pictogram of the demo's icons: whether the point (u, v) of its cell lies on it, u and v from -1 (left, top) to
// 1 (right, bottom) across the cell.
using IconShape = bool (*)(float u, float v);

// The shape of that name ("Burst", "Snowflake", "Rain", "Shield", "Banner", "Spiral", "Axe", "Chevrons", "Tower",
// "Seated", "Gem", "Totem", "Spikes", "Cross"), or null for any other name.
IconShape FindIconShape(const std::string& name);
}
