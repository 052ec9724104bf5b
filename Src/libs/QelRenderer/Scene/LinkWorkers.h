#pragma once  // Src/libs/QelRenderer/Scene/LinkWorkers.h
#include <cstdint>
#include <functional>
#include <vector>

#include "QelRenderer/Threads/WorkerBase.h"

namespace QelRenderer
{
class Bucket;
class Link;
class LOctreeRoot;
class PropertyModifier;
class RenderThread;
struct Node;

// Render-thread work items on the draw entries of a Link. Each notes the Link's reuse count when made and ends
// at once when the Link has since been destroyed and handed out again; each takes the octree lock around its
// changes. Those that need the Link's model wait a second while it is not loaded.
class LinkWorker
{
public:
    explicit LinkWorker(Link* link);
    // The Link still belongs to the owner the item was made for.
    bool IsCurrent() const;
    Link* GetLink() const { return m_link; }

protected:
    Link* m_link;
    std::uint32_t m_reuse;
};

// Sets the first count of the entry's DrawGeometry and, when non-zero, the second (primitive and vertex counts).
class ChangeGeometryCountWorker final : public PooledWorker<ChangeGeometryCountWorker, Renderer>, private LinkWorker
{
public:
    ChangeGeometryCountWorker(Link* link, std::int32_t entry, std::int32_t primitiveCount, std::int32_t vertexCount)
        : LinkWorker(link), m_entry(entry), m_primitiveCount(primitiveCount), m_vertexCount(vertexCount)
    {
    }
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(Renderer*) override;

private:
    std::int32_t m_entry;
    std::int32_t m_primitiveCount;
    std::int32_t m_vertexCount;
};

// Shows or hides the draw entries whose name contains a pattern (at most 255 characters), or the one entry at
// an index (nothing past the entries).
class SetNodeVisibilityWorker final : public PooledWorker<SetNodeVisibilityWorker, Renderer>, private LinkWorker
{
public:
    static constexpr std::size_t PATTERN_SIZE = 256;

    SetNodeVisibilityWorker(Link* link, const char* pattern, bool show);
    SetNodeVisibilityWorker(Link* link, std::int32_t entry, bool show);
    std::int32_t GetLane() const override { return 1; }
    bool DoWork(Renderer*) override;

private:
    char m_pattern[PATTERN_SIZE] = {};
    std::int32_t m_entry = -1;
    bool m_byName;
    bool m_show;
};

// Attaches a modifier to (or detaches it from) the Properties of a Link's draw entries: the first entry only;
// else the entry named exactly so (the first one); else every entry but those whose name begins with the
// excluded prefix. Names are cut to 255 characters. Unless detaching, the bucket keeps a reference on the
// modifier; mark-shared marks each Property acted on shared. Holds a reference on the modifier and the bucket.
class AttachLinkPropertyModifierWorker final : public PooledWorker<AttachLinkPropertyModifierWorker, Renderer>,
                                               private LinkWorker
{
public:
    static constexpr std::size_t NAME_SIZE = 256;

    AttachLinkPropertyModifierWorker(Link* link, PropertyModifier* modifier, Bucket* bucket, const char* entryName,
                                     const char* excludedPrefix, bool detach, bool markShared, bool firstOnly);
    ~AttachLinkPropertyModifierWorker() override;
    std::int32_t GetLane() const override { return 1; }
    std::uint64_t GetKey() const override { return KeyOf(m_bucket); }
    bool DoWork(Renderer*) override;

private:
    PropertyModifier* m_modifier;
    Bucket* m_bucket;
    char m_entryName[NAME_SIZE] = {};
    char m_excludedPrefix[NAME_SIZE] = {};
    bool m_detach;
    bool m_markShared;
    bool m_firstOnly;
};

// Copies the source Link's draw entries into the target once both are loaded: under the octree lock (when
// given) the source's Properties are marked shared, its entries appended to the target (their DrawGeometries
// cloned on the bucket), and each appended entry gets the step masks the callback returns (bits of the first
// cleared, then those of the second set; both start at 0), the modifiers the filter admits (all without filter),
// the name prefix (at most 31 characters; the name at most 63 in the bucket's strings), the source's position
// added to its offset, and is hidden unless keep-visible is set; then the source is hidden. Up to 8 modifiers,
// each referenced by the item and kept by the bucket. Ends at once when either Link was handed out again.
class AttachLinkToLinkWorker final : public PooledWorker<AttachLinkToLinkWorker, Renderer>
{
public:
    static constexpr std::int32_t MAX_MODIFIERS = 8;
    static constexpr std::size_t PREFIX_SIZE = 32;
    static constexpr std::size_t NAME_SIZE = 64;
    // (entry, modifier, modifier index): whether the modifier goes on the entry.
    using ModifierFilter = std::function<bool(Node&, PropertyModifier*, std::int32_t)>;
    // (entry, bits to clear, bits to set).
    using StepMaskCallback = std::function<void(Node&, std::uint32_t&, std::uint32_t&)>;

    AttachLinkToLinkWorker(Link* source, Link* target, PropertyModifier* const* modifiers, std::int32_t count,
                           bool keepVisible, const char* prefix, Bucket* bucket, LOctreeRoot* octree,
                           ModifierFilter filter, StepMaskCallback stepMasks);
    ~AttachLinkToLinkWorker() override;
    std::int32_t GetLane() const override { return 1; }
    std::uint64_t GetKey() const override { return KeyOf(m_octree); }
    bool DoWork(Renderer*) override;

private:
    LinkWorker m_source;
    LinkWorker m_target;
    std::vector<PropertyModifier*> m_modifiers;
    bool m_keepVisible;
    char m_prefix[PREFIX_SIZE] = {};
    Bucket* m_bucket;
    LOctreeRoot* m_octree;
    ModifierFilter m_filter;
    StepMaskCallback m_stepMasks;
};

// Cancels the work queued for an octree (its key), destroys the listed Links in it, then clears and deletes it.
// An item that never runs still clears and deletes its octree.
class DeleteOctreeWorker final : public PooledWorker<DeleteOctreeWorker, Renderer>
{
public:
    DeleteOctreeWorker(RenderThread* owner, LOctreeRoot* octree, std::vector<Link*> links);
    ~DeleteOctreeWorker() override;
    std::int32_t GetLane() const override { return 2; }
    bool DoWork(Renderer*) override;

private:
    void Delete();

    RenderThread* m_owner;
    LOctreeRoot* m_octree;
    std::vector<Link*> m_links;
};
}
