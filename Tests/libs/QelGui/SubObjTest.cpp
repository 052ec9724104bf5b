/*
 * Checks how sub-objects hang on an object: attaching, choosing a state, updating, drawing,
 * copying and the limits of each list. The tests use a small counting kind, whose counters show
 * what a frame did. An object's state is matched against each sub-object's links when a frame
 * runs, so tests change the object first, call Frame and then look. An attached sub-object belongs
 * to its object, while a refused one stays with its creator, which is why refused ones can live on
 * the stack.
 */
#include "GuiFixture.h"

#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/Node.h"
#include "QelGui/SubObjects/SubObj.h"
#include "QelGui/Updaters/SubObjUpdaters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
using namespace QelGui;

// A small kind of sub-object that counts its updates and draws.
class CountingSubObj : public SubObj
{
public:
    using SubObj::SubObj;

    const char* GetType() const override { return "CountingSubObj"; }
    void Update() override { ++updates; }
    void Draw(QelRenderer::EffectCompiler*) override { ++draws; }
    // Null and names already present are refused. The source is not used, so each new state starts
    // plain.
    StateSubObj* CreateState(const char* name, const StateSubObj* /*source*/) override
    {
        if (name == nullptr || FindState(name) != nullptr)
            return nullptr;
        auto* state = new StateSubObj(name);
        // AddState refuses when the list is full and does not take the state then, so it must be
        // freed here.
        if (!AddState(state))
        {
            delete state;
            return nullptr;
        }
        return state;
    }
    SubObj* Clone(BaseObj* newOwner) const override
    {
        // The clone is made for the new owner from the start, because an object does not attach a
        // sub-object that names another owner.
        auto* clone = new CountingSubObj(GetName(), newOwner);
        clone->CopyFrom(*this);
        return clone;
    }

    int updates = 0;
    int draws = 0;
};

// Supplies one standard sub-object for the tests: three states, a default and three links.
class QelGuiSubObj : public TestSupport::GuiFixture
{
protected:
    CountingSubObj* Attach(BaseObj* owner, const char* name)
    {
        auto* subObj = new CountingSubObj(name, owner);
        subObj->CreateState("Normal", nullptr);
        subObj->CreateState("Hot", nullptr);
        subObj->CreateState("Grey", nullptr);
        subObj->SetDefaultState("Normal");
        subObj->AddLink("DisabledState", "Grey");
        subObj->AddLink("FocusedState", "Hot");
        // No state has this name. The link is kept all the same with a null target, which the
        // tests use to reach the fall-back to the default.
        subObj->AddLink("PointedState", "Missing");
        owner->AttachSubObj(subObj);
        return subObj;
    }
    static std::string CurrentState(const SubObj* subObj)
    {
        return subObj->GetCurrentState() != nullptr ? subObj->GetCurrentState()->GetName() : "none";
    }
};

// A link with a target wins; otherwise the default state is taken. SetState on the sub-object
// itself has no such fall-back.
TEST_F(QelGuiSubObj, TheOwnersStatePicksTheLinkedStateOrTheDefault)
{
    BaseObj* owner = Make(Root(), "owner");
    CountingSubObj* image = Attach(owner, "image");
    EXPECT_EQ(owner->FindSubObj("image"), image);
    Frame();
    EXPECT_EQ(CurrentState(image), "Normal");
    owner->SetEnabled(false);
    Frame();
    EXPECT_EQ(CurrentState(image), "Grey");
    owner->SetEnabled(true);
    owner->SetState("PointedState");  // linked to no state
    Frame();
    EXPECT_EQ(CurrentState(image), "Normal");
    image->SetState("Missing");
    // An unknown name clears the current state and marks the sub-object dirty, rather than leaving
    // the old state.
    EXPECT_EQ(CurrentState(image), "none");
    EXPECT_TRUE(image->IsDirty());
}

TEST_F(QelGuiSubObj, AttachingRefusesStrangersAndTwinsAndDetachingFiresFirst)
{
    BaseObj* owner = Make(Root(), "owner");
    BaseObj* other = Make(Root(), "other");
    Trace(owner, BaseObj::SUB_OBJ_ADDED_EVENT, "added");
    On(owner, BaseObj::SUB_OBJ_REMOVED_EVENT, [&](EventArgs& args) {
        SubObj* subObj = dynamic_cast<SubObjEventArgs&>(args).m_subObj;
        // The event fires while the sub-object is still in the list, so a handler can still find
        // it by name.
        m_trace.push_back(owner->FindSubObj(subObj->GetName()) == subObj ? "removing listed" : "removing unlisted");
        return false;
    });
    CountingSubObj* image = Attach(owner, "image");
    // Refused because its owner is another object. The twin below has the right owner but a name
    // already in use.
    CountingSubObj stranger("stranger", other);
    owner->AttachSubObj(&stranger);
    CountingSubObj twin("image", owner);
    owner->AttachSubObj(&twin);
    EXPECT_EQ(owner->GetSubObjs().Count(), 1u);
    owner->AddSubObjUpdate(image);
    // The second request adds nothing: two frames give two updates, not four.
    owner->AddSubObjUpdate(image);
    Frame();
    Frame();
    EXPECT_EQ(image->updates, 2);
    EXPECT_EQ(image->draws, 2);
    owner->m_visible = false;
    Frame();
    // A hidden object's sub-objects are not drawn, so the count stays at 2.
    EXPECT_EQ(image->draws, 2);
    // True also deletes the sub-object, so "image" must not be used after this. Its place in the
    // update list goes with it.
    owner->DetachSubObj(image, true);
    EXPECT_FALSE(owner->GetSubObjUpdater().IsFlagSet());
    EXPECT_EQ(owner->GetSubObjs().Count(), 0u);
    EXPECT_EQ(m_trace, (std::vector<std::string>{"added", "removing listed"}));
}

TEST_F(QelGuiSubObj, CopyFromTakesStatesLinksAndTheCurrentState)
{
    BaseObj* owner = Make(Root(), "owner");
    CountingSubObj* source = Attach(owner, "image");
    source->SetClippedByObj(false);
    // No frame runs before the copy. One would let the owner's state pick again and replace "Hot".
    source->SetState("Hot");
    auto* copyOwner = new Node("copy", Root(), nullptr, nullptr);
    copyOwner->CopyFrom(owner);  // clones the sub-object
    m_gui->GetRegistry()->Enter(copyOwner);
    auto* copy = dynamic_cast<CountingSubObj*>(copyOwner->FindSubObj("image"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetOwner(), copyOwner);
    EXPECT_FALSE(copy->IsClippedByObj());
    EXPECT_EQ(copy->GetStateCount(), 3u);
    EXPECT_STREQ(copy->GetDefaultState(), "Normal");
    EXPECT_EQ(CurrentState(copy), "Hot");
    ASSERT_EQ(copy->GetLinkCount(), 3u);
    EXPECT_EQ(copy->FindLink("DisabledState")->m_state, copy->FindState("Grey"));  // its own state, not the source's
    // The link without a target is copied too, still without one.
    EXPECT_EQ(copy->FindLink("PointedState")->m_state, nullptr);
    EXPECT_EQ(copy->FindLink("Nothing"), nullptr);
    copy->AddLink("PointedState", "Hot");  // replaces the link
    EXPECT_EQ(copy->GetLinkCount(), 3u);
    EXPECT_EQ(copy->FindLink("PointedState")->m_state, copy->FindState("Hot"));
    // An owner state name of 64 characters is refused, not cut.
    EXPECT_FALSE(copy->AddLink(std::string(64, 'x').c_str(), "Hot"));
}

// Every list of an object and of its sub-objects keeps its bound and its order: the first ones in come first, the
// one past the bound is refused (a sub-object not listed fires no event and stays its creator's).
TEST_F(QelGuiSubObj, ListsRefuseTheOnePastTheirBoundAndKeepTheirOrder)
{
    BaseObj* owner = Make(Root(), "owner");
    int added = 0;
    On(owner, BaseObj::SUB_OBJ_ADDED_EVENT, [&](EventArgs&) {
        ++added;
        return false;
    });
    std::vector<CountingSubObj*> subObjs;
    for (std::uint32_t i = 0; i < BaseObj::SUB_OBJ_CAPACITY; ++i)
    {
        subObjs.push_back(new CountingSubObj(("part" + std::to_string(i)).c_str(), owner));
        owner->AttachSubObj(subObjs.back());
        // Each part joins two lists with separate bounds, the object's own and its updater's, and
        // both are checked.
        owner->AddSubObjUpdate(subObjs.back());
    }
    CountingSubObj extra("extra", owner);
    owner->AttachSubObj(&extra);
    owner->AddSubObjUpdate(&extra);
    EXPECT_EQ(added, static_cast<int>(BaseObj::SUB_OBJ_CAPACITY));
    EXPECT_EQ(owner->FindSubObj("extra"), nullptr);
    ASSERT_EQ(owner->GetSubObjs().Count(), BaseObj::SUB_OBJ_CAPACITY);
    EXPECT_EQ(owner->GetSubObjUpdater().Count(), SubObjUpdater::CAPACITY);
    for (std::uint32_t i = 0; i < BaseObj::SUB_OBJ_CAPACITY; ++i)
        ASSERT_EQ(owner->GetSubObjs().At(i), subObjs[i]) << i;
    Frame();
    EXPECT_EQ(subObjs.back()->updates, 1);
    EXPECT_EQ(extra.updates, 0);
    EXPECT_EQ(extra.draws, 0);
    owner->DetachSubObj(subObjs.front(), true);
    owner->AttachSubObj(&extra);
    // The others moved down by one, which leaves the free place at the end.
    EXPECT_EQ(owner->GetSubObjs().At(BaseObj::SUB_OBJ_CAPACITY - 1), &extra);  // room again, taken at the end
    // False hands it back without deleting it. It lives on the stack, so it must be out of the
    // list before the test ends.
    owner->DetachSubObj(&extra, false);

    CountingSubObj* part = subObjs.back();
    for (std::uint32_t i = part->GetStateCount(); i < SubObj::STATE_CAPACITY; ++i)
        ASSERT_NE(part->CreateState(("state" + std::to_string(i)).c_str(), nullptr), nullptr) << i;
    EXPECT_EQ(part->CreateState("one state too many", nullptr), nullptr);
    EXPECT_EQ(part->GetStateCount(), SubObj::STATE_CAPACITY);
    // Each state's name carries its index, so "state19" in the last place means 20 states and an
    // unbroken order.
    EXPECT_STREQ(part->GetStateAt(SubObj::STATE_CAPACITY - 1)->GetName(), "state19");
    for (std::uint32_t i = 0; i < SubObj::LINK_CAPACITY; ++i)
        ASSERT_TRUE(part->AddLink(("owner" + std::to_string(i)).c_str(), "state0")) << i;
    EXPECT_FALSE(part->AddLink("one owner state too many", "state0"));
    // The bound applies to new owner states only. Replacing needs no room.
    EXPECT_TRUE(part->AddLink("owner5", "state1"));  // a present link is still replaced
    EXPECT_EQ(part->GetLinkCount(), SubObj::LINK_CAPACITY);
    EXPECT_EQ(part->GetLink(SubObj::LINK_CAPACITY - 1)->m_ownerState, "owner127");

    // The lists keep the pointers and not copies, and the checks below compare addresses. The
    // array is static so that the names outlive the object.
    static char names[BaseObj::KNOWN_NAME_CAPACITY + 1][8];
    for (std::uint32_t i = 0; i <= BaseObj::KNOWN_NAME_CAPACITY; ++i)
    {
        std::snprintf(names[i], sizeof(names[i]), "n%u", i);
        owner->RegisterKnownState(names[i]);
        owner->RegisterAutoChild(names[i]);
    }
    EXPECT_EQ(owner->GetKnownStates().Count(), BaseObj::KNOWN_NAME_CAPACITY);
    // Four known states are there from the start, so names[i] lands at i + 4 and the last five
    // names find no room. The automatic children start empty.
    EXPECT_EQ(owner->GetKnownStates().At(BaseObj::KNOWN_NAME_CAPACITY - 1), names[BaseObj::KNOWN_NAME_CAPACITY - 5]);
    EXPECT_EQ(owner->GetAutoChildren().Count(), BaseObj::KNOWN_NAME_CAPACITY);
    EXPECT_EQ(owner->GetAutoChildren().At(BaseObj::KNOWN_NAME_CAPACITY - 1), names[BaseObj::KNOWN_NAME_CAPACITY - 1]);
}
}
