#pragma once  // Src/Game/World/LevelTree.h
#include "World/CLevelList.h"
#include "World/NodeRayHit.h"

#include "Common/Math/BoundingVolumes.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Ray.h"

#include <cstdint>
#include <limits>
#include <vector>

class CActorActivable;
class CLevelNodeDoor;
class CLevelNodeTile;

using LevelTileList = CLevelList<CLevelNodeTile*, 32768>;
using LevelActivableList = CLevelList<CActorActivable*, 512>;
using LevelDoorList = CLevelList<CLevelNodeDoor*, 512>;

// An internal node of the level tree: the centre and size of the part of the map it covers.
struct LevelMapCell
{
    float centreX = 0.0f;
    float centreY = 0.0f;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Split along x when the cell is wider than high, else along y.
    bool SplitsAlongX() const { return height < width; }
};

// A leaf of the level tree: its run of entries in each of the level's three lists (first and last entry, -1
// for an empty run), the run following the entries' next indices.
struct LevelLeaf
{
    LevelTileList* tiles = nullptr;
    std::int32_t firstTile = -1;
    std::int32_t lastTile = -1;
    LevelActivableList* activables = nullptr;
    std::int32_t firstActivable = -1;
    std::int32_t lastActivable = -1;
    LevelDoorList* doors = nullptr;
    std::int32_t firstDoor = -1;
    std::int32_t lastDoor = -1;
};

template <typename Tree>
class CVisitor;

// A fixed binary partition of the map, centred on the origin, in which each tile and door is listed in the
// leaves its box overlaps. Node i has children 2i + 1 and 2i + 2; nodes 0 .. L - 2 are cells, the L leaves
// follow. Built once per level load; main thread only.
template <typename Cell>
class LevelTree
{
public:
    // The map's size is rounded up to powers of two W and H (at least 2); the depth h is 1 below W x H = 192,
    // else the smallest h >= 2 with 2^h >= W x H / 64, so a leaf covers about 64 square units.
    LevelTree(std::uint32_t mapWidth, std::uint32_t mapHeight)
    {
        const std::uint64_t w = RoundUp(mapWidth);
        const std::uint64_t h = RoundUp(mapHeight);
        const std::uint64_t area = w * h;
        m_depth = 1;
        if (area >= 192)
        {
            m_depth = 2;
            while ((std::uint64_t{1} << m_depth) < area / 64)
                ++m_depth;
        }
        m_leafCount = std::uint32_t{1} << m_depth;
        m_cells.resize(m_leafCount - 1);
        m_leaves.resize(m_leafCount);
        m_cells[0] = Cell{0.0f, 0.0f, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
        for (std::uint32_t i = 0; i + 1 < m_leafCount; ++i)
        {
            const Cell& cell = m_cells[i];
            Cell low = cell;
            Cell high = cell;
            if (cell.SplitsAlongX())
            {
                low.width = high.width = cell.width / 2;
                low.centreX = cell.centreX - static_cast<float>(cell.width) / 4.0f;
                high.centreX = cell.centreX + static_cast<float>(cell.width) / 4.0f;
            }
            else
            {
                low.height = high.height = cell.height / 2;
                low.centreY = cell.centreY - static_cast<float>(cell.height) / 4.0f;
                high.centreY = cell.centreY + static_cast<float>(cell.height) / 4.0f;
            }
            if (2 * i + 1 < m_leafCount - 1)
                m_cells[2 * i + 1] = low;
            if (2 * i + 2 < m_leafCount - 1)
                m_cells[2 * i + 2] = high;
        }
    }
    virtual ~LevelTree() = default;

    // Visits node n: a leaf is handed to the visitor; a cell asks the visitor which children to visit, then
    // visits the first and then the second as chosen.
    void Visit(std::uint32_t node, CVisitor<LevelTree>& visitor)
    {
        if (node + 1 >= m_leafCount)
        {
            visitor.VisitLeaf(m_leaves[node - (m_leafCount - 1)]);
            return;
        }
        bool left = false;
        bool right = false;
        visitor.ChooseChildren(m_cells[node], left, right);
        if (left)
            Visit(2 * node + 1, visitor);
        if (right)
            Visit(2 * node + 2, visitor);
    }

    std::uint8_t GetDepth() const { return m_depth; }
    std::uint32_t GetLeafCount() const { return m_leafCount; }
    const std::vector<Cell>& GetCells() const { return m_cells; }
    const std::vector<LevelLeaf>& GetLeaves() const { return m_leaves; }

private:
    static std::uint64_t RoundUp(std::uint32_t size)
    {
        if (size < 3)
            return 2;
        std::uint64_t value = 4;
        while (value < size)
            value *= 2;
        return value;
    }

    std::uint8_t m_depth = 1;
    std::uint32_t m_leafCount = 2;
    std::vector<Cell> m_cells;
    std::vector<LevelLeaf> m_leaves;
};

using CLevelTree = LevelTree<LevelMapCell>;

template <typename Tree>
class CVisitor
{
public:
    virtual const char* GetName() const { return "CVisitor"; }
    virtual ~CVisitor() = default;
    virtual void ChooseChildren(const LevelMapCell& cell, bool& outLeft, bool& outRight) = 0;
    virtual void VisitLeaf(LevelLeaf& leaf) = 0;
};

// Gives every leaf the level's three lists.
class InitListsVisitor final : public CVisitor<CLevelTree>
{
public:
    InitListsVisitor(LevelTileList& tiles, LevelActivableList& activables, LevelDoorList& doors)
        : m_tiles(tiles), m_activables(activables), m_doors(doors)
    {
    }
    const char* GetName() const override { return "InitListsVisitor"; }
    void ChooseChildren(const LevelMapCell&, bool& outLeft, bool& outRight) override { outLeft = outRight = true; }
    void VisitLeaf(LevelLeaf& leaf) override;

private:
    LevelTileList& m_tiles;
    LevelActivableList& m_activables;
    LevelDoorList& m_doors;
};

// Lists a tile (or a door) in every leaf its box, placed at the node, overlaps; an empty or infinite box is
// listed nowhere. A full list leaves the leaf's run as it was.
template <typename Node>
class LevelTreeAddVisitor final : public CVisitor<CLevelTree>
{
public:
    // box: the node's model box rotated by the node's orientation, position: the node's.
    LevelTreeAddVisitor(Node* node, const Math::BoundingBox& box, const Math::LocalVector3& position);
    const char* GetName() const override { return "LevelTreeAddVisitor"; }
    void ChooseChildren(const LevelMapCell& cell, bool& outLeft, bool& outRight) override;
    void VisitLeaf(LevelLeaf& leaf) override;

private:
    Node* m_node;
    bool m_placeable;
    Math::LocalVector3 m_min;
    Math::LocalVector3 m_max;
};

// The highest prop surface under a probe point (already lifted), walking only the leaf on the probe's side of
// each cell.
class GetHeightVisitor final : public CVisitor<CLevelTree>
{
public:
    explicit GetHeightVisitor(const Math::LocalVector3& probe) : m_probe(probe) {}
    const char* GetName() const override { return "GetHeightVisitor"; }
    void ChooseChildren(const LevelMapCell& cell, bool& outLeft, bool& outRight) override;
    void VisitLeaf(LevelLeaf& leaf) override;
    float GetBestHeight() const { return m_best; }

private:
    Math::LocalVector3 m_probe;
    float m_best = -std::numeric_limits<float>::infinity();
};

// The nearest prop the segment origin + t direction (t in 0 .. 1) meets, walking the cells it crosses.
class PickVisitor final : public CVisitor<CLevelTree>
{
public:
    explicit PickVisitor(const Math::Ray& ray) : m_ray(ray) {}
    const char* GetName() const override { return "PickVisitor"; }
    void ChooseChildren(const LevelMapCell& cell, bool& outLeft, bool& outRight) override;
    void VisitLeaf(LevelLeaf& leaf) override;
    const NodeRayHit& GetHit() const { return m_hit; }

private:
    Math::Ray m_ray;
    NodeRayHit m_hit;
};

// Whether a tile or a closed door cuts the segment origin + t direction (t in 0 .. 1); stops at the first.
class CheckIntersection final : public CVisitor<CLevelTree>
{
public:
    explicit CheckIntersection(const Math::Ray& segment) : m_segment(segment) {}
    const char* GetName() const override { return "CheckIntersection"; }
    void ChooseChildren(const LevelMapCell& cell, bool& outLeft, bool& outRight) override;
    void VisitLeaf(LevelLeaf& leaf) override;
    bool IsHit() const { return m_hit; }

private:
    Math::Ray m_segment;
    bool m_hit = false;
};

// Whether the segment origin + t direction, t in 0 .. 1, crosses each half of the cell in x-y.
void RayCrossesCellHalves(const Math::Ray& segment, const LevelMapCell& cell, bool& outLow, bool& outHigh);

// The leaf tests: the highest surface of the leaf's tiles under the point lifted by lift (-infinity when
// none), the nearest tile hit of a ray, and whether a tile or a closed door cuts a segment. A tile takes part
// when it has a model and its prototype holds collision triangles.
float TileLeafHeight(const LevelLeaf& leaf, const Math::LocalVector3& point, float lift);
NodeRayHit TileLeafPick(const LevelLeaf& leaf, const Math::Ray& ray);
bool TileLeafSegmentBlocked(const LevelLeaf& leaf, const Math::Ray& segment);
