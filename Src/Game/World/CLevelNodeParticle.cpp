/*
 * Turns a level element that names an effect layout into a motion actor and keeps that actor's
 * Link in step with the node. The constructor reads the file name and calls CreateObject, which
 * fills m_model or leaves it null; the destructor hands the actor back through
 * CGameMotionActor::Delete. The setters store the value in the base node first and touch the Link
 * only when there is one, so a node without a model still keeps its placement.
 */
#include "World/CLevelNodeParticle.h"

#include "World/CWorld.h"
#include "World/LevelRenderObject.h"
#include "World/LevelXml.h"

#include "Common/DebugOutput.h"
#include "Common/Math/FixedVector3.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/MotionActorDesc.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <tinyxml.h>

CLevelNodeParticle::CLevelNodeParticle(CLevel& level, const TiXmlElement& element)
    : CLevelNode(level, element, TYPE_PARTICLE)
{
    LevelXml::ReadString(element, "Filename", m_fileName, FILE_NAME_SIZE);
    CreateObject();
}

CLevelNodeParticle::~CLevelNodeParticle()
{
    CGameMotionActor::Delete(m_model);
    m_model = nullptr;
}

void CLevelNodeParticle::CreateObject()
{
    // A call while a model exists does nothing, so the actor held in m_model is not overwritten
    // and lost.
    if (m_model != nullptr || m_fileName.empty() || !CGameMotionActor::HasRenderScene())
        return;
    // A layout that was never cooked would show the placeholder model where the effect should be.
    const CWorld* world = LevelRender::Current().world;
    if (!LevelRender::CookedFileExists(world != nullptr ? world->GetAssetRoot() : std::string(), m_fileName))
    {
        Common::DebugPrint("CLevelNodeParticle %u: the layout %s is missing; no effect is made\n", GetId(),
                           m_fileName.c_str());
        return;
    }
    MotionActorDesc desc;
    desc.kind = MotionActorDesc::KIND_MODEL;
    desc.attachOption = 1;
    desc.animated = 0;
    // snprintf cuts a path that does not fit the descriptor's buffer and still terminates it.
    std::snprintf(desc.modelPath, sizeof(desc.modelPath), "%s", m_fileName.c_str());
    desc.position = Math::FixedVector3::FromLocal(m_position);
    m_model = CGameMotionActor::Create(desc);
    // An actor without a Link stays in m_model, so the destructor still deletes it; the setters
    // and the ray test check for the Link again.
    if (m_model == nullptr || m_model->GetLink() == nullptr)
        return;
    m_model->GetLink()->SetPosition(desc.position);
    m_model->GetLink()->SetRotation(m_orientation);
}

void CLevelNodeParticle::SetPosition(const Math::LocalVector3& position)
{
    CLevelNode::SetPosition(position);
    if (m_model != nullptr && m_model->GetLink() != nullptr)
        m_model->GetLink()->SetPosition(Math::FixedVector3::FromLocal(position));
}

void CLevelNodeParticle::SetOrientation(const Math::Quaternion& orientation)
{
    CLevelNode::SetOrientation(orientation);
    if (m_model != nullptr && m_model->GetLink() != nullptr)
        m_model->GetLink()->SetRotation(orientation);
}

NodeRayHit CLevelNodeParticle::IntersectRay(const Math::Ray& ray) const
{
    NodeRayHit result;
    if (m_model == nullptr || m_model->GetLink() == nullptr)
        return result;
    // Set only once there is a sphere to test: a miss then reports infinity, while the early
    // return above keeps NodeRayHit's default distance.
    result.distance = std::numeric_limits<float>::infinity();
    float distance = 0.0f;
    const Math::LocalVector3 centre = m_model->GetLink()->GetPosition().ToLocal();
    if (Math::RayIntersectsSphere(ray, centre, PICK_RADIUS, distance))
    {
        result.hit = true;
        result.distance = distance;
    }
    return result;
}

TiXmlElement CLevelNodeParticle::Save() const
{
    TiXmlElement element = CLevelNode::Save();
    LevelXml::WriteText(element, "Filename", m_fileName);
    return element;
}
