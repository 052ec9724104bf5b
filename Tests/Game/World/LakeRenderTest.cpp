// What a lake gives the renderer on the null device: its geometry, its Link and its one draw entry.
#include <gtest/gtest.h>

#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "Game/World/WorldOverRendererFixture.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "World/CGround.h"
#include "World/CHeightMap.h"
#include "World/CWaterLake.h"
#include "World/CWorld.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
// The highest 16-bit sample, which the heightmap scales to its maximum height of 10 units.
constexpr std::uint16_t H = 65535;

// A lake in a basin on a ground of its own, drawn into the base fixture's world.
class LakeRender : public WorldTest::WorldOverRenderer
{
protected:
    void SetUp() override
    {
        WorldOverRenderer::SetUp();
        // The octree that takes the lake's Link has to exist before the lake is given this world.
        m_world->Init();
        ASSERT_NE(m_world->GetOctree(), nullptr);
        // Eight samples at the top and a zero in the middle: a pit 10 units deep at the centre of
        // a 32 x 32 ground.
        ASSERT_TRUE(m_ground.Build(32, 32, std::make_unique<CHeightMap>(3, 3, std::vector<std::uint16_t>{H, H, H, H, 0, H, H, H, H}, 10.0f),
                                   nullptr, nullptr));
        m_lake = std::make_unique<CWaterLake>();
        m_lake->SetGround(&m_ground);
        m_lake->SetRenderWorld(m_world.get());
    }

    void TearDown() override
    {
        // The lake holds a plain pointer to the world and has a Link there, so it goes before the
        // base class takes the world down.
        m_lake.reset();
        WorldOverRenderer::TearDown();
    }

    // Brings the octree up to date: first the posted work runs, then the queued commands are
    // carried out under the octree's lock. Without this the checks would look at a state before
    // the last Build.
    void Flush()
    {
        Settle();
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
        m_world->GetOctree()->FlushCommands();
    }

    // One string for each draw entry of the lake's Link. An entry without geometry or effect gives
    // "(none)" and is not skipped, so the size is the true number of entries.
    std::vector<std::string> EntryEffects()
    {
        std::vector<std::string> effects;
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
        for (const QelRenderer::Node& entry : m_lake->GetLink()->GetHead().drawEntries)
        {
            const QelRenderer::EffectCompiler* effect =
                entry.drawGeometry != nullptr ? entry.drawGeometry->GetProperty().GetEffect() : nullptr;
            effects.push_back(effect != nullptr ? effect->GetSourceText() : "(none)");
        }
        return effects;
    }

    CGround m_ground;
    std::unique_ptr<CWaterLake> m_lake;
};

TEST_F(LakeRender, ALakeDrawsItsMeshWithOneWaterEntryAtItsCentre)
{
    m_lake->Build({0.0f, 0.0f, 2.0f});
    Flush();
    QelRenderer::Geometry* geometry = m_lake->GetGeometry();
    ASSERT_NE(geometry, nullptr);
    ASSERT_NE(m_lake->GetLink(), nullptr);
    const CWaterLake::Mesh& mesh = m_lake->GetMesh();
    EXPECT_EQ(geometry->GetVertexCount(), static_cast<std::int32_t>(mesh.vertices.size()));
    EXPECT_EQ(geometry->GetIndexCount(), static_cast<std::int32_t>(mesh.indices.size()));
    EXPECT_FLOAT_EQ(geometry->GetRadius(), mesh.radius);
    EXPECT_STREQ(m_lake->GetLink()->GetName(), "WaterSource");
    EXPECT_FALSE(m_lake->GetLink()->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
    EXPECT_EQ(m_lake->GetLink()->GetPosition(), Math::FixedVector3::FromLocal(mesh.centre));
    EXPECT_EQ(EntryEffects(), (std::vector<std::string>{"WaterLake"}));
    {
        // The water material's values reach the effect through the entry's own parameter buffer.
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
        const QelRenderer::Node& entry = m_lake->GetLink()->GetHead().drawEntries.front();
        EXPECT_NE(entry.drawGeometry->GetProperty().GetBuffer(0), nullptr);
    }

    // Moved at equal counts: the same buffers rewritten; at other counts new buffers in the same geometry.
    m_lake->Build({0.3f, -0.2f, 2.0f});
    Flush();
    // The same pointer after each Build: the geometry object stays and only what its buffers hold
    // is changed.
    EXPECT_EQ(m_lake->GetGeometry(), geometry);
    // A level one unit higher in the same pit wets more triangles, so the counts change and the
    // old buffers no longer fit.
    m_lake->Build({0.0f, 0.0f, 3.0f});
    Flush();
    EXPECT_EQ(m_lake->GetGeometry(), geometry);
    EXPECT_EQ(geometry->GetVertexCount(), static_cast<std::int32_t>(m_lake->GetMesh().vertices.size()));
    EXPECT_EQ(geometry->GetIndexCount(), static_cast<std::int32_t>(m_lake->GetMesh().indices.size()));
    // Rebuilding must not add a second draw entry beside the first.
    EXPECT_EQ(EntryEffects().size(), 1u);

    // Above the whole terrain the lake is hidden, its geometry kept.
    m_lake->Build({0.0f, 0.0f, 11.0f});
    // The level 11 lies above the terrain's highest point of 10. Hiding acts on the Link, so a
    // later Build can show the lake again with the same geometry.
    Flush();
    EXPECT_TRUE(m_lake->GetLink()->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
    EXPECT_EQ(m_lake->GetGeometry(), geometry);
}
}
