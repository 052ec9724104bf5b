// Src/libs/QelRenderer/Scene/LinkLibrary.cpp
#include "QelRenderer/Scene/LinkLibrary.h"

#include <atomic>
#include <memory>
#include <new>

#include "Common/DebugOutput.h"
#include "Common/PoolGrowth.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
namespace
{
// The pool places links on 16-byte boundaries; the assertion stops the build if Link ever needs a
// stricter alignment than the pool is asked for.
constexpr std::size_t LINK_ALIGNMENT = 16;
static_assert(alignof(Link) <= LINK_ALIGNMENT);

std::atomic<std::int32_t> g_libraryCount{0};
// Shared by every library in the process, so ids from different libraries also differ in their
// counter part.
std::atomic<std::uint32_t> g_linkCounter{0};
}

// fetch_add returns the value before the addition, so the first library gets scene index 1, the
// next 2. The index goes into the ids that MakeId builds.
LinkLibrary::LinkLibrary()
    : m_pool(static_cast<std::uint32_t>(sizeof(Link)), std::make_unique<Common::Pool::CPoolGrowthConstantN<1024>>(),
             LINK_ALIGNMENT),
      m_sceneIndex(g_libraryCount.fetch_add(1) + 1)
{
}

LinkLibrary::~LinkLibrary()
{
    Clear();
}

// The scene index is shifted above the low 24 bits, which carry the shared counter: index 2 and
// counter 5 give 0x02000005.
std::int32_t LinkLibrary::MakeId() const
{
    const std::uint32_t count = g_linkCounter.fetch_add(1) + 1;
    return static_cast<std::int32_t>(count | (static_cast<std::uint32_t>(m_sceneIndex) << 24));
}

// The pool hands out raw memory, so the Link is built in place and Clear must run its destructor
// by hand. The pool lock covers only the allocation; m_links then records the Link so that Clear
// can find it. Returns null when the pool cannot grow.
Link* LinkLibrary::NewLink(LOctreeRoot* octree)
{
    void* memory = nullptr;
    {
        auto pool = m_pool.Lock();
        memory = pool->Alloc();
    }
    if (memory == nullptr)
    {
        Common::DebugPrint("LinkLibrary: the link pool cannot grow\n");
        return nullptr;
    }
    Link* link = new (memory) Link();
    link->Init(octree);
    Common::MT::CScopeLock<Common::CMutex> lock(m_mutex);
    m_links.push_back(link);
    return link;
}

// Prefers the most recently released Link and asks the octree for one only when the free list is
// empty. Both kinds pass through Reset before they are returned.
Link* LinkLibrary::TakeLink(LOctreeRoot& octree)
{
    Link* link = nullptr;
    {
        Common::MT::CScopeLock<Common::CMutex> lock(m_mutex);
        if (!m_freeLinks.empty())
        {
            link = m_freeLinks.back();
            m_freeLinks.pop_back();
        }
    }
    if (link == nullptr)
    {
        link = octree.CreateLink();
        if (link == nullptr)
            return nullptr;
    }
    else
    {
        // A recycled Link is put back into cell 0 here; the cell number and the cell's content
        // change together under the octree's lock.
        Common::MT::CScopeLock<LOctreeRoot> lock(octree);
        link->SetCell(0);
        octree.AddToCell(0, link);
    }
    link->Reset();
    return link;
}

// The Link is neither destroyed nor returned to the pool, only listed for TakeLink. A Link must be
// released once per use, since a second entry would hand it to two callers.
void LinkLibrary::ReleaseLink(Link* link)
{
    if (link == nullptr)
        return;
    Common::MT::CScopeLock<Common::CMutex> lock(m_mutex);
    // Capacity goes 0, 16, 32, 64 and so on.
    if (m_freeLinks.size() == m_freeLinks.capacity())
        m_freeLinks.reserve(m_freeLinks.empty() ? 16 : m_freeLinks.capacity() * 2);
    m_freeLinks.push_back(link);
}

void LinkLibrary::FreeDrawEntries()
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_mutex);
    // Swapping with an empty temporary gives the vector's memory back, whereas clear() would keep
    // its capacity.
    for (Link* link : m_links)
        std::vector<Node>().swap(link->GetHead().drawEntries);
}

const char* LinkLibrary::CopyName(Bucket& bucket, const char* text)
{
    return bucket.CopyString(text);
}

// The lookup compares only the name's hash. The returned pointer outlives the lock but not Clear,
// which deletes the templates.
LinkTemplate* LinkLibrary::FindTemplate(const char* fileName)
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_mutex);
    LinkTemplate** found = m_templates.Find(NameHash(fileName));
    return found != nullptr ? *found : nullptr;
}

std::int32_t LinkLibrary::GetTemplateCount()
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_mutex);
    return static_cast<std::int32_t>(m_templates.Count());
}

// Makes the file's template on the first request and reuses it afterwards, then builds an instance
// from it. The mutex stays held throughout while NewLink and TakeLink lock it again, so it must
// allow relocking by the same thread.
Link* LinkLibrary::LoadLink(Bucket& bucket, LOctreeRoot& octree, const char* fileName, spQuery& handle,
                            std::int32_t id, Link* existing, std::int32_t cloneKind)
{
    handle.Assign(nullptr);
    const std::uint32_t key = NameHash(fileName);
    Common::MT::CScopeLock<Common::CMutex> lock(m_mutex);
    if (id == -1)
        id = MakeId();
    LinkTemplate** found = m_templates.Find(key);
    LinkTemplate* linkTemplate = found != nullptr ? *found : nullptr;
    if (linkTemplate == nullptr)
    {
        Link* link = NewLink(nullptr);
        linkTemplate = link != nullptr ? new (std::nothrow) LinkTemplate() : nullptr;
        if (linkTemplate == nullptr)
        {
            Common::DebugPrint("LinkLibrary: no template can be made for \"%s\"\n", fileName != nullptr ? fileName : "");
            return nullptr;
        }
        RenderThread* owner = bucket.GetOwner();
        // The query goes with the next post to the loading thread from here: the template's loader.
        if (owner != nullptr)
            linkTemplate->query.Assign(owner->CreateLoadingQuery());
        linkTemplate->name = existing != nullptr && existing->GetName() != nullptr ? existing->GetName()
                                                                                 : CopyName(bucket, fileName);
        linkTemplate->link = link;
        link->SetNameUnsafe(linkTemplate->name);
        link->SetInstanceHandle(id, -1);
        // When the load cannot be started the template is still stored, without a query, so later
        // requests for this name attach the same template instead of trying the file again.
        if (!bucket.LoadObject(fileName, link))
            linkTemplate->query.Assign(nullptr);
        link->ReplaceFlags(Link::FORCED_LEVEL_MASK | Link::FLAG_NO_PLACEMENT, Link::FLAG_NO_PLACEMENT);
        m_templates.Set(key, linkTemplate);
    }
    // From here the handle tells InstantiateTemplate which way to go: empty means attach now, set
    // means the template's load has not reported done.
    if (linkTemplate->query)
    {
        if (linkTemplate->query.GetStatus() == QueryBase::STATUS_DONE)
            linkTemplate->query.Assign(nullptr);
        else
            handle.Assign(linkTemplate->query.Get());
    }
    return InstantiateTemplate(bucket, octree, *linkTemplate, existing, handle, id, cloneKind != 0 ? 1 : 0);
}

Link* LinkLibrary::InstantiateTemplate(Bucket& bucket, LOctreeRoot& octree, LinkTemplate& linkTemplate,
                                       Link* existing, spQuery& handle, std::int32_t id, std::int32_t cloneKind)
{
    Link* link = existing != nullptr ? existing : TakeLink(octree);
    if (link == nullptr)
        return nullptr;
    link->SetInstanceHandle(id, -1);
    link->SetNameUnsafe(linkTemplate.name);
    link->SetUserDataList(linkTemplate.link->GetUserDataList());
    link->SetFlags(Link::FLAG_NOT_LOADED);
    if (!handle)
    {
        link->QueueAttachTemplate(linkTemplate.link, &bucket, cloneKind, nullptr);
        return link;
    }
    RenderThread* owner = bucket.GetOwner();
    LoadingThread* loading = owner != nullptr ? owner->GetLoadingThread() : nullptr;
    if (loading == nullptr)
    {
        // Without threads no template loads: the Link gets the empty template now.
        handle.Assign(nullptr);
        link->QueueAttachTemplate(linkTemplate.link, &bucket, cloneKind, nullptr);
        return link;
    }
    // The template's query is replaced by a new one for this instance's copy, which the following
    // post picks up, so nothing may be posted to the loading thread in between.
    handle.Assign(owner->CreateLoadingQuery());
    loading->PostAddProcessWork(new CopyLinkWorker(linkTemplate.link, link, &bucket, cloneKind));
    return link;
}

// Remembers the target's reuse count at posting time and holds a reference on the bucket until the
// worker is destroyed, as the work runs later.
CopyLinkWorker::CopyLinkWorker(Link* source, Link* target, Bucket* bucket, std::int32_t cloneKind)
    : m_source(source), m_target(target), m_bucket(bucket), m_cloneKind(cloneKind),
      m_reuse(target != nullptr ? target->GetReuseCount() : 0)
{
    if (m_bucket != nullptr)
        m_bucket->AddRef();
}

CopyLinkWorker::~CopyLinkWorker()
{
    if (m_bucket != nullptr)
        m_bucket->Release();
}

bool CopyLinkWorker::DoWork(RenderThread*)
{
    // If the count was 3 at posting and is 4 now, the Link has since been put to another use, so
    // the copy is dropped and the query marked cancelled.
    if (m_target == nullptr || m_target->GetReuseCount() != m_reuse)
    {
        QueryBase::SetStatus(GetQuery(), QueryBase::STATUS_CANCELLED);
        return true;
    }
    m_target->QueueAttachTemplate(m_source, m_bucket, m_cloneKind, GetQuery());
    return true;
}

// Templates are deleted under the mutex, while the links are moved to a local list and destroyed
// after it is released, under the pool's lock alone. Pointers to links or templates obtained
// earlier are invalid afterwards.
void LinkLibrary::Clear()
{
    std::vector<Link*> links;
    {
        Common::MT::CScopeLock<Common::CMutex> lock(m_mutex);
        for (const auto& pair : m_templates.Pairs())
            delete pair.value;
        m_templates.Clear();
        links.swap(m_links);
        m_freeLinks.clear();
    }
    auto pool = m_pool.Lock();
    for (Link* link : links)
    {
        link->~Link();
        pool->Free(link);
    }
    pool->FreeAll();
}

// Counts every Link made by NewLink since the last Clear, including those behind templates and
// those waiting on the free list.
std::int32_t LinkLibrary::GetLinkCount()
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_mutex);
    return static_cast<std::int32_t>(m_links.size());
}

std::int32_t LinkLibrary::GetFreeCount()
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_mutex);
    return static_cast<std::int32_t>(m_freeLinks.size());
}
}
