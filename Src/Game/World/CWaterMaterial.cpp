/*
 * Turns water settings from level XML into render state and writes them back. The read functions
 * lay XML values over records that already hold defaults, and the write functions store the same
 * keys. A CWaterMaterial keeps its own copy of the records and pushes them to the shader
 * parameters, the ground's flow and the wave texture holders. CreateRenderObjects has to build the
 * material and holders first and then applies the stored records again, so settings given earlier
 * still take effect. GetWaterMaterial makes each numbered material on first request and hands out
 * the same object afterwards.
 */
#include "World/CWaterMaterial.h"

#include "World/CGround.h"
#include "World/CWorld.h"
#include "World/LevelXml.h"

#include "Common/DebugOutput.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Threads/AssetLoader.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CFogOfWarContext.h"
#include "Rendering/CForwardAlphaContext.h"
#include "Rendering/CRenderContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "Rendering/RendererHelpers.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>
#include <tinyxml.h>

namespace
{
constexpr std::int32_t FORMAT_FLOAT = 114;
constexpr std::int32_t FORMAT_FLOAT4 = 116;
// Bounds the position of the dot, not of the blank: the last dot looked at is index 250 and its
// blank index 254, which is the last character of a path shortened to 255. Shortening a path first
// therefore never hides a cut.
constexpr std::size_t PATH_CUT_WINDOW = 251;
// These defaults carry the cook option after the extension; SetWaveLayer strips it and passes the
// option on separately.
constexpr const char* WAVE_PATHS[2] = {"3D/Textures/Water/NormalNoise/Lnd_WaterX_WaveXX_00_N.tga -dxt5nm",
                                       "3D/Textures/Water/NormalNoise/Lnd_WaterX_WaveXX_01_N.tga -dxt5nm"};
constexpr float WAVE_ANGLES[2] = {0.0f, 90.0f};

// The thirteen parameters in their order of declaration.
const std::array<QelRenderer::InputElementDesc, 13> DECLARATIONS = {
    QelRenderer::InputElementDesc::Make("WATER_MAXALPHA", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("WATER_ALPHADIST", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("WATER_WATERALPHAPERTURBATION", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("WATER_REFLECTION", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("WATER_FRESNELPOW", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("WATER_REFRACTION", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("WATER_LAYER0_SPEED", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("WATER_LAYER0_SCALE", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("WATER_LAYER0_ANGLE", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("WATER_LAYER1_SPEED", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("WATER_LAYER1_SCALE", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("WATER_LAYER1_ANGLE", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("WATER_AMBIENT", FORMAT_FLOAT4),
};

// A key made from a template by replacing its "X" with the layer digit.
std::string LayerKey(const char* pattern, std::uint32_t index)
{
    // The pattern must contain an 'X', since the result of find is used as an index unchecked.
    // Only the first one is replaced, and the index wraps at two: "WATER_LAYERX_SPEED" with index
    // 1 gives "WATER_LAYER1_SPEED", and index 3 gives the same.
    std::string key = pattern;
    key[key.find('X')] = static_cast<char>('0' + index % 2);
    return key;
}

void ReadColour(const TiXmlElement& element, const char* name, std::array<float, 3>& colour)
{
    // Without the element the colour is left exactly as it was.
    if (LevelXml::Child(element, name) == nullptr)
        return;
    // Starts from the present colour, so a component that ReadVector leaves alone keeps its value.
    Math::LocalVector3 value{colour[0], colour[1], colour[2]};
    LevelXml::ReadVector(element, name, value);
    colour = {value.x, value.y, value.z};
}

void WriteColour(TiXmlElement& element, const char* name, const std::array<float, 3>& colour)
{
    LevelXml::WriteVector(element, name, {colour[0], colour[1], colour[2]});
}

// Brings a path from XML into the form the records hold: at most 255 characters, with the cook
// option removed. The flag decides whether a missing element clears the path or keeps it.
void ReadPath(const TiXmlElement& element, const char* name, std::string& path, bool emptyWhenMissing)
{
    const TiXmlElement* child = LevelXml::Child(element, name);
    if (child == nullptr && !emptyWhenMissing)
        return;
    // The child can be null here when emptyWhenMissing is set; a null text then becomes an empty
    // path.
    const char* text = LevelXml::Text(child);
    path = text != nullptr ? text : "";
    if (path.size() >= WaterParameters::PATH_SIZE)
        path.resize(WaterParameters::PATH_SIZE - 1);
    CutWaterPath(path);
}

// The pass textures the water effects sample, in order: the scene depth "GDEPTH", the lit scene "SCENET", the fog
// of war "FOGOFWAR" (not in editor mode), "GDEPTH" again, the sea's reflection "REFLECTED" and its sky
// "WATERSKY". A pass that does not exist gives nothing: an empty holder would never be ready.
std::vector<QelRenderer::Texture*> PassTextures()
{
    // Absent passes are skipped rather than held as gaps, so later textures move up: with every
    // pass but the fog of war present, the second depth entry is third instead of fourth.
    std::vector<QelRenderer::Texture*> textures;
    const CRenderer* renderer = GetCurrentRenderer();
    if (renderer == nullptr)
        return textures;
    const CDeferredContext* deferred = renderer->GetDeferred();
    const CFogOfWarContext* fog = renderer->IsEditor() ? nullptr : renderer->GetFogOfWar();
    const CForwardAlphaContext* forward = renderer->GetForwardAlpha();
    // Fetched once and listed twice below, because the depth takes two places in the order.
    QelRenderer::Texture* depth = deferred != nullptr ? deferred->GetTarget(CDeferredContext::TARGET_DEPTH) : nullptr;
    for (QelRenderer::Texture* texture :
         {depth, deferred != nullptr ? deferred->GetTarget(CDeferredContext::TARGET_SCENE) : nullptr,
          fog != nullptr ? fog->GetFogTexture() : nullptr, depth,
          forward != nullptr ? forward->GetReflectedTarget() : nullptr,
          forward != nullptr ? forward->GetWaterSkyTarget() : nullptr})
    {
        if (texture != nullptr)
            textures.push_back(texture);
    }
    return textures;
}

// The source's file must exist for the loader; a missing one is not asked for.
bool SourceExists(const std::string& source, const char* what)
{
    if (QelRenderer::AssetFileExists(source.c_str(), QelRenderer::NameHash("QelRenderer::Texture")))
        return true;
    Common::DebugPrint("CWaterMaterial: the %s \"%s\" is missing; the texture stays as it is\n", what, source.c_str());
    return false;
}
}

WaterParameters DefaultWaterParameters()
{
    // The values come from the member initialisers in the struct, which are the one place to
    // change a default.
    return {};
}

WaterFlowSettings DefaultWaterFlow()
{
    return {};
}

WaterWaveLayer DefaultWaterWaveLayer(std::uint32_t index)
{
    WaterWaveLayer layer;
    // Scale and speed keep the struct's defaults; only the angle and the path differ between the
    // layers.
    layer.angle = WAVE_ANGLES[index % 2];
    layer.path = WAVE_PATHS[index % 2];
    return layer;
}

void CutWaterPath(std::string& path)
{
    for (std::size_t i = 0; i < path.size() && i < PATH_CUT_WINDOW; ++i)
    {
        // The bound on i + 4 comes before the access, so a dot near the end is passed over. In
        // "a.tga -dxt5nm" the dot is at 1 and the blank at 5, so the path is resized to 5 and
        // leaves "a.tga". An extension of any other length than three is not cut.
        if (path[i] == '.' && i + 4 < path.size() && path[i + 4] == ' ')
        {
            path.resize(i + 4);
            return;
        }
    }
}

// Can be called with several elements in turn: each one overrides only the keys it contains.
void ReadWaterParameters(WaterParameters& record, const TiXmlElement& element)
{
    LevelXml::ReadFloat(element, "WaterHeight", record.waterHeight);
    LevelXml::ReadFloat(element, "MinAlpha", record.minAlpha);
    LevelXml::ReadFloat(element, "AlphaDist", record.alphaDist);
    LevelXml::ReadFloat(element, "Perturbation", record.perturbation);
    LevelXml::ReadFloat(element, "ReflectionCoeff", record.reflectionCoeff);
    LevelXml::ReadFloat(element, "FresnelPow", record.fresnelPow);
    LevelXml::ReadFloat(element, "Refraction", record.refraction);
    ReadColour(element, "AmbiantColor", record.ambiantColor);
}

void ReadWaterFlow(WaterFlowSettings& record, const TiXmlElement& element)
{
    LevelXml::ReadBool(element, "FlowActive", record.flowActive);
    LevelXml::ReadFloat(element, "FlowSize", record.flowSize);
    LevelXml::ReadFloat(element, "FlowUVCoeff", record.flowUVCoeff);
    LevelXml::ReadFloat(element, "FlowSpeed", record.flowSpeed);
    LevelXml::ReadFloat(element, "FlowOpacity", record.flowOpacity);
    ReadColour(element, "FlowColor", record.flowColor);
    // Unlike the wave paths, a missing "FlowPath" clears the path, so the struct's default file
    // does not survive reading an element without that key.
    ReadPath(element, "FlowPath", record.flowPath, true);
}

void ReadWaterWaveLayer(WaterWaveLayer& record, const TiXmlElement& element, std::uint32_t index)
{
    // The temporary key string lives until the end of the full statement, so its c_str() stays
    // valid during the call.
    LevelXml::ReadFloat(element, LayerKey("WaterSpeedX", index).c_str(), record.speed);
    LevelXml::ReadFloat(element, LayerKey("WaterScaleX", index).c_str(), record.scale);
    LevelXml::ReadFloat(element, LayerKey("WaterAngleX", index).c_str(), record.angle);
    ReadPath(element, LayerKey("PathLayerX", index).c_str(), record.path, false);
}

// The key names must stay the same as in ReadWaterParameters, or a saved value is not found when
// it is read again.
void WriteWaterParameters(TiXmlElement& element, const WaterParameters& record)
{
    LevelXml::WriteFloat(element, "WaterHeight", record.waterHeight);
    LevelXml::WriteFloat(element, "MinAlpha", record.minAlpha);
    LevelXml::WriteFloat(element, "AlphaDist", record.alphaDist);
    LevelXml::WriteFloat(element, "Perturbation", record.perturbation);
    LevelXml::WriteFloat(element, "ReflectionCoeff", record.reflectionCoeff);
    LevelXml::WriteFloat(element, "FresnelPow", record.fresnelPow);
    LevelXml::WriteFloat(element, "Refraction", record.refraction);
    WriteColour(element, "AmbiantColor", record.ambiantColor);
}

void WriteWaterFlow(TiXmlElement& element, const WaterFlowSettings& record)
{
    LevelXml::WriteBool(element, "FlowActive", record.flowActive);
    LevelXml::WriteFloat(element, "FlowSize", record.flowSize);
    LevelXml::WriteFloat(element, "FlowUVCoeff", record.flowUVCoeff);
    LevelXml::WriteFloat(element, "FlowSpeed", record.flowSpeed);
    LevelXml::WriteFloat(element, "FlowOpacity", record.flowOpacity);
    WriteColour(element, "FlowColor", record.flowColor);
    LevelXml::WriteText(element, "FlowPath", record.flowPath);
}

void WriteWaterWaveLayer(TiXmlElement& element, std::uint32_t index, const WaterWaveLayer& record)
{
    LevelXml::WriteFloat(element, LayerKey("WaterSpeedX", index).c_str(), record.speed);
    LevelXml::WriteFloat(element, LayerKey("WaterScaleX", index).c_str(), record.scale);
    LevelXml::WriteFloat(element, LayerKey("WaterAngleX", index).c_str(), record.angle);
    // The path is written as held. A default layer is saved with its " -dxt5nm" and read back
    // without it, so the two records compare unequal; SetWaveLayer accepts both forms.
    LevelXml::WriteText(element, LayerKey("PathLayerX", index).c_str(), record.path);
}

CWaterMaterial::~CWaterMaterial()
{
    // Gives back the one reference the Property holds on each modifier, which covers the material
    // and the wave and pass holders. Modifiers marked as not counted are skipped, because no
    // reference is owed for them.
    for (std::int32_t i = 0; i < m_property.GetModifierCount(); ++i)
    {
        QelRenderer::PropertyModifier* modifier = m_property.GetEntry(i).modifier;
        if (modifier != nullptr && !modifier->IsNotCounted())
            modifier->Release();
    }
}

bool CWaterMaterial::CreateRenderObjects()
{
    // A second call does nothing and reports success; after a failure m_material is still null, so
    // the call can be tried again.
    if (m_material != nullptr)
        return true;
    QelRenderer::Material* material = QelRenderer::NewMaterial();
    QelRenderer::TextureHolder* holders[2] = {QelRenderer::NewTextureHolder(), QelRenderer::NewTextureHolder()};
    // The checks stop at the first failure, so the parameters are declared on the Property only
    // once all three objects exist.
    if (material == nullptr || holders[0] == nullptr || holders[1] == nullptr || !DeclareNode(m_property, DECLARATIONS))
    {
        Common::DebugPrint("CWaterMaterial: material %d cannot be made\n", m_id);
        // Nothing has been attached yet, so the destructor would not reach these objects. Taking a
        // reference and giving it back lets the release dispose of each one that was made.
        for (QelRenderer::PropertyModifier* modifier :
             std::initializer_list<QelRenderer::PropertyModifier*>{material, holders[0], holders[1]})
        {
            if (modifier != nullptr)
            {
                modifier->AddRef();
                modifier->Release();
            }
        }
        return false;
    }
    m_material = material;
    // The same table went to the Property above, so both agree on names, order and formats.
    m_material->DeclareParameters(DECLARATIONS.data(), static_cast<std::uint32_t>(DECLARATIONS.size()));
    m_property.ClearStepBit(3);
    m_property.AttachModifier(m_material);
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        // The member must be set before SetWaveLayer runs below, which requests a texture only
        // when its holder exists.
        m_waveHolders[i] = holders[i];
        m_waveHolders[i]->SetTexture(m_waveTextures[i], false, 0);
        m_property.AttachModifier(m_waveHolders[i]);
    }
    // The passes are looked up once, at this moment; a pass created later gets no holder from
    // here.
    for (QelRenderer::Texture* texture : PassTextures())
    {
        QelRenderer::TextureHolder* holder = QelRenderer::NewTextureHolder();
        if (holder == nullptr)
            continue;
        holder->SetTexture(texture, false, 0);
        m_property.AttachModifier(holder);
    }
    // Applies whatever was stored before the material existed, or the defaults.
    SetParameters(m_parameters);
    SetFlow(m_flow);
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        // A copy, because SetWaveLayer assigns to the very element the argument would otherwise
        // refer to.
        const WaterWaveLayer layer = m_waves[i];
        SetWaveLayer(i, layer);
    }
    return true;
}

void CWaterMaterial::SetParameters(const WaterParameters& record)
{
    // Stored first, so a record set before CreateRenderObjects is applied when that runs. The
    // water height is only kept for readers and is not sent to the material.
    m_parameters = record;
    SetMaterialFloat(record.perturbation, m_material, "WATER_WATERALPHAPERTURBATION");
    SetMaterialFloat(record.reflectionCoeff, m_material, "WATER_REFLECTION");
    SetMaterialFloat(record.fresnelPow, m_material, "WATER_FRESNELPOW");
    SetMaterialFloat(record.refraction, m_material, "WATER_REFRACTION");
    SetMaterialFloat(record.minAlpha, m_material, "WATER_MAXALPHA");
    SetMaterialFloat(record.alphaDist, m_material, "WATER_ALPHADIST");
    SetMaterialFloat3(record.ambiantColor.data(), m_material, "WATER_AMBIENT");
}

void CWaterMaterial::SetFlow(const WaterFlowSettings& record)
{
    m_flow = record;
    // The flow belongs to the ground, not to this material: materials sharing a world write to the
    // same ground, and the last call wins. Without a world or ground the record is only stored.
    CGround* ground = m_world != nullptr ? m_world->GetGround() : nullptr;
    if (ground == nullptr)
        return;
    ground->SetFlowActive(record.flowActive);
    // Switching off leaves the ground's flow texture and parameters untouched.
    if (!record.flowActive)
        return;
    if (ground->GetFlowHolder() != nullptr && SourceExists(record.flowPath, "flow map"))
        m_world->SetTexture(ground->GetFlowHolder(), "WATERFLOW", record.flowPath.c_str(), "-dxt1c");
    // Pushed even when the flow map was not requested, so the numbers follow the record while the
    // texture stays.
    ground->SetFlowParameters(record.flowSize, record.flowUVCoeff, record.flowSpeed, record.flowOpacity,
                              record.flowColor.data());
}

void CWaterMaterial::SetWaveLayer(std::uint32_t index, const WaterWaveLayer& record)
{
    if (index > 1)
        return;
    m_waves[index] = record;
    std::string source = record.path;
    // The wave maps are always cooked as normal maps: the option comes after the path, as the loader splits it.
    CutWaterPath(source);
    // The existence check is given the path with its option, while SetTexture below takes the two
    // apart.
    if (m_world != nullptr && m_waveHolders[index] != nullptr && SourceExists(source + " -dxt5nm", "wave layer"))
    {
        // "NOISE0" or "NOISE1" takes seven bytes with the terminator, so the buffer suffices for
        // the indices let through above.
        char name[8];
        std::snprintf(name, sizeof(name), "NOISE%u", index);
        // The remembered texture is replaced only when the request returns one; otherwise
        // GetWaveTexture keeps giving the previous one.
        if (QelRenderer::Texture* texture = m_world->SetTexture(m_waveHolders[index], name, source.c_str(), "-dxt5nm"))
            m_waveTextures[index] = texture;
    }
    const float pi = 4.0f * std::atan(1.0f);
    SetMaterialFloat(record.speed, m_material, LayerKey("WATER_LAYERX_SPEED", index).c_str());
    SetMaterialFloat(record.scale, m_material, LayerKey("WATER_LAYERX_SCALE", index).c_str());
    // Degrees to radians by one factor: the angle itself is never doubled, so the largest finite angle stays finite.
    SetMaterialFloat(record.angle * (pi / 180.0f), m_material, LayerKey("WATER_LAYERX_ANGLE", index).c_str());
}

CWaterMaterial* GetWaterMaterial(std::int32_t id, WaterMaterialMap& map, CWorld* world)
{
    // Inserts an empty slot for a new number. References into a std::map stay valid when other
    // entries are added.
    std::unique_ptr<CWaterMaterial>& slot = map[id];
    if (!slot)
    {
        // The world counts only on the first request; later calls for the same number ignore the
        // argument.
        slot = std::make_unique<CWaterMaterial>(id, world);
        // The entry stays in the map even if this fails: GetMaterial() is then null, and later
        // requests return the same object without another attempt.
        slot->CreateRenderObjects();
    }
    return slot.get();
}
