#pragma once  // Src/Game/Rendering/CWeatherContext.h
#include <array>
#include <cstdint>
#include <memory>

#include "Common/CrtRandom.h"
#include "Common/Math/Matrix4.h"
#include "QelRenderer/Scene/PropertyModifier.h"
#include "Rendering/CRenderContext.h"

namespace QelRenderer
{
class TextureHolder;
}

// The weather's values, copied into every layer's modifier each frame.
struct WeatherParameters
{
    float density = 3.0f;        // layers drawn: the integer part of density + 0.999; alpha factor min(density, 1)
    float fallSpeed = 4.5f;      // units per second, times the layer's speed factor
    float particleSize = 0.02f;
    float streak = 0.15f;
    float alpha = 0.1f;
    float turbulence = 1.0f;     // drift amplitude, times 0.25
    float volumeSize = 30.0f;    // edge of the box the particles wrap around in
    std::int32_t particles = 100;
    float fadeStart = 10.0f;     // camera speed (units per second) where the weather starts to fade
    float fadeRange = 40.0f;     // speed range over which it fades out
};

// Value noise in [-1, 1] over the 32-bit phase: lattice points every 65,536, cosine-blended between them.
float WeatherNoise(std::int32_t phase);

namespace QelRenderer
{
// One weather layer's per-frame values: drift, fall, the box around the camera, the fade by camera speed and
// this and the previous frame's matrices. Render thread, in the order the visitors were posted.
class CWeatherModifier : public PropertyModifier
{
public:
    // What one write produces, for the parameters of the layout.
    struct Output
    {
        Math::Matrix4 worldViewProjection;
        Math::Matrix4 previousWorldViewProjection;
        std::array<float, 4> sizeScale{};
        std::array<float, 4> forward{};
        std::array<float, 4> positionOffset{};
        std::array<float, 4> velocity{};
        std::array<float, 4> alpha{};
    };

    ~CWeatherModifier() override;
    std::uint32_t GetTypeId() const override;
    static std::uint32_t GetClassTypeId();
    // Camera (a reference taken), parameters, layer 0 to 19; the speed factor is drawn from the generator.
    void Setup(Camera* camera, const WeatherParameters& parameters, std::int32_t layer, Common::CCrtRandom& random);
    void SetParameters(const WeatherParameters& parameters) { m_parameters = parameters; }
    const WeatherParameters& GetParameters() const { return m_parameters; }

    bool WriteParameters(void* context, const ParameterTarget& target, std::uintptr_t word0,
                         std::uintptr_t word1) override;
    // One step of dt seconds from the record's context, written into the target's parameters the layout has;
    // true when any was written.
    bool WriteBufferParameters(ParameterWriteRecord& record, std::int32_t bufferIndex) override;
    bool Accept(PropertyVisitor& visitor) override;

    // The step itself: advances the phases, the drift and the fade by dt seconds and gives what is written.
    Output Advance(float dt);
    // Writes the output into the target's parameters; true when any was present.
    static bool Write(const Output& output, const ParameterTarget& target);

    const std::array<float, 3>& GetDriftOffset() const { return m_driftOffset; }
    const std::array<std::int32_t, 3>& GetPhases() const { return m_phases; }
    // For a start other than 0, 10000, 20000.
    void SetPhases(const std::array<std::int32_t, 3>& phases) { m_phases = phases; }
    float GetSpeedFactor() const { return m_speedFactor; }
    std::int32_t GetLayer() const { return m_layer; }

private:
    WeatherParameters m_parameters;
    Camera* m_camera = nullptr;  // one reference
    std::int32_t m_layer = 0;
    std::array<std::int32_t, 3> m_phases = {0, 10000, 20000};
    std::array<float, 3> m_previousPosition{};
    Math::Matrix4 m_previousMatrix = ZeroMatrix();
    std::array<float, 3> m_driftOffset{};
    std::array<float, 3> m_driftVelocity{};
    std::array<float, 3> m_baseOffset{};
    float m_speedFactor = 1.0f;

    static Math::Matrix4 ZeroMatrix()
    {
        Math::Matrix4 zero;
        zero.m = {};
        return zero;
    }
};

// Carries one parameter block into the weather modifiers it visits.
class CWeatherModifierVisitor : public PropertyVisitor
{
public:
    explicit CWeatherModifierVisitor(const WeatherParameters& parameters) : m_parameters(parameters) {}
    // False for a null modifier or one that is not a weather modifier.
    bool VisitModifier(PropertyModifier* modifier) override;

private:
    WeatherParameters m_parameters;
};
}

// A weather modifier with the base constructed; null when memory is exhausted.
QelRenderer::CWeatherModifier* NewWeatherModifier();
// Posts the visitor's copy into the modifier (a reference taken) to the render thread; false when nothing posted.
bool PostWeatherVisitor(QelRenderer::RenderThread& thread, QelRenderer::CWeatherModifier* modifier,
                        const QelRenderer::CWeatherModifierVisitor& visitor, QelRenderer::Bucket* bucket);

// Falling weather: up to 20 layers of camera-locked particle quads, each a draw item with its own weather
// modifier and a step run at once. The last pass of the frame. Main thread.
class CWeatherContext : public CRenderContext
{
public:
    static constexpr std::int32_t LAYERS = 20;
    static constexpr std::int32_t WEATHER_ID = 19;

    CWeatherContext();
    ~CWeatherContext() override;

    // The 20 layers: geometry, Property, modifier, step; the particles drawn from the weather's own generator.
    bool Init(CRenderer& renderer) override;
    // When enabled: the parameters posted to every modifier, then the active layers' steps run.
    void Render(CRenderer& renderer) override;

    // The parameter block (the game sets none; it keeps its defaults).
    WeatherParameters& Parameters() { return m_parameters; }
    std::int32_t GetActiveLayers() const { return m_activeLayers; }
    QelRenderer::CWeatherModifier* GetModifier(std::int32_t layer) const { return m_modifiers[layer]; }
    QelRenderer::RenderStep* GetLayerStep(std::int32_t layer) const { return m_steps[layer].get(); }
    QelRenderer::DrawGeometry* GetLayerDraw(std::int32_t layer) const { return m_draws[layer]; }
    const Common::CCrtRandom& GetRandom() const { return m_random; }

private:
    std::int32_t m_activeLayers = 0;
    std::array<QelRenderer::DrawGeometry*, LAYERS> m_draws{};
    std::array<QelRenderer::CWeatherModifier*, LAYERS> m_modifiers{};  // one reference each
    std::array<std::unique_ptr<QelRenderer::RenderStep>, LAYERS> m_steps;
    WeatherParameters m_parameters;
    Common::CCrtRandom m_random{1};
};
