// The world's effect rings, preloaded layouts and shared meshes over a renderer owner on the null device.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "Common/Dt.h"
#include "Game/World/WorldOverRendererFixture.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Link.h"
#include "World/CWorld.h"
#include "World/FxLayoutInstances.h"
#include "World/WorldContext.h"

namespace WorldEffectRingsTest
{
class WorldEffectRings : public WorldTest::WorldOverRenderer
{
protected:
    void SetUp() override
    {
        WorldOverRenderer::SetUp();
        m_previous = GetCurrentWorld();
        SetCurrentWorld(m_world.get());
        m_world->Init();
    }
    void TearDown() override
    {
        SetCurrentWorld(m_previous);
        WorldOverRenderer::TearDown();
    }

    // The Link's particles over (or not): what the alive check reports.
    static void SetEnded(QelRenderer::Link& link, bool ended)
    {
        link.ClearFlags(QelRenderer::Link::FLAG_ALIVE | QelRenderer::Link::FLAG_ALIVE_SUPPRESSED);
        link.SetFlags(QelRenderer::Link::FLAG_ALIVE_CHECKED | (ended ? 0u : QelRenderer::Link::FLAG_ALIVE));
    }

    CWorld* m_previous = nullptr;
};

// A full ring reuses its oldest slot; the oldest entry, while alive, holds back the younger ones; and each step
// retires at most one entry of each ring.
TEST_F(WorldEffectRings, AFullRingReusesItsOldestSlotAndRetiresOneEntryPerStepOldestFirst)
{
    FxLayoutInstances& ping = *m_world->GetEffectRing(CWorld::EFFECT_RING_PING);
    FxLayoutInstances& pointer = *m_world->GetEffectRing(CWorld::EFFECT_RING_POINTER);
    const float point[3] = {1.0f, 2.0f, 0.0f};
    for (int i = 0; i < 32; ++i)
        ping.Spawn(point);
    ASSERT_EQ(ping.GetLiveCount(), 32u);
    QelRenderer::Link* first = ping.GetLink(0);
    ASSERT_NE(first, nullptr);
    first->Hide();
    const float moved[3] = {5.0f, 6.0f, 0.0f};
    ping.Spawn(moved);
    EXPECT_EQ(ping.GetLiveCount(), 32u);
    EXPECT_EQ(ping.GetSpawnCount(), 33u);
    EXPECT_EQ(ping.GetLink(0), first);  // reused, not loaded again
    EXPECT_FALSE(first->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
    EXPECT_EQ(ping.GetOldest(), 1u);

    // Slot 1 is the oldest now: alive, it keeps every ended younger entry.
    for (std::uint32_t slot = 0; slot < 32; ++slot)
        SetEnded(*ping.GetLink(slot), slot != 1);
    m_world->Step(Common::Dt(50));
    EXPECT_EQ(ping.GetLiveCount(), 32u);
    SetEnded(*ping.GetLink(1), true);
    pointer.Spawn(point);
    pointer.Spawn(point);
    SetEnded(*pointer.GetLink(0), true);
    SetEnded(*pointer.GetLink(1), true);
    m_world->Step(Common::Dt(50));
    EXPECT_EQ(ping.GetLiveCount(), 31u);
    EXPECT_EQ(pointer.GetLiveCount(), 1u);
    EXPECT_TRUE(ping.GetLink(1)->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
    m_world->Step(Common::Dt(50));
    EXPECT_EQ(ping.GetLiveCount(), 30u);
    EXPECT_EQ(pointer.GetLiveCount(), 0u);
}

// A layout is preloaded once, hidden; nothing for an empty or null name; Unload lets them go.
TEST_F(WorldEffectRings, ALayoutIsPreloadedOnceHiddenAndUnloadLetsItGo)
{
    m_world->PreloadFxLayout("FX_Ping");
    m_world->PreloadFxLayout("FX_Ping");
    m_world->PreloadFxLayout("");
    m_world->PreloadFxLayout(nullptr);
    EXPECT_EQ(m_world->GetPreloadedFxCount(), 1u);
    m_world->PreloadFxLayout("Water_Ring");
    EXPECT_EQ(m_world->GetPreloadedFxCount(), 2u);
    m_world->Unload();
    EXPECT_EQ(m_world->GetPreloadedFxCount(), 0u);
}

// The shared sphere: an icosahedron split once onto the unit sphere, the midpoints numbered by their sorted edges;
// a key's geometry is made once. The god rays' box: 8 points, 12 triangles, radius 50, made once.
TEST_F(WorldEffectRings, TheSharedSphereAndBoxAreMadeOnceWithTheirShapes)
{
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<std::uint16_t, 3>> triangles;
    CWorld::BuildUnitSphere(vertices, triangles);
    ASSERT_EQ(vertices.size(), 42u);
    EXPECT_EQ(triangles.size(), 80u);
    for (const auto& v : vertices)
        EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1.0f, 1e-6f);
    // Vertex 12 halves the first sorted edge, 0-3.
    EXPECT_NEAR(vertices[12][0], -1.0f, 1e-6f);
    EXPECT_NEAR(vertices[12][1], 0.0f, 1e-6f);
    EXPECT_NEAR(vertices[12][2], 0.0f, 1e-6f);

    QelRenderer::Geometry* sphere = m_world->GetSharedGeometry(0);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(m_world->GetSharedGeometry(0), sphere);
    EXPECT_NE(m_world->GetSharedGeometry(7), sphere);
    EXPECT_EQ(sphere->GetIndexCount(), 240);
    QelRenderer::Geometry* box = m_world->CreateBoxMesh();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(m_world->CreateBoxMesh(), box);
    EXPECT_EQ(box->GetVertexCount(), 8);
    EXPECT_EQ(box->GetIndexCount(), 36);
    EXPECT_EQ(box->GetRadius(), 50.0f);
}
}
