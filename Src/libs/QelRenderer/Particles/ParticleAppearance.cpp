// How the particles of a layout look after they moved: orientation, atlas frames, size and colour over life,
// wobble, UV scroll, the depth sort and the ribbons' layout.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Common/Math/Matrix4.h"
#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/LinkTransform.h"

namespace QelRenderer
{
namespace
{
// Size of one half float, used to step over the leading halves of a record to the random factors
// stored behind them.
constexpr std::uint32_t FACTOR_BYTES = 2;

// The extra value is a scratch slot in the motion record: it carries the frame rate, then each
// size factor, then the sort depth. Every pass overwrites it, so it must be read before the next
// evaluation.
float ExtraOf(const ParticleStreams& streams, std::uint32_t index)
{
    return LoadRecord<ParticleMotionRecord>(streams.motion, index).extra;
}

// A frame position as the unsigned frame it shows; a negative or not-a-number position shows frame 0.
std::uint32_t WholeFrame(float frame)
{
    // The upper bound is the greatest float below 2^32; converting anything larger to a 32-bit
    // unsigned integer would be undefined.
    return frame > 0.0f ? static_cast<std::uint32_t>(std::min(frame, 4294967040.0f)) : 0u;
}
}

// Runs the enabled passes in a fixed order, skipping those whose streams are absent. Sorting comes
// after the passes that use the extra value, because it stores depths there, and after the wobble,
// because it needs final positions. Ribbons come last so that their body points copy finished head
// values.
void ParticleSystemLayout::ApplyAppearance(ParticleInstanceState& state, const ParticleStreams& streams,
                                           std::uint32_t live, float dt, const ParticleUpdateContext& context)
{
    const ParticleLayoutParameters& p = m_parameters;
    if (p.orientation != 0 && streams.orientation != nullptr)
        Orient(streams, live, dt);
    if (p.atlasAnimated != 0 && streams.atlas != nullptr && streams.uv != nullptr)
        AnimateAtlas(state, streams, live, dt);
    if (p.sizeOverLife != 0 && streams.sizeFactors != nullptr)
        SizeOverLife(streams, live);
    if (streams.colour != nullptr)
        Colour(state, streams, live);
    if (!p.wobbleDirections.IsEmpty())
        Wobble(state, streams, live);
    // This runs after the atlas pass, so atlas frames use the offsets left by the previous update.
    if (p.uScrollSpeed != 0.0f || p.vScrollSpeed != 0.0f)
        ScrollUv(state, streams, live, dt);
    if (p.depthSort != 0 && context.camera != nullptr && context.link != nullptr)
    {
        // Combines the link's rotation with the camera's to turn particle positions into view
        // orientation. Translation is left out: it would add the same depth to every particle and
        // not change their order.
        const Math::Quaternion view =
            Math::Quaternion::FromMatrix3(context.camera->GetView()).Multiply(context.link->rotation);
        SortByDepth(streams, live, view);
    }
    if (p.ribbon != 0 && streams.ribbon != nullptr)
        LayOutRibbons(streams, live);
}

// Turns each particle by its rotators and stores both the new quaternion and the matrix made from
// it. Only the first point of each particle is handled, hence the step.
void ParticleSystemLayout::Orient(const ParticleStreams& streams, std::uint32_t live, float dt) const
{
    const ParticleLayoutParameters& p = m_parameters;
    const std::uint32_t step = p.PointsPerParticle();
    for (std::uint32_t i = 0; i < live; i += step)
    {
        ParticleOrientationRecord record = LoadRecord<ParticleOrientationRecord>(streams.orientation, i);
        const ParticleMotionRecord motion = LoadRecord<ParticleMotionRecord>(streams.motion, i);
        const float t = LifeFraction(motion.age, motion.lifetime);
        Math::Quaternion q{record.quaternion[0], record.quaternion[1], record.quaternion[2], record.quaternion[3]};
        for (std::uint32_t r = 0; r < p.orientationRotators.Count(); ++r)
        {
            const stGeometryRotator& rotator = p.orientationRotators[r];
            const float w = rotator.speed.EvaluateWithHalfFactor(t, record.factor);
            // Each rotator adds a turn of speed x dt to the result of the one before it.
            // Quaternion products do not commute, so the order of the rotators matters.
            q = q.Multiply(Math::Quaternion::FromAxisAngle(rotator.axis, w * dt));
        }
        record.quaternion[0] = q.x;
        record.quaternion[1] = q.y;
        record.quaternion[2] = q.z;
        record.quaternion[3] = q.w;
        const Math::Matrix4 matrix = q.ToMatrix4();
        // Only the 3x3 rotation part is kept, row by row: row 1, column 2 goes to element 5.
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                record.matrix[row * 3 + column] = matrix.m[row][column];
        StoreRecord(streams.orientation, i, record);
    }
}

// Advances each particle's frame position by its own rate and turns the whole frame into the UV
// offset of an atlas cell. The fractional position stays in the atlas record, so slow rates still
// add up over several updates.
void ParticleSystemLayout::AnimateAtlas(const ParticleInstanceState& state, const ParticleStreams& streams,
                                        std::uint32_t live, float dt) const
{
    const ParticleLayoutParameters& p = m_parameters;
    const std::uint32_t step = p.PointsPerParticle();
    // Read layouts have at least one column and row with the atlas on; one built in code is held to that too.
    const auto columns = static_cast<std::uint32_t>(std::max(p.atlasColumns, 1));
    const auto rows = static_cast<float>(std::max(p.atlasRows, 1));
    // Leaves each particle's frame rate in its extra value, which the loop below reads. The atlas
    // record holds the frame position in its first half float and the random factor in its second,
    // hence the offset.
    p.atlasFrameRate.EvaluateOverLife(streams.motion, live, step, streams.atlas + FACTOR_BYTES,
                                      ParticleStreams::ATLAS_BYTES);
    for (std::uint32_t i = 0; i < live; i += step)
    {
        ParticleHalfPairRecord atlas = LoadRecord<ParticleHalfPairRecord>(streams.atlas, i);
        const float frame = FromHalf(atlas.first) + ExtraOf(streams, i) * dt;
        atlas.first = ToHalf(frame);
        StoreRecord(streams.atlas, i, atlas);
        // Frames run along a row before going down. With 4 columns and 2 rows, frame 6 is column 2
        // of row 1, giving u = 2 / 4 = 0.5 and v = 1 / 2 = 0.5 before the scroll offsets are
        // added.
        const std::uint32_t n = WholeFrame(frame);
        const float u = static_cast<float>(n % columns) / static_cast<float>(columns) + state.uOffset;
        const float v = static_cast<float>(n / columns) / rows + state.vOffset;
        StoreRecord(streams.uv, i, ParticleHalfPairRecord{ToHalf(u), ToHalf(v)});
    }
}

// Scales the sizes by curves over life. Since all the curves share the one extra value, each
// evaluation must be applied before the next curve is evaluated.
void ParticleSystemLayout::SizeOverLife(const ParticleStreams& streams, std::uint32_t live) const
{
    const ParticleLayoutParameters& p = m_parameters;
    const std::uint32_t step = p.PointsPerParticle();
    // Each curve's factors over life go into the extra values; its random factors sit after the three spawn sizes.
    auto evaluate = [&](const ParticleDynamicProperty& curve, std::uint32_t axis)
    {
        // The three spawn sizes take 6 bytes, so the factors for x, y and z start at bytes 6, 8
        // and 10 of the record.
        curve.EvaluateOverLife(streams.motion, live, step, streams.sizeFactors + (3 + axis) * FACTOR_BYTES,
                               ParticleStreams::SIZE_FACTOR_BYTES);
    };
    // size := spawn size x the extra value, on the chosen axes (0 x, 1 y, 2 z) of every particle.
    auto apply = [&](std::initializer_list<std::uint32_t> axes)
    {
        for (std::uint32_t i = 0; i < live; i += step)
        {
            const ParticleSizeFactorRecord sizes = LoadRecord<ParticleSizeFactorRecord>(streams.sizeFactors, i);
            ParticlePositionRecord position = LoadRecord<ParticlePositionRecord>(streams.position, i);
            const float factor = ExtraOf(streams, i);
            std::uint16_t* targets[3] = {&position.sizeX, &position.sizeY, &position.sizeZ};
            // The factor multiplies the spawn size, not the current size, so repeated updates do
            // not compound. A spawn size of 2 with a factor of 0.5 gives 1 on every update.
            for (std::uint32_t axis : axes)
                *targets[axis] = ToHalf(FromHalf(sizes.spawnSize[axis]) * factor);
            // A uniform size whose spawn sizes agree stays uniform.
            if (p.ribbon == 0 && p.uniformSizeOverLife != 0 && sizes.spawnSize[0] == sizes.spawnSize[1])
            {
                position.sizeY = position.sizeX;
                position.sizeZ = position.sizeX;
            }
            StoreRecord(streams.position, i, position);
        }
    };
    evaluate(p.sizeOverLifeX, 0);
    // Ribbons and separate axes take only x from this curve. A uniform size uses the x curve for y
    // as well, and for z when sizes are three-dimensional.
    if (p.ribbon != 0 || p.uniformSizeOverLife == 0)
        apply({0});
    else if (p.has3DSize != 0)
        apply({0, 1, 2});
    else
        apply({0, 1});
    // Ribbons have no further axis to scale, and uniform sizes were finished with the x curve.
    if (p.ribbon != 0 || p.uniformSizeOverLife != 0)
        return;
    evaluate(p.sizeOverLifeY, 1);
    apply({1});
    if (p.has3DSize != 0)
    {
        evaluate(p.sizeOverLifeZ, 2);
        apply({2});
    }
}

// Blends each particle's colour between the two keys around its life fraction, scales the alpha by
// the instance's fade and packs the result into 32 bits. The colour stream is left untouched when
// there are too few keys.
void ParticleSystemLayout::Colour(const ParticleInstanceState& state, const ParticleStreams& streams,
                                  std::uint32_t live) const
{
    const ParticleLayoutParameters& p = m_parameters;
    const std::uint32_t keys = p.colourKeyTimes.Count();
    // Read layouts hold at least two searchable keys with four components each; one built in code may not.
    if (keys < 2 || p.colourKeys.Count() < 4 * keys)
        return;
    // The fade stays full for the first half of its duration and then falls linearly to 0. With a
    // duration of 2 and 1.5 elapsed, f is 0.5 and the fade is 127. Without a duration it stays at
    // 255.
    std::uint32_t fade = 255;
    const float duration = state.fadeDuration;
    if (duration > 0.0f)
    {
        const float elapsed = duration - state.fadeRemaining;
        const float half = duration / 2.0f;
        float f = 0.0f;
        if (elapsed >= duration)
            f = 1.0f;
        else if (elapsed > half)
            f = (elapsed - half) / (duration - half);
        // The multiplier just under 256 maps f = 0 to 255 after truncation, so the value fits in a
        // byte.
        fade = static_cast<std::uint32_t>((1.0f - f) * 255.99899291992188f);
    }
    const std::uint32_t step = p.PointsPerParticle();
    for (std::uint32_t i = 0; i < live; i += step)
    {
        const ParticleMotionRecord motion = LoadRecord<ParticleMotionRecord>(streams.motion, i);
        const float t = LifeFraction(motion.age, motion.lifetime);
        // Starts at 1 so that key h - 1 exists, and stops at the last key. With times 0, 0.5 and
        // 1, a fraction of 0.75 ends at h = 2.
        std::uint32_t h = 1;
        while (h + 1 < keys && p.colourKeyTimes[h] < t)
            ++h;
        const float span = p.colourKeyTimes[h] - p.colourKeyTimes[h - 1];
        // Keys at the same time have no span to divide by, so the later key is taken whole. For
        // times 0.5 and 1 and a fraction of 0.75, the weight is 127.5, cut to 127 below.
        float weight = span > 0.0f ? (t - p.colourKeyTimes[h - 1]) / span * 255.0f : 255.0f;
        // Fractions before the first key or after the last would extrapolate; clamping holds them
        // at the end keys' colours.
        weight = std::clamp(weight, 0.0f, 255.0f);
        const auto w = static_cast<std::int32_t>(weight);
        std::int32_t c[4];
        for (std::uint32_t j = 0; j < 4; ++j)
        {
            const std::int32_t from = p.colourKeys[(h - 1) * 4 + j];
            const std::int32_t to = p.colourKeys[h * 4 + j];
            // Signed arithmetic lets a component fall as well as rise. From 10 to 110 with weight
            // 127, the result is 10 + 12700 / 255 = 59.
            c[j] = from + (to - from) * w / 255;
        }
        const std::uint32_t alpha = fade * static_cast<std::uint32_t>(c[0]) / 255u;
        // Component 0 of a key is the alpha and goes into the top byte; components 3, 2 and 1
        // follow downwards, with component 1 in the lowest byte.
        const std::uint32_t packed = ((alpha & 0xFFu) << 24) | ((static_cast<std::uint32_t>(c[3]) & 0xFFu) << 16) |
                                     ((static_cast<std::uint32_t>(c[2]) & 0xFFu) << 8) |
                                     (static_cast<std::uint32_t>(c[1]) & 0xFFu);
        std::memcpy(streams.colour + std::size_t(i) * ParticleStreams::COLOUR_BYTES, &packed, sizeof(packed));
    }
}

// Moves particles by the change in an oscillation since the last update. Line-shaped ribbons get
// an offset for each point, remembered in the ribbon record; otherwise all particles share one
// offset, remembered in the instance state.
void ParticleSystemLayout::Wobble(ParticleInstanceState& state, const ParticleStreams& streams,
                                  std::uint32_t live) const
{
    const ParticleLayoutParameters& p = m_parameters;
    const std::uint32_t step = p.PointsPerParticle();
    if (p.ribbon != 0 && p.emitterShape == ParticleLayoutParameters::SHAPE_LINE && streams.ribbon != nullptr)
    {
        const float pi = 4.0f * std::atan(1.0f);
        const float low = p.wobbleMinFrequencies.IsEmpty() ? 0.0f : p.wobbleMinFrequencies[0];
        const float high = p.wobbleMaxFrequencies.IsEmpty() ? 0.0f : p.wobbleMaxFrequencies[0];
        const Math::LocalVector3& direction = p.wobbleDirections[0];
        for (std::uint32_t i = 0; i < live; ++i)
        {
            const float j = static_cast<float>(i % step);
            // The phase grows along the ribbon by up to half a wave, and each point draws a random
            // factor of its own on every update. Only the first direction and frequency pair is
            // used here.
            const float w = std::sin(((state.ageForCurves / high) + j / static_cast<float>(step) +
                                      (high - low) * DrawParticleFactor()) *
                                     pi);
            ParticlePositionRecord position = LoadRecord<ParticlePositionRecord>(streams.position, i);
            ParticleRibbonRecord ribbon = LoadRecord<ParticleRibbonRecord>(streams.ribbon, i);
            // Adding the difference from the stored wobble replaces the old displacement; adding w
            // itself would make the points drift. If the wobble goes from 0.2 to 0.5, the point
            // moves by 0.3 x direction.
            SetPosition(position, PositionOf(position).Add(Scaled(direction, w - ribbon.wobble)));
            ribbon.wobble = w;
            StoreRecord(streams.position, i, position);
            StoreRecord(streams.ribbon, i, ribbon);
        }
        return;
    }
    // The shortest of the three lists and the fixed maximum bound k, so that lists of unequal
    // length are not read past their ends.
    const std::uint32_t wobbles =
        std::min({p.wobbleDirections.Count(), p.wobbleMinFrequencies.Count(), p.wobbleMaxFrequencies.Count(),
                  ParticleLayoutParameters::MAX_WOBBLES});
    Math::LocalVector3 offset;
    for (std::uint32_t k = 0; k < wobbles; ++k)
    {
        // The wobble factor picks a frequency between the two limits: with 1 and 3 and a factor of
        // 0.25, f is 1.5.
        const float f = p.wobbleMinFrequencies[k] +
                        (p.wobbleMaxFrequencies[k] - p.wobbleMinFrequencies[k]) * state.wobbleFactors[k];
        // sin(x f) / f tends to x as f goes to 0.
        const float s = f != 0.0f ? std::sin(state.ageForCurves * f) / f : state.ageForCurves;
        // Only the change since the previous update is added, because the positions already
        // contain the earlier displacement.
        offset = offset.Add(Scaled(p.wobbleDirections[k], s - state.previousWobbles[k]));
        state.previousWobbles[k] = s;
    }
    for (std::uint32_t i = 0; i < live; i += step)
    {
        ParticlePositionRecord position = LoadRecord<ParticlePositionRecord>(streams.position, i);
        SetPosition(position, PositionOf(position).Add(offset));
        StoreRecord(streams.position, i, position);
    }
}

// Moves the instance's UV offsets against the scroll speed and, unless the atlas is animated,
// gives every point the same UV pair.
void ParticleSystemLayout::ScrollUv(ParticleInstanceState& state, const ParticleStreams& streams,
                                    std::uint32_t live, float dt) const
{
    const ParticleLayoutParameters& p = m_parameters;
    // Brings a value that stepped out of 0..1 back by one whole unit, while exactly 0 and 1 stay
    // as they are. An offset of 0.25 with speed 0.5 and dt 1 becomes -0.25 and then 0.75.
    auto wrap = [](float value)
    {
        if (value > 1.0f)
            return value - 1.0f;
        if (value < 0.0f)
            return value + 1.0f;
        return value;
    };
    state.uOffset = wrap(state.uOffset - p.uScrollSpeed * dt);
    state.vOffset = wrap(state.vOffset - p.vScrollSpeed * dt);
    // An animated atlas adds these offsets to its own cell coordinates, so writing them here would
    // overwrite the chosen frames.
    if (p.atlasAnimated != 0 || streams.uv == nullptr)
        return;
    const ParticleHalfPairRecord uv{ToHalf(state.uOffset), ToHalf(state.vOffset)};
    for (std::uint32_t i = 0; i < live; ++i)
        StoreRecord(streams.uv, i, uv);
}

// Orders whole particles by ascending view z with an insertion sort that moves all their streams
// together. Particles of equal depth keep their order, and a list still nearly sorted from the
// last update needs few moves.
void ParticleSystemLayout::SortByDepth(const ParticleStreams& streams, std::uint32_t live,
                                       const Math::Quaternion& view)
{
    const std::uint32_t step = m_parameters.PointsPerParticle();
    for (std::uint32_t i = 0; i < live; i += step)
    {
        ParticleMotionRecord motion = LoadRecord<ParticleMotionRecord>(streams.motion, i);
        // The depth is kept in the motion record, so it travels with its particle when the streams
        // are moved.
        motion.extra = view.Rotate(PositionOf(LoadRecord<ParticlePositionRecord>(streams.position, i))).z;
        StoreRecord(streams.motion, i, motion);
    }
    std::uint8_t* bases[ParticleStreams::MAX_STREAMS];
    std::uint32_t bytes[ParticleStreams::MAX_STREAMS];
    const std::uint32_t count = streams.ListStreams(bases, bytes);
    std::uint32_t particleBytes = 0;
    for (std::uint32_t s = 0; s < count; ++s)
        particleBytes += bytes[s] * step;
    // The scratch buffer holds one particle, all its points in all streams, and only grows, so
    // later sorts can reuse it.
    if (m_sortScratch.size() < particleBytes)
        m_sortScratch.resize(particleBytes);
    for (std::uint32_t i = step; i < live; i += step)
    {
        const float key = ExtraOf(streams, i);
        std::uint32_t place = i;
        // Walks down past particles with greater depth. With one point each and depths 1, 3, 2,
        // the particle at 2 stops at place 1; the one there moves up to 2 and the saved one goes
        // into 1.
        while (place > 0 && ExtraOf(streams, place - step) > key)
            place -= step;
        if (place == i)
            continue;
        // Keep the particle aside, move the greater ones up by one particle, put it back in its place.
        std::uint8_t* scratch = m_sortScratch.data();
        for (std::uint32_t s = 0; s < count; ++s)
        {
            std::memcpy(scratch, bases[s] + std::size_t(i) * bytes[s], std::size_t(step) * bytes[s]);
            scratch += std::size_t(step) * bytes[s];
        }
        streams.MovePoints(place + step, place, i - place);
        scratch = m_sortScratch.data();
        for (std::uint32_t s = 0; s < count; ++s)
        {
            std::memcpy(bases[s] + std::size_t(place) * bytes[s], scratch, std::size_t(step) * bytes[s]);
            scratch += std::size_t(step) * bytes[s];
        }
    }
}

// Completes the ribbon points in three steps: the look is copied down from the head, the next
// positions are set, and the segment vectors are derived from them. The segments must come last
// because they use the positions and next points that the second step may change.
void ParticleSystemLayout::LayOutRibbons(const ParticleStreams& streams, std::uint32_t live) const
{
    const ParticleLayoutParameters& p = m_parameters;
    const std::uint32_t points = p.PointsPerParticle();
    // The body points take the look of the point before them.
    for (std::uint32_t i = 0; i < live; ++i)
    {
        if (i % points == 0)
            continue;
        // Going upwards, the point before already has the head's values, so one pass carries them
        // through the whole ribbon. The point's own position is kept.
        const ParticlePositionRecord before = LoadRecord<ParticlePositionRecord>(streams.position, i - 1);
        ParticlePositionRecord position = LoadRecord<ParticlePositionRecord>(streams.position, i);
        position.angle = before.angle;
        position.sizeX = before.sizeX;
        StoreRecord(streams.position, i, position);
        ParticleMotionRecord motion = LoadRecord<ParticleMotionRecord>(streams.motion, i);
        const ParticleMotionRecord motionBefore = LoadRecord<ParticleMotionRecord>(streams.motion, i - 1);
        motion.velocityX = motionBefore.velocityX;
        motion.velocityY = motionBefore.velocityY;
        motion.velocityZ = motionBefore.velocityZ;
        StoreRecord(streams.motion, i, motion);
        if (streams.colour != nullptr)
            std::memcpy(streams.colour + std::size_t(i) * ParticleStreams::COLOUR_BYTES,
                        streams.colour + std::size_t(i - 1) * ParticleStreams::COLOUR_BYTES,
                        ParticleStreams::COLOUR_BYTES);
        if (streams.uv != nullptr)
            std::memcpy(streams.uv + std::size_t(i) * ParticleStreams::UV_BYTES,
                        streams.uv + std::size_t(i - 1) * ParticleStreams::UV_BYTES, ParticleStreams::UV_BYTES);
    }
    if (p.emitterShape == ParticleLayoutParameters::SHAPE_LINE)
    {
        for (std::uint32_t head = 0; head + points <= live; head += points)
        {
            // Each point's next is the position of the point after it. The last point has no
            // successor in its ribbon and keeps the next it had.
            for (std::uint32_t k = 0; k + 1 < points; ++k)
            {
                ParticleRibbonRecord ribbon = LoadRecord<ParticleRibbonRecord>(streams.ribbon, head + k);
                SetNext(ribbon, PositionOf(LoadRecord<ParticlePositionRecord>(streams.position, head + k + 1)));
                StoreRecord(streams.ribbon, head + k, ribbon);
            }
        }
    }
    else
        FollowRibbon(streams, live);

    // Segment vectors: the first and the last point of a ribbon from their own records, the body points from the
    // point after them (the last one's would lie in the next ribbon).
    for (std::uint32_t head = 0; head + points <= live; head += points)
    {
        for (std::uint32_t k = 0; k < points; ++k)
        {
            // With 4 points the sources are 0, 2, 3 and 3, so the last two points share a segment.
            // Only the segment fields are written here, so the records read as sources still hold
            // the values needed.
            const std::uint32_t source = (k == 0 || k + 1 == points) ? head + k : head + k + 1;
            const ParticleRibbonRecord from = LoadRecord<ParticleRibbonRecord>(streams.ribbon, source);
            const Math::LocalVector3 position =
                PositionOf(LoadRecord<ParticlePositionRecord>(streams.position, source));
            ParticleRibbonRecord ribbon = LoadRecord<ParticleRibbonRecord>(streams.ribbon, head + k);
            ribbon.segmentX = from.nextX - position.x;
            ribbon.segmentY = from.nextY - position.y;
            ribbon.segmentZ = from.nextZ - position.z;
            StoreRecord(streams.ribbon, head + k, ribbon);
        }
    }
}

// Pulls each ribbon along behind its head. Every point moves to where the one before it ends, then
// its own next point is placed at the wanted spacing, so the points stay joined.
void ParticleSystemLayout::FollowRibbon(const ParticleStreams& streams, std::uint32_t live) const
{
    const ParticleLayoutParameters& p = m_parameters;
    const std::uint32_t points = p.PointsPerParticle();
    for (std::uint32_t head = 0; head + points <= live; head += points)
    {
        float s = 0.0f;
        Math::LocalVector3 previousNext;
        for (std::uint32_t k = 0; k < points; ++k)
        {
            const std::uint32_t i = head + k;
            ParticlePositionRecord record = LoadRecord<ParticlePositionRecord>(streams.position, i);
            ParticleRibbonRecord ribbon = LoadRecord<ParticleRibbonRecord>(streams.ribbon, i);
            Math::LocalVector3 previous;
            if (k == 0)
            {
                previous = {ribbon.segmentX, ribbon.segmentY, ribbon.segmentZ};
                float length = 0.0f;
                // Measures the current ribbon as the sum of the gaps between each point and its
                // next. The length is capped and divided among the points: a length of 12 with a
                // maximum of 8 and 4 points gives a spacing of 2.
                for (std::uint32_t m = 0; m < points; ++m)
                {
                    const Math::LocalVector3 at =
                        PositionOf(LoadRecord<ParticlePositionRecord>(streams.position, head + m));
                    length += at.Distance(NextOf(LoadRecord<ParticleRibbonRecord>(streams.ribbon, head + m)));
                }
                s = std::min(length, p.ribbonMaxLength) / static_cast<float>(points);
            }
            else
            {
                // The old position is saved before it is overwritten, since it helps to choose the
                // direction below.
                previous = PositionOf(record);
                SetPosition(record, previousNext);
            }
            const Math::LocalVector3 position = PositionOf(record);
            const Math::LocalVector3 next = NextOf(ribbon);
            const float d = next.Distance(position);
            // When the gap is at least the spacing, the next point is placed exactly s away,
            // towards the midpoint of the previous and next positions. That midpoint smooths the
            // bend. A zero gap or zero length gives no direction, so the next point stays.
            if (s <= d && d != 0.0f)
            {
                const Math::LocalVector3 away = position.Subtract(Scaled(previous.Add(next), 0.5f));
                const float length = away.Length();
                if (length != 0.0f)
                    SetNext(ribbon, position.Subtract(Scaled(away, s / length)));
            }
            else if (k + 1 < points)
                s += (s - d) / static_cast<float>(points - k - 1);
            StoreRecord(streams.position, i, record);
            StoreRecord(streams.ribbon, i, ribbon);
            // Taken after the adjustment above, so the following point starts from the corrected
            // end.
            previousNext = NextOf(ribbon);
        }
    }
}
}
