/*
 * Gives a level's fog volumes their material and Link and keeps both in step with the level node's
 * values. Construction runs in two passes: the shape's constructor makes the render object with
 * default values, then the node's constructor reads the XML, uploads the material again and places
 * the Link. Later moves and turns go to the node first and then to the Link. Without a complete
 * scene or a shape the Link stays null, and the node still loads, moves and saves.
 */
#include "World/CFogObject.h"

#include "World/CWorld.h"
#include "World/LevelRenderObject.h"
#include "World/LevelXml.h"

#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/RendererHelpers.h"

#include <tinyxml.h>

namespace
{
constexpr const char* WHO = "CFogObject";

}

CFogObject::~CFogObject()
{
    // The Link goes before the material that its property was built with.
    LevelRender::DestroyLink(m_link);
    LevelRender::ReleaseMaterial(m_material);
}

void CFogObject::CreateRenderObject(QelRenderer::Geometry* shape, const char* effect)
{
    const LevelRender::Scene scene = LevelRender::Current();
    // Returning here leaves both pointers null, which is why the node's methods test the Link
    // before using it.
    if (!scene.IsComplete() || shape == nullptr)
        return;
    // The names and their order must match the three parameters that UpdateMaterial writes; a new
    // parameter has to be added in both places.
    const QelRenderer::InputElementDesc declaration[3] = {
        QelRenderer::InputElementDesc::Make("FOGOBJCOLOR", QelRenderer::FORMAT_FLOAT3),
        QelRenderer::InputElementDesc::Make("FOGOBJALPHA", QelRenderer::FORMAT_FLOAT3),
        QelRenderer::InputElementDesc::Make("ZMOVEDATA", QelRenderer::FORMAT_FLOAT3),
    };
    m_material = LevelRender::NewDeclaredMaterial(declaration, 3, WHO);
    if (m_material == nullptr)
        return;
    // Fills the material before the Link exists, so the Link never starts with unset parameters.
    UpdateMaterial();
    QelRenderer::Property property;
    property.SetShared(true);
    property.AttachModifier(m_material);
    LevelRender::AttachDeferredTarget(scene, property, CDeferredContext::TARGET_DEPTH);
    m_link = LevelRender::CreateLink(scene, shape, scene.bucket->GetEffect(effect, nullptr, true), property, WHO);
}

void CFogObject::UpdateMaterial()
{
    SetMaterialFloat3(m_color, m_material, "FOGOBJCOLOR");
    SetMaterialFloat3(m_alpha, m_material, "FOGOBJALPHA");
    SetMaterialFloat3(m_movement, m_material, "ZMOVEDATA");
}

// The sphere stays of radius 1 for every light and fog volume that shares it: the Link's scale sizes each one.
CFogSphere::CFogSphere()
{
    CWorld* world = LevelRender::Current().world;
    // A null shape makes CreateRenderObject return early, so a missing world needs no other
    // handling here.
    CreateRenderObject(world != nullptr ? world->GetSharedGeometry(0) : nullptr, "FogSphere");
}

CGodRay::CGodRay()
{
    CWorld* world = LevelRender::Current().world;
    CreateRenderObject(world != nullptr ? world->CreateBoxMesh() : nullptr, "GodRay");
}

// The bases are built in order, CLevelNode and then T, so the Link and material already exist,
// where they could be made, when this body runs.
template <typename T>
CLevelNodeFogObject<T>::CLevelNodeFogObject(CLevel& level, const TiXmlElement& element, std::int32_t type)
    : CLevelNode(level, element, type)
{
    float opacity = 0.0f;
    Math::LocalVector3 color;
    float offset = 1.0f;
    float speed = 1.0f;
    bool validOrientation = false;
    LevelXml::ReadFloat(element, "OBJECT_SIZE", m_size);
    LevelXml::ReadFloat(element, "OBJECT_OPACITY", opacity);
    LevelXml::ReadVector(element, "OBJECT_COLOR", color);
    LevelXml::ReadFloat(element, "OBJECT_ZOFFSET", offset);
    LevelXml::ReadFloat(element, "OBJECT_ZSPEED", speed);
    LevelXml::ReadBool(element, "VALID_ORIENTATION", validOrientation);
    // The "this->" is required: these members come from the template parameter's base, where an
    // unqualified name would not be looked up.
    if (this->m_link != nullptr)
    {
        this->m_link->SetScale(m_size);
    }
    // Only the first element is loaded; the second and third keep the 0.5 and 0 set by the base
    // class. The movement's third element likewise stays 0.
    this->m_alpha[0] = opacity;
    this->m_color[0] = color.x;
    this->m_color[1] = color.y;
    this->m_color[2] = color.z;
    this->m_movement[0] = offset;
    this->m_movement[1] = speed;
    this->UpdateMaterial();
    if (!validOrientation)
    {
        Math::LocalVector3 lean{LEAN[0], LEAN[1], LEAN[2]};
        // The lean has length sqrt(18), about 4.243, so the direction becomes roughly (0.236,
        // 0.236, 0.943).
        lean.Normalize();
        m_orientation = Math::Quaternion::FromDirection(lean);
    }
    if (this->m_link != nullptr)
    {
        // Done after the lean is chosen, so the Link receives the final orientation and not the
        // one it replaces.
        this->m_link->SetRotation(m_orientation);
        this->m_link->SetPosition(Math::FixedVector3::FromLocal(m_position));
    }
}

template <typename T>
void CLevelNodeFogObject<T>::SetPosition(const Math::LocalVector3& position)
{
    // The node stores the value even without a Link, so Save still writes the current position.
    CLevelNode::SetPosition(position);
    if (this->m_link == nullptr)
        return;
    this->m_link->SetPosition(Math::FixedVector3::FromLocal(position));
}

template <typename T>
void CLevelNodeFogObject<T>::SetOrientation(const Math::Quaternion& orientation)
{
    CLevelNode::SetOrientation(orientation);
    if (this->m_link == nullptr)
        return;
    this->m_link->SetRotation(orientation);
}

template <typename T>
TiXmlElement CLevelNodeFogObject<T>::Save() const
{
    TiXmlElement element = CLevelNode::Save();
    LevelXml::WriteFloat(element, "OBJECT_SIZE", this->m_link != nullptr ? m_size : 1.0f);
    LevelXml::WriteFloat(element, "OBJECT_OPACITY", this->m_alpha[0]);
    LevelXml::WriteVector(element, "OBJECT_COLOR",
                          Math::LocalVector3{this->m_color[0], this->m_color[1], this->m_color[2]});
    LevelXml::WriteFloat(element, "OBJECT_ZOFFSET", this->m_movement[0]);
    LevelXml::WriteFloat(element, "OBJECT_ZSPEED", this->m_movement[1]);
    // The orientation saved is the one in use, lean included. Without this flag the next load
    // would replace it with the default lean and lose any turn made in the editor.
    LevelXml::WriteBool(element, "VALID_ORIENTATION", true);
    return element;
}

// The member templates are defined only in this source file and the header declares these
// instantiations extern, so a further fog shape needs a line in both places.
template class CLevelNodeFogObject<CFogSphere>;
template class CLevelNodeFogObject<CGodRay>;
