#pragma once  // Src/Game/World/CLevelNode.h
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"
#include "Common/Math/Ray.h"
#include "World/NodeRayHit.h"

#include <cstdint>
#include <string>
#include <vector>

class CLevel;
class ILevelBattleObjects;
class TiXmlElement;


// The base of every level node: what a "LevelNode" element of a layout makes. It reads the base elements ("ID",
// "Name", "Position", "Orientation"), holds its ID in the process-wide registry while it lives and is listed in
// its level's node list (unless the list is full). Main thread only; owned by the level.
class CLevelNode
{
public:
    enum Type : std::int32_t
    {
        TYPE_COVER_ZONE = 2,
        TYPE_LIGHT_POINT = 3,
        TYPE_TILE = 4,
        TYPE_PARTICLE = 5,
        TYPE_START_POINT = 6,
        TYPE_SPLINE = 8,
        TYPE_LAKE = 9,
        TYPE_DECAL = 11,
        TYPE_CONTROL_POINT = 12,
        TYPE_SCENARIO = 13,
        TYPE_LIGHT = 16,
        TYPE_WEATHER = 18,
        TYPE_FOG_SPHERE = 19,
        TYPE_GOD_RAY = 20,
        TYPE_WATER_MATERIAL = 21,
        TYPE_DOOR = 25,
        TYPE_CHECK_POINT = 26,
        TYPE_SOUND = 27,
        TYPE_MUSIC = 29,
        TYPE_GROUP = 130,
    };
    static constexpr std::size_t NAME_SIZE = 256;

    // Reads the base elements of the element: a non-zero "ID" is reserved (replaced by a new one when taken),
    // none or 0 gets a new one; "Orientation" defaults to the identity. Then lists the node in the level.
    CLevelNode(CLevel& level, const TiXmlElement& element, std::int32_t type);
    // Frees the ID and unlists the node.
    virtual ~CLevelNode();
    CLevelNode(const CLevelNode&) = delete;
    CLevelNode& operator=(const CLevelNode&) = delete;

    virtual void SetPosition(const Math::LocalVector3& position) { m_position = position; }
    virtual void SetOrientation(const Math::Quaternion& orientation) { m_orientation = orientation; }
    virtual void SetEnabled(bool enabled) { m_enabled = enabled; }
    // A new "LevelNode" element with the "Type" attribute and the base elements, then the class's own; the caller
    // puts it into a document.
    virtual TiXmlElement Save() const;
    // False for a node that writes nothing into a saved layout (the weather marker): the layout writer skips it.
    virtual bool IsSaved() const { return true; }
    // The node's own ray test; the base has nothing to hit.
    virtual NodeRayHit IntersectRay(const Math::Ray& ray) const;
    // The battle-start hook: a node that gives the battle an object makes it through the battle.
    virtual void OnBattleStart(ILevelBattleObjects& /*battle*/) {}
    virtual void OnBattleEnd() {}
    // Appends the node's collision triangles in world space to the lists (three new vertices per triangle).
    virtual void CollectNavGeometry(std::vector<Math::LocalVector3>& vertices, std::vector<std::int32_t>& indices);
    virtual void PrepareCollision() {}
    virtual void CreateObject() {}

    const char* GetName() const { return m_name.c_str(); }
    std::uint32_t GetId() const { return m_id; }
    const Math::LocalVector3& GetPosition() const { return m_position; }
    const Math::Quaternion& GetOrientation() const { return m_orientation; }
    bool IsEnabled() const { return m_enabled; }
    std::int32_t GetType() const { return m_type; }
    CLevel& GetLevel() const { return m_level; }

protected:
    CLevel& m_level;
    std::string m_name;
    std::uint32_t m_id = 0;
    Math::LocalVector3 m_position;
    Math::Quaternion m_orientation;
    bool m_enabled = true;
    std::int32_t m_type;
};
