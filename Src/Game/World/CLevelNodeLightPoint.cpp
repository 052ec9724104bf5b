/*
 * Keeps a point light's values and, for light type 0, the sphere volume that draws it. The
 * constructor reads the values and calls CreateVolume, which makes the material, then the
 * property, then the Link. After that SetPosition and SetEnabled update the volume in place, and
 * the destructor gives it up. A null Link means there is no volume, and the setters then only
 * store.
 */
#include "World/CLevelNodeLightPoint.h"

#include "World/CWorld.h"
#include "World/LevelRenderObject.h"
#include "World/LevelXml.h"

#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/RendererHelpers.h"

#include <tinyxml.h>

namespace
{
constexpr std::int32_t FORMAT_FLOAT = 114;
constexpr std::int32_t FORMAT_FLOAT4 = 116;
constexpr const char* WHO = "CLevelNodeLightPoint";
}

CLevelNodeLightPoint::CLevelNodeLightPoint(CLevel& level, const TiXmlElement& element)
    : CLevelNode(level, element, TYPE_LIGHT_POINT)
{
    LevelXml::ReadBool(element, "CAST_SHADOW", m_castShadow);
    LevelXml::ReadUInt(element, "TYPE_LIGHT", m_light.lightType);
    LevelXml::ReadFloat(element, "RED", m_light.color[0]);
    // Index 1 is BLUE and index 2 GREEN. Save uses the same order, so changing one side alone
    // would swap the two colours on reload.
    LevelXml::ReadFloat(element, "BLUE", m_light.color[1]);
    LevelXml::ReadFloat(element, "GREEN", m_light.color[2]);
    LevelXml::ReadFloat(element, "INTENSITY", m_light.intensity);
    LevelXml::ReadFloat(element, "RADIUS", m_light.radius);
    LevelXml::ReadBool(element, "ENABLE", m_enableFlag);
    // Set before CreateVolume, which places the Link at this position.
    m_light.position = Math::FixedVector3::FromLocal(m_position);
    if (m_light.lightType == TYPE_POINT)
        CreateVolume();
}

CLevelNodeLightPoint::~CLevelNodeLightPoint()
{
    // The Link goes first, because its property was built with the material. Lights of other types
    // arrive here with both pointers null.
    LevelRender::DestroyLink(m_light.link);
    LevelRender::ReleaseMaterial(m_light.material);
}

void CLevelNodeLightPoint::CreateVolume()
{
    const LevelRender::Scene scene = LevelRender::Current();
    if (!scene.IsComplete())
        return;
    // The names must match those in the Set calls below, which find their parameters by name.
    const QelRenderer::InputElementDesc declaration[3] = {
        QelRenderer::InputElementDesc::Make("PLIGHT_COLOR", FORMAT_FLOAT4),
        QelRenderer::InputElementDesc::Make("PLIGHT_POS", QelRenderer::FORMAT_FLOAT3),
        QelRenderer::InputElementDesc::Make("PLIGHT_SIZE", FORMAT_FLOAT),
    };
    m_light.material = LevelRender::NewDeclaredMaterial(declaration, 3, WHO);
    if (m_light.material == nullptr)
        return;
    // The intensity travels as the fourth component: RED 1, BLUE 0.5, GREEN 0.25 and INTENSITY 2
    // give (1, 0.5, 0.25, 2).
    const float color[4] = {m_light.color[0], m_light.color[1], m_light.color[2], m_light.intensity};
    const float position[3] = {m_position.x, m_position.y, m_position.z};
    SetMaterialFloat4(color, m_light.material, "PLIGHT_COLOR");
    SetMaterialFloat3(position, m_light.material, "PLIGHT_POS");
    SetMaterialFloat(m_light.radius, m_light.material, "PLIGHT_SIZE");
    QelRenderer::Property property;
    property.SetShared(true);
    property.AttachModifier(m_light.material);
    LevelRender::AttachDeferredTarget(scene, property, CDeferredContext::TARGET_DEPTH);
    LevelRender::AttachDeferredTarget(scene, property, CDeferredContext::TARGET_ALBEDO);
    LevelRender::AttachDeferredTarget(scene, property, CDeferredContext::TARGET_NORMAL);
    // The shared sphere keeps radius 1: the Link's scale makes each volume as large as its own light.
    m_light.link = LevelRender::CreateLink(scene, scene.world->GetSharedGeometry(0),
                                           scene.bucket->GetEffect("LightPoint", nullptr, false), property, WHO);
    if (m_light.link == nullptr)
        return;
    // A "RADIUS" of 12 makes the unit sphere 12 units in radius. "PLIGHT_SIZE" carries the same
    // number, so the two must change together.
    m_light.link->SetScale(m_light.radius);
    m_light.link->SetPosition(m_light.position);
}

void CLevelNodeLightPoint::SetPosition(const Math::LocalVector3& position)
{
    CLevelNode::SetPosition(position);
    m_light.position = Math::FixedVector3::FromLocal(position);
    if (m_light.link == nullptr)
        return;
    // The effect takes plain floats and the Link fixed point. Both are updated, or the light's
    // centre would part from its volume.
    const float values[3] = {position.x, position.y, position.z};
    SetMaterialFloat3(values, m_light.material, "PLIGHT_POS");
    m_light.link->SetPosition(m_light.position);
}

void CLevelNodeLightPoint::SetEnabled(bool enabled)
{
    CLevelNode::SetEnabled(enabled);
    // The flag is inverted, as the Link knows only hidden. Link and material stay alive, so
    // showing the light again needs no rebuild.
    if (m_light.link != nullptr)
        m_light.link->SetHidden(!enabled);
}

TiXmlElement CLevelNodeLightPoint::Save() const
{
    TiXmlElement element = CLevelNode::Save();
    LevelXml::WriteBool(element, "CAST_SHADOW", m_castShadow);
    LevelXml::WriteUInt(element, "TYPE_LIGHT", m_light.lightType);
    LevelXml::WriteFloat(element, "RED", m_light.color[0]);
    LevelXml::WriteFloat(element, "BLUE", m_light.color[1]);
    LevelXml::WriteFloat(element, "GREEN", m_light.color[2]);
    LevelXml::WriteFloat(element, "INTENSITY", m_light.intensity);
    LevelXml::WriteFloat(element, "RADIUS", m_light.radius);
    // Writes the flag as loaded, which SetEnabled does not touch, so switching the light at run
    // time does not alter the saved level.
    LevelXml::WriteBool(element, "ENABLE", m_enableFlag);
    return element;
}
