/*
 * Fills the leaves' runs of tiles and doors and answers height, pick and blocking queries over
 * them. Each visitor steers the descent in ChooseChildren and works in VisitLeaf, where the
 * queries call the TileLeaf functions and fold each leaf's answer into the visitor's own result.
 * The runs of all leaves lie in shared linked lists, so InitListsVisitor must go through the tree
 * before a node is added; a leaf without a list takes no node.
 */
#include "World/LevelTree.h"

#include "World/CLevelNodeDoor.h"
#include "World/CLevelNodeTile.h"
#include "World/TilePrototype.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace
{
// Below this a direction component counts as zero: the segment is checked within the rectangle's bounds on
// that axis and clipped on the other only, so a segment that enters the rectangle from outside is still found.
constexpr float PARALLEL_COMPONENT = 0.001f;

// Clips the segment's t range 0 .. 1 against the x and y bounds in turn and asks whether a piece
// is left; z plays no part. With origin x -10, direction x 20 and bounds 0 .. 5, the x axis leaves
// t from 0.5 to 0.75.
bool CrossesRect(const Math::Ray& segment, float minX, float maxX, float minY, float maxY)
{
    const float origins[2] = {segment.origin.x, segment.origin.y};
    const float directions[2] = {segment.direction.x, segment.direction.y};
    const float lows[2] = {minX, minY};
    const float highs[2] = {maxX, maxY};
    float enter = 0.0f;
    float leave = 1.0f;
    for (int axis = 0; axis < 2; ++axis)
    {
        if (std::fabs(directions[axis]) < PARALLEL_COMPONENT)
        {
            if (origins[axis] < lows[axis] || origins[axis] > highs[axis])
                return false;
            continue;
        }
        const float toLow = (lows[axis] - origins[axis]) / directions[axis];
        const float toHigh = (highs[axis] - origins[axis]) / directions[axis];
        enter = std::max(enter, std::min(toLow, toHigh));
        leave = std::min(leave, std::max(toLow, toHigh));
    }
    // Strict, so a segment that comes from outside and only touches a corner or ends on an edge
    // does not count.
    return leave > enter;
}

template <typename Visit>
void ForEachTile(const LevelLeaf& leaf, Visit&& visit)
{
    if (leaf.tiles == nullptr || leaf.firstTile < 0)
        return;
    for (std::int32_t entry = leaf.firstTile; entry >= 0; entry = leaf.tiles->At(entry).next)
    {
        const CLevelNodeTile* tile = leaf.tiles->At(entry).value;
        if (tile != nullptr && tile->HasModel() && tile->GetPrototype() != nullptr &&
            tile->GetPrototype()->HasCachedTriangles() && visit(*tile))
            return;
        // The next index can lead on into entries of other leaves, so the run ends at lastTile,
        // checked after the visit so that this entry is still tested.
        if (entry == leaf.lastTile)
            return;
    }
}

// Distance is counted in lengths of the segment's direction: 0 is its origin and 1 its end, so a
// hit beyond either end is dropped.
bool WithinSegment(const NodeRayHit& hit)
{
    return hit.hit && hit.distance >= 0.0f && hit.distance <= 1.0f;
}

float AxisValue(const Math::LocalVector3& point, bool alongX)
{
    return alongX ? point.x : point.y;
}

float CellCentre(const LevelMapCell& cell)
{
    return cell.SplitsAlongX() ? cell.centreX : cell.centreY;
}
}

void InitListsVisitor::VisitLeaf(LevelLeaf& leaf)
{
    leaf.tiles = &m_tiles;
    leaf.activables = &m_activables;
    leaf.doors = &m_doors;
}

template <typename Node>
LevelTreeAddVisitor<Node>::LevelTreeAddVisitor(Node* node, const Math::BoundingBox& box,
                                               const Math::LocalVector3& position)
    : m_node(node), m_placeable(box.kind == Math::BoundsKind::Finite), m_min(position.Add(box.min)),
      m_max(position.Add(box.max))
{
}

template <typename Node>
void LevelTreeAddVisitor<Node>::ChooseChildren(const LevelMapCell& cell, bool& outLeft, bool& outRight)
{
    outLeft = outRight = false;
    if (!m_placeable)
        return;
    const bool alongX = cell.SplitsAlongX();
    // Both tests include the centre, so a box that spans or touches it goes to both children: with
    // the centre at 0, a box of -1 .. 2 goes both ways and one of 1 .. 3 only to the right.
    outLeft = AxisValue(m_min, alongX) <= CellCentre(cell);
    outRight = AxisValue(m_max, alongX) >= CellCentre(cell);
}

template <typename Node>
void LevelTreeAddVisitor<Node>::VisitLeaf(LevelLeaf& leaf)
{
    if (!m_placeable)
        return;
    constexpr bool isDoor = std::is_same_v<Node, CLevelNodeDoor>;
    auto* list = [&] {
        if constexpr (isDoor)
            return leaf.doors;
        else
            return leaf.tiles;
    }();
    std::int32_t& first = isDoor ? leaf.firstDoor : leaf.firstTile;
    std::int32_t& last = isDoor ? leaf.lastDoor : leaf.lastTile;
    if (list == nullptr)
        return;
    if (first < 0)
    {
        // An empty run starts at the list's head, ahead of the other leaves' runs; its single
        // entry is both first and last.
        const std::int32_t entry = list->InsertBefore(list->GetHead(), m_node);
        if (entry >= 0)
            first = last = entry;
        return;
    }
    // Going in just before first keeps the run in one piece and leaves last as it is; first moves
    // only when the insert gave an entry.
    const std::int32_t entry = list->InsertBefore(first, m_node);
    if (entry >= 0)
        first = entry;
}

// The member bodies are in this .cpp, so other source files can link against them only for the
// node types instantiated here.
template class LevelTreeAddVisitor<CLevelNodeTile>;
template class LevelTreeAddVisitor<CLevelNodeDoor>;

void GetHeightVisitor::ChooseChildren(const LevelMapCell& cell, bool& outLeft, bool& outRight)
{
    // A probe exactly on the centre goes right. One side is enough, as a tile whose box reaches
    // the centre line is listed on both.
    outLeft = CellCentre(cell) > AxisValue(m_probe, cell.SplitsAlongX());
    outRight = !outLeft;
}

void GetHeightVisitor::VisitLeaf(LevelLeaf& leaf)
{
    m_best = std::max(m_best, TileLeafHeight(leaf, m_probe, 0.0f));
}

void RayCrossesCellHalves(const Math::Ray& segment, const LevelMapCell& cell, bool& outLow, bool& outHigh)
{
    const float halfWidth = static_cast<float>(cell.width) * 0.5f;
    const float halfHeight = static_cast<float>(cell.height) * 0.5f;
    const float minX = cell.centreX - halfWidth;
    const float maxX = cell.centreX + halfWidth;
    const float minY = cell.centreY - halfHeight;
    const float maxY = cell.centreY + halfHeight;
    if (cell.SplitsAlongX())
    {
        outLow = CrossesRect(segment, minX, cell.centreX, minY, maxY);
        outHigh = CrossesRect(segment, cell.centreX, maxX, minY, maxY);
    }
    else
    {
        outLow = CrossesRect(segment, minX, maxX, minY, cell.centreY);
        outHigh = CrossesRect(segment, minX, maxX, cell.centreY, maxY);
    }
}

void PickVisitor::ChooseChildren(const LevelMapCell& cell, bool& outLeft, bool& outRight)
{
    RayCrossesCellHalves(m_ray, cell, outLeft, outRight);
}

void PickVisitor::VisitLeaf(LevelLeaf& leaf)
{
    const NodeRayHit hit = TileLeafPick(leaf, m_ray);
    if (!m_hit.hit || (hit.hit && hit.distance <= m_hit.distance))
        m_hit = hit;
}

void CheckIntersection::ChooseChildren(const LevelMapCell& cell, bool& outLeft, bool& outRight)
{
    // A parent may have chosen both children before the first one hit, so the second is still
    // visited: a cell then chooses nothing, and a leaf skips its test.
    if (m_hit)
    {
        outLeft = outRight = false;
        return;
    }
    RayCrossesCellHalves(m_segment, cell, outLeft, outRight);
}

void CheckIntersection::VisitLeaf(LevelLeaf& leaf)
{
    if (!m_hit)
        m_hit = TileLeafSegmentBlocked(leaf, m_segment);
}

float TileLeafHeight(const LevelLeaf& leaf, const Math::LocalVector3& point, float lift)
{
    const Math::Ray probe{{point.x, point.y, point.z + lift}, {0.0f, 0.0f, -1.0f}};
    float best = -std::numeric_limits<float>::infinity();
    ForEachTile(leaf, [&](const CLevelNodeTile& tile) {
        const NodeRayHit hit = tile.RayTestModel(probe);
        // The probe points down with length 1, so distance is in world units: point z 10, lift 2
        // and a hit at 5 give height 7.
        if (hit.hit)
            best = std::max(best, probe.origin.z - hit.distance);
        return false;
    });
    return best;
}

NodeRayHit TileLeafPick(const LevelLeaf& leaf, const Math::Ray& ray)
{
    NodeRayHit best{false, std::numeric_limits<float>::infinity()};
    ForEachTile(leaf, [&](const CLevelNodeTile& tile) {
        const NodeRayHit hit = tile.RayTestModel(ray);
        if (!best.hit || (hit.hit && hit.distance <= best.distance))
            best = hit;
        return false;
    });
    return best;
}

bool TileLeafSegmentBlocked(const LevelLeaf& leaf, const Math::Ray& segment)
{
    bool blocked = false;
    ForEachTile(leaf, [&](const CLevelNodeTile& tile) {
        blocked = WithinSegment(tile.RayTestModel(segment));
        return blocked;
    });
    if (blocked || leaf.doors == nullptr || leaf.firstDoor < 0)
        return blocked;
    for (std::int32_t entry = leaf.firstDoor; entry >= 0; entry = leaf.doors->At(entry).next)
    {
        const CLevelNodeDoor* door = leaf.doors->At(entry).value;
        if (door != nullptr && !door->IsOpen() && door->HasModel() && WithinSegment(door->IntersectRay(segment)))
            return true;
        if (entry == leaf.lastDoor)
            break;
    }
    return false;
}
