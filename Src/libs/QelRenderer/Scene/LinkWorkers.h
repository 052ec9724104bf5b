#pragma once  // Src/libs/QelRenderer/Scene/LinkWorkers.h
#include <cstdint>

#include "QelRenderer/Threads/WorkerBase.h"

namespace QelRenderer
{
class Bucket;
class Link;
class LOctreeRoot;
class PropertyModifier;

// Render-thread work items on the draw entries of a Link. Each notes the Link's reuse count when made and ends
// at once when the Link has since been destroyed and handed out again; each takes the octree lock around its
// changes. Those that need the Link's model wait a second while it is not loaded.
class LinkWorker
{
public:
    explicit LinkWorker(Link* link);
    // The Link still belongs to the owner the item was made for.
    bool IsCurrent() const;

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
}
