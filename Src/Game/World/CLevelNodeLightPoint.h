#pragma once  // Src/Game/World/CLevelNodeLightPoint.h
#include "World/CLevelNode.h"

#include "Common/Math/FixedVector3.h"

namespace QelRenderer
{
class Link;
class Material;
}

// A point light's values and, for light type 0 with a renderer, its deferred light volume: the world's shared
// unit sphere on a Link scaled by the radius (so each volume's bounding radius is its own), drawn by "LightPoint"
// with "PLIGHT_COLOR" = (RED, BLUE, GREEN, INTENSITY), "PLIGHT_POS" and "PLIGHT_SIZE". Colours are kept in the
// order RED, BLUE, GREEN, as the files and the effect have them. Main thread.
struct LightPointObject
{
    Math::FixedVector3 position;
    float color[3] = {0.0f, 0.0f, 0.0f};
    float intensity = 1.0f;
    std::uint32_t lightType = 0;
    float radius = 0.0f;
    QelRenderer::Link* link = nullptr;          // none for other types or without a renderer
    QelRenderer::Material* material = nullptr;  // one reference; none with the Link
};

// A light point of the level (type 3). The factory gives it the light group of the group node above it (0 none,
// 1 "LIGHTS_LOWCONFIG", 2 "LIGHTS_HIGHCONFIG"); the level's light-quality switch enables or disables it by it.
class CLevelNodeLightPoint final : public CLevelNode
{
public:
    static constexpr std::uint32_t TYPE_POINT = 0;

    CLevelNodeLightPoint(CLevel& level, const TiXmlElement& element);
    // Gives the volume's Link back to its octree and drops the material.
    ~CLevelNodeLightPoint() override;

    // Stores the position; with a volume also "PLIGHT_POS" and the Link's position.
    void SetPosition(const Math::LocalVector3& position) override;
    // Stores the flag; with a volume hides (false) or shows (true) its Link.
    void SetEnabled(bool enabled) override;
    TiXmlElement Save() const override;

    std::int32_t GetLightGroup() const { return m_lightGroup; }
    void SetLightGroup(std::int32_t group) { m_lightGroup = group; }
    const LightPointObject& GetLight() const { return m_light; }
    bool CastsShadow() const { return m_castShadow; }
    // "ENABLE": read and saved; the switch that shows the light is the node's enabled flag.
    bool GetEnableFlag() const { return m_enableFlag; }

private:
    void CreateVolume();

    bool m_castShadow = false;
    bool m_enableFlag = false;
    std::int32_t m_lightGroup = 0;
    LightPointObject m_light;
};
