// Src/libs/QelRenderer/Scene/LinkWorkers.cpp
#include "QelRenderer/Scene/LinkWorkers.h"

#include <cstdio>
#include <cstring>

#include "Common/Mutex.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
namespace
{
// Carries out queued changes to Links on the render thread: draw counts, visibility, modifiers,
// the merge of one Link into another, and the teardown of an octree. Constructors copy the texts
// and take the references, so an item can outlive its caller; DoWork makes the change later and
// the destructors give the references back. The Link items first check that the Link still has the
// owner noted at construction, then, except for the count change, that its model is loaded, and
// only then take the octree lock and edit. Each DoWork returns true, so a wait is asked for
// through the delay, not the result.
constexpr float NOT_LOADED_RETRY = 1.0f;

// A modifier attached after the Property's parameter buffers were built has no room in them, so its values would
// never reach the shader: the buffers are built again over every modifier now attached, all written anew.
void RebuildParameterBuffers(Property& property, Bucket* bucket)
{
    // Without a bucket there is nothing to build from: the modifier stays attached and the buffers
    // stay as they were.
    if (bucket == nullptr)
        return;
    // The order matters: the stamps are reset only once the new buffers exist, so that the next
    // update writes each value into them.
    property.BuildParameterBuffers(*bucket);
    property.ResetStamps();
}

void CopyCut(char* destination, std::size_t size, const char* text)
{
    // The destination must come in zero-filled, as the items' members do: at most size - 1
    // characters are written, so the last byte stays 0. With a size of 256, a text of 300
    // characters keeps its first 255. A null text leaves the buffer empty.
    if (text != nullptr)
        std::strncpy(destination, text, size - 1);
}

// Locks the Link's octree (when it has one) for the scope.
class OctreeLock
{
public:
    explicit OctreeLock(Link& link) : m_lock(link.GetOctree()) {}

private:
    Common::MT::CScopeLock<LOctreeRoot> m_lock;
};
// A work item on a Link goes at once when the Link has another owner (or the item has nothing to do) and comes back
// later while the Link's model is still loading; true when it may run now. The Link is read only when wanted.
bool ReadyToRun(WorkerBase<Renderer>& worker, bool wanted, const Link* link)
{
    // The callers return true whatever comes back from here, so the delay alone tells a finished
    // item from a waiting one: 0 lets it go, 1 brings it back. It is written on every path so that
    // the value of an earlier wait does not linger.
    if (!wanted)
    {
        worker.SetDelay(0.0f);
        return false;
    }
    if (!link->IsLoaded())
    {
        worker.SetDelay(NOT_LOADED_RETRY);
        return false;
    }
    worker.SetDelay(0.0f);
    return true;
}
}

// The count is a snapshot of the ownership: 3 noted here and 4 read later means that the Link has
// changed hands. A null Link gets 0, but IsCurrent turns it down before comparing.
LinkWorker::LinkWorker(Link* link) : m_link(link), m_reuse(link != nullptr ? link->GetReuseCount() : 0) {}

bool LinkWorker::IsCurrent() const
{
    return m_link != nullptr && m_link->GetReuseCount() == m_reuse;
}

bool ChangeGeometryCountWorker::DoWork(Renderer*)
{
    if (!IsCurrent())
        return true;
    // Taken before the entries are even counted, since AttachLinkToLinkWorker can grow the same
    // vector under this lock. This item does not wait for the model: an index with no entry yet
    // simply ends it.
    OctreeLock lock(*m_link);
    std::vector<Node>& entries = m_link->GetHead().drawEntries;
    if (m_entry < 0 || static_cast<std::size_t>(m_entry) >= entries.size())
        return true;
    DrawGeometry* draw = entries[static_cast<std::size_t>(m_entry)].drawGeometry;
    if (draw == nullptr)
        return true;
    draw->SetPrimitiveCount(m_primitiveCount);
    // Zero means "leave the vertex count alone", so this item cannot set it to 0; the primitive
    // count has no such exception.
    if (m_vertexCount != 0)
        draw->SetVertexCount(m_vertexCount);
    return true;
}

SetNodeVisibilityWorker::SetNodeVisibilityWorker(Link* link, const char* pattern, bool show)
    : LinkWorker(link), m_byName(true), m_show(show)
{
    CopyCut(m_pattern, PATTERN_SIZE, pattern);
}

SetNodeVisibilityWorker::SetNodeVisibilityWorker(Link* link, std::int32_t entry, bool show)
    : LinkWorker(link), m_entry(entry), m_byName(false), m_show(show)
{
}

bool SetNodeVisibilityWorker::DoWork(Renderer*)
{
    if (!ReadyToRun(*this, IsCurrent(), m_link))
        return true;
    OctreeLock lock(*m_link);
    std::vector<Node>& entries = m_link->GetHead().drawEntries;
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        Node& entry = entries[i];
        // The pattern matches anywhere in the name and by exact case: "wheel" picks both "wheel_l"
        // and "front_wheel". An empty or null pattern picks each named entry, while an unnamed one
        // is never picked by name. By index, the sign test keeps a negative index from being taken
        // for a huge unsigned one.
        const bool chosen = m_byName ? entry.name != nullptr && std::strstr(entry.name, m_pattern) != nullptr
                                     : static_cast<std::size_t>(m_entry) == i && m_entry >= 0;
        if (!chosen)
            continue;
        if (m_show)
            entry.Show();
        else
            entry.Hide();
    }
    return true;
}

AttachLinkPropertyModifierWorker::AttachLinkPropertyModifierWorker(Link* link, PropertyModifier* modifier,
                                                                   Bucket* bucket, const char* entryName,
                                                                   const char* excludedPrefix, bool detach,
                                                                   bool markShared, bool firstOnly)
    : LinkWorker(link), m_modifier(modifier), m_bucket(bucket), m_detach(detach), m_markShared(markShared),
      m_firstOnly(firstOnly)
{
    CopyCut(m_entryName, NAME_SIZE, entryName);
    CopyCut(m_excludedPrefix, NAME_SIZE, excludedPrefix);
    // The caller may drop its own references as soon as the item is made; these keep both objects
    // alive through the wait for the model, and the destructor returns them whether or not the
    // item ran.
    if (m_modifier != nullptr)
        m_modifier->AddRef();
    if (m_bucket != nullptr)
        m_bucket->AddRef();
}

AttachLinkPropertyModifierWorker::~AttachLinkPropertyModifierWorker()
{
    if (m_modifier != nullptr)
        m_modifier->Release();
    if (m_bucket != nullptr)
        m_bucket->Release();
}

bool AttachLinkPropertyModifierWorker::DoWork(Renderer*)
{
    if (!ReadyToRun(*this, IsCurrent() && m_modifier != nullptr, m_link))
        return true;
    // The item's own reference goes with the item, while the Properties go on using the modifier;
    // the bucket's reference covers that time. A detach leaves nothing behind to keep alive.
    if (!m_detach && m_bucket != nullptr)
        m_bucket->KeepModifier(m_modifier);
    OctreeLock lock(*m_link);
    std::vector<Node>& entries = m_link->GetHead().drawEntries;
    const std::size_t prefixLength = std::strlen(m_excludedPrefix);
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const Node& entry = entries[i];
        // An unnamed entry counts as "": it never equals a wanted name and never begins with a
        // non-empty excluded prefix, so it is acted on when only a prefix is given.
        const char* name = entry.name != nullptr ? entry.name : "";
        bool stop = false;
        // The choices rank in this order: first-only ignores both names, and an entry name ignores
        // the prefix. The stop holds even if the chosen entry has no DrawGeometry; no later entry
        // takes its place.
        if (m_firstOnly)
            stop = true;
        else if (m_entryName[0] != '\0')
        {
            if (std::strcmp(name, m_entryName) != 0)
                continue;
            stop = true;
        }
        else if (prefixLength != 0 && std::strncmp(name, m_excludedPrefix, prefixLength) == 0)
            continue;
        if (entry.drawGeometry != nullptr)
        {
            Property& property = entry.drawGeometry->GetProperty();
            if (m_markShared)
                property.SetShared(true);
            if (m_detach)
                property.DetachModifier(m_modifier);
            else
            {
                property.AttachModifier(m_modifier);
                if (m_modifier->WritesParameters())
                    RebuildParameterBuffers(property, m_bucket);
            }
        }
        if (stop)
            break;
    }
    return true;
}

AttachLinkToLinkWorker::AttachLinkToLinkWorker(Link* source, Link* target, PropertyModifier* const* modifiers,
                                               std::int32_t count, bool keepVisible, const char* prefix,
                                               Bucket* bucket, LOctreeRoot* octree, ModifierFilter filter,
                                               StepMaskCallback stepMasks)
    : m_source(source), m_target(target), m_keepVisible(keepVisible), m_bucket(bucket), m_octree(octree),
      m_filter(std::move(filter)), m_stepMasks(std::move(stepMasks))
{
    // A null slot uses up one of the 8 places but is not stored, so the index the filter later
    // gets is the place in the stored list: from {A, null, B}, B has index 1.
    for (std::int32_t i = 0; modifiers != nullptr && i < count && i < MAX_MODIFIERS; ++i)
    {
        if (modifiers[i] == nullptr)
            continue;
        modifiers[i]->AddRef();
        m_modifiers.push_back(modifiers[i]);
    }
    CopyCut(m_prefix, PREFIX_SIZE, prefix);
    if (m_bucket != nullptr)
        m_bucket->AddRef();
}

AttachLinkToLinkWorker::~AttachLinkToLinkWorker()
{
    for (PropertyModifier* modifier : m_modifiers)
        modifier->Release();
    if (m_bucket != nullptr)
        m_bucket->Release();
}

bool AttachLinkToLinkWorker::DoWork(Renderer*)
{
    const bool current = m_source.IsCurrent() && m_target.IsCurrent();
    Link* source = m_source.GetLink();
    Link* target = m_target.GetLink();
    if (!ReadyToRun(*this, current, source))
        return true;
    // The target is read only here, after ReadyToRun has confirmed that both Links are current.
    // Its delay of 0 for the loaded source is overwritten, so the item waits for the second model
    // too.
    if (!target->IsLoaded())
    {
        SetDelay(NOT_LOADED_RETRY);
        return true;
    }
    Common::MT::CScopeLock<LOctreeRoot> lock(m_octree);
    for (const Node& entry : source->GetHead().drawEntries)
    {
        if (entry.drawGeometry != nullptr)
            entry.drawGeometry->GetProperty().SetShared(true);
    }
    // The old entry count marks where the copies begin: with 5 entries before and 3 appended, the
    // loop below edits 5 to 7 and leaves the target's own entries alone.
    const std::size_t first = target->GetHead().drawEntries.size();
    target->AppendDrawEntries(*source, m_bucket, 0);
    if (m_bucket != nullptr)
    {
        for (PropertyModifier* modifier : m_modifiers)
            m_bucket->KeepModifier(modifier);
    }
    const Math::FixedVector3& position = source->GetPosition();
    std::vector<Node>& entries = target->GetHead().drawEntries;
    for (std::size_t i = first; i < entries.size(); ++i)
    {
        Node& entry = entries[i];
        if (entry.drawGeometry != nullptr)
        {
            Property& property = entry.drawGeometry->GetProperty();
            if (m_stepMasks)
            {
                std::uint32_t clear = 0;
                std::uint32_t set = 0;
                m_stepMasks(entry, clear, set);
                // Clearing comes first, so a bit in both masks ends up set: clear 0x6 with set 0x2
                // turns bit 2 off and bit 1 on.
                for (std::uint32_t bit = 0; bit < 32; ++bit)
                {
                    if ((clear & (1u << bit)) != 0)
                        property.ClearStepBit(bit);
                }
                for (std::uint32_t bit = 0; bit < 32; ++bit)
                {
                    if ((set & (1u << bit)) != 0)
                        property.SetStepBit(bit);
                }
            }
            bool writes = false;
            for (std::size_t m = 0; m < m_modifiers.size(); ++m)
            {
                if (!m_filter || m_filter(entry, m_modifiers[m], static_cast<std::int32_t>(m)))
                {
                    property.AttachModifier(m_modifiers[m]);
                    writes = writes || m_modifiers[m]->WritesParameters();
                }
            }
            // One rebuild after the last attach covers every modifier now on the Property, instead
            // of one rebuild per modifier.
            if (writes)
                RebuildParameterBuffers(property, m_bucket);
        }
        if (m_prefix[0] != '\0' && m_bucket != nullptr)
        {
            // The buffer is gone at the end of this block, so the entry must point to the bucket's
            // copy. A joined name over 63 characters is cut.
            char name[NAME_SIZE];
            std::snprintf(name, sizeof(name), "%s%s", m_prefix, entry.name != nullptr ? entry.name : "");
            entry.name = m_bucket->CopyString(name);
        }
        // Positions are whole millionths and offsets are floats in units: 2500000 adds 2.5.
        // Dividing as double keeps the low digits of a large coordinate, which an early float
        // conversion would round off.
        entry.offset.x += static_cast<float>(static_cast<double>(position.x) / 1000000.0);
        entry.offset.y += static_cast<float>(static_cast<double>(position.y) / 1000000.0);
        entry.offset.z += static_cast<float>(static_cast<double>(position.z) / 1000000.0);
        if (!m_keepVisible)
            entry.Hide();
    }
    source->Hide();
    return true;
}

DeleteOctreeWorker::DeleteOctreeWorker(RenderThread* owner, LOctreeRoot* octree, std::vector<Link*> links)
    : m_owner(owner), m_octree(octree), m_links(std::move(links))
{
}

DeleteOctreeWorker::~DeleteOctreeWorker()
{
    Delete();
}

void DeleteOctreeWorker::Delete()
{
    // Both DoWork and the destructor come here; the pointer set to null at the end makes the
    // second call do nothing.
    if (m_octree == nullptr)
        return;
    // The Links go first because the octree itself destroys them, so it must still be whole.
    for (Link* link : m_links)
        m_octree->DestroyLink(link);
    m_links.clear();
    m_octree->Clear();
    delete m_octree;
    m_octree = nullptr;
}

bool DeleteOctreeWorker::DoWork(Renderer*)
{
    // Items with this key, such as AttachLinkToLinkWorker, hold a bare pointer to the octree and
    // would lock it after its deletion, so they are cancelled before Delete.
    if (m_owner != nullptr && m_octree != nullptr)
        m_owner->CancelByKey(KeyOf(m_octree));
    Delete();
    return true;
}
}
