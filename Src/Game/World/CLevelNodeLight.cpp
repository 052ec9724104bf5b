/*
 * Loads a level's light settings from XML, pushes them to the world and the render passes, and
 * writes them back. The constructor fills the setting blocks and the two matrices, decides whether
 * the sky model has to be set, and then calls Apply once. Apply only hands the stored values on,
 * so the blocks stay as loaded and Save can write them without asking the world or the renderer.
 */
#include "World/CLevelNodeLight.h"

#include "World/CWorld.h"
#include "World/LevelXml.h"
#include "World/WorldContext.h"

#include "Rendering/ActorMaterials.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CFogContext.h"
#include "Rendering/CPostEffectContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererHelpers.h"

#include <cstdio>
#include <tinyxml.h>

namespace
{

// Reads nine elements named by prefix and index, row by row: "ColorT_5" is row 1, column 2,
// counted from 0. The matrix must already hold its defaults, since an absent entry keeps what is
// there.
void ReadMatrix(const TiXmlElement& element, const char* prefix, CLevelNodeLight::ColorMatrix& matrix)
{
    for (int i = 0; i < 9; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "%s_%d", prefix, i);
        LevelXml::ReadFloat(element, name, matrix[i]);
    }
}

// Builds the same names as ReadMatrix, so a saved matrix reads back entry for entry. A change to
// the naming has to be made in both.
void WriteMatrix(TiXmlElement& element, const char* prefix, const CLevelNodeLight::ColorMatrix& matrix)
{
    for (int i = 0; i < 9; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "%s_%d", prefix, i);
        LevelXml::WriteFloat(element, name, matrix[i]);
    }
}

// Bridges the vector type to the plain float arrays that the world's setters and the material
// helper take.
void ToArray(const Math::LocalVector3& v, float out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
}

CLevelNodeLight::CLevelNodeLight(CLevel& level, const TiXmlElement& element) : CLevelNode(level, element, TYPE_LIGHT)
{
    LevelXml::ReadFloat(element, "Daytime", m_sky.daytime);
    LevelXml::ReadFloat(element, "SunIntensity", m_sky.sunIntensity);
    LevelXml::ReadVector(element, "SkyColor", m_sky.skyColor);
    LevelXml::ReadVector(element, "SunColor", m_sky.sunColor);
    LevelXml::ReadVector(element, "ShadowColor", m_sky.shadowColor);
    LevelXml::ReadVector(element, "HazeColor", m_sky.hazeColor);
    LevelXml::ReadVector(element, "LightPosition", m_sky.lightPosition);
    // SKY_PATH_SIZE bounds the read, and the path is compared below in the form that this read
    // leaves.
    LevelXml::ReadString(element, "SkyMeshPath", m_sky.skyMeshPath, SKY_PATH_SIZE);
    LevelXml::ReadFloat(element, "ShadowRadius", m_sky.shadowRadius);
    LevelXml::ReadFloat(element, "ShadowFalloff", m_sky.shadowFalloff);
    LevelXml::ReadFloat(element, "BleachOpacity", m_sky.bleachOpacity);
    LevelXml::ReadFloat(element, "GlowRadius", m_glow.radius);
    LevelXml::ReadFloat(element, "GlowFalloff", m_glow.falloff);
    LevelXml::ReadFloat(element, "GlowIntensity", m_glow.intensity);
    LevelXml::ReadFloat(element, "GlowSpec", m_glow.specular);
    LevelXml::ReadFloat(element, "FogSkyBlend", m_fog.skyBlend);
    LevelXml::ReadFloat(element, "FogHeight", m_fog.height);
    LevelXml::ReadFloat(element, "FogMaxOpacity", m_fog.maxOpacity);
    LevelXml::ReadFloat(element, "FogFadeDistance", m_fog.fadeDistance);
    LevelXml::ReadFloat(element, "FogMinDistance", m_fog.minDistance);
    LevelXml::ReadFloat(element, "FogExtentDist", m_fog.extentDistance);
    LevelXml::ReadVector(element, "FogColor", m_fog.color);
    LevelXml::ReadFloat(element, "SSAORadius", m_occlusion.radius);
    LevelXml::ReadFloat(element, "SSAOIntensity", m_occlusion.intensity);
    LevelXml::ReadFloat(element, "SSAOScale", m_occlusion.scale);
    LevelXml::ReadFloat(element, "SSAOBias", m_occlusion.bias);
    LevelXml::ReadFloat(element, "SSAOBlurRadius", m_occlusion.blurRadius);
    LevelXml::ReadFloat(element, "SSAOBlurFalloff", m_occlusion.blurFalloff);
    LevelXml::ReadFloat(element, "BloomLuminance", m_bloom.luminance);
    LevelXml::ReadFloat(element, "BloomMiddleGray", m_bloom.middleGray);
    // The key is spelled exactly as Save writes it. Changing it in one place alone would lose the
    // value on the next load.
    LevelXml::ReadFloat(element, "BloomWhiteCuteoff", m_bloom.whiteCutoff);
    LevelXml::ReadFloat(element, "BloomRadius", m_bloom.radius);
    LevelXml::ReadFloat(element, "BloomFalloff", m_bloom.falloff);
    ReadMatrix(element, "ColorT", m_colorT);
    ReadMatrix(element, "ColorTAfter", m_colorTAfter);
    // Has to be known before Apply, which sets the sky model only when this is true. A path equal
    // to PREVIOUS_SKY_PATH therefore leaves the world's present sky model in place. The comparison
    // is exact, so a difference in letter case counts as a change.
    m_skyChanged = m_sky.skyMeshPath != PREVIOUS_SKY_PATH;
    Apply();
}

// Sky, glow, fog, (ambient occlusion stored only), bloom, colour transforms: each pass only when it exists.
void CLevelNodeLight::Apply()
{
    // World and renderer are looked up separately, and the passes come from the renderer. Any of
    // the four pointers may be null, so each use below has its own check, and a missing renderer
    // does not keep the world from getting its values.
    CWorld* world = GetCurrentWorld();
    CRenderer* renderer = GetCurrentRenderer();
    CDeferredContext* deferred = renderer != nullptr ? renderer->GetDeferred() : nullptr;
    CPostEffectContext* post = renderer != nullptr ? renderer->GetPostEffects() : nullptr;
    // One scratch buffer serves all the vectors and is refilled before each use. It lives only as
    // long as this call, so a callee must not keep the pointer.
    float color[3];
    if (world != nullptr)
    {
        // Hours become a fraction of a day: 18 gives 0.75 and 6 gives 0.25. Nothing is clamped or
        // wrapped here, so 30 would give 1.25.
        world->SetDaytime(m_sky.daytime / 24.0f);
        world->SetSunIntensity(m_sky.sunIntensity);
        ToArray(m_sky.skyColor, color);
        world->SetSkyColor(color);
        ToArray(m_sky.sunColor, color);
        world->SetSunColor(color);
        ToArray(m_sky.shadowColor, color);
        world->SetShadowColor(color);
        ToArray(m_sky.lightPosition, color);
        // The stored "LightPosition" is passed on as a direction, without being normalised here.
        world->SetLightDirection(color);
        ToArray(m_sky.hazeColor, color);
        world->SetHazeColor(color);
        // Tone mapping sits inside the world's block, so it needs both a world and the deferred
        // pass.
        if (deferred != nullptr)
            deferred->SetToneMapping(m_sky.bleachOpacity);
        // An empty path removes the sky model, as none does.
        if (m_skyChanged)
            world->SetSkyModel(m_sky.skyMeshPath.c_str());
    }
    // The shadow steps, and so their blur, exist only with deferred shading.
    if (renderer != nullptr && renderer->IsDeferredShading())
        renderer->SetBlur(m_sky.shadowRadius, m_sky.shadowFalloff);
    if (post != nullptr)
        post->SetGlow(m_glow.radius, m_glow.falloff, m_glow.intensity, m_glow.specular);
    // The fog colour goes to the renderer's frame material and not to the fog pass, so it is set
    // even when there is no fog pass.
    ToArray(m_fog.color, color);
    if (renderer != nullptr)
        SetMaterialFloat3(color, renderer->GetFrameMaterial(), "FOGCOLOR");
    if (CFogContext* fog = renderer != nullptr ? renderer->GetFog() : nullptr)
        fog->SetFog(m_fog.height, m_fog.maxOpacity, m_fog.fadeDistance, m_fog.minDistance, m_fog.extentDistance);
    // Must follow SetSkyModel above, so that the blend reaches the model that is now in the world.
    // It is also set when the sky did not change, because the blend may differ while the path is
    // the same.
    if (world != nullptr && world->GetSkyModel() != nullptr)
        SetActorMaterialFloat("FOG_BLEND", m_fog.skyBlend, world->GetSkyModel());
    if (post != nullptr)
        post->SetBloom(m_bloom.luminance, m_bloom.middleGray, m_bloom.whiteCutoff, m_bloom.radius, m_bloom.falloff);
    if (deferred != nullptr)
    {
        // Slot 0 takes "ColorT" and slot 1 "ColorTAfter", the same numbering as GetColorTransform.
        // Each pointer leads to nine floats.
        deferred->SetColorTransform(m_colorT.data(), 0);
        deferred->SetColorTransform(m_colorTAfter.data(), 1);
    }
}

// Writes each value the constructor reads, under the same key. The order differs from the reading
// order, which does not matter because values are found by name. m_skyChanged is left out, since
// it is worked out again on load.
TiXmlElement CLevelNodeLight::Save() const
{
    TiXmlElement element = CLevelNode::Save();
    LevelXml::WriteFloat(element, "Daytime", m_sky.daytime);
    LevelXml::WriteFloat(element, "SunIntensity", m_sky.sunIntensity);
    LevelXml::WriteFloat(element, "ShadowRadius", m_sky.shadowRadius);
    LevelXml::WriteFloat(element, "ShadowFalloff", m_sky.shadowFalloff);
    LevelXml::WriteFloat(element, "BleachOpacity", m_sky.bleachOpacity);
    LevelXml::WriteVector(element, "SkyColor", m_sky.skyColor);
    LevelXml::WriteVector(element, "SunColor", m_sky.sunColor);
    LevelXml::WriteVector(element, "ShadowColor", m_sky.shadowColor);
    LevelXml::WriteVector(element, "HazeColor", m_sky.hazeColor);
    LevelXml::WriteVector(element, "LightPosition", m_sky.lightPosition);
    LevelXml::WriteText(element, "SkyMeshPath", m_sky.skyMeshPath);
    LevelXml::WriteFloat(element, "GlowIntensity", m_glow.intensity);
    LevelXml::WriteFloat(element, "GlowFalloff", m_glow.falloff);
    LevelXml::WriteFloat(element, "GlowRadius", m_glow.radius);
    LevelXml::WriteFloat(element, "GlowSpec", m_glow.specular);
    LevelXml::WriteFloat(element, "FogSkyBlend", m_fog.skyBlend);
    LevelXml::WriteFloat(element, "FogHeight", m_fog.height);
    LevelXml::WriteFloat(element, "FogMaxOpacity", m_fog.maxOpacity);
    LevelXml::WriteFloat(element, "FogFadeDistance", m_fog.fadeDistance);
    LevelXml::WriteFloat(element, "FogMinDistance", m_fog.minDistance);
    LevelXml::WriteFloat(element, "FogExtentDist", m_fog.extentDistance);
    LevelXml::WriteVector(element, "FogColor", m_fog.color);
    LevelXml::WriteFloat(element, "SSAORadius", m_occlusion.radius);
    LevelXml::WriteFloat(element, "SSAOIntensity", m_occlusion.intensity);
    LevelXml::WriteFloat(element, "SSAOScale", m_occlusion.scale);
    LevelXml::WriteFloat(element, "SSAOBias", m_occlusion.bias);
    LevelXml::WriteFloat(element, "SSAOBlurRadius", m_occlusion.blurRadius);
    LevelXml::WriteFloat(element, "SSAOBlurFalloff", m_occlusion.blurFalloff);
    LevelXml::WriteFloat(element, "BloomLuminance", m_bloom.luminance);
    LevelXml::WriteFloat(element, "BloomMiddleGray", m_bloom.middleGray);
    LevelXml::WriteFloat(element, "BloomWhiteCuteoff", m_bloom.whiteCutoff);
    LevelXml::WriteFloat(element, "BloomRadius", m_bloom.radius);
    LevelXml::WriteFloat(element, "BloomFalloff", m_bloom.falloff);
    WriteMatrix(element, "ColorT", m_colorT);
    WriteMatrix(element, "ColorTAfter", m_colorTAfter);
    return element;
}
