/*
 * Computes where each per-point array of a particle buffer lies and moves points between slots in
 * all of them together. Build walks the arrays in one fixed order with a running byte offset;
 * without a buffer the same walk yields the bytes per point, from which CapacityOf gets the slot
 * count. ListStreams repeats that order for the arrays that are present, and MovePoints works from
 * its list. A stream added to Build must be added to ListStreams too, or its data stays behind
 * when points move.
 */
#include "QelRenderer/Particles/ParticleStreams.h"

#include <algorithm>

#include "QelRenderer/Particles/ParticleSystemLayout.h"

namespace QelRenderer
{
std::uint32_t ParticleLayoutParameters::PointsPerParticle() const
{
    // The result is at least 1, so callers can divide by it and use it as a loop step.
    return ribbon != 0 ? static_cast<std::uint32_t>(std::max(ribbonPoints, 1)) : 1u;
}

std::uint32_t ParticleStreams::BytesPerPoint(const ParticleLayoutParameters& parameters)
{
    ParticleStreams sizes;
    sizes.Build(parameters, nullptr, 0);
    return sizes.capacity;
}

std::uint32_t ParticleStreams::CapacityOf(const ParticleLayoutParameters& parameters, std::uint64_t byteSize,
                                          std::uint32_t elementCount)
{
    // The divisor is never 0, since position and motion are always present. With colour as the
    // only optional stream a point takes 24 + 4 + 24 = 52 bytes, so 1040 bytes hold 20 slots.
    const std::uint64_t slots = byteSize / BytesPerPoint(parameters);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(slots, elementCount));
}

// With a null base it only adds up the bytes of one point, into capacity (BytesPerPoint).
void ParticleStreams::Build(const ParticleLayoutParameters& parameters, std::uint8_t* base, std::uint32_t pointSlots)
{
    *this = ParticleStreams();
    dragCount = parameters.dragProperties.Count();
    std::uint64_t offset = 0;
    const std::uint32_t slots = base != nullptr ? pointSlots : 1;
    auto place = [&](std::uint8_t*& stream, bool present, std::uint64_t recordBytes)
    {
        if (!present)
            return;
        if (base != nullptr)
            stream = base + offset;
        // Absent streams take no room: with 100 slots and no colour, uv starts at byte 2400.
        offset += recordBytes * slots;
    };
    place(position, true, POSITION_BYTES);
    place(colour, parameters.HasColour(), COLOUR_BYTES);
    place(uv, parameters.HasUv(), UV_BYTES);
    place(ribbon, parameters.ribbon != 0, RIBBON_BYTES);
    place(drag, dragCount != 0, 2ull * dragCount);
    place(rotation, parameters.rotation != 0, ROTATION_BYTES);
    place(atlas, parameters.atlasAnimated != 0, ATLAS_BYTES);
    place(orientation, parameters.orientation != 0, ORIENTATION_BYTES);
    place(sizeFactors, parameters.sizeOverLife != 0, SIZE_FACTOR_BYTES);
    place(motion, true, MOTION_BYTES);
    capacity = base != nullptr ? pointSlots : static_cast<std::uint32_t>(offset);
}

std::uint32_t ParticleStreams::ListStreams(std::uint8_t* (&bases)[MAX_STREAMS],
                                           std::uint32_t (&recordBytes)[MAX_STREAMS]) const
{
    std::uint32_t count = 0;
    auto add = [&](std::uint8_t* stream, std::uint32_t bytes)
    {
        if (stream == nullptr)
            return;
        bases[count] = stream;
        recordBytes[count] = bytes;
        ++count;
    };
    add(position, POSITION_BYTES);
    add(colour, COLOUR_BYTES);
    add(uv, UV_BYTES);
    add(ribbon, RIBBON_BYTES);
    add(drag, 2 * dragCount);
    add(rotation, ROTATION_BYTES);
    add(atlas, ATLAS_BYTES);
    add(orientation, ORIENTATION_BYTES);
    add(sizeFactors, SIZE_FACTOR_BYTES);
    add(motion, MOTION_BYTES);
    return count;
}

void ParticleStreams::MovePoints(std::uint32_t to, std::uint32_t from, std::uint32_t count) const
{
    if (to == from || count == 0)
        return;
    std::uint8_t* bases[MAX_STREAMS];
    std::uint32_t bytes[MAX_STREAMS];
    const std::uint32_t streams = ListStreams(bases, bytes);
    // AgeParticles moves runs down by less than their length, so source and target can overlap,
    // which memcpy does not allow.
    for (std::uint32_t s = 0; s < streams; ++s)
        std::memmove(bases[s] + std::size_t(to) * bytes[s], bases[s] + std::size_t(from) * bytes[s],
                     std::size_t(count) * bytes[s]);
}
}
