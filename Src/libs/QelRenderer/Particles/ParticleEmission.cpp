// The spawning of new particles: how many, where, and with which sizes, speeds and random factors.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/CrtRandom.h"
#include "QelRenderer/Particles/ParticleSystemLayout.h"

namespace QelRenderer
{
namespace
{
constexpr float TWO_PI = 6.2831855f;

Math::LocalVector3 RotatedAbout(const Math::LocalVector3& vector, const Math::LocalVector3& axis, float radians)
{
    return Math::Quaternion::FromAxisAngle(axis, radians).Rotate(vector);
}
}

// Returns a number of stream slots, not of particles: whole particles times pointsPerParticle, cut
// to the room left after live. It also updates state.spawnAccumulator, so an extra call advances
// the emission.
std::uint32_t ParticleSystemLayout::SpawnCount(ParticleInstanceState& state, std::uint32_t capacity,
                                               std::uint32_t live, float amount,
                                               std::uint32_t pointsPerParticle) const
{
    const ParticleLayoutParameters& p = m_parameters;
    const float rate = p.emissionRate.Evaluate(state.ageForCurves);
    float wanted = 0.0f;
    // When emissionDuration.b is 0, the rate is added as it is on each call. Otherwise it is
    // scaled by amount and by the number of emitter points, an empty list counting as one: a rate
    // of 10, an amount of 0.1 and 3 points add 3 particles.
    if (p.emissionDuration.b == 0.0f)
        wanted = state.spawnAccumulator + rate;
    else
        wanted = rate * amount * static_cast<float>(std::max(1u, p.emitterPoints.Count())) + state.spawnAccumulator;
    const float whole = std::trunc(wanted);
    // With 0.4 carried over and 1.3 added, wanted is 1.7: one particle is due and 0.7 is kept.
    // Whole particles lost to the capacity cut below are not carried over.
    state.spawnAccumulator = wanted - whole;
    // A negative or not-a-number rate adds nothing; a huge one is cut by the capacity below.
    const double particles = whole > 0.0f ? std::min(static_cast<double>(whole), double(capacity)) : 0.0;
    // The product is 64 bits wide because in 32 bits it could wrap and pass the capacity test.
    std::uint64_t points = static_cast<std::uint64_t>(particles) * pointsPerParticle;
    if (live + points > capacity)
    {
        points = live < capacity ? capacity - live : 0;
        // A ribbon needs all its points, so a partial one is dropped: with capacity 10, 4 live and
        // 4 points each, 6 slots remain and 4 are used.
        if (p.ribbon != 0 && pointsPerParticle > 0)
            points -= points % pointsPerParticle;
    }
    return static_cast<std::uint32_t>(points);
}

// Gives emitterOffset displaced by a random place in the shape; x is the time for the ring's
// radius curves. The number of draws depends on the shape, and an unknown shape draws nothing and
// gives the offset itself.
Math::LocalVector3 ParticleSystemLayout::SampleEmitterShape(float x) const
{
    const ParticleLayoutParameters& p = m_parameters;
    Math::LocalVector3 position = p.emitterOffset;
    switch (p.emitterShape)
    {
    case ParticleLayoutParameters::SHAPE_BOX:
        position.x += (DrawParticleFactor() - 0.5f) * p.emitterSize.x;
        position.y += (DrawParticleFactor() - 0.5f) * p.emitterSize.y;
        position.z += (DrawParticleFactor() - 0.5f) * p.emitterSize.z;
        break;
    case ParticleLayoutParameters::SHAPE_RING:
    {
        const float angle = DrawParticleFactor() * TWO_PI;
        float radius = p.ringRadius.Evaluate(x);
        if (p.ringEdgeOnly == 0)
        {
            // The radius moves from the outer toward the inner one by a random share: radii 5 and
            // 2 with a factor of 0.5 give 3.5.
            const float inner = p.ringInnerRadius.Evaluate(x);
            radius = radius + DrawParticleFactor() * (inner - radius);
        }
        position.x += std::cos(angle) * radius;
        position.y += std::sin(angle) * radius;
        break;
    }
    case ParticleLayoutParameters::SHAPE_LINE:
        // For a ribbon the position stays at the offset, since InitRibbons lays the points along
        // lineVector from there.
        if (p.ribbon == 0)
            position = position.Add(Scaled(p.lineVector, DrawParticleFactor()));
        break;
    case ParticleLayoutParameters::SHAPE_SPHERE:
    {
        const float pi = 4.0f * std::atan(1.0f);
        // Places the point on the surface, not inside: elevation runs from -pi/2 to pi/2, and
        // across is the radius of that latitude on a unit sphere.
        const float azimuth = DrawParticleFactor() * TWO_PI;
        const float elevation = (DrawParticleFactor() - 0.5f) * pi;
        const float across = std::cos(elevation);
        position.x += p.sphereRadius * (std::cos(azimuth) * across);
        position.y += p.sphereRadius * (std::sin(azimuth) * across);
        position.z += p.sphereRadius * std::sin(elevation);
        break;
    }
    default:
        break;
    }
    return position;
}

// Every draw in the order of the steps: a curve of type 1, 4 or 5 draws inside its evaluation.
void ParticleSystemLayout::SpawnParticles(const ParticleInstanceState& state, const ParticleStreams& streams,
                                          std::uint32_t first, std::uint32_t count,
                                          std::uint32_t pointsPerParticle) const
{
    const ParticleLayoutParameters& p = m_parameters;
    const float x = state.ageForCurves;
    // The loop fills the first slot of each particle and leaves a ribbon's other slots to
    // InitRibbons. The lower bound of 1 keeps it advancing when pointsPerParticle is 0.
    const std::uint32_t step = std::max(pointsPerParticle, 1u);
    for (std::uint32_t i = first; i < first + count; i += step)
    {
        ParticlePositionRecord position = LoadRecord<ParticlePositionRecord>(streams.position, i);
        ParticleMotionRecord motion = LoadRecord<ParticleMotionRecord>(streams.motion, i);
        const Math::LocalVector3 spawnAt = SampleEmitterShape(x);
        position.x = spawnAt.x;
        position.y = spawnAt.y;
        position.z = spawnAt.z;
        motion.lifetime = p.lifetime.Evaluate(x);

        float sizeA = 0.0f;
        float sizeB = 0.0f;
        float sizeC = 0.0f;
        if (p.ribbon != 0)
            sizeA = p.ribbonWidth;
        else
        {
            sizeA = p.sizeX.Evaluate(x);
            // A uniform size reuses the sizeX result, so a random size is equal on all axes
            // instead of being drawn three times. The one multiplier keeps the proportions in the
            // same way.
            sizeB = sizeA;
            sizeC = sizeA;
            if (p.uniformSize == 0)
            {
                sizeB = p.sizeY.Evaluate(x);
                sizeC = p.sizeZ.Evaluate(x);
            }
            const float multiplier = p.sizeMultiplier.Evaluate(x);
            sizeA *= multiplier;
            sizeB *= multiplier;
            sizeC *= multiplier;
        }
        ParticleSizeFactorRecord sizeFactors;
        if (streams.sizeFactors != nullptr)
        {
            sizeFactors = LoadRecord<ParticleSizeFactorRecord>(streams.sizeFactors, i);
            sizeFactors.spawnSize[0] = ToHalf(sizeA);
            sizeFactors.spawnSize[1] = ToHalf(sizeB);
            sizeFactors.spawnSize[2] = ToHalf(sizeC);
        }

        if (streams.orientation != nullptr)
        {
            ParticleOrientationRecord orientation = LoadRecord<ParticleOrientationRecord>(streams.orientation, i);
            orientation.quaternion[0] = 0.0f;
            orientation.quaternion[1] = 0.0f;
            orientation.quaternion[2] = 0.0f;
            orientation.quaternion[3] = 1.0f;
            orientation.factor = ToHalf(DrawParticleFactor());
            StoreRecord(streams.orientation, i, orientation);
        }
        if (streams.atlas != nullptr)
        {
            const float factor = DrawParticleFactor();
            std::uint64_t frame = 0;
            if (p.atlasRandomStart != 0)
            {
                // Columns squared, as the stored effects expect; a layout read has at least one column.
                const std::uint64_t columns = static_cast<std::uint64_t>(std::max(p.atlasColumns, 1));
                // With 4 columns the frame falls in 0 to 15.
                frame = static_cast<std::uint64_t>(Common::CrtRand()) % (columns * columns);
            }
            StoreRecord(streams.atlas, i,
                        ParticleHalfPairRecord{ToHalf(static_cast<float>(frame)), ToHalf(factor)});
        }
        // These draws come after those for orientation and atlas, although the record was loaded
        // earlier; moving them would hand different random numbers to the fields.
        if (streams.sizeFactors != nullptr)
        {
            sizeFactors.factor[0] = ToHalf(DrawParticleFactor());
            sizeFactors.factor[1] = ToHalf(DrawParticleFactor());
            sizeFactors.factor[2] = ToHalf(DrawParticleFactor());
            StoreRecord(streams.sizeFactors, i, sizeFactors);
        }
        else
        {
            // Without a size factor stream the spawn sizes go into the position record. A ribbon's
            // sizeY and sizeZ are left out, as InitRibbons sets them by the point's place in the
            // ribbon.
            position.sizeX = ToHalf(sizeA);
            if (p.ribbon == 0)
            {
                position.sizeY = ToHalf(sizeB);
                position.sizeZ = ToHalf(sizeC);
            }
        }

        position.globalScale = ToHalf(state.appliedScale);
        motion.age = 0.0f;
        position.angle = 0.0f;
        if (streams.rotation != nullptr)
        {
            float angle = p.initialRotation.Evaluate(x);
            // Wraps larger angles into one turn: -7 becomes -7 + 2 * TWO_PI, about 5.57. Angles
            // within a full turn either way are kept, so a small negative one stays negative.
            if (angle > TWO_PI || angle < -TWO_PI)
                angle = angle - std::floor(angle / TWO_PI) * TWO_PI;
            position.angle = angle;
            StoreRecord(streams.rotation, i, ParticleHalfPairRecord{ToHalf(1.0f), ToHalf(DrawParticleFactor())});
        }

        Math::LocalVector3 direction = p.direction;
        const float spread = p.spreadAngle.Evaluate(x);
        if (spread != 0.0f)
        {
            // The first rotation turns the direction away by the spread angle, the second swings
            // the result around the original direction by a random amount, which puts it on a
            // cone. Without spread that draw is skipped too.
            direction = RotatedAbout(direction, p.spreadAxis, spread);
            direction = RotatedAbout(direction, p.direction, DrawParticleFactor() * TWO_PI);
        }
        float speed = p.speed.Evaluate(x);
        if (!p.dragProperties.IsEmpty() && speed == 0.0f)
            speed = 0.001f;  // drag scales the speed, so a particle at rest would keep no direction
        motion.velocityX = direction.x * speed;
        motion.velocityY = direction.y * speed;
        motion.velocityZ = direction.z * speed;
        for (std::uint32_t d = 0; d < streams.dragCount && streams.drag != nullptr; ++d)
        {
            const std::uint16_t factor = ToHalf(DrawParticleFactor());
            // The factors of a slot lie side by side: with a dragCount of 3, factor 1 of slot 2 is
            // number 7, at byte 14.
            std::memcpy(streams.drag + (std::size_t(i) * streams.dragCount + d) * 2, &factor, sizeof(factor));
        }
        StoreRecord(streams.position, i, position);
        StoreRecord(streams.motion, i, motion);
    }
}

// Expands the position that SpawnParticles stored in a ribbon's first slot into records for all
// its points, so it has to run after that. Trailing slots too few for a whole ribbon are not
// touched.
void ParticleSystemLayout::InitRibbons(const ParticleInstanceState& state, const ParticleStreams& streams,
                                       std::uint32_t first, std::uint32_t count) const
{
    const ParticleLayoutParameters& p = m_parameters;
    if (p.ribbon == 0 || p.ribbonPoints < 1 || streams.ribbon == nullptr)
        return;
    const auto points = static_cast<std::uint32_t>(p.ribbonPoints);
    Math::LocalVector3 step;
    if (p.emitterShape == ParticleLayoutParameters::SHAPE_LINE)
    {
        const float pointCount = static_cast<float>(points);
        // Dividing by the number of points, not of gaps, puts 4 points at 0, 1/4, 1/2 and 3/4 of
        // lineVector; the last point's next position is then the line's end.
        step = {p.lineVector.x / pointCount, p.lineVector.y / pointCount, p.lineVector.z / pointCount};
    }
    const std::uint16_t scale = ToHalf(state.appliedScale);
    const std::uint16_t one = ToHalf(1.0f);
    const std::uint16_t zero = ToHalf(0.0f);
    for (std::uint32_t head = first; head + points <= first + count; head += points)
    {
        ParticlePositionRecord position = LoadRecord<ParticlePositionRecord>(streams.position, head);
        ParticleRibbonRecord ribbon = LoadRecord<ParticleRibbonRecord>(streams.ribbon, head);
        ribbon.pointIndex = 0.0f;
        ribbon.wobble = 0.0f;
        ribbon.nextX = position.x + step.x;
        ribbon.nextY = position.y + step.y;
        ribbon.nextZ = position.z + step.z;
        ribbon.segmentX = 0.0f;
        ribbon.segmentY = 0.0f;
        ribbon.segmentZ = 0.0f;
        position.sizeY = zero;
        // Along a ribbon sizeY is 0 at the first point and sizeZ at the last, and both are 1
        // elsewhere; a single point has 0 in both.
        position.sizeZ = points == 1 ? zero : one;
        position.globalScale = scale;
        StoreRecord(streams.position, head, position);
        StoreRecord(streams.ribbon, head, ribbon);
        for (std::uint32_t k = 1; k < points; ++k)
        {
            // Both records carry over from point to point, so each step adds to the previous one,
            // and fields not set here, such as sizeX, repeat the head's.
            position.x += step.x;
            position.y += step.y;
            position.z += step.z;
            position.sizeY = one;
            position.sizeZ = k + 1 == points ? zero : one;
            position.globalScale = scale;
            ribbon.pointIndex += 1.0f;
            ribbon.nextX += step.x;
            ribbon.nextY += step.y;
            ribbon.nextZ += step.z;
            StoreRecord(streams.position, head + k, position);
            StoreRecord(streams.ribbon, head + k, ribbon);
        }
    }
}
}
