/*
 * Describes a particle effect's streams, keeps its playback state per link and turns its separate
 * particle streams into interleaved vertices. DeclareStreams fixes both the instance streams and
 * the vertex names and stride, so it has to run before RegisterFillVertices and FillVertices,
 * which use them. The control methods look a state up by link id, or use one shared state when the
 * layout is not instanced, and change flags and values in it. The shared state also caches the
 * particle capacity.
 */
#include "QelRenderer/Particles/ParticleSystemLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Scene/Property.h"

namespace QelRenderer
{
// Puts a state back to its defaults except for three fields. The capacity follows from the
// layout's parameters, not from the run being reset, so keeping it with its flag avoids working it
// out again.
void ParticleInstanceState::Reset()
{
    const std::uint8_t realTime = useRealTime;
    const std::uint8_t known = capacityKnown;
    const std::uint32_t cached = capacity;
    *this = ParticleInstanceState();
    useRealTime = realTime;
    capacityKnown = known;
    capacity = cached;
}

std::uint32_t ParticleSystemLayout::GetClassTypeId()
{
    return QelRenderer::GetTypeId(TypeIdClass::ParticleSystemLayout);
}

void ParticleSystemLayout::DeclareParametersAndStreams(ParameterDeclarationList&, ParameterDeclarationList& streams)
{
    DeclareStreams(streams);
}

bool ParticleSystemLayout::Accept(PropertyVisitor& visitor)
{
    return visitor.VisitParticleSystemLayout(this);
}

// Gives the index of the first state whose id is not below linkId, which may be the array's size.
// It serves both as a search result to be checked and as the insertion place that keeps the ids
// sorted.
std::size_t ParticleSystemLayout::LowerBound(std::int32_t linkId) const
{
    const auto it = std::lower_bound(m_states.begin(), m_states.end(), linkId,
                                     [](const LinkState& entry, std::int32_t id) { return entry.linkId < id; });
    return static_cast<std::size_t>(it - m_states.begin());
}

// Without instancing, all link ids share one state and the result is not null. With instancing,
// null means the link has no state yet.
const ParticleInstanceState* ParticleSystemLayout::GetInstanceState(std::int32_t linkId) const
{
    if (m_instanced == 0)
        return &m_sharedState;
    const std::size_t index = LowerBound(linkId);
    return index < m_states.size() && m_states[index].linkId == linkId ? &m_states[index].state : nullptr;
}

ParticleInstanceState* ParticleSystemLayout::GetInstanceState(std::int32_t linkId)
{
    // as_const selects the const overload; without it this method would call itself forever.
    // Casting const away is legal because the object is not const here.
    return const_cast<ParticleInstanceState*>(std::as_const(*this).GetInstanceState(linkId));
}

// May return null when memory runs out, so callers have to check. An insertion can move the array,
// which invalidates state pointers handed out earlier.
ParticleInstanceState* ParticleSystemLayout::FindOrAddInstanceState(std::int32_t linkId)
{
    if (ParticleInstanceState* found = GetInstanceState(linkId))
        return found;
    const std::size_t index = LowerBound(linkId);
    try
    {
        // Grows by about a quarter to avoid reallocating for each new link: a full array of 4
        // reserves 5 x 5 / 4 = 6.
        if (m_states.size() == m_states.capacity())
            m_states.reserve((m_states.size() + 1) * 5 / 4);
        m_states.insert(m_states.begin() + static_cast<std::ptrdiff_t>(index), LinkState{linkId, {}});
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    return &m_states[index].state;
}

// An instance counts as finished only when it has been initialised, has no restart request of 1,
// is no longer active and is stopping. A link without a state counts as alive.
bool ParticleSystemLayout::IsAlive(std::int32_t linkId) const
{
    const ParticleInstanceState* state = GetInstanceState(linkId);
    if (state == nullptr)
        return true;
    return state->initialised == 0 || state->restartRequest == 1 || state->active != 0 || state->stopping == 0;
}

bool ParticleSystemLayout::HasInstance(std::int32_t linkId) const
{
    return GetInstanceState(linkId) != nullptr;
}

// Only records the request in the state. A value of 1 makes IsAlive answer true, and any value
// other than 0 makes Fade refuse.
bool ParticleSystemLayout::Restart(std::int32_t linkId, std::int32_t value)
{
    ParticleInstanceState* state = GetInstanceState(linkId);
    if (state == nullptr)
        return false;
    state->targetScale = 1.0f;
    state->restartRequest = value;
    return true;
}

bool ParticleSystemLayout::Fade(std::int32_t linkId, float seconds)
{
    ParticleInstanceState* state = GetInstanceState(linkId);
    if (state == nullptr || state->restartRequest != 0)
        return false;
    // The first fade wins: after Fade with 2 s, a call with 5 s still returns true but leaves the
    // 2 s running.
    if (state->fadeDuration == 0.0f)
    {
        state->fadeDuration = seconds;
        state->fadeRemaining = seconds;
    }
    return true;
}

bool ParticleSystemLayout::SetLocalPos(std::int32_t linkId, const Math::LocalVector3& position)
{
    ParticleInstanceState* state = GetInstanceState(linkId);
    if (state == nullptr)
        return false;
    state->localEmitterPosition = position;
    return true;
}

bool ParticleSystemLayout::SetGlobalScale(std::int32_t linkId, float scale)
{
    ParticleInstanceState* state = GetInstanceState(linkId);
    if (state == nullptr)
        return false;
    state->targetScale = scale;
    return true;
}

// rate x phase, times the lifetime's cycles, the cycle count and the ribbon's points. The factors come from the
// file, so the product is formed in double and clamped into [0, 1024] (not a number gives 0) before it becomes an
// integer; the float steps of sane values are kept as they are.
std::uint32_t ParticleSystemLayout::GetMaxParticles() const
{
    // The result is cached on first use, and Reset keeps it, so a later change to the parameters
    // has no effect while capacityKnown stays set.
    if (m_sharedState.capacityKnown != 0)
        return m_sharedState.capacity;
    const ParticleLayoutParameters& p = m_parameters;
    // An emission shorter than 1 s is counted as a full second.
    const float phase = std::max(p.emissionDuration.b, 1.0f);
    const float cycle = p.pauseDuration.b + p.emissionDuration.b;
    double points = std::trunc(static_cast<double>(p.emissionRate.b * phase));
    // Counts the emission cycles whose particles can overlap within one lifetime. With rate 10,
    // emission 2 s, pause 1 s and lifetime 7 s, that is 20 x ceil(7 / 3) = 60.
    if (cycle > 0.0f)
        points *= std::ceil(static_cast<double>(p.lifetime.b / cycle));
    if (p.cycleCount > 1)
        points *= p.cycleCount;
    if (p.ribbon != 0)
        points *= p.ribbonPoints;
    if (!(points > 0.0))
        points = 0.0;
    points = std::min(points, static_cast<double>(MAX_POINTS));
    std::uint32_t answer = static_cast<std::uint32_t>(points);
    // Rounds down to whole ribbons after the clamp: 1024 with 10 points each becomes 1020. The
    // test for at least 1 also prevents a modulo by zero.
    if (p.ribbon != 0)
        answer = p.ribbonPoints >= 1 ? answer - answer % static_cast<std::uint32_t>(p.ribbonPoints) : 0;
    m_sharedState.capacity = answer;
    m_sharedState.capacityKnown = 1;
    return answer;
}

// Builds two descriptions: the full set of instance streams, and below it the smaller set of
// elements that FillVertices writes to a vertex.
void ParticleSystemLayout::DeclareStreams(ParameterDeclarationList& streams)
{
    const ParticleLayoutParameters& p = m_parameters;
    const bool colour = p.HasColour();
    const bool uv = p.HasUv();
    const bool ribbon = p.ribbon != 0;
    const bool orientation = p.orientation != 0;
    // Optional per-particle values share one stream. Rotation, size over life and three drag
    // properties make 4 + 12 + 6 = 22 bytes, declared as 11 two-byte elements.
    const std::uint64_t paramsBytes = (p.rotation != 0 ? 4u : 0u) + (p.atlasAnimated != 0 ? 4u : 0u) +
                                      (p.sizeOverLife != 0 ? 12u : 0u) + 2ull * p.dragProperties.Count();
    const std::size_t added = 4 + (colour ? 1 : 0) + (uv ? 1 : 0) + (ribbon ? 2 : 0) + (orientation ? 4 : 0) +
                              (paramsBytes > 0 ? 1 : 0);
    streams.reserve(streams.size() + added);
    streams.push_back(InputElementDesc::Make("PPOS", 116, 1));
    streams.push_back(InputElementDesc::Make("PSIZE", 111, 4));
    streams.push_back(InputElementDesc::Make("PSPEED", FORMAT_FLOAT3, 1));
    streams.push_back(InputElementDesc::Make("POTHER", 114, 3));
    if (colour)
        streams.push_back(InputElementDesc::Make("PCOLOR", 21, 1));
    if (uv)
        streams.push_back(InputElementDesc::Make("PUV", 111, 2));
    if (ribbon)
    {
        streams.push_back(InputElementDesc::Make("PPOS2", 116, 1));
        streams.push_back(InputElementDesc::Make("PVEC2", 116, 1));
    }
    if (orientation)
    {
        streams.push_back(InputElementDesc::Make("ORIENTATION_X", FORMAT_FLOAT3, 1));
        streams.push_back(InputElementDesc::Make("ORIENTATION_Y", FORMAT_FLOAT3, 1));
        streams.push_back(InputElementDesc::Make("ORIENTATION_Z", FORMAT_FLOAT3, 1));
        streams.push_back(InputElementDesc::Make("OTHERS", 111, 9));
    }
    if (paramsBytes > 0)
        streams.push_back(InputElementDesc::Make("PPARAMS", 111, static_cast<std::uint32_t>(paramsBytes / 2)));

    // Names and stride start afresh, so declaring twice does not append twice. The order of the
    // additions has to match the order of the copies in FillVertices.
    std::strcpy(m_streamNames, "PPOS|PSIZE");
    m_vertexStride = ParticleStreams::POSITION_BYTES;
    auto add = [this](bool present, const char* names, std::int32_t bytes)
    {
        if (!present)
            return;
        std::strncat(m_streamNames, names, sizeof(m_streamNames) - std::strlen(m_streamNames) - 1);
        m_vertexStride += bytes;
    };
    add(p.writeSpeed != 0, "|PSPEED", 12);
    add(colour, "|PCOLOR", 4);
    add(uv, "|PUV", 4);
    add(ribbon, "|PPOS2|PVEC2", 32);
    add(orientation, "|ORIENTATION_X|ORIENTATION_Y|ORIENTATION_Z", 36);
}

// Returns default streams when the buffer, its layout, the memory or "PPOS" is missing.
ParticleStreams ParticleSystemLayout::StreamsOf(BufferReference* buffer, std::uint8_t* memory) const
{
    ParticleStreams streams;
    if (buffer == nullptr || buffer->m_layout == nullptr || memory == nullptr)
        return streams;
    std::uint32_t size = 0;
    const std::uint32_t offset = buffer->GetElementOffset("PPOS", &size, false);
    // Also keeps the unsigned subtraction below from wrapping.
    if (size == 0 || offset >= buffer->m_byteSize)
        return streams;
    const std::uint32_t slots =
        ParticleStreams::CapacityOf(m_parameters, buffer->m_byteSize - offset, buffer->GetCount());
    streams.Build(m_parameters, memory + offset, slots);
    return streams;
}

bool ParticleSystemLayout::RegisterFillVertices(InputLayout* destination)
{
    return AddBufferCommand<ParticleSystemLayout>(destination, &ParticleSystemLayout::FillVertices, 0,
                                                  m_streamNames, static_cast<std::uint32_t>(m_vertexStride), 0);
}

void ParticleSystemLayout::FillVertices(std::uint8_t* destination, std::uintptr_t context, std::uint32_t)
{
    const auto* fill = reinterpret_cast<const ParticleFillContext*>(context);
    if (fill == nullptr || fill->kind == 0 || fill->property == nullptr || fill->destinationLayout == nullptr ||
        destination == nullptr)
        return;
    // The destination may have a wider stride than the elements written here, and the extra bytes
    // are left untouched. A narrower one is refused, because each vertex would spill into the
    // next.
    const std::uint32_t stride = fill->destinationLayout->GetSize();
    if (stride < static_cast<std::uint32_t>(m_vertexStride))
        return;
    const ParticleStreams streams = StreamsOf(fill->property->GetBuffer(2), fill->particleMemory);
    // The instance count is capped by what the memory holds, so a count that is too high cannot
    // read past the streams.
    const std::uint32_t points = std::min(fill->property->GetInstanceCount(), streams.capacity);
    const ParticleLayoutParameters& p = m_parameters;
    for (std::uint32_t i = 0; i < points; ++i)
    {
        std::uint8_t* vertex = destination + std::size_t(i) * stride;
        auto copy = [&vertex](const std::uint8_t* stream, std::uint32_t index, std::uint32_t recordBytes,
                              std::uint32_t bytes)
        {
            // Each stream is an array of its own with its own record size, while the vertex
            // pointer just advances by the bytes written. Skipping an element that was declared
            // would shift all later ones.
            std::memcpy(vertex, stream + std::size_t(index) * recordBytes, bytes);
            vertex += bytes;
        };
        copy(streams.position, i, ParticleStreams::POSITION_BYTES, ParticleStreams::POSITION_BYTES);
        if (p.writeSpeed != 0)
        {
            // Loaded as a copy, so the direction substituted below reaches the vertex without
            // changing the stored motion.
            const ParticleMotionRecord motion = LoadRecord<ParticleMotionRecord>(streams.motion, i);
            Math::LocalVector3 velocity{motion.velocityX, motion.velocityY, motion.velocityZ};
            if (velocity.x == 0.0f && velocity.y == 0.0f && velocity.z == 0.0f)
                velocity = p.direction;  // a point at rest still shows which way the effect points
            const float speed[3] = {velocity.x, velocity.y, velocity.z};
            std::memcpy(vertex, speed, sizeof(speed));
            vertex += sizeof(speed);
        }
        if (streams.colour != nullptr)
            copy(streams.colour, i, ParticleStreams::COLOUR_BYTES, ParticleStreams::COLOUR_BYTES);
        if (streams.uv != nullptr)
            copy(streams.uv, i, ParticleStreams::UV_BYTES, ParticleStreams::UV_BYTES);
        if (streams.ribbon != nullptr)
            copy(streams.ribbon, i, ParticleStreams::RIBBON_BYTES, ParticleStreams::RIBBON_BYTES);
        if (streams.orientation != nullptr)
            copy(streams.orientation, i, ParticleStreams::ORIENTATION_BYTES, 36);
    }
}
}
