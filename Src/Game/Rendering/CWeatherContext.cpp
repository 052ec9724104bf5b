/*
 * Draws falling particles as several layers of quads in a cube that wraps around the camera.
 * CWeatherContext::Init builds each layer's random geometry, modifier and render step once. Each
 * Render then posts the current parameters to every modifier and draws as many layers as the
 * density asks for. The motion happens in CWeatherModifier: when its parameter buffer is written,
 * Advance moves the drift on by the frame time and Write copies the results into the effect's
 * parameters by name. The geometry itself is not rewritten.
 */
#include "Rendering/CWeatherContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "Common/DebugOutput.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/ParameterWriteContext.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Scene/RenderStep.h"
#include "QelRenderer/Scene/SceneWorkers.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderer.h"
#include "Rendering/PassSteps.h"
#include "Rendering/RendererHelpers.h"

namespace
{
using QelRenderer::InputElementDesc;

constexpr std::int32_t FORMAT_FLOAT2 = 115;
constexpr std::int32_t FORMAT_FLOAT4 = 116;
constexpr std::int32_t FORMAT_MATRIX = 20002;
// Maps a random number from 0 to 32767 onto 0 to 1.
constexpr float RAND_SCALE = 1.0f / 32767.0f;

// The lattice value of point n in [-1, 1], all in 32-bit wrap-around arithmetic.
float Lattice(std::uint32_t n)
{
    const std::uint32_t m = n ^ (n << 13);
    // The mask clears the top bit, leaving 0 to 2^31 - 1; dividing by 2^30 and subtracting 1 gives
    // the range. For n = 0 the value is 1266122899 and the result about 0.179. Unsigned types are
    // needed, as signed overflow would be undefined.
    const std::uint32_t value = (m * (m * m * 19379u + 819233u) - 881360749u) & 0x7FFFFFFFu;
    return static_cast<float>(value) / 1073741824.0f - 1.0f;
}

float Wrap(float value, float size)
{
    if (value > size)
        return 0.0f;
    if (value < 0.0f)
        return size;
    return value;
}

void WriteVector(const QelRenderer::ParameterTarget& target, const char* name, const std::array<float, 4>& value,
                 bool& wrote)
{
    // A parameter that is not in this buffer is skipped, and wrote keeps its value, so it ends up
    // true if at least one write succeeded.
    if (std::uint8_t* destination = ParameterIn(target, name, sizeof(value)))
    {
        std::memcpy(destination, value.data(), sizeof(value));
        wrote = true;
    }
}

void WriteMatrix(const QelRenderer::ParameterTarget& target, const char* name, const Math::Matrix4& value,
                 bool& wrote)
{
    if (std::uint8_t* destination = ParameterIn(target, name, 16 * sizeof(float)))
    {
        std::memcpy(destination, value.m.data(), 16 * sizeof(float));
        wrote = true;
    }
}
}

// Smooth noise along a line. The upper 16 bits of the phase choose a lattice point and the lower
// 16 the way to the next one. Phase 98304 is 1.5 steps: i = 1 and t = 0.5, so the result is the
// mean of points 1 and 2.
float WeatherNoise(std::int32_t phase)
{
    const std::int32_t i = phase >> 16;  // arithmetic: a negative phase uses the lattice point below it
    const float t = static_cast<float>(phase & 0xFFFF) / 65536.0f;
    const std::uint32_t n = static_cast<std::uint32_t>(i);
    const float pi = 4.0f * std::atan(1.0f);
    // The cosine makes the weight level out at both ends, so the curve passes through lattice
    // points without a kink.
    const float s = (1.0f - std::cos(pi * t)) / 2.0f;
    return (1.0f - s) * Lattice(n) + s * Lattice(n + 1u);
}

namespace QelRenderer
{
// Gives back the camera reference taken in Setup.
CWeatherModifier::~CWeatherModifier()
{
    if (m_camera != nullptr)
        m_camera->Release();
}

// The hash is computed on the first call and kept. VisitModifier compares it before casting, so it
// must stay unique to this class.
std::uint32_t CWeatherModifier::GetClassTypeId()
{
    static const std::uint32_t ID = NameHash("CWeatherModifier");
    return ID;
}

std::uint32_t CWeatherModifier::GetTypeId() const
{
    return GetClassTypeId();
}

void CWeatherModifier::Setup(Camera* camera, const WeatherParameters& parameters, std::int32_t layer,
                             Common::CCrtRandom& random)
{
    // The new camera is referenced before the old one is released, so passing the same camera
    // again cannot destroy it in between.
    if (camera != nullptr)
        camera->AddRef();
    if (m_camera != nullptr)
        m_camera->Release();
    m_camera = camera;
    m_parameters = parameters;
    m_layer = layer;
    // Different starting points on the same noise curve, so the three axes do not drift in unison.
    m_phases = {0, 10000, 20000};
    m_previousPosition = {};
    m_previousMatrix = ZeroMatrix();
    m_driftOffset = {};
    m_driftVelocity = {};
    m_baseOffset = {parameters.volumeSize, parameters.volumeSize, parameters.volumeSize};
    // Gives each layer its own fall speed, from 0.75 to 1.25 times the common one, so the layers
    // slide past each other.
    m_speedFactor = 0.75f + 0.5f * static_cast<float>(random.Next()) * RAND_SCALE;
}

// Writes nothing: the values go out through WriteBufferParameters.
bool CWeatherModifier::WriteParameters(void*, const ParameterTarget&, std::uintptr_t, std::uintptr_t)
{
    return false;
}

// Moves the layer on by dt seconds and returns the values for the effect. It changes the phases,
// the drift and the remembered camera state, so it must run once per frame and layer; a second
// call would speed up the motion.
CWeatherModifier::Output CWeatherModifier::Advance(float dt)
{
    const WeatherParameters& p = m_parameters;
    // The phases wrap around in 32 bits, so the step is taken in unsigned arithmetic.
    const std::int32_t step = static_cast<std::int32_t>(-5000.0f * dt);
    for (std::int32_t& phase : m_phases)
        phase = static_cast<std::int32_t>(static_cast<std::uint32_t>(phase) - static_cast<std::uint32_t>(step));
    // The factor runs 1, 2, 3, 0 over the layers, so layer 0 gets a quarter of the turbulence,
    // layer 2 three quarters and layer 3 none.
    const float drift = 0.25f * p.turbulence * static_cast<float>((m_layer + 1) % 4);
    m_driftVelocity = {drift * WeatherNoise(m_phases[0]), drift * 0.5f * WeatherNoise(m_phases[1]),
                       drift * WeatherNoise(m_phases[2])};
    for (int c = 0; c < 3; ++c)
        m_driftOffset[c] += m_driftVelocity[c] * dt;
    // The steady fall is added to the second component on top of its drift, before the wrap brings
    // it back into the cube.
    m_driftOffset[1] += p.fallSpeed * m_speedFactor * dt;
    for (float& component : m_driftOffset)
        component = Wrap(component, p.volumeSize);

    Output out;
    // Has to be read before m_previousMatrix is replaced below, or the effect would get the same
    // matrix twice while the camera moves.
    out.previousWorldViewProjection = m_previousMatrix;
    out.worldViewProjection = m_previousMatrix;
    Math::Matrix4 view;
    Math::Matrix4 projection;
    Math::Matrix4 world;
    float aspect = 1.0f;
    Math::LocalVector3 position{0.0f, 0.0f, 0.0f};
    if (m_camera != nullptr)
    {
        view = m_camera->GetView();
        projection = m_camera->GetProjection();
        world = OriginRelativeWorldMatrix(*m_camera);
        aspect = m_camera->GetAspect();
        position = m_camera->GetPosition().ToLocal();
    }
    const float dx = m_previousPosition[0] - position.x;
    const float dy = m_previousPosition[1] - position.y;
    const float dz = m_previousPosition[2] - position.z;
    // The camera's speed in world units per second, taken from its movement since the last step; 0
    // when no time has passed.
    const float speed = dt > 0.0f ? std::sqrt(dx * dx + dy * dy + dz * dz) / dt : 0.0f;
    m_previousPosition = {position.x, position.y, position.z};
    // Fast camera movement fades the particles out. With fadeStart 10 and fadeRange 20, a speed of
    // 15 gives a fade of 0.25. A range of 0 turns this into a hard cut at fadeStart and avoids the
    // division.
    const float fade = p.fadeRange != 0.0f ? std::clamp((speed - p.fadeStart) / p.fadeRange, 0.0f, 1.0f)
                                           : (speed >= p.fadeStart ? 1.0f : 0.0f);
    const float visibility = 1.0f - fade;
    // While fully faded, the matrix from the last visible step is kept and used as both the
    // current and the previous one.
    if (visibility > 0.0f)
    {
        const Math::Matrix4 m = Math::MultiplyMatrix4(Math::MultiplyMatrix4(projection, view), world);
        out.worldViewProjection = m;
        m_previousMatrix = m;
    }
    // Element n of the 16, row by row.
    const auto element = [](const Math::Matrix4& matrix, int n) { return matrix.m[n / 4][n % 4]; };
    out.sizeScale = {p.particleSize * element(projection, 5) / aspect, p.streak / p.fallSpeed / dt, 0.0f, 0.0f};
    const float h = p.volumeSize / 2.0f;
    // Half the cube's size along the third column of the view's first three rows; the same shift
    // is added to the offset below, which puts the cube ahead of the camera instead of around it.
    out.forward = {h * element(view, 2), h * element(view, 6), h * element(view, 10), element(view, 14)};
    const float px = m_baseOffset[0] + position.x + m_driftOffset[0] + h * element(view, 2);
    const float py = m_baseOffset[1] + position.y + m_driftOffset[1] + h * element(view, 6);
    const float pz = m_baseOffset[2] + position.z + m_driftOffset[2] + h * element(view, 10);
    // The second and third components change places, as the effect reads them.
    out.positionOffset = {std::fmod(px, p.volumeSize), std::fmod(pz, p.volumeSize), std::fmod(py, p.volumeSize),
                          0.0f};
    // The distance moved in this step, not a rate per second. It swaps components as the offset
    // does, so the fall ends up third.
    out.velocity = {dt * m_driftVelocity[0], dt * m_driftVelocity[2],
                    dt * (m_speedFactor * p.fallSpeed + m_driftVelocity[1]), 0.0f};
    // Density lowers the alpha only below 1; above that, Render adds layers instead. An alpha of
    // 0.8 with density 0.5 and visibility 0.75 gives 0.3.
    const float a = p.alpha * std::min(p.density, 1.0f) * visibility;
    out.alpha = {a, a, a, a};
    return out;
}

// The names must match the declarations in Init letter for letter, as the lookup goes by name.
bool CWeatherModifier::Write(const Output& output, const ParameterTarget& target)
{
    bool wrote = false;
    WriteMatrix(target, "WORLDVIEWPROJ", output.worldViewProjection, wrote);
    WriteMatrix(target, "WORLDVIEWPROJPREV", output.previousWorldViewProjection, wrote);
    WriteVector(target, "SIZESCALE", output.sizeScale, wrote);
    WriteVector(target, "FORWARD", output.forward, wrote);
    WriteVector(target, "POSITIONOFFEST", output.positionOffset, wrote);
    WriteVector(target, "VELOCITY", output.velocity, wrote);
    WriteVector(target, "ALPHA", output.alpha, wrote);
    return wrote;
}

bool CWeatherModifier::WriteBufferParameters(ParameterWriteRecord& record, std::int32_t bufferIndex)
{
    const ParameterTarget& target = record.targets[bufferIndex];
    // Also keeps the time right: Advance is not run for the property's other buffers, which would
    // move the layer on more than once.
    if (target.layout == nullptr || ParameterIn(target, "ALPHA", 16) == nullptr)
        return false;  // not the buffer that holds the layer's values
    const ParameterWriteContext* context = ParameterWriteContext::From(reinterpret_cast<std::uintptr_t>(record.context));
    const float dt = context != nullptr ? context->frameSeconds : 0.0f;
    const bool wrote = Write(Advance(dt), target);
    MarkChanged();
    return wrote;
}

bool CWeatherModifier::Accept(PropertyVisitor& visitor)
{
    return visitor.VisitModifier(this);
}

bool CWeatherModifierVisitor::VisitModifier(PropertyModifier* modifier)
{
    // The type is checked before the cast; a modifier of another class is left alone and reported
    // as not handled.
    if (modifier == nullptr || modifier->GetTypeId() != CWeatherModifier::GetClassTypeId())
        return false;
    static_cast<CWeatherModifier*>(modifier)->SetParameters(m_parameters);
    return true;
}
}

// Returns null when memory runs out. The caller takes its own reference, as Init does.
QelRenderer::CWeatherModifier* NewWeatherModifier()
{
    return new (std::nothrow) QelRenderer::CWeatherModifier();
}

// Sends the parameters to the modifier as work for the render thread, in order with the other
// posted commands, instead of changing it from the calling thread. Returns false for a null
// modifier or when the work cannot be made or posted.
bool PostWeatherVisitor(QelRenderer::RenderThread& thread, QelRenderer::CWeatherModifier* modifier,
                        const QelRenderer::CWeatherModifierVisitor& visitor, QelRenderer::Bucket* bucket)
{
    using Worker = QelRenderer::VisitorWorker<QelRenderer::CWeatherModifierVisitor, QelRenderer::PropertyModifier>;
    if (modifier == nullptr)
        return false;
    Worker* item = new (std::nothrow) Worker(modifier, visitor, bucket);
    return item != nullptr && thread.PostWork(item);
}

CWeatherContext::CWeatherContext() = default;

CWeatherContext::~CWeatherContext()
{
    for (auto& step : m_steps)
        step.reset();
    for (QelRenderer::CWeatherModifier*& modifier : m_modifiers)
    {
        // Gives back the reference that Init took for each modifier.
        if (modifier != nullptr)
            modifier->Release();
        modifier = nullptr;
    }
}

bool CWeatherContext::Init(CRenderer& renderer)
{
    m_parameters.particles = 100;
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    QelRenderer::Bucket* bucket = thread != nullptr ? thread->GetDefaultBucket() : nullptr;
    // Still reports success: without a bucket the weather has no steps and Render draws nothing.
    // If the first step exists, the layers are already built and must not be built twice.
    if (bucket == nullptr || m_steps[0] != nullptr)
        return true;
    QelRenderer::TextureHolder* blob = QelRenderer::NewTextureHolder();
    if (blob != nullptr)
    {
        blob->AddRef();  // the context's own, given back below once every layer's Property holds one
        blob->SetTexture(bucket->LoadTexture(NamedTextureDesc(*bucket, "3D/Textures/Blob.tga", "BLOB")), false, 0);
    }
    QelRenderer::Camera* camera = renderer.GetGameCamera().camera;
    QelRenderer::EffectCompiler* effect = bucket->GetEffect("Weather", nullptr, false);
    const InputElementDesc layout[2] = {InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
                                        InputElementDesc::Make("TEXCOORD0", FORMAT_FLOAT2)};
    const InputElementDesc declarations[] = {
        InputElementDesc::Make("VIEW", FORMAT_MATRIX),           InputElementDesc::Make("PROJECTION", FORMAT_MATRIX),
        InputElementDesc::Make("CAMPOS", QelRenderer::FORMAT_FLOAT3),
        InputElementDesc::Make("WORLDPOS", QelRenderer::FORMAT_FLOAT3),
        InputElementDesc::Make("POSITIONOFFEST", FORMAT_FLOAT4), InputElementDesc::Make("VELOCITY", FORMAT_FLOAT4),
        InputElementDesc::Make("ALPHA", FORMAT_FLOAT4),          InputElementDesc::Make("SIZESCALE", FORMAT_FLOAT4),
        InputElementDesc::Make("FORWARD", FORMAT_FLOAT4),
        InputElementDesc::Make("WORLDVIEWPROJPREV", FORMAT_MATRIX),
        InputElementDesc::Make("WORLDVIEWPROJ", FORMAT_MATRIX)};
    // The buffers are sized and filled from the particle count and volume at this moment; changing
    // those parameters later does not rebuild them.
    const std::uint32_t particles = static_cast<std::uint32_t>(std::max(m_parameters.particles, 0));
    const float volume = m_parameters.volumeSize;
    // Four vertices of five floats and six indices per particle. The two vectors are reused, and
    // refilled with new random positions for each layer.
    std::vector<float> vertices(static_cast<std::size_t>(particles) * 4 * 5);
    std::vector<std::uint16_t> indices(static_cast<std::size_t>(particles) * 6);
    const float corners[4][2] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
    for (std::int32_t k = 0; k < LAYERS; ++k)
    {
        for (std::uint32_t i = 0; i < particles; ++i)
        {
            // Each coordinate lies between one and two times the volume. The three numbers are
            // drawn in the order z, y, x, so swapping these lines would change the pattern.
            const float z = static_cast<float>(m_random.Next()) * volume * RAND_SCALE + volume;
            const float y = static_cast<float>(m_random.Next()) * volume * RAND_SCALE + volume;
            const float x = static_cast<float>(m_random.Next()) * volume * RAND_SCALE + volume;
            for (std::uint32_t c = 0; c < 4; ++c)
            {
                // The four vertices of a particle share one position and differ only in the
                // corner, which leaves spreading the quad to the effect.
                float* vertex = &vertices[(4 * i + c) * 5];
                vertex[0] = x;
                vertex[1] = y;
                vertex[2] = z;
                vertex[3] = corners[c][0];
                vertex[4] = corners[c][1];
            }
            // Particle 2 starts at vertex 8 and gets the indices 8, 9, 10, 10, 11, 8. The indices
            // have 16 bits, so a layer can hold at most 16384 particles.
            const std::uint16_t first = static_cast<std::uint16_t>(4 * i);
            const std::uint16_t quad[6] = {first, static_cast<std::uint16_t>(first + 1),
                                           static_cast<std::uint16_t>(first + 2), static_cast<std::uint16_t>(first + 2),
                                           static_cast<std::uint16_t>(first + 3), first};
            std::copy(std::begin(quad), std::end(quad), indices.begin() + 6 * i);
        }
        QelRenderer::Geometry* geometry = bucket->CreateIndexedGeometry(layout, 2, 4 * particles, 2 * particles, false);
        QelRenderer::CWeatherModifier* modifier = NewWeatherModifier();
        if (modifier != nullptr)
        {
            modifier->AddRef();
            modifier->Setup(camera, m_parameters, k, m_random);
        }
        // Stored before the check below, so that the destructor releases the modifier even when
        // the layer has no geometry.
        m_modifiers[k] = modifier;
        if (geometry == nullptr || modifier == nullptr)
        {
            Common::DebugPrint("[Renderer]weather: layer %i cannot be made\n", static_cast<int>(k));
            continue;
        }
        PostStreamUpload(*thread, geometry, 0, vertices.data(), vertices.size() * sizeof(float));
        PostStreamUpload(*thread, geometry, 1, indices.data(), indices.size() * sizeof(std::uint16_t));
        geometry->SetRadius(volume);
        QelRenderer::Property property;
        DeclareNode(property, declarations);
        if (blob != nullptr)
            property.AttachModifier(blob);
        if (camera != nullptr)
            property.AttachModifier(camera);
        // The layer's own modifier supplies the values that Write fills in, while the blob texture
        // and the camera are shared by all layers.
        property.AttachModifier(modifier);
        property.SetShared(true);
        m_draws[k] = bucket->CreateDrawGeometry(geometry, effect, &property);
        QelRenderer::RenderStepDesc desc;
        desc.name = "Weather";
        desc.id = WEATHER_ID;
        desc.bindTargets = 0;
        desc.writeMaskEnabled = 0;
        desc.writeMask = 15;
        desc.drawGeometry = m_draws[k];
        m_steps[k] = std::make_unique<QelRenderer::RenderStep>();
        m_steps[k]->ConstructFromDesc(desc);
    }
    if (blob != nullptr)
        blob->Release();
    return true;
}

// Posts nothing while the context is disabled, so the layers stand still until it is enabled
// again.
void CWeatherContext::Render(CRenderer& renderer)
{
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    if (!m_enabled || thread == nullptr)
        return;
    // Rounds the density up to whole layers: 0 gives none, 0.5 and 1.0 give one, 1.5 gives two,
    // and the result is capped at LAYERS.
    m_activeLayers = std::clamp(static_cast<std::int32_t>(m_parameters.density + 0.999f), 0, LAYERS);
    const QelRenderer::CWeatherModifierVisitor visitor(m_parameters);
    // Every modifier gets the parameters, even those of layers not drawn now, so a layer is up to
    // date when the density rises. They are posted ahead of the steps so that this frame's drawing
    // already uses them.
    for (QelRenderer::CWeatherModifier* modifier : m_modifiers)
        PostWeatherVisitor(*thread, modifier, visitor, thread->GetDefaultBucket());
    for (std::int32_t k = 0; k < m_activeLayers; ++k)
        if (m_steps[k] != nullptr)
            thread->PostRenderStepImmediate(*m_steps[k]);
}
