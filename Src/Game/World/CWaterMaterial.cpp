#include "World/CWaterMaterial.h"

#include "Common/DebugOutput.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "Rendering/CRenderContext.h"
#include "Rendering/RendererHelpers.h"

#include <array>
#include <numbers>

namespace
{
constexpr std::int32_t FORMAT_FLOAT = 114;
constexpr std::int32_t FORMAT_FLOAT4 = 116;

struct WaterParameterDefault
{
    const char* name;
    float value;
};

// The defaults of a fresh material: alpha floor, alpha distance, perturbation, reflection, Fresnel power and
// refraction, then the two wave layers (speed, scale, angle in radians; the second runs at right angles).
constexpr std::array<WaterParameterDefault, 12> FLOAT_DEFAULTS = {{
    {"WATER_MAXALPHA", 0.5f},
    {"WATER_ALPHADIST", 2.0f},
    {"WATER_WATERALPHAPERTURBATION", 0.5f},
    {"WATER_REFLECTION", 0.5f},
    {"WATER_FRESNELPOW", 16.0f},
    {"WATER_REFRACTION", 0.5f},
    {"WATER_LAYER0_SPEED", 0.05f},
    {"WATER_LAYER0_SCALE", 0.1f},
    {"WATER_LAYER0_ANGLE", 0.0f},
    {"WATER_LAYER1_SPEED", 0.05f},
    {"WATER_LAYER1_SCALE", 0.1f},
    {"WATER_LAYER1_ANGLE", static_cast<float>(std::numbers::pi / 2.0)},
}};
constexpr float AMBIENT_DEFAULT[3] = {0.5f, 0.5f, 0.55f};
}

CWaterMaterial::~CWaterMaterial()
{
    for (std::int32_t i = 0; i < m_property.GetModifierCount(); ++i)
    {
        QelRenderer::PropertyModifier* modifier = m_property.GetEntry(i).modifier;
        if (modifier != nullptr && !modifier->IsNotCounted())
            modifier->Release();
    }
    if (m_material != nullptr)
        m_material->Release();
}

bool CWaterMaterial::CreateRenderObjects()
{
    if (m_material != nullptr)
        return true;
    std::array<QelRenderer::InputElementDesc, FLOAT_DEFAULTS.size() + 1> declarations{};
    for (std::size_t i = 0; i < FLOAT_DEFAULTS.size(); ++i)
        declarations[i] = QelRenderer::InputElementDesc::Make(FLOAT_DEFAULTS[i].name, FORMAT_FLOAT);
    declarations.back() = QelRenderer::InputElementDesc::Make("WATER_AMBIENT", FORMAT_FLOAT4);
    m_material = QelRenderer::NewMaterial();
    if (m_material != nullptr)
        m_material->AddRef();
    if (m_material == nullptr || !DeclareNode(m_property, declarations))
    {
        Common::DebugPrint("CWaterMaterial: material %d cannot be made\n", m_id);
        return false;
    }
    m_material->DeclareParameters(declarations.data(), static_cast<std::uint32_t>(declarations.size()));
    for (const WaterParameterDefault& parameter : FLOAT_DEFAULTS)
        SetMaterialFloat(parameter.value, m_material, parameter.name);
    SetMaterialFloat3(AMBIENT_DEFAULT, m_material, "WATER_AMBIENT");
    m_property.ClearStepBit(3);
    m_property.AttachModifier(m_material);
    return true;
}

CWaterMaterial* GetWaterMaterial(std::int32_t id, WaterMaterialMap& map)
{
    std::unique_ptr<CWaterMaterial>& slot = map[id];
    if (!slot)
    {
        slot = std::make_unique<CWaterMaterial>(id);
        slot->CreateRenderObjects();
    }
    return slot.get();
}
