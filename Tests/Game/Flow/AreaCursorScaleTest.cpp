// The play screen's area cursor on the null device: the marker's particles take their scale from the radius on the
// render thread.
#include "Flow/CStateGuiPlay.h"

#include "Game/Battle/WorldSceneFixture.h"
#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/CGameMotionActor.h"

#include <gtest/gtest.h>

namespace
{
using QelRenderer::ParticleSystemLayout;
constexpr std::int32_t MARKER_ID = 12;

// A placeholder marker whose Link draws one particle layout (the area cursor's own layout file is not loaded), with
// the layout's state for the Link made as a drawn frame makes it.
class AreaCursorScale : public BattleTest::WorldSceneTest
{
protected:
    void SetUp() override
    {
        WorldSceneTest::SetUp();
        MotionActorDesc desc;
        desc.kind = MotionActorDesc::KIND_DEBUG_BOX;
        desc.size = 0.25f;
        m_marker = CGameMotionActor::Create(desc);
        ASSERT_NE(m_marker, nullptr);
        ASSERT_TRUE(LoadFully(*m_marker));
        QelRenderer::Link* link = m_marker->GetLink();
        ASSERT_NE(link, nullptr);
        link->SetId(MARKER_ID);  // as the loaded layout's Link has one; the particle states are kept by it
        m_layout = new ParticleSystemLayout();
        m_draw.GetProperty().AttachModifier(m_layout);
        {
            Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
            QelRenderer::Node entry;
            entry.drawGeometry = &m_draw;
            link->AddDrawEntry(entry);
        }
        QelRenderer::LinkTransform head = link->GetHead();
        QelRenderer::ParticleUpdateContext context;
        context.property = &m_draw.GetProperty();
        context.link = &head;
        context.gameSeconds = 0.1f;
        ASSERT_TRUE(m_layout->Update(context));
        ASSERT_TRUE(m_layout->HasInstance(link->GetId()));
        m_screen = std::make_unique<CStateGuiPlay>(nullptr);
        m_screen->SetMarker(m_marker);
    }
    void ReleaseScene() override
    {
        m_screen.reset();
        if (m_marker != nullptr)
        {
            {
                Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
                m_marker->GetLink()->ClearDrawEntries();
            }
            CGameMotionActor::Delete(m_marker);
            Frame();
        }
        if (m_layout != nullptr)
            m_draw.GetProperty().DetachModifier(m_layout);
    }
    float TargetScale() const { return m_layout->GetInstanceState(m_marker->GetLink()->GetId())->targetScale; }

    CGameMotionActor* m_marker = nullptr;
    QelRenderer::DrawGeometry m_draw;
    ParticleSystemLayout* m_layout = nullptr;
    std::unique_ptr<CStateGuiPlay> m_screen;
};

// A quarter of the radius plus 0.3; a call repeating the shown cursor posts nothing, a new radius its own scale.
TEST_F(AreaCursorScale, TheMarkersParticlesTakeAQuarterOfTheRadiusPlus03AndARepeatedCallPostsNothing)
{
    m_screen->SetAreaCursor(true, false, 3.0f, nullptr);
    Frame();
    EXPECT_FLOAT_EQ(TargetScale(), (3.0f + 0.3f) * 0.25f);
    EXPECT_FALSE(m_marker->GetLink()->HasFlags(QelRenderer::Link::FLAG_HIDDEN));

    m_layout->GetInstanceState(m_marker->GetLink()->GetId())->targetScale = 9.0f;
    m_screen->SetAreaCursor(true, false, 3.0f, nullptr);
    Frame();
    EXPECT_FLOAT_EQ(TargetScale(), 9.0f);

    m_screen->SetAreaCursor(true, false, 1.0f, nullptr);
    Frame();
    EXPECT_FLOAT_EQ(TargetScale(), (1.0f + 0.3f) * 0.25f);
}
}
