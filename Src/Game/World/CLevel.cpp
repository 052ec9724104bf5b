/*
 * Holds a level's nodes and tile prototypes, builds them from an XML layout and answers height,
 * picking and line-of-sight questions. LoadNodes makes the prototypes first and then walks the
 * layout's node elements, with CreateNode and CreateNodes calling each other down the hierarchy.
 * BuildLevelTree then puts tiles and doors into a spatial tree, so it has to follow loading for
 * them to count in the queries. The queries combine that tree with the ground and still work when
 * either is absent. Start points are gathered from the node list on demand, after a dirty flag is
 * raised.
 */
#include "World/CLevel.h"

#include "World/CGround.h"
#include "World/CHeightMap.h"
#include "World/CLevelNavMesh.h"
#include "World/CLevelNodeControlPoint.h"
#include "World/CLevelNodeScenario.h"
#include "World/CLevelNodeCoverZone.h"
#include "World/CLevelNodeDoor.h"
#include "World/CFogObject.h"
#include "World/CLevelNodeDecal.h"
#include "World/CLevelNodeLight.h"
#include "World/CLevelNodeLightPoint.h"
#include "World/CLevelNodeParticle.h"
#include "World/CLevelNodeLake.h"
#include "World/CLevelNodeScenarioCheckPoint.h"
#include "World/CLevelNodeSound.h"
#include "World/CLevelNodeSpline.h"
#include "World/CLevelNodeWaterMaterial.h"
#include "World/CLevelNodeStartPoint.h"
#include "World/CLevelNodeTile.h"
#include "World/ILevelUnit.h"
#include "World/IScenarioNode.h"
#include "World/LevelMusic.h"
#include "World/TilePrototype.h"

#include "Common/Crc32.h"
#include "Common/DebugOutput.h"
#include "Common/Math/Matrix4.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"

#include <algorithm>
#include <tinyxml.h>

namespace
{
// Names of layout groups: CreateNode gives the light points below them light group 1 and 2, which
// ApplyLightQuality chooses between.
constexpr const char* LIGHTS_LOW_CONFIG = "LIGHTS_LOWCONFIG";
constexpr const char* LIGHTS_HIGH_CONFIG = "LIGHTS_HIGHCONFIG";

// Keeps the loading screen moving during a long load; nothing without a renderer.
void RenderLoadingFrame()
{
    if (CRenderer* renderer = GetCurrentRenderer())
        renderer->RenderLoadingFrame();
}

// Null when either step is missing, so callers test once.
const TiXmlElement* FindPath(const TiXmlElement& root, const char* first, const char* second)
{
    const TiXmlElement* element = root.FirstChildElement(first);
    return element != nullptr ? element->FirstChildElement(second) : nullptr;
}

// The box of a tile's model, turned by the node's orientation; empty without a model or box.
Math::BoundingBox RotatedModelBox(const CLevelNodeTile& tile)
{
    Math::BoundingBox box;
    const TilePrototype* prototype = tile.GetPrototype();
    const PropCollision* model = prototype != nullptr && tile.HasModel() ? prototype->GetCollision() : nullptr;
    if (model == nullptr || !model->hasBox)
        return box;
    // A copy is turned, because the prototype's own box is shared by the tiles that use it. The
    // tile's position is not applied; BuildLevelTree hands it over separately.
    box = model->box;
    box.Transform(tile.GetOrientation().ToMatrix4());
    return box;
}

// Both ends of a sight line between units are raised this way, from the simulation position.
Math::LocalVector3 EyeOf(const ILevelUnit& unit)
{
    Math::LocalVector3 eye = unit.GetSimulationPosition();
    eye.z += CLevel::EYE_HEIGHT;
    return eye;
}
}

// The three lists live as long as the level and are only reset. The node list is not made here but
// in LoadNodes, which is why other methods allow for its absence.
CLevel::CLevel()
    : m_activables(std::make_unique<LevelActivableList>()), m_tiles(std::make_unique<LevelTileList>()),
      m_doors(std::make_unique<LevelDoorList>())
{
}

// Clears while the members still exist, since nodes call back into the level as they are destroyed
// and the prototypes are plain pointers that nothing else here frees.
CLevel::~CLevel()
{
    Clear();
}

void CLevel::Clear()
{
    // The tree goes first because it was given pointers to tiles and doors; the nodes go before
    // the prototypes because tiles refer to them.
    m_tree.reset();
    DeleteNodes();
    m_nodes.reset();
    m_navMesh.reset();
    m_activables->Reset();
    m_tiles->Reset();
    m_doors->Reset();
    m_startPointList.Clear();
    m_scenario = nullptr;
    // The map holds owning raw pointers, so the values are deleted before the entries are dropped.
    for (const auto& pair : m_prototypes.Pairs())
        delete pair.m_value;
    m_prototypes.Clear();
    m_startPoints.clear();
    m_startPointsDirty = true;
}

// Last first; each node is unlisted before it is deleted, so its destructor finds nothing left to unlist.
void CLevel::DeleteNodes()
{
    if (!m_nodes)
        return;
    // While the list is moved out m_nodes is null, so a RemoveNode call made during a deletion
    // skips the list and GetNodeCount gives 0. The emptied list is put back afterwards for the
    // next load.
    std::unique_ptr<NodeList> nodes = std::move(m_nodes);
    while (nodes->Count() > 0)
        delete nodes->RemoveAt(nodes->Count() - 1);
    m_nodes = std::move(nodes);
    m_startPointsDirty = true;
}

// Finds or makes the prototype for a path. The path is cut to PATH_SIZE - 1 characters before
// hashing, so longer paths that agree up to there share one prototype. LoadNodes must cut and hash
// in the same way, or the same tile would get two keys.
TilePrototype* CLevel::GetTilePrototype(const std::string& path)
{
    const std::string kept = path.substr(0, PATH_SIZE - 1);
    const std::uint32_t key = Common::HashString(kept.c_str());
    if (TilePrototype* const* found = m_prototypes.Find(key))
        return *found;
    // Owned by the map from here on and deleted in Clear.
    auto* prototype = new TilePrototype(key, kept);
    m_prototypes.Set(key, prototype);
    return prototype;
}

// Unlike GetTilePrototype this makes nothing; an unknown key gives null.
TilePrototype* CLevel::FindTilePrototype(std::uint32_t key) const
{
    TilePrototype* const* found = m_prototypes.Find(key);
    return found != nullptr ? *found : nullptr;
}

// Fills outPaths with pointers into the layout's own text, so they are valid only while the layout
// lives unchanged.
bool CLevel::ReadTilesetPaths(const TiXmlElement& layout, std::vector<const char*>& outPaths)
{
    outPaths.clear();
    // The outer loop runs at most once: tile starts as the Tileset element, becomes its first
    // Tile, and is null when the inner loop ends.
    for (const TiXmlElement* tile = FindPath(layout, "Props", "Tileset"); tile != nullptr;)
    {
        tile = tile->FirstChildElement("Tile");
        for (; tile != nullptr; tile = tile->NextSiblingElement())
        {
            const TiXmlElement* guid = tile->FirstChildElement("Guid");
            const TiXmlElement* path = tile->FirstChildElement("Path");
            // A tile needs text in both elements to be taken, though only the path is used.
            if (guid == nullptr || guid->GetText() == nullptr || path == nullptr || path->GetText() == nullptr)
                continue;
            // No level can place more tiles than its node list holds.
            if (outPaths.size() == MAX_NODES)
            {
                Common::DebugPrint("CLevel: the tileset lists more than %u tiles; the level is not loaded\n",
                                   MAX_NODES);
                // Emptied, so that a refusal does not leave the caller a partial list.
                outPaths.clear();
                return false;
            }
            outPaths.push_back(path->GetText());
        }
    }
    return true;
}

// Fails only when the tileset is too long, and does so before the existing nodes are deleted.
bool CLevel::LoadNodes(const TiXmlElement& layout, bool editor)
{
    if (!m_nodes)
        m_nodes = std::make_unique<NodeList>();
    if (!m_navMesh)
        m_navMesh = std::make_unique<CLevelNavMesh>(*this);
    // Allows one message about a full node list per load, rather than one per refused node.
    m_fullListLogged = false;
    // The new prototypes go into the map at once: one insertion per tile shifts the map each time, which a file
    // of a few hundred thousand tiles turns into minutes.
    std::vector<const char*> paths;
    if (!ReadTilesetPaths(layout, paths))
        return false;
    std::vector<SortedKeyMap<TilePrototype*>::Pair> made;
    for (const char* path : paths)
    {
        const std::string kept = std::string(path).substr(0, PATH_SIZE - 1);
        const std::uint32_t key = Common::HashString(kept.c_str());
        // The map does not change during this loop, so a path listed twice is made twice here; the
        // extra one is removed after sorting.
        if (m_prototypes.Find(key) == nullptr)
            made.push_back({key, new TilePrototype(key, kept)});
        RenderLoadingFrame();
    }
    // Of the paths that share a key the first is the prototype, as GetTilePrototype would have it.
    std::stable_sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.m_key < b.m_key; });
    std::vector<SortedKeyMap<TilePrototype*>::Pair> firsts;
    firsts.reserve(made.size());
    for (const auto& pair : made)
    {
        // Equal keys are now neighbours, so comparing with the last kept one is enough: keys 7, 3,
        // 7 sort to 3, 7, 7 and the second 7 is deleted.
        if (!firsts.empty() && firsts.back().m_key == pair.m_key)
            delete pair.m_value;
        else
            firsts.push_back(pair);
    }
    m_prototypes.SetAll(std::move(firsts));
    // The editor gets the prototypes only; the current nodes stay as they are.
    if (editor)
        return true;
    DeleteNodes();
    const TiXmlElement* objects = FindPath(layout, "Props", "Objects");
    // Group 0 at the top: light points outside the two named groups belong to neither quality
    // setting.
    if (objects != nullptr)
        CreateNodes(objects->FirstChildElement("LevelNode"), 0);
    // Looked up again, since the old pointer led to a deleted node. With several scenario nodes
    // the last in the list is kept.
    m_scenario = nullptr;
    for (std::uint32_t i = 0; i < m_nodes->Count(); ++i)
    {
        CLevelNode* node = m_nodes->At(i);
        if (node->GetType() == CLevelNode::TYPE_SCENARIO)
            m_scenario = dynamic_cast<IScenarioNode*>(node);
    }
    return true;
}

// Together with CreateNode this walks the hierarchy depth first, so a node is made before its
// children and list order follows the layout.
void CLevel::CreateNodes(const TiXmlElement* first, std::int32_t lightGroup)
{
    for (const TiXmlElement* element = first; element != nullptr; element = element->NextSiblingElement())
        CreateNode(*element, lightGroup);
}

void CLevel::CreateNode(const TiXmlElement& element, std::int32_t lightGroup)
{
    int type = 0;
    // An element without a numeric Type makes no node, but its children are still read.
    const bool typed = element.QueryIntAttribute("Type", &type) == TIXML_SUCCESS;
    RenderLoadingFrame();
    // Groups pass even when the list is full, as they take no place in it. Returning here skips
    // the children of the refused element too.
    if (typed && type != CLevelNode::TYPE_GROUP && IsNodeListFull())
    {
        if (!m_fullListLogged)
            Common::DebugPrint("CLevel: the node list holds %u nodes; no further node is made\n", MAX_NODES);
        m_fullListLogged = true;
        return;
    }
    if (typed)
    {
        // The results of new are not kept here: the level reaches its nodes through the list that
        // AddNode fills, and DeleteNodes frees them from there.
        switch (type)
        {
        case CLevelNode::TYPE_COVER_ZONE: new CLevelNodeCoverZone(*this, element); break;
        case CLevelNode::TYPE_TILE: new CLevelNodeTile(*this, element); break;
        case CLevelNode::TYPE_START_POINT: new CLevelNodeStartPoint(*this, element); break;
        case CLevelNode::TYPE_SPLINE: new CLevelNodeSpline(*this, element); break;
        case CLevelNode::TYPE_LAKE: new CLevelNodeLake(*this, element); break;
        case CLevelNode::TYPE_WATER_MATERIAL: new CLevelNodeWaterMaterial(*this, element); break;
        case CLevelNode::TYPE_CONTROL_POINT: new CLevelNodeControlPoint(*this, element); break;
        case CLevelNode::TYPE_DOOR: new CLevelNodeDoor(*this, element); break;
        case CLevelNode::TYPE_CHECK_POINT: new CLevelNodeScenarioCheckPoint(*this, element); break;
        case CLevelNode::TYPE_SCENARIO: new CLevelNodeScenario(*this, element); break;
        case CLevelNode::TYPE_SOUND: new CLevelNodeSound(*this, element); break;
        case CLevelNode::TYPE_MUSIC: new CLevelNodeMusic(*this, element); break;
        case CLevelNode::TYPE_LIGHT_POINT: CreateLightPoint(element, lightGroup); break;
        case CLevelNode::TYPE_PARTICLE: new CLevelNodeParticle(*this, element); break;
        case CLevelNode::TYPE_DECAL: new CLevelNodeDecal(*this, element); break;
        case CLevelNode::TYPE_LIGHT: new CLevelNodeLight(*this, element); break;
        case CLevelNode::TYPE_WEATHER: new CLevelNodeWeather(*this, element); break;
        case CLevelNode::TYPE_FOG_SPHERE: new CLevelNodeFogSphere(*this, element); break;
        case CLevelNode::TYPE_GOD_RAY: new CLevelNodeGodRay(*this, element); break;
        case CLevelNode::TYPE_GROUP:
        {
            const char* name = element.FirstChildElement("Name") != nullptr
                                   ? element.FirstChildElement("Name")->GetText()
                                   : nullptr;
            // lightGroup is a copy, so the change reaches this element's descendants but not its
            // siblings. A nested group with another name passes on the value it was given.
            if (name != nullptr && std::string(name) == LIGHTS_LOW_CONFIG)
                lightGroup = 1;
            else if (name != nullptr && std::string(name) == LIGHTS_HIGH_CONFIG)
                lightGroup = 2;
            break;
        }
        default: break;  // no node class: nothing is made, the children are still read
        }
    }
    const TiXmlElement* children = element.FirstChildElement("Children");
    if (children != nullptr)
        CreateNodes(children->FirstChildElement("LevelNode"), lightGroup);
}

void CLevel::CreateLightPoint(const TiXmlElement& element, std::int32_t lightGroup)
{
    auto* light = new CLevelNodeLightPoint(*this, element);
    light->SetLightGroup(lightGroup);
    // Lights of the low and high groups start switched off and wait for ApplyLightQuality; lights
    // of group 0 keep the state they were built with.
    if (lightGroup != 0)
        light->SetEnabled(false);
}

// Works in two passes, because which groups to light depends on which groups occur at all.
void CLevel::ApplyLightQuality(std::uint32_t quality)
{
    std::vector<CLevelNodeLightPoint*> lights;
    std::uint32_t counts[3] = {0, 0, 0};
    for (std::uint32_t i = 0; i < GetNodeCount(); ++i)
    {
        CLevelNode* node = m_nodes->At(i);
        auto* light = node->GetType() == CLevelNode::TYPE_LIGHT_POINT ? dynamic_cast<CLevelNodeLightPoint*>(node)
                                                                      : nullptr;
        if (light == nullptr)
            continue;
        lights.push_back(light);
        const std::int32_t group = light->GetLightGroup();
        // Guards the three counters; a light with another group number is kept in the list but not
        // counted.
        if (group >= 0 && group < 3)
            ++counts[group];
    }
    // Bit g of the mask switches on group g. Only when both the low and the high group have lights
    // is one of them dropped: quality 0 gives 3, groups 0 and 1, and other qualities give 5,
    // groups 0 and 2. With just one of them present nothing is masked, so the level does not lose
    // its lights.
    std::uint32_t mask = ~0u;
    if (counts[1] != 0 && counts[2] != 0)
        mask = quality == 0 ? 3u : 5u;
    for (CLevelNodeLightPoint* light : lights)
    {
        const std::int32_t group = light->GetLightGroup();
        // The range test comes first because shifting by a negative count or by 32 and more is
        // undefined. For group 2 at quality 0, 3 & 4 is 0 and the light goes off.
        light->SetEnabled(group >= 0 && group < 32 && (mask & (1u << group)) != 0);
    }
}

void CLevel::SaveNodes(TiXmlElement& objects) const
{
    for (std::uint32_t i = 0; i < GetNodeCount(); ++i)
    {
        const CLevelNode* node = m_nodes->At(i);
        // TinyXML stores a copy of the element it is given, so the result of Save may be a
        // temporary.
        if (node->IsSaved())
            objects.InsertEndChild(node->Save());
    }
}

// Appends, so list order is the order of adding. Without a node list the node is not recorded.
void CLevel::AddNode(CLevelNode* node)
{
    if (m_nodes)
        m_nodes->InsertAt(m_nodes->Count(), node);
    m_startPointsDirty = true;
}

// Only unlists the node; deleting it is left to the caller.
void CLevel::RemoveNode(CLevelNode* node)
{
    if (m_nodes)
        m_nodes->Remove(node);
    // Runs backwards, so removing an entry does not shift one that is still to be looked at.
    for (std::uint32_t i = m_startPointList.Count(); i-- > 0;)
    {
        if (static_cast<CLevelNode*>(m_startPointList.At(i)) == node)
            m_startPointList.RemoveAt(i);
    }
    m_startPointsDirty = true;
}

// A level without a list does not count as full.
bool CLevel::IsNodeListFull() const
{
    return m_nodes && m_nodes->Count() >= MAX_NODES;
}

// Unchecked: the list must exist and position must be below GetNodeCount().
CLevelNode* CLevel::GetNode(std::uint32_t position) const
{
    return m_nodes->At(position);
}

// Fills m_startPointList, which is separate from m_startPoints, the list that GetStartPoint
// indexes and RefreshStartPoints rebuilds.
void CLevel::AddStartPoint(CLevelNodeStartPoint* node)
{
    m_startPointList.InsertAt(m_startPointList.Count(), node);
}

// Gives 0 without a list, which lets the loops over nodes do without a null test.
std::uint32_t CLevel::GetNodeCount() const
{
    return m_nodes ? m_nodes->Count() : 0u;
}

// Adding and removing nodes only raises the dirty flag, so a whole load costs one scan at the next
// question. The order is that of the node list, and an index may therefore mean another start
// point after nodes change.
void CLevel::RefreshStartPoints() const
{
    if (!m_startPointsDirty)
        return;
    m_startPoints.clear();
    for (std::uint32_t i = 0; i < GetNodeCount(); ++i)
    {
        const CLevelNode* node = m_nodes->At(i);
        if (node->GetType() == CLevelNode::TYPE_START_POINT)
        {
            if (const auto* startPoint = dynamic_cast<const CLevelNodeStartPoint*>(node))
                m_startPoints.push_back(startPoint);
        }
    }
    m_startPointsDirty = false;
}

std::uint32_t CLevel::GetStartPointCount() const
{
    RefreshStartPoints();
    return static_cast<std::uint32_t>(m_startPoints.size());
}

// The index must be below GetStartPointCount(); it is not checked.
const StartPointNode& CLevel::GetStartPoint(std::uint32_t index) const
{
    RefreshStartPoints();
    return m_startPoints[index]->GetBattleStartPoint();
}

void CLevel::OnBattleStart(ILevelBattleObjects& battle)
{
    // The count is read again on each pass, so a node added by one of these calls is visited too.
    for (std::uint32_t i = 0; i < GetNodeCount(); ++i)
        m_nodes->At(i)->OnBattleStart(battle);
    ResetLevelMusic();
}

void CLevel::OnBattleEnd()
{
    for (std::uint32_t i = 0; i < GetNodeCount(); ++i)
        m_nodes->At(i)->OnBattleEnd();
}

void CLevel::StartSoundNodes()
{
    for (std::uint32_t i = 0; i < GetNodeCount(); ++i)
    {
        // The cast relies on the type value alone, as CreateNode pairs it with this class.
        if (m_nodes->At(i)->GetType() == CLevelNode::TYPE_SOUND)
            static_cast<CLevelNodeSound*>(m_nodes->At(i))->Play();
    }
}

// The door list is reset with the tile list: a rebuilt tree lists every door again, and keeping the old
// entries would fill the list after a few rebuilds.
void CLevel::BuildLevelTree()
{
    // Done for the whole list before the first model box is read below.
    for (std::uint32_t i = 0; i < GetNodeCount(); ++i)
        m_nodes->At(i)->PrepareCollision();
    m_activables->Reset();
    m_tiles->Reset();
    m_doors->Reset();
    m_tree.reset();
    // Without a built ground the tree is made with size 0 x 0 rather than left out.
    const bool built = m_ground != nullptr && m_ground->IsBuilt();
    m_tree = std::make_unique<CLevelTree>(built ? m_ground->GetWidth() : 0u, built ? m_ground->GetHeight() : 0u);
    // Hands the freshly reset lists to the new tree before tiles and doors go in; the adding
    // visits below come after it.
    InitListsVisitor lists(*m_tiles, *m_activables, *m_doors);
    m_tree->Visit(0, lists);
    for (std::uint32_t i = 0; i < GetNodeCount(); ++i)
    {
        CLevelNode* node = m_nodes->At(i);
        if (node->GetType() == CLevelNode::TYPE_TILE)
        {
            auto* tile = static_cast<CLevelNodeTile*>(node);
            // The box is turned but still relative to the node, so the position goes along with
            // it.
            LevelTreeAddVisitor<CLevelNodeTile> add(tile, RotatedModelBox(*tile), tile->GetPosition());
            m_tree->Visit(0, add);
        }
        else if (node->GetType() == CLevelNode::TYPE_DOOR)
        {
            // RotatedModelBox accepts a door as a tile, but its own type value keeps it out of the
            // branch above, so it is added once.
            auto* door = static_cast<CLevelNodeDoor*>(node);
            LevelTreeAddVisitor<CLevelNodeDoor> add(door, RotatedModelBox(*door), door->GetPosition());
            m_tree->Visit(0, add);
        }
    }
}

float CLevel::GetHeight(const Math::LocalVector3& position, float stepHeight) const
{
    // Without a height map the result is the fixed marker value, and the tree is not asked.
    if (m_ground == nullptr || m_ground->GetHeightMap() == nullptr)
        return NO_GROUND_HEIGHT;
    const float ground = m_ground->GetHeightMap()->Sample(position.x, position.y,
                                                           static_cast<float>(m_ground->GetWidth()),
                                                           static_cast<float>(m_ground->GetHeight()));
    if (!m_tree)
        return ground;
    // The tree is asked from stepHeight above the position, while the ground sample depends on x
    // and y alone.
    GetHeightVisitor visitor({position.x, position.y, position.z + stepHeight});
    m_tree->Visit(0, visitor);
    // The ground is the lower bound: with ground 2 a prop height of 3.5 gives 3.5, and one of 1
    // gives 2.
    return std::max(ground, visitor.GetBestHeight());
}

// Finds the nearer of the ground hit and the prop hit. outPoint is left alone when neither is met.
bool CLevel::PickRay(const Math::Ray& ray, Math::LocalVector3& outPoint) const
{
    Math::LocalVector3 groundPoint;
    const bool groundHit = m_ground != nullptr && m_ground->IntersectRay(ray, groundPoint);
    Math::Ray treeRay = ray;
    if (groundHit)
    {
        outPoint = groundPoint;
        // The direction now ends at the ground point, so a prop distance of 1 is the ground
        // itself. From height 10 straight down to ground at 0, a distance of 0.4 is the point at
        // height 6.
        treeRay.direction = groundPoint.Subtract(ray.origin);
    }
    NodeRayHit prop;
    if (m_tree)
    {
        PickVisitor visitor(treeRay);
        m_tree->Visit(0, visitor);
        prop = visitor.GetHit();
    }
    // Uses treeRay, not ray, because prop.distance counts in lengths of the direction the visitor
    // was given.
    const auto propPoint = [&] {
        return Math::LocalVector3{treeRay.origin.x + prop.distance * treeRay.direction.x,
                                  treeRay.origin.y + prop.distance * treeRay.direction.y,
                                  treeRay.origin.z + prop.distance * treeRay.direction.z};
    };
    if (groundHit)
    {
        // Compares real distances from the origin, so the length of the caller's direction does
        // not matter.
        if (prop.hit && propPoint().Distance(ray.origin) < groundPoint.Distance(ray.origin))
            outPoint = propPoint();
        return true;
    }
    if (!prop.hit)
        return false;
    outPoint = propPoint();
    return true;
}

// Only the origin is converted; the direction is expected in local form already.
bool CLevel::PickRayFixed(const Math::FixedVector3& origin, const Math::LocalVector3& direction,
                          Math::LocalVector3& outPoint) const
{
    return PickRay(Math::Ray{origin.ToLocal(), direction}, outPoint);
}

bool CLevel::HasLineOfSight(const Math::LocalVector3& from, const Math::LocalVector3& to) const
{
    const Math::LocalVector3 d = to.Subtract(from);
    // Points this close see each other without a test, which also keeps a direction of almost no
    // length out of the intersection code. The squared length is compared, so no root is needed.
    if (Math::Dot(d, d) < SAME_POINT_DISTANCE_SQUARED)
        return true;
    // The direction is the full way from one point to the other, not a unit vector, so the ray
    // also carries the segment's end.
    const Math::Ray segment{from, d};
    if (m_tree)
    {
        CheckIntersection visitor(segment);
        m_tree->Visit(0, visitor);
        // A prop in the way settles the answer, and the ground is then not asked.
        if (visitor.IsHit())
            return false;
    }
    Math::LocalVector3 hit;
    // Without a ground nothing but props can block the view.
    return m_ground == nullptr || !m_ground->IntersectSegment(segment, hit);
}

bool CLevel::HasLineOfSightBetweenUnits(const ILevelUnit& unit, const ILevelUnit& other) const
{
    return HasLineOfSight(EyeOf(unit), EyeOf(other));
}

bool CLevel::HasLineOfSight(const ILevelUnit& unit, const ILevelUnit& other) const
{
    return HasLineOfSightBetweenUnits(unit, other);
}

// Expects a point at foot level: it is raised by the same eye height as the unit, so passing an
// eye position would raise it twice.
bool CLevel::HasLineOfSightToPoint(const Math::LocalVector3& point, const ILevelUnit& unit) const
{
    Math::LocalVector3 raised = point;
    raised.z += EYE_HEIGHT;
    return HasLineOfSight(raised, EyeOf(unit));
}
