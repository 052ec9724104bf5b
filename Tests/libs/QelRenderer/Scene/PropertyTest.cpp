// Tests/libs/QelRenderer/Scene/PropertyTest.cpp
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "libs/QelRenderer/Scene/SceneTestSupport.h"

namespace
{
using QelRenderer::InputElementDesc;
using QelRenderer::ParameterWriteRecord;
using QelRenderer::Property;
using SceneTest::FLOAT4;
using SceneTest::MakeLayout;
using SceneTest::TestModifier;

// Modifiers that outlive the Properties of a test: each starts with the test's own reference.
class PropertyTest : public testing::Test
{
protected:
    // Hands out a modifier whose count stands at 1 for the fixture. An attach that takes a
    // reference therefore reads as 2, and the modifier outlives the Property it is attached to.
    TestModifier* Make()
    {
        auto* modifier = new TestModifier();
        modifier->AddRef();
        m_modifiers.push_back(modifier);
        return modifier;
    }
    // Drops the Property's references as the bucket does when it releases its resources.
    void Drop(Property& property) { property.ReleaseBuffers(m_bucket); }
    // Runs after the test body, when the local Properties are gone, and gives back the one
    // reference Make took for each modifier.
    void TearDown() override
    {
        for (TestModifier* modifier : m_modifiers)
            modifier->Release();
    }
    std::vector<TestModifier*> m_modifiers;
    QelRenderer::Bucket m_bucket{nullptr, "Test", 0};
};

TEST_F(PropertyTest, AnEmptyPropertyIsReadyTexturedAndHasNoGenerator)
{
    Property property;
    EXPECT_EQ(property.GetStepMask(), ~0u);
    EXPECT_EQ(property.GetInstanceCount(), 1u);
    EXPECT_EQ(property.GetStateKey(), Property::NO_STATE_KEY);
    EXPECT_EQ(property.GetFlags(), 0x34u);
    // With no modifiers there is nothing to wait for, so both ready questions answer true.
    EXPECT_TRUE(property.AreTexturesReady());
    EXPECT_TRUE(property.AreModifiersReady());
    EXPECT_FALSE(property.HasGeometryGenerator());
}

TEST_F(PropertyTest, CountedModifiersGainAndLoseAReferenceAndNotCountedOnesKeepTheirs)
{
    TestModifier* counted = Make();
    TestModifier* notCounted = Make();
    // Set before the attach so that attaching and detaching treat the modifier alike and its count
    // stays at 1 throughout.
    notCounted->SetNotCounted(true);
    Property property;
    property.AttachModifier(counted);
    property.AttachModifier(notCounted);
    // A null modifier is ignored and takes up no entry, which is why the count below is 2 and not
    // 3.
    property.AttachModifier(nullptr);
    EXPECT_EQ(property.GetModifierCount(), 2);
    EXPECT_EQ(counted->GetReferences(), 2);
    EXPECT_EQ(notCounted->GetReferences(), 1);
    property.DetachModifier(notCounted);
    property.DetachModifier(counted);
    EXPECT_EQ(property.GetModifierCount(), 0);
    EXPECT_EQ(counted->GetReferences(), 1);
    EXPECT_EQ(notCounted->GetReferences(), 1);
}

TEST_F(PropertyTest, DetachingAModifierNotAttachedStillResetsTheCaches)
{
    TestModifier* attached = Make();
    attached->generator = true;
    Property property;
    property.AttachModifier(attached);
    // Asks both questions once to fill the caches; the modifier's answers are then changed behind
    // the Property's back.
    ASSERT_TRUE(property.HasGeometryGenerator());
    ASSERT_TRUE(property.AreModifiersReady());
    property.SetStateKey(42);
    attached->generator = false;
    attached->ready = false;
    EXPECT_TRUE(property.HasGeometryGenerator()) << "cached";
    // This modifier was never attached. The list keeps its one entry, but the state key 42 and the
    // cached answers are thrown away all the same.
    property.DetachModifier(Make());
    EXPECT_EQ(property.GetStateKey(), Property::NO_STATE_KEY);
    EXPECT_FALSE(property.HasGeometryGenerator());
    EXPECT_FALSE(property.AreModifiersReady());
    EXPECT_EQ(property.GetModifierCount(), 1);
    Drop(property);
}

TEST_F(PropertyTest, TheEleventhModifierMovesTheListToTheHeapWhereItStays)
{
    Property property;
    std::vector<TestModifier*> attached;
    // Ten entries still fit in the Property itself; the next one moves the whole list, which must
    // keep its order.
    for (int i = 0; i < 10; ++i)
    {
        attached.push_back(Make());
        property.AttachModifier(attached.back());
    }
    EXPECT_FALSE(property.IsListOnHeap());
    attached.push_back(Make());
    property.AttachModifier(attached.back());
    EXPECT_TRUE(property.IsListOnHeap());
    ASSERT_EQ(property.GetModifierCount(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(property.GetEntry(i).modifier, attached[i]);
    // Leaves six entries, few enough to fit inside again, yet the list doesn't move back. The rest
    // close up, so attached[5] becomes entry 0.
    for (int i = 0; i < 5; ++i)
        property.DetachModifier(attached[i]);
    EXPECT_TRUE(property.IsListOnHeap());
    EXPECT_EQ(property.GetModifierCount(), 6);
    EXPECT_EQ(property.GetEntry(0).modifier, attached[5]);
    // A modifier attached again goes to the end, here index 6, and doesn't return to its former
    // place.
    property.AttachModifier(attached[0]);
    EXPECT_EQ(property.GetModifierCount(), 7);
    EXPECT_EQ(property.GetEntry(6).modifier, attached[0]);
    Drop(property);
}

TEST_F(PropertyTest, TexturesReadyStaysCachedUntilATextureUserIsAttachedOrTheCacheIsCleared)
{
    TestModifier* texturer = Make();
    texturer->textures = 1;
    texturer->texturesReady = false;
    Property property;
    property.AttachModifier(texturer);
    EXPECT_NE(property.GetFlags() & Property::FLAG_TEXTURES_CHANGED, 0u);
    EXPECT_FALSE(property.AreTexturesReady());
    // A false answer isn't cached, so this change is seen at the next call. Once true, the answer
    // sticks until the cache is cleared.
    texturer->texturesReady = true;
    EXPECT_TRUE(property.AreTexturesReady());
    texturer->texturesReady = false;
    EXPECT_TRUE(property.AreTexturesReady()) << "cached once true";
    property.SetTexturesReadyCache(false);
    EXPECT_FALSE(property.AreTexturesReady());
    texturer->texturesReady = true;
    EXPECT_TRUE(property.AreTexturesReady());
    TestModifier* second = Make();
    second->textures = 1;
    second->texturesReady = false;
    // Attaching another texture user drops the cached true, and one user that isn't ready is
    // enough to make the answer false.
    property.AttachModifier(second);
    EXPECT_FALSE(property.AreTexturesReady());
    Drop(property);
}

TEST_F(PropertyTest, TheStateKeyFollowsTheModifierSetAndCachesTheirKeys)
{
    TestModifier* first = Make();
    TestModifier* second = Make();
    Property a;
    a.AttachModifier(first);
    a.AttachModifier(second);
    Property b;
    b.AttachModifier(first);
    b.AttachModifier(second);
    const std::uint64_t key = a.ComputeStateKey(0);
    EXPECT_EQ(key, b.ComputeStateKey(0));
    // The argument is simply added to the key.
    EXPECT_EQ(a.ComputeStateKey(5), key + 5);
    EXPECT_EQ(static_cast<std::uint32_t>(key >> 32), 0u) << "no texture users: the second word is empty";
    // Computing the key also stores each modifier's parameter key in its entry.
    EXPECT_EQ(a.GetEntry(0).parameterKey, first->GetParameterKey());
    Property c;
    c.AttachModifier(second);
    c.AttachModifier(first);
    EXPECT_NE(c.ComputeStateKey(0), key) << "the order counts";
    a.DetachModifier(second);
    a.AttachModifier(second);
    // The flag is set on the entry by hand, after the modifier was attached anew. The upper 32
    // bits of the key then stop being zero, as they cover the texture users.
    a.GetEntry(1).usesTextures = 1;
    EXPECT_NE(static_cast<std::uint32_t>(a.ComputeStateKey(0) >> 32), 0u);
    Drop(a);
    Drop(b);
    Drop(c);
}

TEST_F(PropertyTest, HasChangedReportsMovedKeysAndStampsAndRefreshCatchesUp)
{
    TestModifier* modifier = Make();
    Property property;
    property.AttachModifier(modifier);
    bool changed = false;
    bool moved = false;
    // The two results are independent: changed tells that the state key differs from the stored
    // one, moved that a modifier's stamp differs from the one its entry took. A new Property
    // reports both.
    property.HasChanged(0, changed, moved, 1);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(moved) << "never uploaded";
    // HasChanged computes with the same first argument, 0, so storing this key is what turns
    // changed to false.
    property.SetStateKey(property.ComputeStateKey(0));
    property.RefreshStamps(1);
    property.HasChanged(0, changed, moved, 1);
    EXPECT_FALSE(changed);
    EXPECT_FALSE(moved);
    modifier->MarkChanged();
    property.HasChanged(0, changed, moved, 1);
    EXPECT_TRUE(moved);
    property.RefreshStamps(1);
    property.HasChanged(0, changed, moved, 1);
    EXPECT_TRUE(moved) << "a static entry keeps the stamp it took; only -1 and dynamic entries refresh";
    // Puts the stamps back to their unset state, the one from which a static entry takes a new
    // stamp at the next refresh.
    property.ResetStamps();
    property.RefreshStamps(1);
    property.HasChanged(0, changed, moved, 1);
    EXPECT_FALSE(moved);
    TestModifier* perFrame = Make();
    // A frame stamp set before the attach makes the new entry dynamic, as checked below.
    perFrame->frameStamp = 50;
    property.AttachModifier(perFrame);
    EXPECT_EQ(property.GetEntry(1).dynamic, 1);
    // The first refresh gives the entry a stamp, so the second has to replace one already taken. A
    // static entry would refuse that.
    property.RefreshStamps(1);
    perFrame->MarkChanged();
    property.RefreshStamps(1);
    property.HasChanged(0, changed, moved, 1);
    EXPECT_FALSE(moved) << "a dynamic entry follows its modifier";
    property.ResetStamps();
    property.HasChanged(0, changed, moved, 1);
    EXPECT_TRUE(moved);
    Drop(property);
}

TEST_F(PropertyTest, TheUploadRegistersOnceRunsTheCommandsAndSkipsUnchangedModifiers)
{
    TestModifier* modifier = Make();
    Property property;
    property.AttachModifier(modifier);
    // Two elements of four floats each: TIME takes floats 0 to 3 of the block and COLOR 4 to 7.
    // The modifier writes just its colour, so block[0] stays 0.
    auto layout = MakeLayout({InputElementDesc::Make("TIME", FLOAT4), InputElementDesc::Make("COLOR", FLOAT4)});
    float block[8] = {};
    ParameterWriteRecord record;
    // The record borrows the layout and the block, and both must live until the last upload.
    record.targets[0] = {layout.get(), reinterpret_cast<std::uint8_t*>(block)};
    property.UpdateParameterBuffers(record, false, false);
    EXPECT_EQ(modifier->registrations, 1);
    EXPECT_EQ(modifier->writes, 1);
    EXPECT_EQ(block[4], 1.0f);
    EXPECT_EQ(block[7], 4.0f);
    EXPECT_EQ(block[0], 0.0f);
    modifier->colour[0] = 9.0f;
    property.UpdateParameterBuffers(record, false, false);
    EXPECT_EQ(modifier->registrations, 1) << "the nested writer is found from now on";
    EXPECT_EQ(block[4], 9.0f);
    property.RefreshStamps(1);
    // With the last argument true, modifiers whose stamp hasn't moved are skipped. The two calls
    // before passed false and wrote each time.
    property.UpdateParameterBuffers(record, false, true);
    EXPECT_EQ(modifier->writes, 2) << "unchanged";
    property.SetShared(true);
    property.UpdateParameterBuffers(record, false, true);
    EXPECT_EQ(modifier->writes, 3) << "a shared Property writes every modifier";
    modifier->generator = true;
    // The second argument leaves out modifiers that generate geometry, and it wins even over the
    // shared flag, which would otherwise force the write.
    property.UpdateParameterBuffers(record, true, false);
    EXPECT_EQ(modifier->writes, 3) << "generators skipped";
    Drop(property);
}

TEST_F(PropertyTest, CopiesShareModifiersWithoutReferencesAndCopyShareableLeavesOutTheRest)
{
    TestModifier* shared = Make();
    TestModifier* own = Make();
    own->shareable = false;
    Property source;
    source.AttachModifier(shared);
    source.AttachModifier(own);
    source.SetShared(true);
    source.SetMaterialKey(7);
    // The copy lists both modifiers but takes no reference: the count stays at 2, one for the test
    // and one for source. The modifiers must therefore be kept alive by someone else while the
    // copy is in use.
    Property copy = source;
    EXPECT_EQ(copy.GetModifierCount(), 2);
    EXPECT_EQ(shared->GetReferences(), 2);
    EXPECT_TRUE(copy.IsShared());
    EXPECT_EQ(copy.GetMaterialKey(), 7);
    Property partial;
    partial.CopyShareable(source, true);
    ASSERT_EQ(partial.GetModifierCount(), 1);
    EXPECT_EQ(partial.GetEntry(0).modifier, shared);
    // Only source is dropped, because the copies hold no references to give back.
    Drop(source);
}

// Counts the calls and gives the same answer for every modifier. The comma in each body counts
// first and then returns the value on its right.
class CountingVisitor : public QelRenderer::PropertyVisitor
{
public:
    int properties = 0;
    int modifiers = 0;
    bool answer = true;
    bool VisitProperty(Property*) override { return ++properties, true; }
    bool VisitModifier(QelRenderer::PropertyModifier*) override { return ++modifiers, answer; }
};

TEST_F(PropertyTest, AcceptVisitsThePropertyThenEveryModifierAndAndsTheirAnswers)
{
    Property property;
    property.AttachModifier(Make());
    property.AttachModifier(Make());
    CountingVisitor visitor;
    EXPECT_TRUE(property.Accept(visitor));
    EXPECT_EQ(visitor.properties, 1);
    EXPECT_EQ(visitor.modifiers, 2);
    visitor.answer = false;
    EXPECT_FALSE(property.Accept(visitor));
    // The count goes from 2 to 4, so a false answer from the first modifier doesn't stop the walk;
    // it only makes the combined result false.
    EXPECT_EQ(visitor.modifiers, 4);
    Drop(property);
}
}
