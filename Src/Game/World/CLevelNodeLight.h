#pragma once  // Src/Game/World/CLevelNodeLight.h
#include "World/CLevelNode.h"

#include <array>
#include <string>

// The level's light settings (type 16): sky, sun and shadows, glow, fog, ambient occlusion, bloom and two colour
// transforms. The node applies itself when made (so the last light node of a layout wins): to the current world
// and the running renderer owner's passes, each part skipped where its world or pass does not exist. Main thread.
class CLevelNodeLight final : public CLevelNode
{
public:
    static constexpr std::size_t SKY_PATH_SIZE = 256;
    static constexpr const char* PREVIOUS_SKY_PATH = "3D/Levels/Skies/Desertdome_01.fbx";

    struct SkyBlock
    {
        float daytime = 0.0f;  // hours; the world gets daytime / 24
        float sunIntensity = 0.1f;
        Math::LocalVector3 skyColor;
        Math::LocalVector3 sunColor;
        Math::LocalVector3 shadowColor;
        Math::LocalVector3 hazeColor;
        Math::LocalVector3 lightPosition;
        std::string skyMeshPath;
        float shadowRadius = 0.001f;
        float shadowFalloff = 1.0f;
        float bleachOpacity = 0.7f;
    };
    struct GlowBlock
    {
        float radius = 0.0f, falloff = 0.0f, intensity = 0.0f, specular = 0.0f;
    };
    struct FogBlock
    {
        float skyBlend = 0.0f, height = 0.0f, maxOpacity = 0.0f, fadeDistance = 0.0f, minDistance = 0.0f,
              extentDistance = 0.0f;
        Math::LocalVector3 color;
    };
    // Read and saved; nothing draws with it.
    struct OcclusionBlock
    {
        float radius = 0.0f, intensity = 0.0f, scale = 0.0f, bias = 0.0f, blurRadius = 0.0f, blurFalloff = 0.0f;
    };
    struct BloomBlock
    {
        float luminance = 0.0f, middleGray = 0.0f, whiteCutoff = 0.0f, radius = 0.0f, falloff = 0.0f;
    };
    using ColorMatrix = std::array<float, 9>;  // 3 x 3, row by row

    // Reads the five blocks and the two matrices (an absent element keeps the table's default, a matrix entry
    // the identity's), then applies them.
    CLevelNodeLight(CLevel& level, const TiXmlElement& element);

    TiXmlElement Save() const override;

    const SkyBlock& GetSky() const { return m_sky; }
    const GlowBlock& GetGlow() const { return m_glow; }
    const FogBlock& GetFog() const { return m_fog; }
    const OcclusionBlock& GetOcclusion() const { return m_occlusion; }
    const BloomBlock& GetBloom() const { return m_bloom; }
    const ColorMatrix& GetColorTransform(int index) const { return index == 0 ? m_colorT : m_colorTAfter; }
    // Whether the sky path differs from the one before (two empty paths are equal).
    bool SkyChanged() const { return m_skyChanged; }

private:
    void Apply();

    SkyBlock m_sky;
    GlowBlock m_glow;
    FogBlock m_fog;
    OcclusionBlock m_occlusion;
    BloomBlock m_bloom;
    ColorMatrix m_colorT = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ColorMatrix m_colorTAfter = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool m_skyChanged = false;
};
