/*
 * Loads a decal's texture path, size, colour and projection scale, and draws it through a renderer
 * link with a material of its own. The order in the constructor matters: the path is cut,
 * RequestFamily derives the texture sources from it, CreateRenderObject attaches those sources,
 * and then the loaded values go to the link and the material. When the scene is incomplete no link
 * is made, so code that uses the link tests it first.
 */
#include "World/CLevelNodeDecal.h"

#include "World/CWorld.h"
#include "World/LevelRenderObject.h"
#include "World/LevelXml.h"

#include "Common/Crc32.h"
#include "Common/DebugOutput.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/RendererHelpers.h"

#include <cstdio>
#include <tinyxml.h>

namespace
{
constexpr std::int32_t FORMAT_FLOAT = 114;
constexpr std::int32_t FORMAT_FLOAT4 = 116;
constexpr const char* WHO = "CLevelNodeDecal";
// This table and the two below share one index, the texture kind, so a change of order in one must
// be made in all three.
constexpr const char* SUFFIXES[CLevelNodeDecal::TEXTURE_COUNT] = {"_DFF.tga", "_NMP.tga", "_SFC.tga"};
constexpr const char* OPTIONS[CLevelNodeDecal::TEXTURE_COUNT] = {" -dxt5", " -dxt5nm", " -dxt5"};
constexpr const char* NAMES[CLevelNodeDecal::TEXTURE_COUNT] = {"DIFFUSE", "NORMAL", "SPECULAR"};

// Cook options after the file name are dropped: a "." followed four characters later by a blank cuts there.
std::string CutCookOptions(const std::string& path)
{
    // For "rock_DFF.tga -dxt5" the dot is at 8 and the blank at 12, so the first 12 characters are
    // kept. The loop bound keeps the look four characters ahead inside the string, and a path
    // without options comes back unchanged.
    for (std::size_t i = 0; i + 4 < path.size(); ++i)
    {
        if (path[i] == '.' && path[i + 4] == ' ')
            return path.substr(0, i + 4);
    }
    return path;
}
}

CLevelNodeDecal::CLevelNodeDecal(CLevel& level, const TiXmlElement& element) : CLevelNode(level, element, TYPE_DECAL)
{
    LevelXml::ReadString(element, "TEXTURE_DFF", m_diffusePath, PATH_SIZE);
    LevelXml::ReadFloat(element, "DECAL_SIZE", m_size);
    LevelXml::ReadBool(element, "GROUND_ONLY", m_groundOnly);
    LevelXml::ReadVector(element, "COLOR", m_color);
    float zSize = 1.0f;
    LevelXml::ReadFloat(element, "ZSIZE", zSize);
    // Must come before RequestFamily, which removes a fixed number of characters from the end and
    // would otherwise cut into the options instead of the suffix.
    m_diffusePath = CutCookOptions(m_diffusePath);
    RequestFamily();
    CreateRenderObject();
    if (m_link != nullptr)
    {
        m_link->SetPosition(Math::FixedVector3::FromLocal(m_position));
        m_link->SetRotation(m_orientation);
        m_link->SetScale(m_size);
    }
    // The colour read has three components; the fourth is fixed at 1.
    m_modulateColor[0] = m_color.x;
    m_modulateColor[1] = m_color.y;
    m_modulateColor[2] = m_color.z;
    m_modulateColor[3] = 1.0f;
    // CreateRenderObject has already given the material starting values, so the loaded colour and
    // projection scale are sent now to replace them.
    SetModulateColor();
    m_projectionScale = zSize;
    SetMaterialFloat(m_projectionScale, m_material, "PROJECTION_SCALE");
}

CLevelNodeDecal::~CLevelNodeDecal()
{
    // The link was created from a property with the material attached, so it goes first and the
    // material after it.
    LevelRender::DestroyLink(m_link);
    LevelRender::ReleaseMaterial(m_material);
}

// A family file that is not there is not asked for: the decal then draws with the textures it has.
void CLevelNodeDecal::RequestFamily()
{
    // A path no longer than the suffix leaves no base name, so no texture is requested at all.
    if (m_diffusePath.size() <= FAMILY_SUFFIX_LENGTH)
        return;
    const std::string base = m_diffusePath.substr(0, m_diffusePath.size() - FAMILY_SUFFIX_LENGTH);
    const CWorld* world = LevelRender::Current().world;
    const std::string assetRoot = world != nullptr ? world->GetAssetRoot() : std::string();
    for (int kind = 0; kind < TEXTURE_COUNT; ++kind)
    {
        // From the base "rock" come "rock_DFF.tga", "rock_NMP.tga" and "rock_SFC.tga".
        m_paths[kind] = base + SUFFIXES[kind];
        if (!LevelRender::CookedFileExists(assetRoot, m_paths[kind]))
        {
            Common::DebugPrint("%s %u: the texture %s is missing; the decal goes without it\n", WHO, m_id,
                               m_paths[kind].c_str());
            continue;
        }
        // The options are added only after the file check, which needs the bare name: the normal
        // map's source becomes "rock_NMP.tga -dxt5nm". A missing file leaves its source empty,
        // which is how CreateRenderObject knows to skip it.
        m_sources[kind] = m_paths[kind] + OPTIONS[kind];
    }
}

void CLevelNodeDecal::CreateRenderObject()
{
    const LevelRender::Scene scene = LevelRender::Current();
    if (!scene.IsComplete())
        return;
    // These names must match the ones passed when the values are set, here and in
    // SetModulateColor.
    const QelRenderer::InputElementDesc declaration[2] = {
        QelRenderer::InputElementDesc::Make("MODULATE_COLOR", FORMAT_FLOAT4),
        QelRenderer::InputElementDesc::Make("PROJECTION_SCALE", FORMAT_FLOAT),
    };
    m_material = LevelRender::NewDeclaredMaterial(declaration, 2, WHO);
    if (m_material == nullptr)
        return;
    SetModulateColor();
    SetMaterialFloat(1.0f, m_material, "PROJECTION_SCALE");
    QelRenderer::Property property;
    property.AttachModifier(m_material);
    for (int kind = 0; kind < TEXTURE_COUNT; ++kind)
    {
        if (!m_sources[kind].empty())
            m_holders[kind] = LevelRender::AttachTexture(scene, property, m_sources[kind].c_str(), NAMES[kind]);
    }
    LevelRender::AttachDeferredTarget(scene, property, CDeferredContext::TARGET_DEPTH);
    const char* defines = m_groundOnly ? "BASE_DECAL_PRIORITY=0;ABOVE_LANDSCAPE_ONLY=1" : "BASE_DECAL_PRIORITY=0";
    // The key is the hash of the cut diffuse path, so decals with the same path ask the world for
    // the same shared geometry.
    m_link = LevelRender::CreateLink(scene, scene.world->GetSharedGeometry(Common::HashString(m_diffusePath.c_str())),
                                     scene.bucket->GetEffect("DecalNMap", defines, false), property, WHO);
    if (m_link != nullptr)
        m_link->SetInstanceHandle(-static_cast<std::int32_t>(m_id), -1);
}

void CLevelNodeDecal::SetPosition(const Math::LocalVector3& position)
{
    CLevelNode::SetPosition(position);
    if (m_link != nullptr)
        m_link->SetPosition(Math::FixedVector3::FromLocal(position));
}

void CLevelNodeDecal::SetOrientation(const Math::Quaternion& orientation)
{
    CLevelNode::SetOrientation(orientation);
}

void CLevelNodeDecal::SetModulateColor()
{
    // Sends the whole colour array to the material, so the array must be filled before the call.
    SetMaterialFloat4(m_modulateColor, m_material, "MODULATE_COLOR");
}

TiXmlElement CLevelNodeDecal::Save() const
{
    TiXmlElement element = CLevelNode::Save();
    // This is the path after cutting, so cook options present in the loaded layout are not written
    // back.
    LevelXml::WriteText(element, "TEXTURE_DFF", m_diffusePath);
    LevelXml::WriteFloat(element, "DECAL_SIZE", m_link != nullptr ? m_size : 1.0f);
    LevelXml::WriteBool(element, "GROUND_ONLY", m_groundOnly);
    LevelXml::WriteVector(element, "COLOR", m_color);
    // The projection scale holds the value read from "ZSIZE", or 1 when the element gave none.
    LevelXml::WriteFloat(element, "ZSIZE", m_projectionScale);
    return element;
}
