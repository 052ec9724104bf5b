/*
 * Exercises the base GUI object on a live tree supplied by the fixture: its settings, the order of
 * its children, the states derived from its parents, creation, copying and lookup by path. Setters
 * mark updaters and the values are worked out later, so several tests look at the updater flags as
 * well as the stored fields. Where a test needs clear flags it first runs a frame or an update.
 * The pixel figures follow from a root 1280 pixels wide.
 */
#include "GuiFixture.h"

#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/Node.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
using namespace QelGui;

class QelGuiBaseObj : public TestSupport::GuiFixture
{
protected:
    // Lists the names in child order, which is the order the always-on-top and move operations
    // change.
    std::vector<std::string> ChildNames(const BaseObj* parent) const
    {
        std::vector<std::string> names;
        for (std::uint32_t i = 0; i < parent->GetChildren().Count(); ++i)
            names.push_back(parent->GetChildren().At(i)->GetName());
        return names;
    }
};

TEST_F(QelGuiBaseObj, RotationsAreKeptWithinAFullTurn)
{
    BaseObj* object = Make(Root(), "turned");
    const struct
    {
        // Any number of turns is removed and the result is made non-negative: -721 leaves -1,
        // stored as 359. The stored type is unsigned, so a negative remainder could not be kept.
        std::int16_t set;
        std::uint16_t stored;
    } sets[] = {{-90, 270}, {720, 0}, {359, 359}, {-360, 0}, {-721, 359}};
    for (const auto& c : sets)
    {
        object->SetRotation(c.set);
        EXPECT_EQ(object->m_rotation, c.stored) << c.set;
    }
    object->SetRotation(10);
    object->Rotate(-30);
    EXPECT_EQ(object->m_rotation, 340);
    // Clears the flag raised by the earlier rotations. A full turn then ends on the same 340
    // degrees and must not raise it again.
    object->GetOrientationUpdater().Update();
    object->Rotate(360);
    EXPECT_FALSE(object->GetOrientationUpdater().IsFlagSet());
    EXPECT_EQ(object->m_rotation, 340);
}

TEST_F(QelGuiBaseObj, AlphaIsClampedAndZeroMovesMarkNothing)
{
    BaseObj* object = Make(Root(), "object");
    object->SetAlpha(1.5f);
    EXPECT_EQ(object->m_alpha, 1.0f);
    object->SetAlpha(-0.2f);
    EXPECT_EQ(object->m_alpha, 0.0f);

    // Flags left from creating the object must be cleared first, or the checks for "nothing
    // marked" would fail for the wrong reason.
    Frame();
    object->MovePosition(ZERO_UDIM2, 0);
    // In pixel mode the move is 0.0001 * 1280 = 0.128 pixels, which becomes 0 and is dropped like
    // the plain zero move.
    object->MovePosition({0.0001f, 0.0f, 0.0f, 0.0f}, 1);  // rounds to no pixel
    EXPECT_FALSE(object->GetPositionUpdater().IsFlagSet());
    EXPECT_FALSE(object->GetClippingUpdater().IsFlagSet());
    object->MovePosition({0.0f, 3.0f, 0.0f, 0.0f}, 0);
    EXPECT_TRUE(object->GetPositionUpdater().IsFlagSet());
    EXPECT_EQ(object->m_position.xOffset, 3.0f);
}

TEST_F(QelGuiBaseObj, ScaleSizeMultipliesEachComponent)
{
    BaseObj* object = Make(Root(), "object");
    object->SetSize({0.5f, 10.0f, 0.25f, 4.0f}, 0);
    // Scales and offsets are multiplied separately: 0.5 * 2 = 1 and 0.25 * 2 = 0.5, while both
    // offsets are multiplied by 0.
    object->ScaleSize({2.0f, 0.0f, 2.0f, 0.0f}, 0);
    EXPECT_EQ(object->m_size, (UDim2{1.0f, 0.0f, 0.5f, 0.0f}));
    // A scale that is zero in all four components is ignored, although a single zero component
    // does take effect.
    object->ScaleSize(ZERO_UDIM2, 0);
    EXPECT_EQ(object->m_size, (UDim2{1.0f, 0.0f, 0.5f, 0.0f}));
}

TEST_F(QelGuiBaseObj, PixelModesAreRelativeToTheCurrentAbsolutePlace)
{
    BaseObj* object = Make(Root(), "object");
    object->SetPosition({0.0f, 100.0f, 0.0f, 40.0f}, 0);
    // Mode 1 resolves the target to pixels and stores the distance from the current place as
    // offsets: 640 - 100 = 540 and 50 - 40 = 10. The scale parts end up 0.
    object->SetPosition({0.5f, 0.0f, 0.0f, 50.0f}, 1);  // 640, 50 against 100, 40
    EXPECT_EQ(object->m_position, (UDim2{0.0f, 540.0f, 0.0f, 10.0f}));
}

TEST_F(QelGuiBaseObj, AlwaysOnTopChildrenStayLastInTheirOwnGroup)
{
    BaseObj* parent = Make(Root(), "parent");
    Make(parent, "a");
    BaseObj* top = Make(parent, "top");
    top->SetAlwaysOnTop(true);
    // Created after top but placed before it: new normal children go to the end of the normal
    // group, not of the whole list.
    BaseObj* b = Make(parent, "b");
    Make(parent, "c");
    EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"a", "b", "c", "top"}));
    EXPECT_EQ(parent->GetNormalChildCount(), 3);

    // Front means the end of the child's own group, so b passes c but not top.
    parent->MoveChildToFront(b);
    EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"a", "c", "b", "top"}));
    parent->MoveChildToBack(b);
    EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"b", "a", "c", "top"}));
    parent->MoveDown(b);  // first of its group already
    // Moves one place towards the start, so c changes places with a.
    parent->MoveDown(parent->FindChild("c"));
    EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"b", "c", "a", "top"}));
    parent->MoveDown(top);  // the first of the always-on-top group stays
    EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"b", "c", "a", "top"}));

    // Leaving the always-on-top group puts the child first among the normal ones, not last, and
    // the normal count rises from 3 to 4.
    top->SetAlwaysOnTop(false);
    EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"top", "b", "c", "a"}));
    EXPECT_EQ(parent->GetNormalChildCount(), 4);
}

TEST_F(QelGuiBaseObj, StatesFollowTheEffectiveEnabledAndFocusedValues)
{
    BaseObj* parent = Make(Root(), "parent");
    BaseObj* child = Make(parent, "child");
    EXPECT_STREQ(child->GetState(), "EnabledState");
    parent->SetEnabled(false);
    // The child's own setting is untouched; its effective value also depends on its parent, so
    // enabling the parent again restores it.
    EXPECT_TRUE(child->m_enabled);
    EXPECT_STREQ(child->GetStateName(), "DisabledState");
    EXPECT_STREQ(child->GetState(), "DisabledState");
    parent->SetEnabled(true);
    EXPECT_STREQ(child->GetState(), "EnabledState");
    EXPECT_STREQ(child->GetPreviousState(), "DisabledState");

    // Without InheritFocus the child keeps the value it computed until something marks it.
    EXPECT_FALSE(child->IsEffectivelyFocused());
    ObjEventArgs args(parent);
    parent->OnFocusGot(args);
    EXPECT_STREQ(parent->GetState(), "FocusedState");
    EXPECT_FALSE(child->IsEffectivelyFocused());
    // Marking the child discards the value it kept. The next read works it out again and finds the
    // focused parent.
    child->InvalidateFocused();
    EXPECT_TRUE(child->IsEffectivelyFocused());

    BaseObj* inheriting = Make(parent, "inheriting");
    // With this set, changes of the parent's focus reach the child without anyone marking it.
    inheriting->SetInheritFocus(true);
    parent->OnFocusLost(args);
    EXPECT_FALSE(inheriting->IsEffectivelyFocused());
    parent->OnFocusGot(args);
    EXPECT_STREQ(inheriting->GetState(), "FocusedState");
}

TEST_F(QelGuiBaseObj, InteractTransparencyTakesAwayInteractionAndFocus)
{
    BaseObj* object = Make(Root(), "object");
    object->SetInteractEnabled(true);
    object->SetFocusable(true);
    EXPECT_FALSE(object->m_interactTransparent);
    EXPECT_EQ(object->GetFocusOwner(), object);
    // Interaction and focusability together account for one late updater, which has to go again
    // when both are taken away.
    EXPECT_EQ(object->GetLateUpdaters().Count(), 1u);
    object->SetInteractTransparent(true);
    EXPECT_FALSE(object->m_interactEnabled);
    EXPECT_FALSE(object->m_focusable);
    EXPECT_EQ(object->GetFocusOwner(), nullptr);
    EXPECT_EQ(object->GetLateUpdaters().Count(), 0u);
}

TEST_F(QelGuiBaseObj, CreatorsRefuseMissingArgumentsTakenNamesAndAFullParent)
{
    BaseObj* parent = Make(Root(), "parent");
    // A missing name and a missing parent are each refused with null, not with a half-made object.
    EXPECT_EQ(Make(parent, nullptr), nullptr);
    EXPECT_EQ(Make(nullptr, "orphan"), nullptr);
    ASSERT_NE(Make(parent, "twin"), nullptr);
    EXPECT_EQ(Make(parent, "twin"), nullptr);
    // Starts at 1 because "twin" already fills one of the CHILD_CAPACITY places.
    for (std::uint32_t i = 1; i < BaseObj::CHILD_CAPACITY; ++i)
        ASSERT_NE(Make(parent, ("c" + std::to_string(i)).c_str()), nullptr) << i;
    EXPECT_EQ(parent->GetChildren().Count(), BaseObj::CHILD_CAPACITY);
    EXPECT_EQ(Make(parent, "one too many"), nullptr);
    // The refused object must not stay findable by its path either.
    EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/parent/one too many"), nullptr);
    // 0 reports success. Destroying the parent also removes its path from the lookup.
    EXPECT_EQ(m_gui->DestroyObject(parent), 0);
    EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/parent"), nullptr);
}

TEST_F(QelGuiBaseObj, CopyFromTakesTheSourcesSettingsAndPathsFindTheCopy)
{
    BaseObj* source = Make(Root(), "source");
    source->SetRotation(30);
    source->SetPosition({0.1f, 2.0f, 0.3f, 4.0f}, 0);
    source->SetAlpha(0.5f);
    source->SetInteractEnabled(true);
    source->SetFocusable(true);
    source->m_focusKept = true;
    source->SetTooltipText("tip");
    // Written to the field directly, so the source is not moved among its siblings; the copy has
    // to find its place from the copied flag.
    source->m_alwaysOnTop = true;
    auto* copy = new Node("copy", Root(), "look", "proto");
    copy->CopyFrom(source);
    // The copy was built with new and not through Make, so the test enters it in the registry
    // itself before looking it up by path.
    m_gui->GetRegistry()->Enter(copy);
    EXPECT_EQ(copy->m_rotation, 30);
    EXPECT_EQ(copy->m_position, source->m_position);
    EXPECT_EQ(copy->m_alpha, 0.5f);
    EXPECT_TRUE(copy->m_interactEnabled);
    EXPECT_TRUE(copy->m_focusable);
    EXPECT_TRUE(copy->m_focusKept);
    EXPECT_STREQ(copy->GetTooltipText(), "tip");
    EXPECT_EQ(Root()->GetChildren().At(Root()->GetChildren().Count() - 1), copy);  // always on top: last
    EXPECT_STREQ(copy->GetType(), "Node");
    EXPECT_STREQ(copy->GetFullPath(), "DrawnObjRoot/copy");
    EXPECT_EQ(Root()->FindByPath("copy"), copy);
    // A leading slash makes no difference: the path is still taken relative to the object asked.
    EXPECT_EQ(Root()->FindByPath("/copy"), copy);
    EXPECT_EQ(Root()->FindChild("copy"), copy);
    EXPECT_EQ(Root()->FindByPath("nothing"), nullptr);
}

// A path longer than an object keeps is cut to PATH_SIZE - 1 characters, the same way for the object and for
// the lookups that build it, so the object is still found by it.
TEST_F(QelGuiBaseObj, PathsPastTheirLimitAreCutAndStillFound)
{
    const std::string longName(300, 'n');
    BaseObj* parent = Make(Root(), longName.c_str());
    ASSERT_NE(parent, nullptr);
    BaseObj* child = Make(parent, ("c" + longName).c_str());
    ASSERT_NE(child, nullptr);
    // Uncut, the path would have 13 + 300 + 2 + 300 = 615 characters.
    const std::string expected = ("DrawnObjRoot/" + longName + "/c" + longName).substr(0, BaseObj::PATH_SIZE - 1);
    EXPECT_EQ(child->GetFullPath(), expected);
    EXPECT_EQ(parent->FindByPath(("c" + longName).c_str()), child);
    EXPECT_EQ(m_gui->FindObject(expected.c_str()), child);
}

TEST_F(QelGuiBaseObj, KnownNamesAreComparedByPointer)
{
    BaseObj* object = Make(Root(), "object");
    EXPECT_EQ(object->GetKnownStates().Count(), 4u);
    EXPECT_EQ(object->GetKnownEvents().Count(), 14u);
    // The same pointer again, so nothing is added.
    object->RegisterKnownState(BaseObj::POINTED_STATE);
    EXPECT_EQ(object->GetKnownStates().Count(), 4u);
    // An array of its own has an address of its own, whereas an equal string literal might share
    // storage with the known name. Equal text at another address counts as a new state.
    static const char OTHER_TEXT[] = "PointedState";
    object->RegisterKnownState(OTHER_TEXT);
    EXPECT_EQ(object->GetKnownStates().Count(), 5u);
}

TEST_F(QelGuiBaseObj, SetStateRefusesANameTooLongToHold)
{
    BaseObj* object = Make(Root(), "object");
    // STATE_SIZE includes the terminator, so this is the longest name that fits.
    const std::string longest(BaseObj::STATE_SIZE - 1, 's');
    object->SetState(longest.c_str());
    EXPECT_EQ(object->GetState(), longest);
    // One character too many is refused outright rather than cut, and the earlier state stays;
    // null is ignored in the same way.
    object->SetState(std::string(BaseObj::STATE_SIZE, 't').c_str());
    EXPECT_EQ(object->GetState(), longest);
    object->SetState(nullptr);
    EXPECT_EQ(object->GetState(), longest);
}
}
