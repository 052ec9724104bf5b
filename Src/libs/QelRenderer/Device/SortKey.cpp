/*
 * Packs an item's effect, geometry and depth into one integer so that an ordinary numeric sort
 * groups draw items by state. Distance gives the camera distance that Depth reduces to 12 bits,
 * and Make places that below the grouping bits.
 */
#include "QelRenderer/Device/SortKey.h"

#include <cmath>

#include "QelRenderer/Scene/LinkTransform.h"

namespace QelRenderer::SortKey
{
std::uint64_t Make(std::uint32_t effectKey, std::uint32_t sortBias, std::uint32_t g, std::uint32_t h,
                   std::uint32_t depth)
{
    const std::uint32_t rotated = (h >> 16) | (h << 16);
    // The g value and the half-swapped h are XORed over bits 12-43, split here between the two
    // words: low takes 20 bits, high the remaining 12.
    const std::uint32_t low = (depth & 0xFFFu) | (((g & 0xFFFFFu) << 12) ^ (rotated << 12));
    const std::uint32_t folded = ((effectKey >> 16) ^ effectKey) & 0xFFFFu;
    const std::uint32_t high = ((g >> 20) ^ ((h >> 4) & 0xFFFu)) | (folded << 12) | ((sortBias & 0xFu) << 28);
    return (std::uint64_t(high) << 32) | low;
}

std::uint32_t Depth(std::int32_t sortMode, float distance, std::uint32_t perLinkValue)
{
    if (sortMode == MODE_NONE)
        return (perLinkValue ^ (perLinkValue >> 12)) & 0xFFFu;
    std::uint32_t depth = 0;
    if (distance > 0.0f)  // NaN and negative distances count as 0
        depth = distance >= float(MAX_DEPTH) ? MAX_DEPTH : static_cast<std::uint32_t>(distance);
    // In forward mode a distance of 10.7 truncates to 10 and gives 4085, so farther items sort
    // first.
    return sortMode == MODE_FORWARD ? MAX_DEPTH - depth : depth;
}

float Distance(const Math::FixedVector3& camera, const LinkTransform& link, const Node& entry, float radius)
{
    const Math::LocalVector3 offset = link.rotation.Rotate(entry.offset);
    const double dx = double(link.position.x - camera.x) / 1000000.0 + double(offset.x) * link.scale;
    const double dy = double(link.position.y - camera.y) / 1000000.0 + double(offset.y) * link.scale;
    const double dz = double(link.position.z - camera.z) / 1000000.0 + double(offset.z) * link.scale;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz)) - radius;
}
}
