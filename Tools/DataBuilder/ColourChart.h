#pragma once  // Tools/DataBuilder/ColourChart.h
#include <cstdint>

namespace DataBuilder
{
// The army painter's colour chart: hue across (red at the left edge, round the circle to the right edge), lightness
// down (white at the top, black at the bottom), full saturation. Texel (x, y) of a width x height chart takes the
// hue and lightness of its centre, (x + 0.5) / width x 360 degrees and 1 - (y + 0.5) / height, through the usual
// HSL formula; each channel is that value x 255 rounded to the nearest. Returned as 0xAARRGGBB, alpha 255.
std::uint32_t ColourChartTexel(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
}
