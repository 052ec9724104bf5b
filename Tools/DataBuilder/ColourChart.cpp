/*
 * Works out one texel of a hue and lightness chart from its position and the chart's size, keeping
 * no state between calls.
 */
#include "ColourChart.h"

#include <algorithm>
#include <cmath>

namespace DataBuilder
{
std::uint32_t ColourChartTexel(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
{
    // Width must not be zero. With x below width the result stays under 6: x = 5 of 6 gives 5.5.
    const double hue = (static_cast<double>(x) + 0.5) / static_cast<double>(width) * 6.0;  // in sixths of the circle
    const double lightness = 1.0 - (static_cast<double>(y) + 0.5) / static_cast<double>(height);
    const double chroma = (1.0 - std::fabs(2.0 * lightness - 1.0));
    // Rises and falls between neighbouring sixths: hue 1.5 gives half the chroma.
    const double second = chroma * (1.0 - std::fabs(std::fmod(hue, 2.0) - 1.0));
    double rgb[3] = {0.0, 0.0, 0.0};
    switch (static_cast<int>(hue))
    {
    case 0: rgb[0] = chroma; rgb[1] = second; break;
    case 1: rgb[0] = second; rgb[1] = chroma; break;
    case 2: rgb[1] = chroma; rgb[2] = second; break;
    case 3: rgb[1] = second; rgb[2] = chroma; break;
    case 4: rgb[0] = second; rgb[2] = chroma; break;
    // Takes the last sixth, from 5 up to 6.
    default: rgb[0] = chroma; rgb[2] = second; break;
    }
    const double base = lightness - chroma / 2.0;
    std::uint32_t argb = 0xFF000000u;
    for (int i = 0; i < 3; ++i)
    {
        const double value = std::clamp((rgb[i] + base) * 255.0, 0.0, 255.0);
        // Shifts by 16, 8 and 0 for red, green and blue.
        argb |= static_cast<std::uint32_t>(std::lround(value)) << (16 - 8 * i);
    }
    return argb;
}
}
