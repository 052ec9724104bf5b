/*
 * Places a tile prototype in the level as two separate things: a collision model for picking and
 * navigation, and a motion actor for drawing. BuildModel loads the collision model first and then
 * makes the actor, which needs a render scene, so a tile can be picked and walked on without a
 * renderer. Position, orientation and visibility are stored in the node and passed on to the actor
 * if there is one. Triangles are cached in the prototype, in model space, and each tile places
 * them with its own position and orientation.
 */
#include "World/CLevelNodeTile.h"

#include "World/CLevel.h"
#include "World/LevelXml.h"
#include "World/TilePrototype.h"

#include "Common/Crc32.h"
#include "Common/Math/FixedVector3.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/CGameMotionActor.h"

#include <tinyxml.h>

CLevelNodeTile::CLevelNodeTile(CLevel& level, const TiXmlElement& element, std::int32_t type, bool createNow)
    : CLevelNode(level, element, type)
{
    std::uint32_t guid = 0;
    LevelXml::ReadUInt(element, "GUID", guid);
    LevelXml::ReadBool(element, "Animated", m_animated);
    // GUID 0 stands for no prototype, and WriteGuid writes 0 in that case, so the state survives a
    // save and load.
    m_prototype = guid != 0 ? m_level.FindTilePrototype(guid) : nullptr;
    // While this constructor runs, the virtual call reaches this class's CreateObject, not an
    // override in a derived class.
    if (createNow)
        CreateObject();
}

CLevelNodeTile::~CLevelNodeTile()
{
    CGameMotionActor::Delete(m_actor);
}

void CLevelNodeTile::SetPosition(const Math::LocalVector3& position)
{
    CLevelNode::SetPosition(position);
    if (m_actor != nullptr && m_actor->GetLink() != nullptr)
        m_actor->GetLink()->SetPosition(Math::FixedVector3::FromLocal(position));
}

void CLevelNodeTile::SetOrientation(const Math::Quaternion& orientation)
{
    CLevelNode::SetOrientation(orientation);
    if (m_actor != nullptr && m_actor->GetLink() != nullptr)
        m_actor->GetLink()->SetRotation(orientation);
}

void CLevelNodeTile::SetEnabled(bool enabled)
{
    CLevelNode::SetEnabled(enabled);
    ShowModel(enabled);
}

void CLevelNodeTile::ShowModel(bool shown)
{
    // The flag follows the collision model and the actor has its own visibility, so a tile without
    // an actor can still be hidden.
    if (m_model != nullptr)
        m_shown = shown;
    if (m_actor != nullptr)
        m_actor->SetVisible(shown);
}

void CLevelNodeTile::WriteGuid(TiXmlElement& element) const
{
    LevelXml::WriteUInt(element, "GUID", m_prototype != nullptr ? m_prototype->GetKey() : 0u);
}

TiXmlElement CLevelNodeTile::Save() const
{
    TiXmlElement element = CLevelNode::Save();
    WriteGuid(element);
    LevelXml::WriteBool(element, "Animated", m_animated);
    return element;
}

NodeRayHit CLevelNodeTile::RayTestModel(const Math::Ray& ray) const
{
    if (m_model == nullptr)
        return {};
    // Tests against the node's stored placement rather than the actor's Link, so it gives the same
    // answer without a renderer. It does not look at visibility; IntersectRay does that first.
    return RayTestModelLink(ray, m_position, m_orientation, *m_model);
}

NodeRayHit CLevelNodeTile::IntersectRay(const Math::Ray& ray) const
{
    if (!IsShown())
        return {};
    return RayTestModel(ray);
}

void CLevelNodeTile::OnBattleEnd()
{
    // Tiles switched off during the battle come back on, both in the node and on screen; a tile
    // with nothing built is left alone.
    if (m_model != nullptr || m_actor != nullptr)
        SetEnabled(true);
}

void CLevelNodeTile::FillPrototypeCache()
{
    // Copies the triangles only while the prototype has none cached, so later calls cost just this
    // check.
    if (m_model == nullptr || m_prototype == nullptr || !m_model->hasTriangles || m_prototype->HasCachedTriangles())
        return;
    m_prototype->m_firstSet = m_model->firstSet;
    m_prototype->m_secondSet = m_model->secondSet;
}

void CLevelNodeTile::PrepareCollision()
{
    FillPrototypeCache();
}

void CLevelNodeTile::CollectNavGeometry(std::vector<Math::LocalVector3>& vertices, std::vector<std::int32_t>& indices)
{
    if (m_prototype == nullptr || m_model == nullptr)
        return;
    // Fills the cache itself, so navigation does not depend on PrepareCollision having run before.
    FillPrototypeCache();
    for (const std::vector<PropTriangle>* set : {&m_prototype->m_firstSet, &m_prototype->m_secondSet})
    {
        for (const PropTriangle& triangle : *set)
        {
            for (const Math::LocalVector3& point : triangle.points)
            {
                // The index is taken before the push, so it names the vertex about to be added.
                // With 6 vertices already there, the first triangle gets 6, 7 and 8. Corners are
                // not shared between triangles.
                indices.push_back(static_cast<std::int32_t>(vertices.size()));
                // Rotation comes before the offset, because the points are relative to the tile's
                // origin.
                vertices.push_back(m_position.Add(m_orientation.Rotate(point)));
            }
        }
    }
}

void CLevelNodeTile::CreateObject()
{
    BuildModel(true);
}

void CLevelNodeTile::BuildModel(bool stepUpdates)
{
    if (m_prototype == nullptr)
        return;
    m_model = m_prototype->LoadCollision(m_level.GetAssetRoot());
    m_shown = m_enabled;
    CreateRenderModel(stepUpdates);
}

void CLevelNodeTile::CreateRenderModel(bool stepUpdates)
{
    CGameMotionActor::Delete(m_actor);
    m_actor = nullptr;
    // The control came from the actor just deleted; if kept, the next PlayAnim would hand it to
    // the new actor.
    m_animationControl = nullptr;
    if (m_prototype == nullptr || !CGameMotionActor::HasRenderScene())
        return;
    MotionActorDesc desc;
    desc.kind = MotionActorDesc::KIND_MODEL;
    desc.animated = m_animated ? 1 : 0;
    desc.position = Math::FixedVector3::FromLocal(m_position);
    const std::string& modelPath = m_prototype->GetModelPath();
    CopyActorText(desc.modelPath, sizeof(desc.modelPath), modelPath.c_str());
    if (m_animated)
        CopyActorText(desc.animationPath, sizeof(desc.animationPath), PropAnimationPath(modelPath).c_str());
    m_actor = CGameMotionActor::Create(desc);
    if (m_actor == nullptr)
        return;
    m_actor->GetLink()->SetPosition(desc.position);
    m_actor->GetLink()->SetRotation(m_orientation);
    // The new actor knows nothing of the node's state, so a tile that is disabled when rebuilt has
    // to be hidden here.
    if (!m_enabled)
        m_actor->SetVisible(false);
    if (stepUpdates)
    {
        CGameMotionActor::UpdateRenderStep("StencilPaint", m_actor, 4, 0);
        CGameMotionActor::UpdateRenderStep("ArmyPainter", m_actor, 20, 0);
        CGameMotionActor::UpdateRenderStep("", m_actor, 256, 0);
    }
}

void CLevelNodeTile::SetPrototype(TilePrototype* prototype)
{
    m_prototype = prototype;
    // With a prototype set, this reloads the collision model and replaces the old actor.
    CreateObject();
}

// The ID is the checksum of the name alone; the table is checked for being there, not for holding
// that name. 0 means the tile cannot animate or no name was given.
std::uint32_t CLevelNodeTile::GetAnimationId(const char* name) const
{
    if (!m_animated || m_model == nullptr || !m_model->hasAnimTable || name == nullptr)
        return 0;
    return Crc32Strings(name, nullptr, 0u);
}

void CLevelNodeTile::PlayAnim(std::uint32_t animation, bool loop)
{
    if (m_actor != nullptr)
    {
        m_actor->StopAnimation(m_animationControl);
        m_animationControl = m_actor->PlayAnimation(true, static_cast<std::int32_t>(animation), loop, 0.0f, 1.0f);
    }
    // Recorded even without an actor, so the last requested animation is known when nothing is
    // drawn.
    SetLastAnimation(animation, loop);
}

void CLevelNodeTile::SetLastAnimation(std::uint32_t id, bool loop)
{
    m_lastAnimation = id;
    m_lastAnimationLoop = loop;
}
