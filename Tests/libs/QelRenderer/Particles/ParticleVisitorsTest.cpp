// Tests/libs/QelRenderer/Particles/ParticleVisitorsTest.cpp
#include <gtest/gtest.h>

#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "QelRenderer/Particles/ParticleVisitors.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/SceneWorkers.h"

namespace
{
using QelRenderer::Link;
using QelRenderer::ParticleSystemLayout;

// A loaded Link whose one draw entry's Property holds two particle layouts; the layouts get a state for the Link
// only when Update is called (without a particle buffer: the state's life runs, no particles).
class ParticleVisitors : public testing::Test
{
protected:
    void SetUp() override
    {
        link = octree.CreateLink();
        link->SetId(12);
        link->ClearFlags(Link::FLAG_NOT_LOADED);
        for (ParticleSystemLayout*& layout : layouts)
        {
            layout = new ParticleSystemLayout();
            draw.GetProperty().AttachModifier(layout);
        }
        QelRenderer::Node entry;
        entry.drawGeometry = &draw;
        link->AddDrawEntry(entry);
    }
    void TearDown() override
    {
        // The draw entry points at draw, which is declared after octree and therefore destroyed
        // before it, so the entries are cleared first to leave the Link no pointer to a dead
        // object.
        link->ClearDrawEntries();
        for (ParticleSystemLayout* layout : layouts)
            draw.GetProperty().DetachModifier(layout);
    }

    void Update(float seconds)
    {
        // Copied from the Link again on each call, so that an id changed with SetId reaches the
        // layouts.
        head = link->GetHead();
        QelRenderer::ParticleUpdateContext context;
        context.property = &draw.GetProperty();
        context.link = &head;
        context.gameSeconds = seconds;
        for (ParticleSystemLayout* layout : layouts)
            ASSERT_TRUE(layout->Update(context));
    }
    // Needs an earlier Update, because the pointer is dereferenced directly. The state is looked
    // up under the Link's current id.
    QelRenderer::ParticleInstanceState& State(int index) { return *layouts[index]->GetInstanceState(link->GetId()); }

    // Runs the visitor once through its work item; answers the delay the item asks for.
    template <typename V>
    float Post(const V& visitor)
    {
        // The item is reference counted, so it lives on the heap, and its delay is read before
        // Release gives up the reference. A delay of 0 means the visitor is finished; a positive
        // one asks for another run.
        auto* item = new QelRenderer::VisitorLinkWorker<V>(link, visitor);
        EXPECT_TRUE(item->Execute(nullptr));
        const float delay = item->GetDelay();
        item->Release();
        return delay;
    }
    bool AliveCheck()
    {
        // The request only queues a command in the octree, so the flag is current after the flush.
        link->RequestAliveCheck();
        octree.FlushCommands();
        return link->HasFlags(Link::FLAG_ALIVE);
    }

    QelRenderer::LOctreeRoot octree{512.0f, 6};
    Link* link = nullptr;
    QelRenderer::DrawGeometry draw;
    ParticleSystemLayout* layouts[2] = {};
    QelRenderer::LinkTransform head;
};

TEST_F(ParticleVisitors, AScaleVisitorRetriesAfterOneSecondPerLayoutWithoutStateThenSucceeds)
{
    const QelRenderer::ParticleVisitor_SetGlobalScale scale(link, 3.0f);
    // Two layouts without a state, at one second each, give 2.
    EXPECT_FLOAT_EQ(Post(scale), 2.0f);
    EXPECT_FALSE(layouts[0]->HasInstance(link->GetId())) << "no state made";
    EXPECT_FALSE(layouts[1]->HasInstance(link->GetId()));
    Update(0.1f);
    EXPECT_FLOAT_EQ(Post(scale), 0.0f);
    EXPECT_FLOAT_EQ(State(0).targetScale, 3.0f);
    EXPECT_FLOAT_EQ(State(1).targetScale, 3.0f);

    const QelRenderer::SetLocalPosParticleVisitor position(link, {1.0f, 2.0f, 3.0f});
    EXPECT_FLOAT_EQ(Post(position), 0.0f);
    EXPECT_FLOAT_EQ(State(1).localEmitterPosition.z, 3.0f);
    EXPECT_FLOAT_EQ(Post(QelRenderer::SetLocalPosParticleVisitor()), 0.0f) << "no Link: nothing to refuse";
}

TEST_F(ParticleVisitors, ARestartOfValueZeroOnlyResetsTheTargetScale)
{
    Update(0.1f);
    State(0).targetScale = 4.0f;
    EXPECT_FLOAT_EQ(Post(QelRenderer::RestartParticleVisitor(link, 0, false)), 0.0f);
    EXPECT_FLOAT_EQ(State(0).targetScale, 1.0f);
    EXPECT_EQ(State(0).restartRequest, 0);
    // The age ran on through the visit of value 0: 0.1 + 0.25 = 0.35.
    Update(0.25f);
    EXPECT_FLOAT_EQ(State(0).age, 0.35f) << "not restarted";

    EXPECT_FLOAT_EQ(Post(QelRenderer::RestartParticleVisitor(link, 1, false)), 0.0f);
    // The request of value 1 is taken up by the next Update: the age goes back to zero and then
    // gains the whole step, giving 0.25 where an age that ran on would be 0.6.
    Update(0.25f);
    EXPECT_FLOAT_EQ(State(0).age, 0.25f) << "restarted";
}

TEST_F(ParticleVisitors, AFadePostedTwiceKeepsTheFirstDurationAndBothSucceed)
{
    EXPECT_FLOAT_EQ(Post(QelRenderer::FadeParticleVisitor(link, 2.0f)), 2.0f) << "no states yet";
    Update(0.1f);
    EXPECT_FLOAT_EQ(Post(QelRenderer::FadeParticleVisitor(link, 2.0f)), 0.0f);
    // The answer is 0 although the duration stays at 2, so a repeated fade counts as done and is
    // not retried.
    EXPECT_FLOAT_EQ(Post(QelRenderer::FadeParticleVisitor(link, 5.0f)), 0.0f);
    EXPECT_FLOAT_EQ(State(0).fadeDuration, 2.0f);
    EXPECT_FLOAT_EQ(State(1).fadeDuration, 2.0f);

    // While a restart is pending the fade waits for it, without asking the layouts.
    const QelRenderer::RestartParticleVisitor restart(link);
    State(0).fadeDuration = 0.0f;
    // Both layouts hold a state by now, so this delay comes from the pending restart and not from
    // missing states.
    EXPECT_FLOAT_EQ(Post(QelRenderer::FadeParticleVisitor(link, 1.0f)), 2.0f);
    EXPECT_FLOAT_EQ(State(0).fadeDuration, 0.0f);
}

TEST_F(ParticleVisitors, CanApplyWhenNoVisitedLayoutLacksAState)
{
    QelRenderer::ParticleVisitor_CheckApplyAttachment nothing(link);
    EXPECT_TRUE(nothing.CanApply()) << "visited nothing";
    QelRenderer::ParticleVisitor_CheckApplyAttachment before(link);
    draw.Accept(before);
    EXPECT_FALSE(before.CanApply());
    Update(0.1f);
    QelRenderer::ParticleVisitor_CheckApplyAttachment after(link);
    draw.Accept(after);
    EXPECT_TRUE(after.CanApply());
}

TEST_F(ParticleVisitors, TheRestartSuppressesTheAliveCheckUntilItsVisitAndAFadedEffectEndsDead)
{
    Update(0.1f);
    EXPECT_TRUE(AliveCheck());
    const QelRenderer::RestartParticleVisitor restart(link);
    // Constructing the visitor is enough to suppress the check, before any visit. Equality over
    // the mask also shows that no other masked bit is left set.
    EXPECT_EQ(link->GetFlags() & 0x380000u, Link::FLAG_ALIVE_SUPPRESSED);
    link->RequestAliveCheck();
    octree.FlushCommands();
    EXPECT_EQ(link->GetFlags() & 0x380000u, Link::FLAG_ALIVE_SUPPRESSED) << "the check is suppressed";
    EXPECT_FLOAT_EQ(Post(restart), 0.0f);
    EXPECT_FALSE(link->HasFlags(Link::FLAG_ALIVE_SUPPRESSED));
    EXPECT_TRUE(AliveCheck()) << "resumed";

    // Lets the layouts take up the requested restart before the fade is posted.
    Update(0.1f);
    EXPECT_FLOAT_EQ(Post(QelRenderer::FadeParticleVisitor(link, 1.0f)), 0.0f);
    // Five steps of 0.25 make 1.25 seconds, which goes past the end of the one-second fade.
    for (int step = 0; step < 5; ++step)
        Update(0.25f);
    EXPECT_EQ(State(0).active, 0);
    EXPECT_FALSE(AliveCheck());
    // The checked bit without the alive bit tells an effect that was found dead from one that was
    // never checked.
    EXPECT_EQ(link->GetFlags() & 0x380000u, Link::FLAG_ALIVE_CHECKED);
}

TEST_F(ParticleVisitors, AVisitorOfALinkWithoutIdChangesNothing)
{
    // With an id of -1 the visitors answer 0, so their items end as done instead of being retried,
    // and the states that Update made keep scale 1 and fade 0.
    link->SetId(-1);
    Update(0.1f);
    EXPECT_FLOAT_EQ(Post(QelRenderer::ParticleVisitor_SetGlobalScale(link, 3.0f)), 0.0f);
    EXPECT_FLOAT_EQ(Post(QelRenderer::FadeParticleVisitor(link, 1.0f)), 0.0f);
    EXPECT_FLOAT_EQ(State(0).targetScale, 1.0f);
    EXPECT_FLOAT_EQ(State(0).fadeDuration, 0.0f);
}

TEST_F(ParticleVisitors, TheTimeStepVisitorSwitchesEveryLinkOfTheLayout)
{
    // The setting lies in the layout's shared state, so the visitor needs neither a Link nor an
    // earlier Update.
    EXPECT_FLOAT_EQ(Post(QelRenderer::DtTypeParticleVisitor(1)), 0.0f);
    EXPECT_EQ(layouts[0]->GetSharedState().useRealTime, 1);
    head = link->GetHead();
    // Built by hand because the fixture's Update fills in game seconds, while here the age has to
    // come from real seconds.
    QelRenderer::ParticleUpdateContext context;
    context.property = &draw.GetProperty();
    context.link = &head;
    context.realSeconds = 0.5f;  // the game is paused
    ASSERT_TRUE(layouts[0]->Update(context));
    EXPECT_FLOAT_EQ(State(0).age, 0.5f);
}
}
