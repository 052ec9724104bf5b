#pragma once  // Src/libs/QelRenderer/Scene/LinkLibrary.h
#include <cstdint>
#include <vector>

#include "Common/Mutex.h"
#include "Common/ObjectPool.h"
#include "Common/SelfLocked.h"

namespace QelRenderer
{
class Link;
class LOctreeRoot;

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
    // Frees the draw-entry storage of every Link made.
    void FreeDrawEntries();
    // Destroys every Link and frees the pool's chunks; the free list becomes empty.
    void Clear();

    std::int32_t GetSceneIndex() const { return m_sceneIndex; }
    // A new id: (++process-wide counter) | (scene index << 24).
    std::int32_t MakeId() const;
    std::int32_t GetLinkCount();
    std::int32_t GetFreeCount();

private:
    Common::CMutex m_mutex;
    std::vector<Link*> m_links;
    Common::SelfLocked<Common::Pool::CObjectPool> m_pool;
    std::int32_t m_sceneIndex;
    std::vector<Link*> m_freeLinks;
};
}
