// Src/libs/QelRenderer/Scene/LOctreeRoot.cpp
#include "QelRenderer/Scene/LOctreeRoot.h"

#include <algorithm>
#include <utility>

#include "Common/DebugOutput.h"
#include "Platform/Win32/Threads.h"
#include "QelRenderer/Threads/Query.h"

namespace QelRenderer
{
namespace
{
// Room for the root and the eight children of its first split, 1 + 8 = 9, so that split does not
// move the cells.
constexpr std::size_t FIRST_CELL_CAPACITY = 9;
constexpr std::size_t FIRST_LIST_CAPACITY = 16;
constexpr std::uint32_t WAIT_STEP_MS = 5;
// Cells of a destroyed Link: in no list, so placement leaves it alone until the library hands it out again.
constexpr std::int32_t NO_CELL = -1;
}

// Lengths are kept as whole millionths of a unit, rounded to nearest: a halfSize of 512.0 becomes
// 512,000,000. The product is formed in double because a float has too few digits for it. A cell
// at level n then has a half size of m_rootHalfSize >> n, which is why a cell stores its level and
// no size.
LOctreeRoot::LOctreeRoot(float halfSize, std::int32_t maxLevels)
    : m_rootHalfSize(static_cast<std::int64_t>(static_cast<double>(halfSize) * 1000000.0 + 0.5)),
      m_maxLevels(maxLevels)
{
    // The root takes index 0, which CreateLink and the search in UpdateLinkPlacement use as a
    // fixed number.
    OctreeCell root;
    root.levelWord = OctreeCell::LEAF;
    AppendCell(root);
}

LOctreeRoot::~LOctreeRoot() = default;

// The library hands out the Link before the lock is taken; only the entry into the root's list
// needs it. Once Clear has freed the cells there is no list to join, but the Link still gets cell
// 0.
Link* LOctreeRoot::CreateLink()
{
    Link* link = m_library.NewLink(this);
    if (link == nullptr)
        return nullptr;
    Common::MT::CScopeLock<LOctreeRoot> lock(*this);
    link->SetCell(0);
    if (!m_cells.empty())
        AddToCell(0, link);
    return link;
}

Link* LOctreeRoot::LoadLink(Bucket& bucket, const char* fileName, spQuery& handle, std::int32_t id, Link* existing,
                            std::int32_t cloneKind)
{
    Common::MT::CScopeLock<LOctreeRoot> lock(*this);
    return m_library.LoadLink(bucket, *this, fileName, handle, id, existing, cloneKind);
}

void LOctreeRoot::DestroyLink(Link* link)
{
    if (link == nullptr)
        return;
    {
        Common::MT::CScopeLock<LOctreeRoot> lock(*this);
        // Leaving the list and losing the cell number happen under one lock, before the library
        // can hand the Link out again. A command that runs in between finds a negative cell in
        // UpdateLinkPlacement and cannot put the Link back into a list.
        RemoveFromCell(link);
        link->SetCell(NO_CELL);
    }
    m_library.ReleaseLink(link);
}

void LOctreeRoot::Clear()
{
    Common::MT::CScopeLock<LOctreeRoot> lock(*this);
    // Swapping with a temporary gives the memory back, where clear() would keep the capacity. With
    // a cell count of 0, RemoveFromCell and UpdateLinkPlacement return early.
    std::vector<OctreeCell>().swap(m_cells);
    m_library.Clear();
}

// Changes the list only: the caller sets the Link's cell number to match and passes an index that
// exists, since it is not checked here.
bool LOctreeRoot::AddToCell(std::int32_t cell, Link* link)
{
    std::vector<Link*>& links = m_cells[static_cast<std::size_t>(cell)].links;
    if (links.size() >= OctreeCell::MAX_LINKS)
    {
        Common::DebugPrint("LOctreeRoot: cell %d already holds %zu links\n", static_cast<int>(cell), links.size());
        return false;
    }
    // Capacity runs 16, 32, 64 and so on up to 32768; the next doubling would give 65536 and is
    // cut to MAX_LINKS, 65535.
    if (links.size() == links.capacity())
        links.reserve(std::min(links.empty() ? FIRST_LIST_CAPACITY : links.capacity() * 2, OctreeCell::MAX_LINKS));
    links.push_back(link);
    return true;
}

// The last Link of the list fills the gap, so nothing is shifted and the order changes. A Link
// with no valid cell, or one its cell does not list, is left as it is.
void LOctreeRoot::RemoveFromCell(Link* link)
{
    const std::int32_t cell = link->GetCell();
    if (cell < 0 || cell >= GetCellCount())
        return;
    std::vector<Link*>& links = m_cells[static_cast<std::size_t>(cell)].links;
    const auto found = std::find(links.begin(), links.end(), link);
    if (found == links.end())
        return;
    *found = links.back();
    links.pop_back();
}

// Tests the Link's centre only, not its radius. The lower face belongs to the cell and the upper
// one does not: with centre 0 and h 100, -100 is inside and 100 is outside. Two neighbours that
// share a face therefore never both claim a point on it.
bool LOctreeRoot::Contains(const OctreeCell& cell, const Math::FixedVector3& position) const
{
    const std::int64_t h = m_rootHalfSize >> cell.GetLevel();
    const auto inside = [h](std::int64_t centre, std::int64_t p) { return centre - h <= p && p < centre + h; };
    return inside(cell.centre.x, position.x) && inside(cell.centre.y, position.y) &&
           inside(cell.centre.z, position.z);
}

// A cell may be entered only if its half size is at least the radius, so a Link reaches at most
// one half size beyond its cell. With a root of 1000 and a radius of 300, level 0 may descend (500
// >= 300) and level 1 may not (250 < 300), so the Link belongs at level 1.
bool LOctreeRoot::CanDescend(const OctreeCell& cell, std::int64_t radius) const
{
    const std::int32_t level = cell.GetLevel();
    return level < m_maxLevels - 1 && (m_rootHalfSize >> (level + 1)) >= radius;
}

// Walks down without changing the tree. It also stops at a leaf that CanDescend would still let it
// pass; UpdateLinkPlacement recognises that case by asking CanDescend again, and splits the leaf.
std::int32_t LOctreeRoot::Descend(std::int32_t start, const Math::FixedVector3& position, std::int64_t radius) const
{
    if (!Contains(GetCell(start), position))
        return -1;
    std::int32_t index = start;
    for (;;)
    {
        const OctreeCell& cell = GetCell(index);
        if (cell.IsLeaf() || !CanDescend(cell, radius))
            return index;
        std::int32_t next = -1;
        for (std::int32_t i = 0; i < 8 && next < 0; ++i)
        {
            // firstChild is a distance from the parent, not an index: a parent at 3 whose children
            // begin at 17 stores 14, so child 2 is 3 + 14 + 2 = 19.
            const std::int32_t child = index + cell.firstChild + i;
            if (Contains(GetCell(child), position))
                next = child;
        }
        if (next < 0)
            return index;
        index = next;
    }
}

void LOctreeRoot::AppendCell(const OctreeCell& cell)
{
    // Grown by hand so that the capacity follows 9, 18, 36, ...; cells move, so walkers keep indices.
    if (m_cells.size() == m_cells.capacity())
        m_cells.reserve(m_cells.empty() ? FIRST_CELL_CAPACITY : m_cells.capacity() * 2);
    m_cells.push_back(cell);
}

// Replaces bits 12 to 14 and keeps the level and the leaf bit: plane 5 is stored as 0x5000. Three
// bits hold 0 to 7, and higher bits of the argument are dropped.
void LOctreeRoot::SetRejectingPlane(std::int32_t cell, std::uint32_t plane)
{
    OctreeCell& target = m_cells[static_cast<std::size_t>(cell)];
    target.levelWord = static_cast<std::uint16_t>((target.levelWord & ~OctreeCell::PLANE_MASK) |
                                                  ((plane << OctreeCell::PLANE_SHIFT) & OctreeCell::PLANE_MASK));
}

void LOctreeRoot::Split(std::int32_t parent)
{
    // Centre and level are copied out because AppendCell may move the cells, which would leave a
    // reference to the parent dangling. The parent is looked up again after the loop for the same
    // reason.
    const Math::FixedVector3 centre = GetCell(parent).centre;
    const std::int32_t level = GetCell(parent).GetLevel();
    const std::int64_t c = m_rootHalfSize >> (level + 1);
    const std::int32_t first = GetCellCount();
    for (std::int32_t i = 0; i < 8; ++i)
    {
        OctreeCell child;
        // Bits 0, 1 and 2 of the child number choose the upper half in x, y and z. Child 5 (binary
        // 101) of a parent at the origin with half size 1000 has its centre at (500, -500, 500).
        child.centre.x = centre.x + ((i & 1) != 0 ? c : -c);
        child.centre.y = centre.y + ((i & 2) != 0 ? c : -c);
        child.centre.z = centre.z + ((i & 4) != 0 ? c : -c);
        child.levelWord = static_cast<std::uint16_t>((level + 1) | OctreeCell::LEAF);
        AppendCell(child);
    }
    OctreeCell& cell = m_cells[static_cast<std::size_t>(parent)];
    // Only the leaf bit and the child distance change. Links already listed in the parent stay
    // there until their own placement is updated.
    cell.levelWord = static_cast<std::uint16_t>(cell.levelWord & ~OctreeCell::LEAF);
    cell.firstChild = first - parent;
}

void LOctreeRoot::UpdateLinkPlacement(Link* link)
{
    if (link == nullptr)
        return;
    Common::MT::CScopeLock<LOctreeRoot> lock(*this);
    if (m_cells.empty() || link->GetCell() < 0 || link->GetCell() >= GetCellCount())
        return;
    const std::uint32_t flags = link->GetFlags();
    // An unloaded or unplaced Link returns before its flags are cleared, so the change is still
    // pending when a later call finds the Link ready.
    if ((flags & (Link::FLAG_MOVED | Link::FLAG_BOUNDS_CHANGED)) == 0 ||
        (flags & (Link::FLAG_NO_PLACEMENT | Link::FLAG_NOT_LOADED)) != 0)
        return;
    link->ClearFlags(Link::FLAG_MOVED);
    const std::int32_t current = link->GetCell();
    const std::int64_t h = m_rootHalfSize >> GetCell(current).GetLevel();
    // A Link that only moved passes its cell's half size off as its radius. The search then ends
    // at the level it already had, and the draw entries need not be measured again.
    std::int64_t r = h;
    if ((flags & Link::FLAG_BOUNDS_CHANGED) != 0)
    {
        r = link->ComputeBoundingRadius();
        link->ClearFlags(Link::FLAG_BOUNDS_CHANGED);
    }
    // With nothing to measure, a forced level stands in for the radius: level 3 gives
    // m_rootHalfSize >> 3, with which CanDescend allows the step from level 2 to 3 but not from 3
    // to 4. Without a forced level the Link stays where it is.
    if (r == 0)
    {
        const std::uint32_t forced = link->GetForcedLevel();
        if (forced == 0)
            return;
        r = m_rootHalfSize >> forced;
    }
    const Math::FixedVector3& position = link->GetPosition();
    // The current cell still fits when it is large enough, its children would be too small and the
    // position lies inside, so the search from the root can be skipped.
    if (h >= r && !CanDescend(GetCell(current), r) && Contains(GetCell(current), position))
        return;
    // A position outside the root gives -1; the loop is then skipped and the Link keeps its old
    // cell.
    std::int32_t found = Descend(0, position, r);
    while (found >= 0)
    {
        if (!CanDescend(GetCell(found), r))
        {
            if (found == current)
                return;
            // Tested before the Link leaves its old list. If AddToCell refused it after that, the
            // Link would be in no list at all.
            if (GetCell(found).links.size() >= OctreeCell::MAX_LINKS)
            {
                Common::DebugPrint("LOctreeRoot: cell %d is full, the link stays in cell %d\n",
                                   static_cast<int>(found), static_cast<int>(current));
                return;
            }
            RemoveFromCell(link);
            AddToCell(found, link);
            link->SetCell(found);
            return;
        }
        Split(found);
        found = Descend(found, position, r);
    }
}

void LOctreeRoot::Append(LinkCommand&& command)
{
    // Execute compares this stamp with the Link's count at that time, so a command outlived by its
    // Link does not act on the next owner.
    command.reuse = command.link != nullptr ? command.link->GetReuseCount() : 0;
    // The index may flip right after this read: the command then lands in the buffer being drained, either
    // before the flush takes its mutex (run now) or after (run by the flush that drains it next).
    const std::int32_t index = m_current.load(std::memory_order_acquire);
    Common::MT::CScopeLock<Common::CMutex> lock(m_commandMutexes[index]);
    std::vector<LinkCommand>& buffer = m_commands[index];
    if (buffer.size() == buffer.capacity())
        buffer.reserve(buffer.empty() ? 16 : buffer.capacity() * 2);
    buffer.push_back(std::move(command));
}

void LOctreeRoot::QueueCommand(std::int32_t type, Link* link, const Math::FixedVector3& position,
                               const Math::Quaternion& rotation, float scale, Link* source)
{
    LinkCommand command;
    command.type = type;
    command.link = link;
    command.position = position;
    command.rotation = rotation;
    command.scale = scale;
    command.source = source;
    Append(std::move(command));
}

void LOctreeRoot::QueueCommand(std::int32_t type, Link* link, Link* source, Bucket* bucket, std::int32_t value,
                               QueryBase* query)
{
    LinkCommand command;
    command.type = type;
    command.link = link;
    command.source = source;
    command.bucket = bucket;
    command.value = value;
    command.query.Assign(query);
    Append(std::move(command));
}

void LOctreeRoot::QueueCommand(std::int32_t type, Link* link)
{
    LinkCommand command;
    command.type = type;
    command.link = link;
    Append(std::move(command));
}

void LOctreeRoot::FlushCommands()
{
    Common::MT::CScopeLock<LOctreeRoot> lock(*this);
    const std::int32_t index = m_current.load(std::memory_order_acquire);
    // The index flips before the drained buffer is locked, so new commands, including those posted
    // by a command being executed, go to the other buffer and cannot disturb the loop below. They
    // run at the next flush.
    m_current.store(index >= 1 ? 0 : index + 1, std::memory_order_release);
    Common::MT::CScopeLock<Common::CMutex> bufferLock(m_commandMutexes[index]);
    std::vector<LinkCommand>& buffer = m_commands[index];
    for (LinkCommand& command : buffer)
        command.Execute();
    // The capacity stays, so a buffer that has grown to its usual load takes further commands
    // without allocating.
    buffer.clear();
}

// The mutexes are taken one after the other, so with other threads posting or flushing the sum may
// match no single moment.
std::int32_t LOctreeRoot::GetPendingCommandCount()
{
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < 2; ++i)
    {
        Common::MT::CScopeLock<Common::CMutex> lock(m_commandMutexes[i]);
        count += static_cast<std::int32_t>(m_commands[i].size());
    }
    return count;
}

// A query attached to a LinkCommand is completed by the flush that executes it, so a caller whose
// octree nobody else flushes must pass it here or it would wait without end. A cancelled query
// also gives true; the caller reads the status to tell the two apart.
bool LOctreeRoot::WaitForQuery(const spQuery& handle, LOctreeRoot* octree)
{
    if (!handle)
        return true;
    for (;;)
    {
        const std::int32_t status = handle.GetStatus();
        if (status == QueryBase::STATUS_DONE || status == QueryBase::STATUS_CANCELLED)
            break;
        if (octree != nullptr)
            octree->FlushCommands();
        Win32::Sleep(WAIT_STEP_MS);
    }
    Win32::Sleep(0);
    return true;
}
}
