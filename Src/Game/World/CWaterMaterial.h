#pragma once  // Src/Game/World/CWaterMaterial.h
#include <cstdint>
#include <map>
#include <memory>

#include "QelRenderer/Scene/Property.h"

namespace QelRenderer
{
class Material;
}

// One numbered water material: the material carrying the water shader's "WATER_" parameters and the draw state
// (Property) that water surfaces copy for their draw items. This half makes both with the parameters' default
// values; the textures, the flow settings and the layout's keys come with the ground's drawing. Main thread.
class CWaterMaterial
{
public:
    explicit CWaterMaterial(std::int32_t id) : m_id(id) {}
    ~CWaterMaterial();
    CWaterMaterial(const CWaterMaterial&) = delete;
    CWaterMaterial& operator=(const CWaterMaterial&) = delete;

    // The material with the thirteen water parameters at their defaults, and the Property declaring them with
    // render step 3 left out and the material attached. False (one log line) without memory.
    bool CreateRenderObjects();

    std::int32_t GetId() const { return m_id; }
    const QelRenderer::Property& GetProperty() const { return m_property; }
    QelRenderer::Material* GetMaterial() const { return m_material; }

private:
    std::int32_t m_id;
    QelRenderer::Property m_property;  // one reference on each of its modifiers
    QelRenderer::Material* m_material = nullptr;
};

// The level's water materials by number (ordered, so walks are deterministic).
using WaterMaterialMap = std::map<std::int32_t, std::unique_ptr<CWaterMaterial>>;

// The map's material of that number, made (render objects included) and inserted on first request.
CWaterMaterial* GetWaterMaterial(std::int32_t id, WaterMaterialMap& map);
