// Tests/libs/QelRenderer/Scene/VisitorWorkerTest.cpp
#include <gtest/gtest.h>

#include "QelRenderer/Scene/SceneWorkers.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/Query.h"
#include "libs/QelRenderer/Scene/SceneTestSupport.h"

namespace
{
using QelRenderer::Bucket;
using SceneTest::TestModifier;

// Runs queued visitor items by hand and checks when they visit and which delay they report. One
// item holds a modifier and waits for a query to finish; the other holds a link and waits until
// its entries are loaded. Both visitors count through pointers into the test, so the counts can be
// read while the item owns the visiting. Each item is executed directly with a null argument, and
// its delay is read after each step.
class DelayVisitor : public QelRenderer::PropertyVisitor
{
public:
    float delay = 0.5f;
    float elapsed = 0.0f;
    int* visits = nullptr;
    bool VisitModifier(QelRenderer::PropertyModifier*) override { return ++*visits, true; }
    float GetDelay() const override { return delay; }
    // The delay stays at 0.5 until a full second has been added up, then drops to 0, which ends
    // the repetition.
    void UpdateDelay(float seconds) override
    {
        elapsed += seconds;
        delay = elapsed >= 1.0f ? 0.0f : delay;
    }
};

TEST(SceneWorkers, AVisitorItemWaitsForItsConditionThenVisitsWithTheVisitorsDelay)
{
    Bucket bucket(nullptr, "Visit", 0);
    // The bucket lives on the stack, so this reference keeps its count from reaching zero when the
    // item lets go of its own.
    bucket.AddRef();
    auto* modifier = new TestModifier();
    modifier->AddRef();
    int visits = 0;
    DelayVisitor visitor;
    visitor.visits = &visits;
    QelRenderer::spQuery condition(QelRenderer::QueryBase::Create());
    ASSERT_TRUE(condition);
    QelRenderer::QueryBase::SetStatus(condition.Get(), QelRenderer::QueryBase::STATUS_QUEUED);
    auto* item = new QelRenderer::VisitorWorker<DelayVisitor, QelRenderer::PropertyModifier>(modifier, visitor,
                                                                                           &bucket, condition.Get());
    EXPECT_EQ(item->GetDelay(), 0.5f);
    // One reference is the test's and one the item's, so the modifier outlives a caller that lets
    // go early.
    EXPECT_EQ(modifier->GetReferences(), 2);
    EXPECT_EQ(item->GetKey(), QelRenderer::RenderWorker::KeyOf(&bucket));
    EXPECT_TRUE(item->Execute(nullptr));
    EXPECT_EQ(visits, 0);
    // While the condition is open the item reports -1 in place of the visitor's 0.5, and nothing
    // has been visited.
    EXPECT_EQ(item->GetDelay(), -1.0f);
    QelRenderer::QueryBase::SetStatus(condition.Get(), QelRenderer::QueryBase::STATUS_DONE);
    EXPECT_TRUE(item->Execute(nullptr));
    EXPECT_EQ(visits, 1);
    EXPECT_EQ(item->GetDelay(), 0.5f);
    item->UpdateDelay(1.0f);
    EXPECT_TRUE(item->Execute(nullptr));
    EXPECT_EQ(item->GetDelay(), 0.0f);
    item->Release();
    EXPECT_EQ(modifier->GetReferences(), 1);
    EXPECT_EQ(bucket.GetReferences(), 1);
    modifier->Release();
}

}

namespace
{
class PropertyCounter : public QelRenderer::PropertyVisitor
{
public:
    int* visits = nullptr;
    int* begins = nullptr;
    bool VisitProperty(QelRenderer::Property*) override { return ++*visits, true; }
    void Begin() override { ++*begins; }
};

TEST(SceneWorkers, ALinkVisitorWaitsForTheLoadThenVisitsEveryEntry)
{
    QelRenderer::LOctreeRoot octree(512.0f, 6);
    QelRenderer::Link* link = octree.CreateLink();
    link->SetFlags(QelRenderer::Link::FLAG_NOT_LOADED);
    QelRenderer::DrawGeometry first;
    QelRenderer::DrawGeometry second;
    QelRenderer::Node entry;
    for (QelRenderer::DrawGeometry* draw : {&first, &second})
    {
        entry.drawGeometry = draw;
        link->AddDrawEntry(entry);
    }
    int visits = 0;
    int begins = 0;
    PropertyCounter visitor;
    visitor.visits = &visits;
    visitor.begins = &begins;
    auto* item = new QelRenderer::VisitorLinkWorker<PropertyCounter>(link, visitor);
    EXPECT_EQ(item->GetKey(), QelRenderer::RenderWorker::KeyOf(&octree));
    EXPECT_TRUE(item->Execute(nullptr));
    EXPECT_EQ(visits, 0);
    // An unloaded link is tried again after a delay of 1, without Begin or any visit.
    EXPECT_EQ(item->GetDelay(), 1.0f);
    link->ClearFlags(QelRenderer::Link::FLAG_NOT_LOADED);
    EXPECT_TRUE(item->Execute(nullptr));
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(visits, 2);
    EXPECT_EQ(item->GetDelay(), 0.0f);
    item->Release();

    // The link is destroyed and handed out again at the same address, so the pointer alone cannot
    // tell that it changed hands. The item has to see this and finish with delay 0 without
    // starting a pass.
    auto* stale = new QelRenderer::VisitorLinkWorker<PropertyCounter>(link, visitor);
    octree.DestroyLink(link);
    ASSERT_EQ(octree.GetLibrary().TakeLink(octree), link);  // handed out again: the item is not its owner's
    EXPECT_TRUE(stale->Execute(nullptr));
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(stale->GetDelay(), 0.0f);
    stale->Release();
}
}
