/*
 * Simulates particles directly inside a Property's instance buffer and copies them out to vertex
 * layouts. Control enters through WriteBufferParameters and Update, which picks an emitter state
 * (the shared default or one kept per Link) and runs Pass on it. Pass works out how many particles
 * are due, ages and moves the existing records, hands dead slots to Spawn and appends what is left
 * over. The buffer is therefore the particle store, while the emitter states hold just timing.
 * Serialize sets the window countdown, the warm-up and the animation manager, so it has to run
 * before updates that depend on them.
 */
#include "QelRenderer/Particles/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/CrtRandom.h"
#include "Common/DebugOutput.h"
#include "Common/Math/Quaternion.h"
#include "QelRenderer/Animation/CAnimManager.h"
#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Particles/ParticleDynamicProperty.h"
#include "QelRenderer/Particles/ParticleRecords.h"
#include "QelRenderer/Particles/ParticleStreams.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Scene/GeneratorRecords.h"
#include "QelRenderer/Scene/LinkTransform.h"
#include "QelRenderer/Scene/ParameterWriteContext.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
namespace
{
constexpr std::int32_t FORMAT_FLOAT4 = 116;
constexpr std::int32_t FORMAT_HALF = 111;
constexpr std::int32_t FORMAT_HALF4 = 113;
constexpr float PI = 3.14159265f;
constexpr float HALF_PI = 1.5707964f;
constexpr float TWO_PI = 6.2831855f;
constexpr std::uint32_t POSITION_BYTES = 16;
// Size and age, two halves, directly follow the 16-byte position in Record, so both can be filled
// as one 4-byte element. The static_assert on Record checks its total size alone; reordering its
// fields would break this offset without a compile error.
constexpr std::uint32_t PARAM_OFFSET = 16;
constexpr std::uint32_t PARAM_BYTES = 4;

// The instance buffer's particles: where "PPOS" starts, the stride and the records that hold one whole.
struct ParticleSlots
{
    std::uint8_t* first = nullptr;
    std::uint32_t stride = 0;
    std::uint32_t capacity = 0;

    // Copied with memcpy because the raw bytes at first + i x stride need not be aligned for a
    // Record. Neither Load nor Store checks i: the caller keeps it below capacity.
    ParticleSystem::Record Load(std::uint32_t i) const
    {
        ParticleSystem::Record record;
        std::memcpy(&record, first + std::size_t(i) * stride, sizeof(record));
        return record;
    }
    void Store(std::uint32_t i, const ParticleSystem::Record& record) const
    {
        std::memcpy(first + std::size_t(i) * stride, &record, sizeof(record));
    }
};

// On a missing buffer, missing memory or an unsuitable layout the result keeps first null and
// capacity 0, which Pass tests before it touches a record.
ParticleSlots SlotsOf(const GeneratorUpdateContext& context)
{
    ParticleSlots slots;
    BufferReference* buffer = context.particleBuffer;
    if (buffer == nullptr || context.particleMemory == nullptr)
        return slots;
    std::uint32_t size = 0;
    const std::uint32_t offset = buffer->GetElementOffset("PPOS", &size, false);
    const std::uint32_t stride = buffer->GetStride();
    // The whole 36-byte record is read and written in one piece from "PPOS" on, so it has to fit
    // in the stride; otherwise a store would run into the next particle.
    if (size == 0 || offset + ParticleSystem::RECORD_BYTES > stride)
        return slots;
    slots.first = context.particleMemory + offset;
    slots.stride = stride;
    slots.capacity = buffer->GetCount();
    return slots;
}

Math::LocalVector3 Position(const ParticleSystem::Record& record)
{
    return {record.position[0], record.position[1], record.position[2]};
}

Math::LocalVector3 Velocity(const ParticleSystem::Record& record)
{
    return {FromHalf(record.speed[0]), FromHalf(record.speed[1]), FromHalf(record.speed[2])};
}

// Leaves speed[3] alone, because that half holds the lifetime. Velocity is rounded to half
// precision on each store: at a speed of 4 neighbouring values lie 4 / 1024 = 0.0039 apart, so a
// much smaller change per pass can vanish.
void SetVelocity(ParticleSystem::Record& record, const Math::LocalVector3& velocity)
{
    record.speed[0] = ToHalf(velocity.x);
    record.speed[1] = ToHalf(velocity.y);
    record.speed[2] = ToHalf(velocity.z);
}

// Points take the rotation and then the translation; directions pass translate = false, since
// moving them would change their heading.
Math::LocalVector3 Apply(const BoneTransform& transform, const Math::LocalVector3& point, bool translate)
{
    const Math::Quaternion q{transform.rotation[0], transform.rotation[1], transform.rotation[2],
                             transform.rotation[3]};
    Math::LocalVector3 turned = q.Rotate(point);
    if (translate)
        turned = turned.Add({transform.translation[0], transform.translation[1], transform.translation[2]});
    return turned;
}
}

// Both ends are reachable: a random value of 0 gives centre - spread and 32767 gives centre +
// spread. Each call advances the generator, even when spread is 0.
float ParticleSystem::Range::Draw() const
{
    const float u = (static_cast<float>(Common::CrtRand()) / 32767.0f - 0.5f) * 2.0f;
    return centre + spread * u;
}

std::uint32_t ParticleSystem::GetClassTypeId()
{
    return QelRenderer::GetTypeId(TypeIdClass::ParticleSystem);
}

// The order and sizes here have to mirror Record: 16 + 2 + 2 + 8 + 8 = 36 bytes. Pass copies whole
// records and looks up the offset of "PPOS" alone.
void ParticleSystem::DeclareParametersAndStreams(ParameterDeclarationList&, ParameterDeclarationList& streams)
{
    streams.push_back(InputElementDesc::Make("PPOS", FORMAT_FLOAT4, 1));
    streams.push_back(InputElementDesc::Make("SIZE", FORMAT_HALF, 1));
    streams.push_back(InputElementDesc::Make("AGE", FORMAT_HALF, 1));
    streams.push_back(InputElementDesc::Make("SPEED", FORMAT_HALF4, 1));
    streams.push_back(InputElementDesc::Make("TORQUE", FORMAT_HALF4, 1));
}

std::int32_t ParticleSystem::GetInstanceCount() const
{
    // In double and clamped before the truncation: a file's ranges may make the product huge, negative or NaN.
    const double points = std::max<double>(1.0, spawnPoints.Count());
    // With the default ranges this is (1 + 1) x (3 + 0.5) = 7 particles for each spawn point; 200
    // points would ask for 1400 and be clamped to 1024.
    const double perPoint = std::trunc(double(rate.centre + rate.spread) * double(lifetime.centre + lifetime.spread));
    const double count = points * perPoint;
    if (!(count > 0.0))
        return 0;
    return static_cast<std::int32_t>(std::min<double>(MAX_PARTICLES, count));
}

void ParticleSystem::SinCos(float angle, float& sine, float& cosine)
{
    if (angle > PI || angle < -PI)
        angle = static_cast<float>(std::remainder(double(angle), 2.0 * double(PI)));
    float a = std::fabs(angle);
    const float sign = angle < 0.0f ? -1.0f : 1.0f;
    // The polynomials are used on [0, pi/2] only. Larger angles are shifted down by pi/2, where
    // sin(a) = cos(a - pi/2) and cos(a) = -sin(a - pi/2). For -2, a becomes 0.429, giving a sine
    // of about -0.910 and a cosine of about -0.416.
    const bool shifted = a > HALF_PI;
    if (shifted)
        a -= HALF_PI;
    const float b = a * a;
    const float s = a * (1.0f - b * (0.16605f - b * 0.00761f));
    const float c = 1.0f - b * (0.4967f - b * 0.03705f);
    // Sine is odd and takes the angle's sign back; cosine is even and does not.
    sine = (shifted ? c : s) * sign;
    cosine = shifted ? -s : c;
}

// Multiplies a grow-in factor, based on the time lived, by a shrink-out factor, based on the time
// left. Only the centres of the two ranges count, and a centre of 0.001 s or less switches that
// ramp off.
float ParticleSystem::GrowShrink(float life, float left, float base) const
{
    const float g = growIn.centre > 0.001f ? std::min(1.0f, (life - left) / growIn.centre) : 1.0f;
    float h = 0.0f;
    if (shrinkOut.centre > 0.001f)
        h = std::min(1.0f, left / shrinkOut.centre);
    else
        h = left <= 0.001f ? 0.0f : 1.0f;
    // A living particle keeps at least a fifth of its base size. With base 0.1, no grow-in, a
    // shrink-out of 0.2 s and 0.1 s left, h is 0.5 and the size 0.1 x (0.2 + 0.4) = 0.06.
    if (left / life > 0.0f)
        return base * (0.2f + 0.8f * g * h);
    return base * g * h;
}

// Radial mode pulls towards forcePoint; otherwise the force acts along forceAxis everywhere. A
// strength of 0 or below means no force at all.
Math::LocalVector3 ParticleSystem::Force(const Math::LocalVector3& p) const
{
    if (forceStrength <= 0.0f)
        return {};
    Math::LocalVector3 d;
    float q = 0.0f;
    if (forceRadial != 0)
    {
        d = forcePoint.Subtract(p);
        // The squared distance, so the falloff is inverse-square: strength 8 and falloff 2 at
        // distance 2 give 8 / (2 x 4) = 1.
        q = Math::Dot(d, d);
    }
    else
    {
        d = forceAxis;
        // For a unit axis this is the distance from the plane through forcePoint that is
        // perpendicular to forceAxis, so here the falloff is linear in distance.
        q = std::fabs(Math::Dot(forceAxis, forcePoint.Subtract(p)));
    }
    float strength = forceStrength;
    if (forceFalloff > 0.0f && q > 0.001f)
        strength /= forceFalloff * q;
    if (forceRadial == 0)
        return Scaled(forceAxis, strength);
    // Close to the point d stays unnormalised, which avoids dividing by a near-zero length and
    // lets the pull fade to nothing at the centre.
    if (q > 0.001f)
        d.Normalize();
    return Scaled(d, strength);
}

// The binary search relies on m_states staying sorted by handle. The pointer goes stale as soon as
// ResetInstance inserts another handle.
ParticleSystem::EmitterState* ParticleSystem::FindState(const InstanceHandle& handle)
{
    const auto found = std::lower_bound(m_states.begin(), m_states.end(), handle,
                                        [](const LinkState& entry, const InstanceHandle& key)
                                        { return entry.handle < key; });
    return found != m_states.end() && found->handle == handle ? &found->state : nullptr;
}

bool ParticleSystem::Hook(void* handle)
{
    return handle == nullptr || ResetInstance(*static_cast<const InstanceHandle*>(handle));
}

bool ParticleSystem::ResetInstance(const InstanceHandle& handle)
{
    if (perInstance == 0)
        return true;
    EmitterState fresh;
    // With rate 0 the accumulator gains no time, so a reset instance emits nothing until its rate
    // is raised through the state.
    fresh.rate = 0.0f;
    fresh.countdown = -1.0f;
    if (EmitterState* state = FindState(handle))
    {
        *state = fresh;
        return true;
    }
    // Kept as an index rather than an iterator, because the reserve below may move the array.
    // Inserting at this place keeps the array sorted.
    const std::size_t at = static_cast<std::size_t>(
        std::lower_bound(m_states.begin(), m_states.end(), handle, [](const LinkState& entry, const InstanceHandle& key)
                         { return entry.handle < key; }) -
        m_states.begin());
    // Grown to 5/4 of the new count.
    if (m_states.size() == m_states.capacity())
        m_states.reserve((m_states.size() + 1) * 5 / 4 + 1);
    m_states.insert(m_states.begin() + static_cast<std::ptrdiff_t>(at), LinkState{handle, fresh});
    return true;
}

bool ParticleSystem::WriteBufferParameters(ParameterWriteRecord& record, std::int32_t)
{
    if (record.context == nullptr)
        return true;
    return Update(*static_cast<const GeneratorUpdateContext*>(record.context));
}

bool ParticleSystem::Update(const GeneratorUpdateContext& context)
{
    if (context.registerFill)
    {
        if (context.destinationLayout != nullptr)
        {
            AddBufferCommand<ParticleSystem>(context.destinationLayout, &ParticleSystem::FillPositions, 0, "PPOS",
                                             POSITION_BYTES, 0);
            AddBufferCommand<ParticleSystem>(context.destinationLayout, &ParticleSystem::FillParams, 0, "PARAM",
                                             PARAM_BYTES, 0);
        }
        return false;
    }
    if (context.property == nullptr)
        return true;
    EmitterState* state = &m_defaultState;
    if (perInstance != 0 && context.link != nullptr)
    {
        // A Link without a state of its own falls back to the default state, whose rate Serialize
        // sets to 0 when perInstance is set.
        if (EmitterState* own = FindState({context.link->id, context.link->animInstance}))
            state = own;
    }
    const float dt = context.realSeconds;
    Pass(*state, context, dt);
    // The whole warm-up is spent within one update, on top of its normal pass. It ends at or below
    // 0, so later updates run a single pass.
    while (state->warmUp > 0.0f)
    {
        state->warmUp -= WARM_UP_STEP;
        if (state->warmUp > 0.0f)
            Pass(*state, context, dt);
    }
    return true;
}

// Serialize starts the countdown at centre + spread. With a centre above 0 the spread acts as a
// delay: centre 2 and spread 1 count down from 3, wait 1 s and then emit for 2 s until 0.
bool ParticleSystem::IsEmitting(const EmitterState& state) const
{
    const float c = window.centre;
    const float s = window.spread;
    if (c > 0.0f)
        return state.countdown > 0.0f && state.countdown < (c + s) - s;
    if (s <= 0.0f)
        return true;
    // With no centre but a spread, emission starts once the countdown has passed -1 and then goes
    // on without end: a spread of 2 waits about 3 s. A state from ResetInstance already stands at
    // -1.
    return state.countdown < -1.0f;
}

// Existing particles are handled first so that dead slots are reused before the buffer grows. k
// counts the spawns still owed throughout.
void ParticleSystem::Pass(EmitterState& state, const GeneratorUpdateContext& context, float dt)
{
    Property& property = *context.property;
    const ParticleSlots slots = SlotsOf(context);
    const std::uint32_t n = std::min(property.GetInstanceCount(), slots.capacity);
    // Moved on before the buffer check, so the emission window keeps running even while there is
    // no particle memory.
    state.countdown -= dt;
    const bool emitting = IsEmitting(state);
    if (slots.first == nullptr)
        return;

    std::uint32_t k = 0;
    if (emitting)
    {
        // A drawn rate of 0 spawns nothing and leaves the accumulator alone: 1 / 0 would make it infinite and the
        // count undefined. (Drawing before the accumulator moves draws the same numbers.)
        const float r = rate.Draw();
        if (r != 0.0f)
        {
            state.accumulator += dt * state.rate;
            // An empty system is given one particle's worth of time at once instead of waiting for
            // it to build up: a rate of 4 gives 0.25 s.
            if (n == 0 && state.rate > 0.0f)
                state.accumulator = 1.0f / r;
            const double points = std::max<std::uint32_t>(1, spawnPoints.Count());
            const double wanted = std::trunc(double(r) * double(state.accumulator));
            const double m = wanted > 0.0 ? std::min<double>(wanted, MAX_PARTICLES) : 0.0;
            // Only the time that became particles is taken off, and the remainder carries over. At
            // r = 4 with 0.6 s stored, m is 2, 0.1 s stays, and three spawn points make k = 6.
            state.accumulator -= static_cast<float>(m) / r;
            k = static_cast<std::uint32_t>(std::min<double>(points * m, MAX_PARTICLES));
        }
    }

    bool allDied = true;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        Record record = slots.Load(i);
        const float life = FromHalf(record.speed[3]);
        // Age is stored as a fraction, so it is turned back into seconds with the record's own
        // lifetime. Dead slots hold age 0 and come out at or below 0 again, which keeps them
        // available.
        const float left = FromHalf(record.age) * life - dt;
        const float grown = GrowShrink(life, left, FromHalf(record.torque[2]));
        const float period = FromHalf(record.torque[3]);
        // The angle follows the time left, one turn per period: 1.5 s left with a period of 3
        // gives pi. It replaces the spawn angle, which therefore lasts only where the period is 0.
        if (period != 0.0f)
            record.position[3] = left / period * PI * 2.0f;
        record.size = ToHalf(grown);
        if (left <= 0.0f)
        {
            if (k > 0)
            {
                Spawn(record, i, context);
                --k;
                allDied = false;
            }
            else
            {
                // The slot stays inside the instance count as a particle of size 0, because
                // removing it would mean moving the others.
                record.size = 0;
                record.age = 0;
            }
        }
        else
        {
            allDied = false;
            Math::LocalVector3 position = Position(record);
            Math::LocalVector3 velocity = Velocity(record);
            // The position moves with the old velocity, and the force is then taken at the new
            // position; swapping the steps changes the paths.
            position = position.Add(Scaled(velocity, dt));
            velocity = velocity.Add(Scaled(Force(position), dt));
            record.position[0] = position.x;
            record.position[1] = position.y;
            record.position[2] = position.z;
            SetVelocity(record, velocity);
            record.age = ToHalf(left / life);
        }
        slots.Store(i, record);
    }
    std::uint32_t appended = 0;
    if (k > 0)
    {
        // n was limited to the capacity above, so this unsigned difference cannot wrap. Spawns
        // that do not fit are dropped, though their time has already been deducted.
        appended = std::min(k, slots.capacity - n);
        for (std::uint32_t i = n; i < n + appended; ++i)
        {
            Record record;
            Spawn(record, i, context);
            slots.Store(i, record);
        }
    }
    // The count falls back to 0 only when no particle is left alive and none was added. Until then
    // it never shrinks, since dead slots may lie between living ones.
    property.SetInstanceCount(appended == 0 && allDied ? 0 : n + appended);
}

// The draws run in a fixed order: jitter x and y, polar, azimuth, spin start, size, speed,
// lifetime, spin period. Reordering them gives different particles from the same generator state.
void ParticleSystem::Spawn(Record& record, std::uint32_t slot, const GeneratorUpdateContext& context)
{
    Math::LocalVector3 position;
    // Neighbouring slots take turns through the points: with three points, slots 4 and 7 both use
    // point 1. Without points the particle starts from a default position.
    if (spawnPoints.Count() != 0)
        position = spawnPoints[slot % spawnPoints.Count()];
    position.x += jitter.centre * Range{0.0f, 1.0f}.Draw();
    position.y += jitter.centre * Range{0.0f, 1.0f}.Draw();

    float polarSine = 0.0f;
    float polarCosine = 0.0f;
    float azimuthSine = 0.0f;
    float azimuthCosine = 0.0f;
    SinCos(polar.Draw(), polarSine, polarCosine);
    SinCos(azimuth.Draw(), azimuthSine, azimuthCosine);
    Math::LocalVector3 direction{polarSine * azimuthCosine, polarSine * azimuthSine, polarCosine};

    if (boneMode != -1)
        FollowBone(context, position, direction);
    // Non-local particles are placed in the Link's surroundings once, at birth. Pass does not
    // apply the Link again, so they stay behind when it moves.
    if (local == 0 && context.link != nullptr)
    {
        Math::Quaternion rotation = context.link->rotation;
        Math::LocalVector3 origin = context.link->position.ToLocal();
        if (context.entry != nullptr)
        {
            origin = origin.Add(context.link->rotation.Rotate(context.entry->offset));
            rotation = context.link->rotation.Multiply(context.entry->rotation);
        }
        position = rotation.Rotate(position).Add(origin);
        direction = rotation.Rotate(direction);
    }

    record.position[0] = position.x;
    record.position[1] = position.y;
    record.position[2] = position.z;
    record.position[3] = spinStart.Draw();
    const float base = size.Draw();
    record.age = ToHalf(1.0f);
    const float drawnSpeed = speed.Draw();
    SetVelocity(record, Scaled(direction, drawnSpeed));
    const float life = lifetime.Draw();
    record.speed[3] = ToHalf(life);
    record.torque[0] = 0;
    record.torque[1] = 0;
    record.torque[2] = ToHalf(base);
    record.torque[3] = ToHalf(spinPeriod.Draw());
    record.size = ToHalf(GrowShrink(life, life, base));
}

// Runs before Spawn applies the Link's placement. Without an animation manager or a Link, the
// default transform in m_boneScratch is applied instead.
void ParticleSystem::FollowBone(const GeneratorUpdateContext& context, Math::LocalVector3& position,
                                Math::LocalVector3& direction)
{
    m_boneScratch = BoneTransform();
    SkinPalette palette;
    if (context.entry != nullptr)
    {
        BoneTransform placement;
        placement.rotation[0] = context.entry->rotation.x;
        placement.rotation[1] = context.entry->rotation.y;
        placement.rotation[2] = context.entry->rotation.z;
        placement.rotation[3] = context.entry->rotation.w;
        placement.translation[0] = context.entry->offset.x;
        placement.translation[1] = context.entry->offset.y;
        placement.translation[2] = context.entry->offset.z;
        // The root is the inverse of the entry's own placement, which Spawn multiplies in
        // afterwards for non-local particles.
        palette.root = BoneTransform::Inverse(placement);
    }
    // The palette is a single entry laid over m_boneScratch, so the bone's palette index has to be
    // 0 to land within its capacity of 1.
    palette.entries = reinterpret_cast<std::uint8_t*>(&m_boneScratch);
    palette.capacity = 1;
    bone.paletteIndex = 0;
    if (animManager != nullptr && context.link != nullptr)
        animManager->ComputeBoneEntry(context.link->id, context.link->animInstance, bone, boneName, palette);
    position = Apply(m_boneScratch, position, true);
    direction = Apply(m_boneScratch, direction, false);
    if (context.link != nullptr)
        position = Scaled(position, context.link->scale);
}

void ParticleSystem::FillPositions(std::uint8_t* destination, std::uintptr_t context, std::uint32_t)
{
    const auto* fill = reinterpret_cast<const GeneratorFillContext*>(context);
    std::uint32_t offset = 0;
    if (fill != nullptr && FindInstanceElement(*fill, "PPOS", offset))
        FillFromInstanceBuffer(destination, context, offset, POSITION_BYTES);
}

// Looks up "PPOS", not an element called "PARAM": size and age are found by their fixed distance
// from the position.
void ParticleSystem::FillParams(std::uint8_t* destination, std::uintptr_t context, std::uint32_t)
{
    const auto* fill = reinterpret_cast<const GeneratorFillContext*>(context);
    std::uint32_t offset = 0;
    if (fill != nullptr && FindInstanceElement(*fill, "PPOS", offset))
        FillFromInstanceBuffer(destination, context, offset + PARAM_OFFSET, PARAM_BYTES);
}

// The order of the calls is the file format, so fields cannot be moved or inserted without
// breaking existing data. Nothing read is used until the failure check has passed.
bool ParticleSystem::Serialize(Serializer& handle)
{
    SerializerContext& context = handle.Context();
    for (Range* range : {&window, &lifetime, &size, &speed, &polar, &azimuth, &growIn, &shrinkOut, &spinPeriod,
                         &spinStart, &rate, &jitter})
    {
        SerializeFloat(context, &range->centre);
        SerializeFloat(context, &range->spread);
    }
    spawnPoints.Serialize(handle);
    SerializeByte(context, &local);
    SerializeByte(context, &perInstance);
    SerializeVector(context, forcePoint);
    SerializeVector(context, forceAxis);
    SerializeFloat(context, &forceStrength);
    SerializeFloat(context, &forceFalloff);
    SerializeByte(context, &forceRadial);
    SerializeFloat(context, &warmUp);
    std::uint32_t mode = static_cast<std::uint32_t>(boneMode);
    SerializeUInt32(handle, &mode);
    boneMode = static_cast<std::int32_t>(mode);
    for (float& value : bone.bind.rotation)
        SerializeFloat(context, &value);
    for (float& value : bone.bind.translation)
        SerializeFloat(context, &value);
    SerializeBytes256(context, boneName);
    if (context.HasFailed())
        return false;
    const bool reading = context.IsReading() && !context.IsCountingOnly();
    if (reading)
    {
        // The name is a raw field that may hold no terminator.
        boneName[BONE_NAME_SIZE - 1] = '\0';
        // The name just read may differ from the one an earlier index belonged to, so the bone has
        // to be looked up again.
        bone.skeletonIndex = Bone::NOT_LOOKED_UP;
        // The warm-up runs 1/30 s passes on the render thread until it is spent: an infinite or huge one never
        // ends (past 2^20 s the step no longer changes the float).
        if (!std::isfinite(warmUp) || warmUp > MAX_WARM_UP)
        {
            Common::DebugPrint("ParticleSystem: a warm-up of %g s, at most %g s are run\n", double(warmUp),
                               double(MAX_WARM_UP));
            context.Fail("a particle system's warm-up");
            return false;
        }
    }
    m_defaultState.countdown = window.centre + window.spread;
    m_defaultState.warmUp = warmUp;
    if (perInstance != 0)
        m_defaultState.rate = 0.0f;
    Bucket* bucket = context.GetBucket();
    RenderThread* owner = bucket != nullptr ? bucket->GetOwner() : nullptr;
    // Stays null when there is no bucket, no owning thread or a manager of another type;
    // FollowBone checks for that.
    animManager = owner != nullptr ? dynamic_cast<CAnimManager*>(owner->GetAnimManager()) : nullptr;
    return true;
}

bool ParticleSystem::Accept(PropertyVisitor& visitor)
{
    return visitor.VisitParticleSystem(this);
}
}
