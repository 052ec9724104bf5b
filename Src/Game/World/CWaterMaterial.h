#pragma once  // Src/Game/World/CWaterMaterial.h
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "QelRenderer/Scene/Property.h"

namespace QelRenderer
{
class Material;
class Texture;
class TextureHolder;
}
class CWorld;
class TiXmlElement;

// The look of a water surface, as the level layout and the water-material nodes give it.
struct WaterParameters
{
    static constexpr std::size_t PATH_SIZE = 256;

    float waterHeight = 0.0f;
    float minAlpha = 0.5f;
    float alphaDist = 2.0f;
    float perturbation = 0.5f;
    float reflectionCoeff = 0.5f;
    float fresnelPow = 16.0f;
    float refraction = 0.5f;
    std::array<float, 3> ambiantColor{0.5f, 0.5f, 0.55f};

    bool operator==(const WaterParameters&) const = default;
};

// The flow map the ground draws running water with.
struct WaterFlowSettings
{
    bool flowActive = false;
    float flowSize = 1.0f;
    float flowUVCoeff = 1.0f;
    float flowSpeed = 1.0f;
    float flowOpacity = 1.0f;
    std::array<float, 3> flowColor{1.0f, 1.0f, 1.0f};
    std::string flowPath = "3D/Textures/Water/WaterFlow_01_DFF.tga";  // at most 255 characters

    bool operator==(const WaterFlowSettings&) const = default;
};

// One of the two scrolling wave normal maps; the angle in degrees.
struct WaterWaveLayer
{
    float scale = 0.1f;
    float angle = 0.0f;
    float speed = 0.05f;
    std::string path;  // at most 255 characters

    bool operator==(const WaterWaveLayer&) const = default;
};

WaterParameters DefaultWaterParameters();
WaterFlowSettings DefaultWaterFlow();
// Layer 0: angle 0, "..._00_N.tga -dxt5nm"; layer 1: angle 90, "..._01_N.tga -dxt5nm". [Limit: index < 2]
WaterWaveLayer DefaultWaterWaveLayer(std::uint32_t index);

// Reads the layout keys (child elements) over the record; a missing key keeps its value, except "FlowPath", which
// a missing or empty element empties. A number that does not parse or is not finite keeps the value, with one
// log line. Paths are cut at the first "." whose fourth following character is a blank (a cook option after the
// extension), looking at the first 251 characters.
void ReadWaterParameters(WaterParameters& record, const TiXmlElement& element);
void ReadWaterFlow(WaterFlowSettings& record, const TiXmlElement& element);
void ReadWaterWaveLayer(WaterWaveLayer& record, const TiXmlElement& element, std::uint32_t index);
// The same keys written back: floats as texts, colours as "X", "Y", "Z" attributes, the flag as "true"/"false".
void WriteWaterParameters(TiXmlElement& element, const WaterParameters& record);
void WriteWaterFlow(TiXmlElement& element, const WaterFlowSettings& record);
void WriteWaterWaveLayer(TiXmlElement& element, std::uint32_t index, const WaterWaveLayer& record);
// The cut above, in place.
void CutWaterPath(std::string& path);

// One numbered water material: the material carrying the water shader's "WATER_" parameters and the draw state
// (Property) that water surfaces copy for their draw items, with the two wave textures, fed from the three
// records. The flow record acts on the world's ground. Main thread.
class CWaterMaterial
{
public:
    // world [opt]: whose ground the flow acts on and whose bucket the textures come from.
    explicit CWaterMaterial(std::int32_t id, CWorld* world = nullptr) : m_id(id), m_world(world) {}
    ~CWaterMaterial();
    CWaterMaterial(const CWaterMaterial&) = delete;
    CWaterMaterial& operator=(const CWaterMaterial&) = delete;

    // The material with the thirteen water parameters, the Property declaring them with render step 3 left out,
    // the material and the two wave holders attached, then a holder for each pass texture the water samples
    // ("GDEPTH", "SCENET", "FOGOFWAR" outside editor mode, "GDEPTH", "REFLECTED", "WATERSKY"; only those whose
    // pass exists), then the records applied and the wave textures requested.
    // False (one log line) without memory.
    bool CreateRenderObjects();
    // Copy the record in and push it to the material (the flow also to the ground, the waves also their texture
    // "NOISE<i>" with the option "-dxt5nm"). A texture whose file is missing is not requested: the holder keeps
    // what it has, with one log line.
    void SetParameters(const WaterParameters& record);
    void SetFlow(const WaterFlowSettings& record);
    // Nothing for an index past 1.
    void SetWaveLayer(std::uint32_t index, const WaterWaveLayer& record);

    std::int32_t GetId() const { return m_id; }
    const QelRenderer::Property& GetProperty() const { return m_property; }
    QelRenderer::Material* GetMaterial() const { return m_material; }
    const WaterParameters& GetParameters() const { return m_parameters; }
    const WaterFlowSettings& GetFlow() const { return m_flow; }
    const WaterWaveLayer& GetWaveLayer(std::uint32_t index) const { return m_waves[index % 2]; }
    QelRenderer::Texture* GetWaveTexture(std::uint32_t index) const { return m_waveTextures[index % 2]; }
    const std::string& GetName() const { return m_name; }
    // The name of the node that defines the material (the caller keeps it within 63 characters).
    void SetName(const std::string& name) { m_name = name; }

private:
    std::int32_t m_id;
    CWorld* m_world;
    QelRenderer::Property m_property;  // one reference on each of its modifiers
    QelRenderer::Material* m_material = nullptr;
    std::array<QelRenderer::Texture*, 2> m_waveTextures{};
    std::array<QelRenderer::TextureHolder*, 2> m_waveHolders{};  // held through the Property
    WaterParameters m_parameters;
    WaterFlowSettings m_flow;
    std::array<WaterWaveLayer, 2> m_waves{DefaultWaterWaveLayer(0), DefaultWaterWaveLayer(1)};
    std::string m_name = "Default";
};

// The level's water materials by number (ordered, so walks are deterministic).
using WaterMaterialMap = std::map<std::int32_t, std::unique_ptr<CWaterMaterial>>;

// The map's material of that number, made (render objects included) and inserted on first request.
CWaterMaterial* GetWaterMaterial(std::int32_t id, WaterMaterialMap& map, CWorld* world = nullptr);
