#pragma once  // Src/Game/World/FxLayoutInstances.h
#include <cstdint>
#include <string>
#include <vector>

namespace QelRenderer
{
class Link;
}

// A ring of one effect layout's Links in the current world's octree, spawned one after the other at points and
// retired, oldest first, once their particles have ended. A slot's Link is loaded once and afterwards only
// restarted. When the ring is full the oldest entry is reused. Presentation only. Main thread.
class FxLayoutInstances
{
public:
    // layoutPath: the file loaded ("3D/FX/<name>.layout"); timeStep: a particle time-step value posted to each new
    // Link, 0 for none.
    FxLayoutInstances(const char* layoutPath, std::uint32_t capacity, std::uint8_t timeStep);
    // Destroys the Links through their octree.
    ~FxLayoutInstances();
    FxLayoutInstances(const FxLayoutInstances&) = delete;
    FxLayoutInstances& operator=(const FxLayoutInstances&) = delete;

    // Shows the next entry at the point (level units): a reused slot is shown and restarted, a new one is loaded.
    // Nothing is loaded without a complete render scene (the count still moves).
    void Spawn(const float point[3]);
    // The fixed step: the oldest live entry is hidden and retired when its particles have ended, otherwise it is
    // asked for an alive check. At most one entry per step.
    void Step();

    std::uint32_t GetLiveCount() const { return m_live; }
    std::uint32_t GetOldest() const { return m_oldest; }
    std::uint32_t GetCapacity() const { return static_cast<std::uint32_t>(m_links.size()); }
    // Points spawned so far, reused slots included.
    std::uint32_t GetSpawnCount() const { return m_spawns; }
    // [opt] the slot's Link.
    QelRenderer::Link* GetLink(std::uint32_t slot) const { return slot < m_links.size() ? m_links[slot] : nullptr; }
    const std::string& GetLayoutPath() const { return m_layoutPath; }

private:
    std::string m_layoutPath;
    std::uint8_t m_timeStep;
    std::uint32_t m_oldest = 0;
    std::uint32_t m_live = 0;
    std::uint32_t m_spawns = 0;
    std::vector<QelRenderer::Link*> m_links;
};

// A unit's water contact: whether it stood in the water at the last call, and where its last ring was spawned.
struct WaterContact
{
    bool inWater = false;
    float lastRing[3] = {0.0f, 0.0f, 0.0f};
};

// The water rings of one walker: a ring [opt] is spawned at the point when the walker has just entered the water,
// or stays in it and is more than 0.6 units from its last ring. The contact's in-water flag takes the new value at
// every call; its ring position only when a ring is spawned. True when a ring was spawned.
bool SpawnWaterRing(FxLayoutInstances* ring, bool inWater, WaterContact& contact, const float point[3]);
