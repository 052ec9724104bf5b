/*
 * Keeps a fixed ring of effect Links, where the live entries are m_live consecutive slots from
 * m_oldest on, wrapping at the capacity. Spawn fills the slot after the newest entry, loading its
 * Link on first use and restarting it later, while Step retires entries from the old end only. An
 * entry whose particles ended early therefore waits for those before it. SpawnWaterRing decides
 * from a walker's contact state when to spawn into such a ring.
 */
#include "World/FxLayoutInstances.h"

#include "Common/DebugOutput.h"
#include "Common/Math/FixedVector3.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"
#include "QelRenderer/Particles/ParticleVisitors.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/Query.h"
#include "Rendering/ActorMaterials.h"
#include "World/LevelRenderObject.h"

#include <algorithm>

// At least one slot is made even for a capacity of 0, as the ring arithmetic divides by the slot
// count.
FxLayoutInstances::FxLayoutInstances(const char* layoutPath, std::uint32_t capacity, std::uint8_t timeStep)
    : m_layoutPath(layoutPath != nullptr ? layoutPath : ""), m_timeStep(timeStep),
      m_links(std::max<std::uint32_t>(capacity, 1), nullptr)
{
    if (m_layoutPath.size() > 255)
        m_layoutPath.resize(255);
}

FxLayoutInstances::~FxLayoutInstances()
{
    for (QelRenderer::Link* link : m_links)
    {
        if (link == nullptr)
            continue;
        if (QelRenderer::LOctreeRoot* octree = link->GetOctree())
            octree->DestroyLink(link);
    }
}

void FxLayoutInstances::Spawn(const float point[3])
{
    const std::uint32_t capacity = GetCapacity();
    const std::uint32_t previousLive = m_live;
    const std::uint32_t previousOldest = m_oldest;
    if (m_live == capacity)
        m_oldest = (m_oldest + 1) % capacity;
    else
        ++m_live;
    ++m_spawns;
    // Uses the values from before the update. With capacity 3, 3 live and oldest 1, the slot is (3
    // + 1) % 3 = 1, the old oldest, and m_oldest has moved on to 2.
    const std::uint32_t slot = (previousLive + previousOldest) % capacity;
    QelRenderer::Link*& link = m_links[slot];
    if (link != nullptr)
    {
        link->Show();
        PostLinkVisitor(link, QelRenderer::RestartParticleVisitor(link, 1, true));
    }
    else
    {
        const LevelRender::Scene scene = LevelRender::Current();
        // The entry already counts as live with a null Link here; Step drops it when it becomes
        // the oldest.
        if (!scene.IsComplete())
            return;
        QelRenderer::spQuery loaded;  // nothing waits for the load
        link = scene.octree->LoadLink(*scene.bucket, m_layoutPath.c_str(), loaded, -1);
        if (link == nullptr)
        {
            Common::DebugPrint("FxLayoutInstances: %s cannot be loaded\n", m_layoutPath.c_str());
            return;
        }
        if (m_timeStep != 0)
            PostLinkVisitor(link, QelRenderer::DtTypeParticleVisitor(m_timeStep));
    }
    link->SetPosition(Math::FixedVector3::FromLocal({point[0], point[1], point[2]}));
    link->SetRotation(Math::Quaternion());  // the queued commands re-place it
}

void FxLayoutInstances::Step()
{
    if (m_live == 0)
        return;
    QelRenderer::Link* link = m_links[m_oldest];
    if (link == nullptr)
    {
        // Never loaded (no render scene when it was spawned): nothing to wait for.
        --m_live;
        if (m_live > 0)
            m_oldest = (m_oldest + 1) % GetCapacity();
        return;
    }
    const std::uint32_t flags = link->GetFlags();
    // Without a completed check the alive bits say nothing yet, so a fresh Link is not taken for
    // an ended one.
    const bool ended = (flags & QelRenderer::Link::FLAG_ALIVE_CHECKED) != 0 &&
                       (flags & (QelRenderer::Link::FLAG_ALIVE | QelRenderer::Link::FLAG_ALIVE_SUPPRESSED)) == 0;
    if (!ended)
    {
        link->RequestAliveCheck();
        return;
    }
    link->Hide();
    --m_live;
    // When the last entry goes, m_oldest stays, so the next Spawn takes this same slot and its
    // loaded Link.
    if (m_live > 0)
        m_oldest = (m_oldest + 1) % GetCapacity();
}

bool SpawnWaterRing(FxLayoutInstances* ring, bool inWater, WaterContact& contact, const float point[3])
{
    bool spawn = false;
    if (inWater)
    {
        const float dx = point[0] - contact.lastRing[0];
        const float dy = point[1] - contact.lastRing[1];
        const float dz = point[2] - contact.lastRing[2];
        // Squared distance against 0.6 squared, height included. On entering the water the old
        // position does not matter.
        spawn = !contact.inWater || dx * dx + dy * dy + dz * dz > 0.36f;
    }
    contact.inWater = inWater;
    if (!spawn)
        return false;
    std::copy(point, point + 3, contact.lastRing);
    if (ring != nullptr)
        ring->Spawn(point);
    return true;
}
