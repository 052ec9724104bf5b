/*
 * Turns the octree's links into a list of things to draw for one camera. CullScene takes a list
 * from the pool and has Collect fill it: Walk or CollectSubtree gathers cell indices, the links in
 * those cells are filtered and copied as heads, and SelectDrawItems picks the entries worth
 * drawing from the heads. Items point into the list's own heads, so they hold only until the list
 * is filled again. The pool owns a fixed set of lists; each must come back through PutBack, or
 * Take ends up waiting for a free one.
 */
#include "QelRenderer/Scene/DrawList.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "Common/Mutex.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "QelRenderer/Scene/Frustum.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/DeviceWorkers.h"

namespace QelRenderer
{
DrawList* DrawList::CullScene(const CullRequest& request)
{
    if (request.pool == nullptr || request.octree == nullptr || request.camera == nullptr)
        return nullptr;
    // Take can wait for as long as the pool is empty, so it comes before the octree's lock.
    DrawList* list = request.pool->Take(request.renderThreadStarted);
    request.octree->Lock();
    // The cull sees a copy placed by the visitor; the camera object itself is placed on the render thread.
    Camera culling(*request.camera);
    if (request.visitor != nullptr)
        request.visitor->VisitCamera(&culling);
    // Set on each cull, before Collect reads them: Clear does not reset these switches, so a
    // reused list still has the previous ones.
    list->m_cullCells = request.cullCells;
    list->m_cullEntries = request.cullEntries;
    list->Collect(request, culling);
    return list;
}

void DrawList::Clear()
{
    // Only the head count is reset; the head slots stay, and AppendHead assigns into them again.
    m_cells.clear();
    m_headCount = 0;
    m_items.clear();
    m_smallCount = 0;
}

void DrawList::Collect(const CullRequest& request, const Camera& camera)
{
    LOctreeRoot& octree = *request.octree;
    octree.FlushCommands();
    m_cells.clear();
    const Math::Matrix4 view = camera.GetView();
    const Math::FixedVector3 eye = camera.GetPosition();
    Frustum frustum;
    frustum.Build(camera.GetProjectionValues(), view, eye);

    if (octree.GetCellCount() > 0)
    {
        // Cells are tested at twice their half size, which leaves room for links reaching past the
        // cell by up to that half size. A stored 512000000 gives 512 and is tested as 1024; Walk
        // halves this for each level down.
        const float halfExtent = 2.0f * static_cast<float>(static_cast<double>(octree.GetRootHalfSize()) / 1000000.0);
        if (m_cullCells == 0)
            CollectSubtree(octree, 0);
        else
            Walk(octree, frustum, 0, halfExtent, Frustum::ALL_PLANES);
    }

    m_headCount = 0;
    std::size_t entryTotal = 0;
    for (const std::int32_t index : m_cells)
    {
        for (Link* link : octree.GetCell(index).links)
        {
            // Called ahead of the hidden and filter checks, so it reaches every link of the
            // gathered cells, drawn or not.
            link->VisitUserData(request.userDataVisitor, 0);
            const Math::LocalVector3 d = FixedDifference(link->GetPosition(), eye);
            const float distanceSquared = d.x * d.x + d.y * d.y + d.z * d.z;
            const std::uint32_t flags = link->GetFlags();
            if ((flags & (Link::FLAG_HIDDEN | Link::FLAG_NOT_LOADED)) != 0)
                continue;
            if (request.filter != nullptr &&
                !request.filter(*link, static_cast<std::uint8_t>(flags & Link::CATEGORY_MASK), distanceSquared,
                                request.stepId))
                continue;
            // Sampling and camera facing come after the filter, so rejected links do not cost
            // them, and before AppendHead, which copies the link's head as it then stands.
            if (link->GetId() != -1 && request.animManager != nullptr)
                request.animManager->SampleForDraw(link->GetId(), link->GetHead().animInstance);
            link->ApplyCameraFacing(view);
            if (!request.wantHeads)
                continue;
            AppendHead(*link, request);
            entryTotal += link->GetHead().drawEntries.size();
        }
    }
    m_items.reserve(entryTotal);
    // Must wait until the last head is appended: growing m_heads can move its elements, and the
    // items keep pointers to them.
    SelectDrawItems(frustum, camera.GetProjection());
}

void DrawList::AppendHead(Link& link, const CullRequest& request)
{
    // Heads are assigned into kept slots, so the entry arrays reuse their storage from frame to frame.
    if (static_cast<std::size_t>(m_headCount) == m_heads.size())
        m_heads.emplace_back();
    DrawHead& head = m_heads[static_cast<std::size_t>(m_headCount++)];
    head.transform = link.GetHead();
    head.word = 0;
    // The callback runs after the copy because it is handed the copied transform. Without one, the
    // skip mask is the one copied from the link.
    if (request.callback != nullptr)
        head.transform.entrySkipMask = request.callback->OnLinkCollected(link, head.transform);
}

// Descends only where the frustum's border cuts a cell. planeMask names the planes still to be
// tested; the children get just those that this cell intersected, as it lies wholly inside the
// others.
void DrawList::Walk(LOctreeRoot& octree, const Frustum& frustum, std::int32_t index, float halfExtent,
                    std::uint32_t planeMask)
{
    const OctreeCell& cell = octree.GetCell(index);
    // From the cell's own fixed-point centre: exact however far the scene lies from the origin.
    const Math::LocalVector3 centre = frustum.Relative(cell.centre);
    std::uint32_t lastPlane = (cell.levelWord & OctreeCell::PLANE_MASK) >> OctreeCell::PLANE_SHIFT;
    std::uint32_t intersected = 0;
    const Frustum::BoxResult result = frustum.TestBox(centre, halfExtent, planeMask, intersected, lastPlane);
    if (result == Frustum::OUTSIDE)
    {
        // The rejecting plane is kept in the cell and handed to TestBox at the next cull.
        octree.SetRejectingPlane(index, lastPlane);
        return;
    }
    if (result == Frustum::INSIDE)
    {
        CollectSubtree(octree, index);
        return;
    }
    // Cells with children are listed too, since the links of every listed cell are read, not just
    // those of leaves.
    m_cells.push_back(index);
    if (cell.IsLeaf())
        return;
    // firstChild is relative to the cell's own index: cell 5 with firstChild 4 has its eight
    // children at 9 to 16.
    const std::int32_t first = index + cell.firstChild;
    for (std::int32_t i = 0; i < 8; ++i)
        Walk(octree, frustum, first + i, halfExtent * 0.5f, intersected);
}

// Takes a cell and all its descendants without a frustum test, for cells wholly inside or when
// cell culling is off.
void DrawList::CollectSubtree(const LOctreeRoot& octree, std::int32_t index)
{
    m_cells.push_back(index);
    const OctreeCell& cell = octree.GetCell(index);
    if (cell.IsLeaf())
        return;
    const std::int32_t first = index + cell.firstChild;
    for (std::int32_t i = 0; i < 8; ++i)
        CollectSubtree(octree, first + i);
}

void DrawList::SelectDrawItems(const Frustum& frustum, const Math::Matrix4& projection)
{
    m_items.clear();
    m_smallCount = 0;
    const float minimumSquared = MIN_PROJECTED_RADIUS * MIN_PROJECTED_RADIUS;
    for (std::int32_t h = 0; h < m_headCount; ++h)
    {
        const DrawHead& head = m_heads[static_cast<std::size_t>(h)];
        const LinkTransform& link = head.transform;
        const Math::LocalVector3 linkOffset = frustum.Relative(link.position);
        for (std::size_t e = 0; e < link.drawEntries.size(); ++e)
        {
            const Node& entry = link.drawEntries[e];
            if (link.IsEntrySkipped(static_cast<std::uint32_t>(e)) || entry.drawGeometry == nullptr ||
                entry.drawGeometry->GetGeometry() == nullptr)
                continue;
            float radius = entry.drawGeometry->GetRadius();
            if ((entry.flags & Node::FLAG_SCALE_RADIUS) != 0)
                radius *= link.scale;
            if (m_cullEntries != 0 && !frustum.TestSphere(link.position, link.rotation, entry.offset, radius))
                continue;
            // The radius seen at the entry's distance through the projection: (r, 0, |d|, 1) gives x / w.
            const Math::LocalVector3 d = linkOffset.Add(link.rotation.Rotate(entry.offset));
            const std::array<float, 4> projected = Math::TransformVector4(projection, {radius, 0.0f, d.Length(), 1.0f});
            // Uses the distance, not the depth, so turning the camera does not change the result.
            // If the projection scales x by 1.5 and w equals the distance, radius 2 at 300 gives 3
            // / 300 = 0.01.
            const float ratio = projected[0] / projected[3];
            // Squares make the sign irrelevant, and the negated comparison also drops a NaN ratio,
            // such as 0 / 0.
            if (!(ratio * ratio >= minimumSquared))
            {
                ++m_smallCount;
                continue;
            }
            m_items.push_back(DrawItem{0, &link, head.word, &entry});
        }
    }
}

DrawListPool::DrawListPool()
{
    m_free.reserve(LIST_COUNT);
    for (std::unique_ptr<DrawList>& list : m_lists)
    {
        list = std::make_unique<DrawList>();
        m_free.push_back(list.get());
    }
}

DrawList* DrawListPool::TryTake()
{
    std::lock_guard lock(m_mutex);
    if (m_free.empty())
        return nullptr;
    // The list returned last goes out first, with its storage already grown.
    DrawList* list = m_free.back();
    m_free.pop_back();
    m_leastFree = std::min(m_leastFree, m_free.size());
    return list;
}

// Polls until a list is free and never returns null. The mutex is not held while sleeping, so
// PutBack can get in.
DrawList* DrawListPool::Take(bool renderThreadStarted)
{
    const auto pause = std::chrono::milliseconds(renderThreadStarted ? 1 : 20);
    for (;;)
    {
        if (DrawList* list = TryTake())
            return list;
        std::this_thread::sleep_for(pause);
    }
}

void DrawListPool::PutBack(DrawList* list)
{
    if (list == nullptr)
        return;
    const bool ours = std::any_of(m_lists.begin(), m_lists.end(),
                                  [list](const std::unique_ptr<DrawList>& own) { return own.get() == list; });
    if (!ours)
        return;
    // Emptied before it enters m_free, where another thread may take it at once.
    list->Clear();
    std::lock_guard lock(m_mutex);
    // A list already free is not added again; otherwise two callers could be given the same one.
    if (m_free.size() >= LIST_COUNT || std::find(m_free.begin(), m_free.end(), list) != m_free.end())
        return;
    m_free.push_back(list);
}

std::size_t DrawListPool::GetFreeCount() const
{
    std::lock_guard lock(m_mutex);
    // Other threads may take or return lists as soon as the lock is released, so the count is only
    // a snapshot.
    return m_free.size();
}

std::size_t DrawListPool::GetLeastFree() const
{
    std::lock_guard lock(m_mutex);
    return m_leastFree;
}
}
