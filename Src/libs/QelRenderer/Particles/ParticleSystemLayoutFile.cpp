// The effect file form of a particle layout: its fields in file order, and the checks on a layout just read.
#include <cinttypes>
#include <cmath>
#include <cstdint>

#include "Common/DebugOutput.h"
#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Particles/ParticleSystemLayout.h"

namespace QelRenderer
{
namespace
{
// Byte, Int and Float take the field by reference and pass on its address, so one call serves both
// directions: the field is filled when the context reads and is the source otherwise.
void Byte(SerializerContext& context, std::uint8_t& value)
{
    SerializeByte(context, &value);
}

void Int(SerializerContext& context, std::int32_t& value)
{
    SerializeInt32(context, &value);
}

void Float(SerializerContext& context, float& value)
{
    SerializeFloat(context, &value);
}

// Holds a reference, not a copy, so an entry must not outlive the layout whose curve it names. The
// name only serves the log line.
struct NamedCurve
{
    const char* name;
    const ParticleDynamicProperty& curve;
};

// What the curve's evaluation cannot use: keys the key search cannot, or a value that is not finite.
const char* CurveFault(const ParticleDynamicProperty& curve)
{
    // Both values are tested whatever the curve's type, so an infinity or NaN in either refuses
    // the curve.
    if (!std::isfinite(curve.a) || !std::isfinite(curve.b))
        return "a value that is not finite";
    // Key floats are tested before FindKeyFault because a NaN compares false with everything,
    // which ordering tests alone can let through. A curve without keys skips the loop.
    for (std::uint32_t i = 0; i < curve.keys.Count(); ++i)
        if (!std::isfinite(curve.keys[i]))
            return "a key float that is not finite";
    // Null means no fault, which CheckCurve takes as a pass.
    return curve.FindKeyFault();
}

// One line for a curve whose keys or values its evaluation cannot use.
bool CheckCurve(const char* name, std::uint32_t index, const ParticleDynamicProperty& curve)
{
    // The index tells array elements apart in the log; single curves pass 0, so a bad speed is
    // reported as "speed[0]".
    const char* fault = CurveFault(curve);
    if (fault == nullptr)
        return true;
    Common::DebugPrint("ParticleSystemLayout: curve %s[%u] of type %d with %u key floats: %s\n", name,
                       static_cast<unsigned>(index), static_cast<int>(curve.type),
                       static_cast<unsigned>(curve.keys.Count()), fault);
    return false;
}

// Refuses only a second array that is too short; surplus entries pass, and an empty first array
// needs nothing. With perElement 4, three key times need 12 components: 11 are refused, 13
// accepted.
template <typename A, typename B>
bool CheckParallel(const char* firstName, const A& first, const char* otherName, const B& other,
                   std::uint32_t perElement)
{
    // Multiplied in 64 bits because the count comes from the file: 2^30 elements times 4 would
    // wrap to 0 in 32 bits and let an empty second array pass.
    const std::uint64_t needed = std::uint64_t(first.Count()) * perElement;
    if (other.Count() >= needed)
        return true;
    Common::DebugPrint("ParticleSystemLayout: %u %s need %" PRIu64 " %s, the file has %u\n",
                       static_cast<unsigned>(first.Count()), firstName, needed, otherName,
                       static_cast<unsigned>(other.Count()));
    return false;
}
}

// The order of these calls is the file format, for reading and writing alike. A field added,
// dropped or moved shifts everything after it, so existing files would no longer read correctly.
// The order differs in places from the declaration order in ParticleLayoutParameters, which is
// therefore no guide.
bool ParticleSystemLayout::Serialize(Serializer& handle)
{
    SerializerContext& context = handle.Context();
    ParticleLayoutParameters& p = m_parameters;
    // The one stored field that lives outside m_parameters.
    Byte(context, m_instanced);
    Int(context, p.emitterShape);
    SerializeVector(context, p.emitterOffset);
    SerializeVector(context, p.emitterSize);
    Byte(context, p.ringEdgeOnly);
    p.ringInnerRadius.Serialize(handle);
    p.ringRadius.Serialize(handle);
    Float(context, p.sphereRadius);
    SerializeVector(context, p.lineVector);
    Byte(context, p.has3DSize);
    Byte(context, p.atlasAnimated);
    Byte(context, p.atlasRandomStart);
    p.atlasFrameRate.Serialize(handle);
    Int(context, p.atlasColumns);
    Int(context, p.atlasRows);
    Float(context, p.uScrollSpeed);
    Float(context, p.vScrollSpeed);
    Float(context, p.maxDuration);
    Int(context, p.cycleCount);
    p.emissionDuration.Serialize(handle);
    p.pauseDuration.Serialize(handle);
    Byte(context, p.startPaused);
    Byte(context, p.loopLife);
    p.lifetime.Serialize(handle);
    p.sizeMultiplier.Serialize(handle);
    Byte(context, p.uniformSize);
    // Y comes before X here, while the size over life curves below go X, Y, Z.
    p.sizeY.Serialize(handle);
    p.sizeX.Serialize(handle);
    p.sizeZ.Serialize(handle);
    Byte(context, p.distanceEmission);
    p.speed.Serialize(handle);
    SerializeVector(context, p.direction);
    SerializeVector(context, p.spreadAxis);
    p.spreadAngle.Serialize(handle);
    p.emissionRate.Serialize(handle);
    Byte(context, p.rotation);
    p.rotationSpeed.Serialize(handle);
    p.initialRotation.Serialize(handle);
    Byte(context, p.stopRotationOnCollision);
    Byte(context, p.orientation);
    p.orientationRotators.Serialize(handle);
    SerializeVector(context, p.gravity);
    p.rotatorCentres.Serialize(handle);
    p.rotatorAxes.Serialize(handle);
    p.rotatorSpeeds.Serialize(handle);
    Byte(context, p.sizeOverLife);
    Byte(context, p.uniformSizeOverLife);
    p.sizeOverLifeX.Serialize(handle);
    p.sizeOverLifeY.Serialize(handle);
    p.sizeOverLifeZ.Serialize(handle);
    p.colourKeyTimes.Serialize(handle);
    p.colourKeys.Serialize(handle);
    p.emitterPoints.Serialize(handle);
    Byte(context, p.ribbon);
    Float(context, p.ribbonMaxLength);
    Int(context, p.ribbonPoints);
    Float(context, p.ribbonWidth);
    Byte(context, p.ribbonMoveWithLink);
    // The reserved bytes are not contiguous in the file: this one stands alone after the ribbon
    // fields, the other three follow timeScale.
    Byte(context, p.reserved[0]);
    p.attractorPositions.Serialize(handle);
    p.attractorStrengths.Serialize(handle);
    p.dragProperties.Serialize(handle);
    Byte(context, p.writeSpeed);
    Float(context, p.speedScale);
    Float(context, p.timeScale);
    Byte(context, p.reserved[1]);
    Byte(context, p.reserved[2]);
    Byte(context, p.reserved[3]);
    p.wobbleDirections.Serialize(handle);
    p.wobbleMinFrequencies.Serialize(handle);
    p.wobbleMaxFrequencies.Serialize(handle);
    Byte(context, p.depthSort);
    Byte(context, p.moveWithLink);
    p.sphereColliders.Serialize(handle);
    // Planes come before boxes, the reverse of their declaration.
    p.planeColliders.Serialize(handle);
    p.boxColliders.Serialize(handle);
    // Results of the single calls above are not looked at; a failure in any of them is picked up
    // here from the context, before the check could judge half-read fields.
    if (context.HasFailed())
        return false;
    // Only a real read is checked. Writing and counting-only passes return true without looking at
    // the values.
    if (context.IsReading() && !context.IsCountingOnly() && !CheckReadLayout())
    {
        // Failing the context as well lets whoever holds the stream see the refusal. The refused
        // values stay in m_parameters, since the fields were read straight into it.
        context.Fail("a particle layout that cannot be simulated");
        return false;
    }
    return true;
}

// What the simulation relies on: the scratch lists hold 8 rotators and 8 wobbles, parallel arrays are read at the
// first array's indices, the colour pass searches the key times for t in [0, 1] and interpolates components of
// 0 to 255, the cycles are counted twice in int, curves are searched within their keys and evaluated from finite
// values, and the atlas and the ribbon divide by their column, row and point counts.
bool ParticleSystemLayout::CheckReadLayout() const
{
    // Checks run in sequence and stop at the first fault, which keeps the log to one line per
    // refused layout.
    const ParticleLayoutParameters& p = m_parameters;
    // Only the arrays that give the counts are limited: 8 centres with 10 axes pass, as the
    // surplus axes are never indexed.
    if (p.rotatorCentres.Count() > ParticleLayoutParameters::MAX_ROTATORS ||
        p.wobbleDirections.Count() > ParticleLayoutParameters::MAX_WOBBLES)
    {
        // One printed limit covers both kinds because both constants are 8; should they come to
        // differ, the message needs both.
        Common::DebugPrint("ParticleSystemLayout: %u rotators and %u wobbles, at most %u of each\n",
                           static_cast<unsigned>(p.rotatorCentres.Count()),
                           static_cast<unsigned>(p.wobbleDirections.Count()),
                           static_cast<unsigned>(ParticleLayoutParameters::MAX_ROTATORS));
        return false;
    }
    // The || chain stops at the first short array, so no second line is logged.
    if (!CheckParallel("rotator centres", p.rotatorCentres, "rotator axes", p.rotatorAxes, 1) ||
        !CheckParallel("rotator centres", p.rotatorCentres, "rotator speeds", p.rotatorSpeeds, 1) ||
        !CheckParallel("attractor positions", p.attractorPositions, "attractor strengths", p.attractorStrengths,
                       1) ||
        !CheckParallel("wobble directions", p.wobbleDirections, "minimum frequencies", p.wobbleMinFrequencies,
                       1) ||
        !CheckParallel("wobble directions", p.wobbleDirections, "maximum frequencies", p.wobbleMaxFrequencies,
                       1) ||
        !CheckParallel("colour key times", p.colourKeyTimes, "colour components", p.colourKeys, 4))
        return false;

    const ParticleArray<float>& times = p.colourKeyTimes;
    if (!times.IsEmpty())
    {
        bool rising = true;
        // Neighbours must differ: 0, 0.5, 0.5, 1 is refused, since the equal pair would leave a
        // span of zero width to interpolate over. A NaN fails the comparison too.
        for (std::uint32_t i = 1; i < times.Count(); ++i)
            rising = rising && times[i - 1] < times[i];
        // The ends are compared exactly, so every t in [0, 1] lies between two keys; a last key of
        // 0.999 is refused. Indexing the first and last key relies on the IsEmpty test above.
        if (times.Count() < 2 || !rising || times[0] != 0.0f || times[times.Count() - 1] != 1.0f)
        {
            Common::DebugPrint("ParticleSystemLayout: %u colour key times from %g to %g cannot be searched "
                               "(at least 2, strictly rising, from 0 to 1)\n",
                               static_cast<unsigned>(times.Count()), static_cast<double>(times[0]),
                               static_cast<double>(times[times.Count() - 1]));
            return false;
        }
    }

    // The colour pass interpolates components of 0 to 255 in int.
    for (std::uint32_t i = 0; i < p.colourKeys.Count(); ++i)
    {
        // Covers the whole array, including components beyond four per key time.
        if (p.colourKeys[i] < 0 || p.colourKeys[i] > 255)
        {
            Common::DebugPrint("ParticleSystemLayout: colour component %u is %d, outside 0 to 255\n",
                               static_cast<unsigned>(i), static_cast<int>(p.colourKeys[i]));
            return false;
        }
    }
    // An emission and a pause make a cycle: the simulation counts twice the cycles in int.
    if (p.cycleCount > INT32_MAX / 2)
    {
        // The limit is 1073741823: doubled it gives 2147483646, which fits, while one more would
        // give 2147483648 and overflow. Zero (endless) and negative counts are not refused here.
        Common::DebugPrint("ParticleSystemLayout: %d cycles, at most %d\n", static_cast<int>(p.cycleCount),
                           INT32_MAX / 2);
        return false;
    }

    // Lists every single curve of ParticleLayoutParameters by hand; a new one must be added here
    // or it goes unchecked. Curves are checked even when their feature is off, such as
    // rotationSpeed with rotation 0.
    const NamedCurve curves[] = {
        {"ringInnerRadius", p.ringInnerRadius}, {"ringRadius", p.ringRadius},
        {"atlasFrameRate", p.atlasFrameRate},   {"emissionDuration", p.emissionDuration},
        {"pauseDuration", p.pauseDuration},     {"lifetime", p.lifetime},
        {"sizeMultiplier", p.sizeMultiplier},   {"sizeY", p.sizeY},
        {"sizeX", p.sizeX},                     {"sizeZ", p.sizeZ},
        {"speed", p.speed},                     {"spreadAngle", p.spreadAngle},
        {"emissionRate", p.emissionRate},       {"rotationSpeed", p.rotationSpeed},
        {"initialRotation", p.initialRotation}, {"sizeOverLifeX", p.sizeOverLifeX},
        {"sizeOverLifeY", p.sizeOverLifeY},     {"sizeOverLifeZ", p.sizeOverLifeZ},
    };
    for (const NamedCurve& named : curves)
        if (!CheckCurve(named.name, 0, named.curve))
            return false;
    // Runs over the speeds' own count, so surplus entries without a centre must be valid as well.
    for (std::uint32_t i = 0; i < p.rotatorSpeeds.Count(); ++i)
        if (!CheckCurve("rotatorSpeeds", i, p.rotatorSpeeds[i]))
            return false;
    for (std::uint32_t i = 0; i < p.dragProperties.Count(); ++i)
        if (!CheckCurve("dragProperties", i, p.dragProperties[i]))
            return false;
    // A rotator record carries no keys, so its speed must not be a curve.
    for (std::uint32_t i = 0; i < p.orientationRotators.Count(); ++i)
        if (!CheckCurve("orientationRotators", i, p.orientationRotators[i].speed))
            return false;

    // The counts matter only with the animation flag set; without it, 0 columns or rows are
    // accepted.
    if (p.atlasAnimated != 0 && (p.atlasColumns < 1 || p.atlasRows < 1))
    {
        Common::DebugPrint("ParticleSystemLayout: an animated atlas of %d columns and %d rows\n",
                           static_cast<int>(p.atlasColumns), static_cast<int>(p.atlasRows));
        return false;
    }
    // Without the ribbon flag a particle has one point whatever ribbonPoints says, so the count is
    // tested only with it.
    if (p.ribbon != 0 && p.ribbonPoints < 1)
    {
        Common::DebugPrint("ParticleSystemLayout: a ribbon of %d points\n", static_cast<int>(p.ribbonPoints));
        return false;
    }
    return true;
}
}
