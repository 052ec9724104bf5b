#pragma once  // Src/libs/QelRenderer/Scene/LOctreeRoot.h
#include <atomic>
#include <cstdint>
#include <vector>

#include "Common/Math/FixedVector3.h"
#include "Common/Math/Quaternion.h"
#include "Common/Mutex.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/LinkLibrary.h"

namespace QelRenderer
{
class spQuery;

// One cell of the loose octree. Its children are 8 contiguous cells at firstChild past its own index.
struct OctreeCell
{
    static constexpr std::uint16_t LEVEL_MASK = 0x3FF;
    static constexpr std::uint16_t FLAGS_MASK = 0xC00;
    static constexpr std::uint16_t PLANE_SHIFT = 12;
    static constexpr std::uint16_t PLANE_MASK = 0x7000;
    static constexpr std::uint16_t LEAF = 0x8000;
    static constexpr std::size_t MAX_LINKS = 65535;

    Math::FixedVector3 centre;
    std::int32_t firstChild = 0;
    std::vector<Link*> links;  // unordered; at most MAX_LINKS
    std::uint16_t levelWord = LEAF;

    std::int32_t GetLevel() const { return levelWord & LEVEL_MASK; }
    bool IsLeaf() const { return (levelWord & LEAF) != 0; }
};

// The Links of one scene in a loose octree (cells only added, by splits, until Clear) and the two command
// buffers through which their transform changes arrive. The octree lock (Lock/Unlock, recursive) guards cells,
// Link transforms, draw lists and command execution; posting takes only the current buffer's mutex. Lock order:
// octree lock, then a command mutex.
class LOctreeRoot : public Common::CLockable
{
public:
    // halfSize: of the root cell, in units. maxLevels: levels 0 .. maxLevels - 1 exist.
    LOctreeRoot(float halfSize, std::int32_t maxLevels);
    ~LOctreeRoot() override;
    LOctreeRoot(const LOctreeRoot&) = delete;
    LOctreeRoot& operator=(const LOctreeRoot&) = delete;

    // An empty Link in the root cell (null when the pool cannot grow). Any thread.
    Link* CreateLink();
    // A Link made from a scene-object file through the library, under the octree lock (see LinkLibrary::LoadLink):
    // the handle holds the query that completes once the model is attached, or stays empty when the attach is
    // already queued. Any thread.
    Link* LoadLink(Bucket& bucket, const char* fileName, spQuery& handle, std::int32_t id = -1,
                   Link* existing = nullptr, std::int32_t cloneKind = 0);
    // Removes the Link from its cell and puts it on the library's free list. Null is ignored.
    void DestroyLink(Link* link);
    // Moves the Link to the cell its position and radius call for, splitting cells on the way.
    void UpdateLinkPlacement(Link* link);
    // Executes the buffered commands of the buffer posters filled until now. The caller holds the octree lock.
    void FlushCommands();
    // Frees the cells and clears the library. Before the octree is deleted.
    void Clear();

    // Append a command to the current buffer. Any thread.
    void QueueCommand(std::int32_t type, Link* link, const Math::FixedVector3& position,
                      const Math::Quaternion& rotation, float scale, Link* source);
    void QueueCommand(std::int32_t type, Link* link, Link* source, Bucket* bucket, std::int32_t value,
                      QueryBase* query);
    void QueueCommand(std::int32_t type, Link* link);

    // While the handle holds a query that is neither done (3) nor cancelled (4): flushes the octree (when
    // given) and sleeps 5 ms. Returns true.
    static bool WaitForQuery(const spQuery& handle, LOctreeRoot* octree);

    std::int32_t GetSceneIndex() const { return m_library.GetSceneIndex(); }
    LinkLibrary& GetLibrary() { return m_library; }
    std::int64_t GetRootHalfSize() const { return m_rootHalfSize; }
    std::int32_t GetMaxLevels() const { return m_maxLevels; }
    // Cells: under the octree lock. Held by index, since an append may move them.
    std::int32_t GetCellCount() const { return static_cast<std::int32_t>(m_cells.size()); }
    std::int32_t GetCellCapacity() const { return static_cast<std::int32_t>(m_cells.capacity()); }
    const OctreeCell& GetCell(std::int32_t index) const { return m_cells[static_cast<std::size_t>(index)]; }
    std::int32_t GetPendingCommandCount();

    // The plane that last rejected the cell, tried first by the next cull (bits 12-14 of its level word).
    void SetRejectingPlane(std::int32_t cell, std::uint32_t plane);
    // Appends the Link to a cell's list; false (logged) when the list is full.
    bool AddToCell(std::int32_t cell, Link* link);

private:
    void Append(LinkCommand&& command);
    bool Contains(const OctreeCell& cell, const Math::FixedVector3& position) const;
    bool CanDescend(const OctreeCell& cell, std::int64_t radius) const;
    // The deepest cell below start for the position and radius; -1 when start does not contain the position.
    std::int32_t Descend(std::int32_t start, const Math::FixedVector3& position, std::int64_t radius) const;
    void Split(std::int32_t cell);
    void AppendCell(const OctreeCell& cell);
    void RemoveFromCell(Link* link);

    std::vector<LinkCommand> m_commands[2];
    Common::CMutex m_commandMutexes[2];
    std::atomic<std::int32_t> m_current{0};
    std::vector<OctreeCell> m_cells;
    std::int64_t m_rootHalfSize;
    std::int32_t m_maxLevels;
    LinkLibrary m_library;
};
}
