// Src/libs/QelRenderer/Scene/LinkWorkers.cpp
#include "QelRenderer/Scene/LinkWorkers.h"

#include <cstring>

#include "Common/Mutex.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"

namespace QelRenderer
{
namespace
{
constexpr float NOT_LOADED_RETRY = 1.0f;

void CopyCut(char* destination, std::size_t size, const char* text)
{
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

LinkWorker::LinkWorker(Link* link) : m_link(link), m_reuse(link != nullptr ? link->GetReuseCount() : 0) {}

bool LinkWorker::IsCurrent() const
{
    return m_link != nullptr && m_link->GetReuseCount() == m_reuse;
}

bool ChangeGeometryCountWorker::DoWork(Renderer*)
{
    if (!IsCurrent())
        return true;
    OctreeLock lock(*m_link);
    std::vector<Node>& entries = m_link->GetHead().drawEntries;
    if (m_entry < 0 || static_cast<std::size_t>(m_entry) >= entries.size())
        return true;
    DrawGeometry* draw = entries[static_cast<std::size_t>(m_entry)].drawGeometry;
    if (draw == nullptr)
        return true;
    draw->SetPrimitiveCount(m_primitiveCount);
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
    if (!m_detach && m_bucket != nullptr)
        m_bucket->KeepModifier(m_modifier);
    OctreeLock lock(*m_link);
    std::vector<Node>& entries = m_link->GetHead().drawEntries;
    const std::size_t prefixLength = std::strlen(m_excludedPrefix);
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const Node& entry = entries[i];
        const char* name = entry.name != nullptr ? entry.name : "";
        bool stop = false;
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
                property.AttachModifier(m_modifier);
        }
        if (stop)
            break;
    }
    return true;
}
}
