// Src/libs/QelRenderer/Scene/LinkLibrary.cpp
#include "QelRenderer/Scene/LinkLibrary.h"

#include <atomic>
#include <memory>
#include <new>

#include "Common/DebugOutput.h"
#include "Common/PoolGrowth.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"

namespace QelRenderer
{
namespace
{
constexpr std::size_t LINK_ALIGNMENT = 16;
static_assert(alignof(Link) <= LINK_ALIGNMENT);

std::atomic<std::int32_t> g_libraryCount{0};
std::atomic<std::uint32_t> g_linkCounter{0};
}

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

std::int32_t LinkLibrary::MakeId() const
{
    const std::uint32_t count = g_linkCounter.fetch_add(1) + 1;
    return static_cast<std::int32_t>(count | (static_cast<std::uint32_t>(m_sceneIndex) << 24));
}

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
        Common::MT::CScopeLock<LOctreeRoot> lock(octree);
        link->SetCell(0);
        octree.AddToCell(0, link);
    }
    link->Reset();
    return link;
}

void LinkLibrary::ReleaseLink(Link* link)
{
    if (link == nullptr)
        return;
    Common::MT::CScopeLock<Common::CMutex> lock(m_mutex);
    if (m_freeLinks.size() == m_freeLinks.capacity())
        m_freeLinks.reserve(m_freeLinks.empty() ? 16 : m_freeLinks.capacity() * 2);
    m_freeLinks.push_back(link);
}

void LinkLibrary::FreeDrawEntries()
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_mutex);
    for (Link* link : m_links)
        std::vector<Node>().swap(link->GetHead().drawEntries);
}

void LinkLibrary::Clear()
{
    std::vector<Link*> links;
    {
        Common::MT::CScopeLock<Common::CMutex> lock(m_mutex);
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
