#pragma once  // Src/libs/QelRenderer/Scene/DrawList.h
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Common/Math/Matrix4.h"
#include "QelRenderer/Device/DrawItem.h"
#include "QelRenderer/Scene/LinkTransform.h"

namespace QelRenderer
{
class Camera;
class CameraPositionVisitor;
class DrawListPool;
class Frustum;
class IAnimManager;
class LOctreeRoot;
class Link;
class UserDataVisitor;

// Told of every Link the traversal collects, with the head just copied; answers the head's entry skip mask for
// this traversal (bit i: entry i, and entries past 31 in rotation, are not drawn).
class ILinkDrawCallback
{
public:
    virtual ~ILinkDrawCallback() = default;
    virtual std::uint32_t OnLinkCollected(Link& link, LinkTransform& head) = 0;
};

// Keeps the Link when true: the Link, its category byte, its squared distance to the camera (units) and the
// render step's id.
using LinkFilter = bool (*)(const Link& link, std::uint8_t category, float distanceSquared, std::int32_t stepId);

// A copied Link head and the word carried into its draw items (always 0 here).
struct DrawHead
{
    LinkTransform transform;
    std::uint32_t word = 0;
};

// What one traversal is asked for.
struct CullRequest
{
    DrawListPool* pool = nullptr;
    LOctreeRoot* octree = nullptr;
    Camera* camera = nullptr;
    CameraPositionVisitor* visitor = nullptr;  // [opt] places the traversal's copy of the camera
    std::int32_t stepId = 0;
    std::uint8_t cullCells = 1;    // 0: every cell is collected untested
    std::uint8_t cullEntries = 1;  // 0: every entry passes the sphere test
    ILinkDrawCallback* callback = nullptr;
    LinkFilter filter = nullptr;
    UserDataVisitor* userDataVisitor = nullptr;  // receives kind-0 user data
    IAnimManager* animManager = nullptr;         // samples the poses of animated Links
    bool wantHeads = true;
    bool renderThreadStarted = true;  // how long to sleep while no list is free: 1 ms, else 20 ms
};

// The result of one traversal of a scene: the collected cells (by index), the heads of the visible Links copied
// into the list's own storage (kept between uses, so a steady scene allocates nothing), the draw items made
// from them and the count of entries too small to draw. Taken from a DrawListPool and given back to it; one
// thread at a time.
class DrawList
{
public:
    // The smallest projected radius (fraction of the half screen) an entry is drawn at.
    static constexpr float MIN_PROJECTED_RADIUS = 0.005f;

    // Takes a list from the pool (waiting while none is free), locks the octree (still locked on return: the
    // caller unlocks), culls a copy of the camera (placed by the visitor when given) and collects. Null
    // without pool, octree or camera (nothing locked then).
    static DrawList* CullScene(const CullRequest& request);

    // The collection with the octree lock held: flushes its commands, walks its cells and copies the heads.
    void Collect(const CullRequest& request, const Camera& camera);
    // Draw items of the heads' entries that pass the sphere test (unless cullEntries is 0) and are not smaller
    // than MIN_PROJECTED_RADIUS through the projection; the others are counted in smallCount (the small ones)
    // or dropped.
    void SelectDrawItems(const Frustum& frustum, const Math::Matrix4& projection);
    // Empties the cells, heads and items, keeping their storage.
    void Clear();

    std::int32_t GetHeadCount() const { return m_headCount; }
    const DrawHead& GetHead(std::int32_t index) const { return m_heads[static_cast<std::size_t>(index)]; }
    const std::vector<std::int32_t>& GetCells() const { return m_cells; }
    const std::vector<DrawItem>& GetItems() const { return m_items; }
    std::int32_t GetSmallCount() const { return m_smallCount; }
    std::uint8_t GetCullCells() const { return m_cullCells; }
    std::uint8_t GetCullEntries() const { return m_cullEntries; }

private:
    void Walk(LOctreeRoot& octree, const Frustum& frustum, std::int32_t cell, float halfExtent,
              std::uint32_t planeMask);
    void CollectSubtree(const LOctreeRoot& octree, std::int32_t cell);
    void AppendHead(Link& link, const CullRequest& request);

    std::vector<std::int32_t> m_cells;
    std::vector<DrawHead> m_heads;  // the first m_headCount are in use
    std::int32_t m_headCount = 0;
    std::vector<DrawItem> m_items;
    std::uint8_t m_cullEntries = 1;
    std::uint8_t m_cullCells = 1;
    std::int32_t m_smallCount = 0;
};

// The render thread's 32 draw lists on a locked stack: a traversal takes one and the draw gives it back. Any
// thread.
class DrawListPool
{
public:
    static constexpr std::size_t LIST_COUNT = 32;

    DrawListPool();
    DrawListPool(const DrawListPool&) = delete;
    DrawListPool& operator=(const DrawListPool&) = delete;

    // A free list, or null when all are taken.
    DrawList* TryTake();
    // Sleeps (1 ms steps, 20 ms before the render thread runs) until a list is free.
    DrawList* Take(bool renderThreadStarted);
    // Gives a list back, emptied. Null, a list of another pool, or one more than the stack holds is ignored.
    void PutBack(DrawList* list);

    std::size_t GetFreeCount() const;
    std::size_t GetLeastFree() const;

private:
    std::array<std::unique_ptr<DrawList>, LIST_COUNT> m_lists;
    mutable std::mutex m_mutex;
    std::vector<DrawList*> m_free;
    std::size_t m_leastFree = LIST_COUNT;
};
}
