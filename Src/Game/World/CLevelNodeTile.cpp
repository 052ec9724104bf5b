#include "World/CLevelNodeTile.h"

#include "World/CLevel.h"
#include "World/LevelXml.h"
#include "World/TilePrototype.h"

#include "Common/Crc32.h"

#include <tinyxml.h>

CLevelNodeTile::CLevelNodeTile(CLevel& level, const TiXmlElement& element, std::int32_t type, bool createNow)
    : CLevelNode(level, element, type)
{
    std::uint32_t guid = 0;
    LevelXml::ReadUInt(element, "GUID", guid);
    LevelXml::ReadBool(element, "Animated", m_animated);
    m_prototype = guid != 0 ? m_level.FindTilePrototype(guid) : nullptr;
    if (createNow)
        CreateObject();
}

void CLevelNodeTile::SetEnabled(bool enabled)
{
    CLevelNode::SetEnabled(enabled);
    if (m_model != nullptr)
        m_shown = enabled;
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
    if (m_model != nullptr)
        SetEnabled(true);
}

void CLevelNodeTile::FillPrototypeCache()
{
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
    FillPrototypeCache();
    for (const std::vector<PropTriangle>* set : {&m_prototype->m_firstSet, &m_prototype->m_secondSet})
    {
        for (const PropTriangle& triangle : *set)
        {
            for (const Math::LocalVector3& point : triangle.points)
            {
                indices.push_back(static_cast<std::int32_t>(vertices.size()));
                vertices.push_back(m_position.Add(m_orientation.Rotate(point)));
            }
        }
    }
}

void CLevelNodeTile::CreateObject()
{
    if (m_prototype == nullptr)
        return;
    m_model = m_prototype->LoadCollision(m_level.GetAssetRoot());
    m_shown = m_enabled;
}

void CLevelNodeTile::SetPrototype(TilePrototype* prototype)
{
    m_prototype = prototype;
    CreateObject();
}

std::uint32_t CLevelNodeTile::GetAnimationId(const char* name) const
{
    if (!m_animated || m_model == nullptr || !m_model->hasAnimTable || name == nullptr)
        return 0;
    return Crc32Strings(name, nullptr, 0u);
}

void CLevelNodeTile::SetLastAnimation(std::uint32_t id, bool loop)
{
    m_lastAnimation = id;
    m_lastAnimationLoop = loop;
}
