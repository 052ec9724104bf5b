#pragma once  // Src/libs/QelRenderer/Scene/LinkLibrary.h
#include <cstdint>
#include <vector>

#include "Common/Mutex.h"
#include "Common/ObjectPool.h"
#include "Common/SelfLocked.h"
#include "QelRenderer/Core/TMap.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/WorkerBase.h"

namespace QelRenderer
{
class Bucket;
class Link;
class LOctreeRoot;

// One scene-object file of a library, loaded once into a Link without octree (kept out of placement) and copied
// into every Link made from the file. Its query is the template's load; dropped once seen done.
struct LinkTemplate
{
    Link* link = nullptr;
    const char* name = nullptr;  // the file name, in the bucket's strings
    spQueryConst query;
};

// Queues the attach of a template on a Link asked for while the template was loading. A process-thread item,
// posted through the loading thread, so that it runs behind the template's own process item; the attach
// completes the item's query. Ends at once (query 4) when the Link was handed out again meanwhile. Holds one
// reference on the bucket.
class CopyLinkWorker final : public PooledWorker<CopyLinkWorker, RenderThread>
{
public:
    CopyLinkWorker(Link* source, Link* target, Bucket* bucket, std::int32_t cloneKind);
    ~CopyLinkWorker() override;
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(RenderThread*) override;

private:
    Link* m_source;
    Link* m_target;
    Bucket* m_bucket;
    std::int32_t m_cloneKind;
    std::uint32_t m_reuse;
};

// The Links of one scene: a pool (chunks of 1024, 16-byte aligned) they are made from, every Link made, and the
// free list of destroyed Links, handed out again last in, first out. Its scene index (1 for the first library of
// the process) is the top byte of the ids of its Links. Links go back to the pool only at Clear.
class LinkLibrary
{
public:
    LinkLibrary();
    ~LinkLibrary();
    LinkLibrary(const LinkLibrary&) = delete;
    LinkLibrary& operator=(const LinkLibrary&) = delete;

    // A Link from the pool, initialised for the octree (null: a template); null when the pool cannot grow.
    Link* NewLink(LOctreeRoot* octree);
    // A destroyed Link placed again in the octree's root cell, or a new one through the octree; then Reset.
    Link* TakeLink(LOctreeRoot& octree);
    // Puts the Link on the free list.
    void ReleaseLink(Link* link);
    // The text with its 0 in the bucket's strings (null when it cannot be kept).
    const char* CopyName(Bucket& bucket, const char* text);
    // A Link made from the scene-object file: the handle first drops its query; the file's template is made and
    // its load started on first use; id -1 makes a new id. With the template still loading, the handle holds a
    // query of this Link's own, done once the whole model is attached; otherwise it stays empty and the attach is
    // queued at once. Clone kind: non-zero becomes 1. existing: the Link to fill, else one taken from the octree.
    // The caller holds the octree lock. Null when no Link can be made.
    Link* LoadLink(Bucket& bucket, LOctreeRoot& octree, const char* fileName, spQuery& handle, std::int32_t id,
                   Link* existing, std::int32_t cloneKind);
    // The Link for a template: instance handle (id, -1), the template's name and user data, not loaded; then
    // the attach queued now (empty handle) or through a CopyLinkWorker whose query the handle takes.
    Link* InstantiateTemplate(Bucket& bucket, LOctreeRoot& octree, LinkTemplate& linkTemplate, Link* existing,
                              spQuery& handle, std::int32_t id, std::int32_t cloneKind);
    // The template of a file name; null before its first LoadLink.
    LinkTemplate* FindTemplate(const char* fileName);
    std::int32_t GetTemplateCount();
    // Frees the draw-entry storage of every Link made (templates included).
    void FreeDrawEntries();
    // Destroys every Link and template and frees the pool's chunks; the free list becomes empty.
    void Clear();

    std::int32_t GetSceneIndex() const { return m_sceneIndex; }
    // A new id: (++process-wide counter) | (scene index << 24).
    std::int32_t MakeId() const;
    std::int32_t GetLinkCount();
    std::int32_t GetFreeCount();

private:
    Common::CMutex m_mutex;
    TMap<std::uint32_t, LinkTemplate*> m_templates;
    std::vector<Link*> m_links;
    Common::SelfLocked<Common::Pool::CObjectPool> m_pool;
    std::int32_t m_sceneIndex;
    std::vector<Link*> m_freeLinks;
};
}
