#pragma once  // Src/Game/World/CLevel.h
#include "World/IBattleLevel.h"
#include "World/LevelTree.h"

#include "Common/Containers/CList.h"
#include "Common/Containers/SortedKeyMap.h"
#include "Common/Math/FixedVector3.h"
#include "Common/Math/Ray.h"

#include <memory>
#include <string>
#include <vector>

class CGround;
class CSoundManager;
class CLevelNavMesh;
class CLevelNode;
class CLevelNodeStartPoint;
class TilePrototype;
class TiXmlElement;

// The level of the world: the tile prototypes of its tileset, its nodes (at most MAX_NODES, in layout order),
// its start points, its scenario node, and the level tree over its tiles and doors with the height, picking and
// sight queries the battle and the screens ask. It answers the battle as its IBattleLevel. Owned by the world;
// main thread only.
class CLevel final : public IBattleLevel
{
public:
    static constexpr std::uint32_t MAX_NODES = 65536;
    static constexpr std::uint32_t MAX_START_POINTS = 256;
    static constexpr float EYE_HEIGHT = 1.5f;             // added to both ends of a sight line between units
    static constexpr float SAME_POINT_DISTANCE_SQUARED = 0.001f;  // points this close always see each other
    static constexpr std::size_t PATH_SIZE = 256;
    using NodeList = CList<CLevelNode*, MAX_NODES>;

    CLevel();
    ~CLevel();
    CLevel(const CLevel&) = delete;
    CLevel& operator=(const CLevel&) = delete;

    // The ground the queries read (may be none) and the folder that holds "Data/" for cooked props ("" for the
    // working folder). Set by the world.
    void SetGround(const CGround* ground) { m_ground = ground; }
    const CGround* GetGround() const { return m_ground; }
    void SetAssetRoot(std::string root) { m_assetRoot = std::move(root); }
    const std::string& GetAssetRoot() const { return m_assetRoot; }
    // The sound manager the nodes made from now on play through (none: they play nothing). Set by the world.
    void SetSoundManager(CSoundManager* sound) { m_sound = sound; }
    CSoundManager* GetSoundManager() const { return m_sound; }

    // Reads the layout's tileset and, unless in editor mode, makes its nodes (replacing any), then takes the
    // last scenario node. Tiles without a "Guid" or "Path" text, and node elements without a node class, make
    // nothing; once the node list is full no further node is made (one log line). False (one log line, nothing
    // made) for a tileset of more than MAX_NODES tiles.
    bool LoadNodes(const TiXmlElement& layout, bool editor);
    // The "Path" texts of the layout's tiles that have a "Guid" and a "Path" text, in layout order (they live in
    // the document). False (one log line, outPaths empty) when there are more than MAX_NODES.
    static bool ReadTilesetPaths(const TiXmlElement& layout, std::vector<const char*>& outPaths);
    // Deletes the tree, every node (last first), the lists and the tile prototypes.
    void Clear();
    // The prototype of a model path, made on first request (the path cut to 255 characters).
    TilePrototype* GetTilePrototype(const std::string& path);
    // The prototype of a key (the hash of its path), or none.
    TilePrototype* FindTilePrototype(std::uint32_t key) const;
    std::uint32_t CountTilePrototypes() const { return m_prototypes.Count(); }

    // The node list, as the node base class keeps it: a node lists itself when made (ignored when the list is
    // full or missing) and unlists itself when deleted.
    void AddNode(CLevelNode* node);
    void RemoveNode(CLevelNode* node);
    bool IsNodeListFull() const;
    // [Limit: position < GetNodeCount()]
    CLevelNode* GetNode(std::uint32_t position) const;
    // Start-point nodes list themselves here when made (a full list ignores them).
    void AddStartPoint(CLevelNodeStartPoint* node);
    const CList<CLevelNodeStartPoint*, MAX_START_POINTS>& GetStartPointList() const { return m_startPointList; }

    // Prepares every node's collision, then lists each tile and door in the leaves of a new tree over the
    // ground's size. Before it runs, the queries answer from the ground alone.
    void BuildLevelTree();
    const CLevelTree* GetLevelTree() const { return m_tree.get(); }
    // The navigation mesh, made empty when the nodes are first loaded; none before.
    CLevelNavMesh* GetNavMesh() const override { return m_navMesh.get(); }

    // The first point the ray meets on the ground or a prop. False when it meets neither.
    bool PickRay(const Math::Ray& ray, Math::LocalVector3& outPoint) const;
    // PickRay from a fixed-point origin (millionths).
    bool PickRayFixed(const Math::FixedVector3& origin, const Math::LocalVector3& direction,
                      Math::LocalVector3& outPoint) const;
    // Whether nothing blocks the segment from one point to the other: no tile, no closed door, no ground.
    bool HasLineOfSight(const Math::LocalVector3& from, const Math::LocalVector3& to) const;
    // The same between the units' eyes, EYE_HEIGHT above their positions.
    bool HasLineOfSightBetweenUnits(const ILevelUnit& unit, const ILevelUnit& other) const;

    // IBattleLevel. The height is -1 without a built ground; otherwise the larger of the ground's and, once the
    // tree exists, the highest prop surface under the position lifted by stepHeight.
    std::uint32_t GetNodeCount() const override;
    const CLevelNode* GetLevelNode(std::uint32_t position) const override { return GetNode(position); }
    std::uint32_t GetStartPointCount() const override;
    const StartPointNode& GetStartPoint(std::uint32_t index) const override;
    float GetHeight(const Math::LocalVector3& position, float stepHeight) const override;
    bool HasLineOfSight(const ILevelUnit& unit, const ILevelUnit& other) const override;
    bool HasLineOfSightToPoint(const Math::LocalVector3& point, const ILevelUnit& unit) const override;
    IScenarioNode* GetScenarioNode() const override { return m_scenario; }
    // Every node's battle-start (or battle-end) hook, in node order; at the start the level music is then reset
    // (every entered track starts silent).
    void OnBattleStart(ILevelBattleObjects& battle) override;
    void OnBattleEnd() override;
    // Plays every sound node, in node order (the play screen and the campaign warband screen, as they open).
    void StartSoundNodes();
    // The light-quality switch (quality 0 or 1, after the level tree is built): with light points both under
    // "LIGHTS_LOWCONFIG" and under "LIGHTS_HIGHCONFIG", quality 0 enables the ungrouped and low-config ones and 1
    // the ungrouped and high-config ones; otherwise every light point is enabled.
    void ApplyLightQuality(std::uint32_t quality);
    // Appends every node's element to the layout's "Objects" element, in node order, but those that write nothing.
    void SaveNodes(TiXmlElement& objects) const;

private:
    void CreateNodes(const TiXmlElement* first, std::int32_t lightGroup);
    void CreateNode(const TiXmlElement& element, std::int32_t lightGroup);
    // A light point of the group, disabled when the group is not 0.
    void CreateLightPoint(const TiXmlElement& element, std::int32_t lightGroup);
    void RefreshStartPoints() const;
    void DeleteNodes();

    const CGround* m_ground = nullptr;
    CSoundManager* m_sound = nullptr;
    std::string m_assetRoot;
    SortedKeyMap<TilePrototype*> m_prototypes;
    CList<CLevelNodeStartPoint*, MAX_START_POINTS> m_startPointList;
    std::unique_ptr<NodeList> m_nodes;
    IScenarioNode* m_scenario = nullptr;
    std::unique_ptr<CLevelTree> m_tree;
    std::unique_ptr<CLevelNavMesh> m_navMesh;
    std::unique_ptr<LevelActivableList> m_activables;
    std::unique_ptr<LevelTileList> m_tiles;
    std::unique_ptr<LevelDoorList> m_doors;
    bool m_fullListLogged = false;
    // The type-6 nodes in node order, rebuilt after the node list changes.
    mutable std::vector<const CLevelNodeStartPoint*> m_startPoints;
    mutable bool m_startPointsDirty = true;
};
