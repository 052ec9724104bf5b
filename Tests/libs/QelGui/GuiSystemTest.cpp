/*
 * Checks the object tree behind GuiSystem: path lookup, the fixed roots, values derived from the
 * screen size, and what destroying an object does to its relatives, to the pointer and to later
 * lookups. Event handlers append strings to a shared m_trace, so a single comparison proves both
 * which events fired and their order. Pointer cases drive a Win32 controller with a move followed
 * by a frame, and only then read the pointed object. The last test stands apart from the fixture:
 * it makes its own instance on a render thread and takes it down step by step.
 */
#include "GuiFixture.h"

#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/Look.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/Input/PointerManager.h"
#include "QelGui/Input/Win32Controller.h"

#include "Common/Crc32.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
using namespace QelGui;

class QelGuiSystem : public TestSupport::GuiFixture
{
};

TEST_F(QelGuiSystem, TheRootsArePathsAndLooksAreNeverFound)
{
    EXPECT_EQ(m_gui->FindObject("DrawnObjRoot"), Root());
    EXPECT_EQ(m_gui->FindObject("PointerObjRoot"), m_gui->GetRegistry()->GetRoot(ObjectRegistry::POINTER_ROOT));
    // The look tree is kept out of path lookup even though its root has a layer of its own; a null
    // path gives null as well.
    EXPECT_EQ(m_gui->FindObject("LookRoot"), nullptr);
    EXPECT_EQ(m_gui->FindObject(nullptr), nullptr);
    Look* look = m_gui->CreateLook("Buttons");
    ASSERT_NE(look, nullptr);
    // A taken look name is refused with null instead of handing back the existing look, and look
    // names are case-sensitive.
    EXPECT_EQ(m_gui->CreateLook("Buttons"), nullptr);
    EXPECT_EQ(m_gui->FindLook("Buttons"), look);
    EXPECT_EQ(m_gui->FindLook("buttons"), nullptr);
    BaseObj* prototype = Make(look->m_node, "BigButton");
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->GetLayer(), ObjectRegistry::LOOK_ROOT);
    // A prototype is an ordinary child of its look's node, so FindChild reaches it while a full
    // path does not.
    EXPECT_EQ(m_gui->FindObject("LookRoot/Buttons/BigButton"), nullptr);
    EXPECT_EQ(look->m_node->FindChild("BigButton"), prototype);
    EXPECT_EQ(Root()->GetLayer(), 0u);
    EXPECT_EQ(Make(Root(), "drawn")->GetLayer(), 0u);
}

TEST_F(QelGuiSystem, RootsAreNeverDestroyed)
{
    Make(Root(), "child");
    // Destroying a root returns the root's index and changes nothing. The drawn root's index is 0,
    // which is also the result for null and for a normal destruction, so the child lookups below
    // are what prove that this root survived.
    for (std::uint32_t i = 0; i < ObjectRegistry::ROOT_COUNT; ++i)
    {
        BaseObj* root = m_gui->GetRegistry()->GetRoot(i);
        EXPECT_EQ(m_gui->DestroyObject(root), static_cast<std::int32_t>(i));
    }
    EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/child"), Root()->FindChild("child"));
    EXPECT_NE(Root()->FindChild("child"), nullptr);
    EXPECT_EQ(m_gui->DestroyObject(nullptr), 0);
}

TEST_F(QelGuiSystem, TheScreenSizeGivesTheReciprocalsProjectionAndRectangle)
{
    const DrawContext& context = m_gui->GetDrawContext();
    EXPECT_FLOAT_EQ(context.m_reciprocal.x, 1.0f / 1280.0f);
    EXPECT_FLOAT_EQ(context.m_reciprocal.y, 1.0f / 720.0f);
    // The scales are 2 / 1280 and -2 / 720, with the translation in the fourth column. The right
    // edge gives 1280 * 0.0015625 - 1 = 1 and the bottom edge 720 * -0.0027777778 + 1 = -1, so y
    // is flipped from pixels growing down to clip space growing up.
    EXPECT_FLOAT_EQ(context.m_projection.m[0][0], 0.0015625f);
    EXPECT_FLOAT_EQ(context.m_projection.m[1][1], -0.0027777778f);
    EXPECT_EQ(context.m_projection.m[0][3], -1.0f);
    EXPECT_EQ(context.m_projection.m[1][3], 1.0f);
    // The members run top, bottom, left, right, so the height comes before the width.
    EXPECT_EQ(context.m_screenRect, (Math::ScreenRect{0.0f, 720.0f, 0.0f, 1280.0f}));
}

TEST_F(QelGuiSystem, ASecondGetInstanceReturnsTheFirstWithoutASecondSetUp)
{
    Root()->SetInteractTransparent(true);  // what the set-up would undo
    int creator = 0;
    // The second call passes a non-null creator; GetCreatorValue still being null shows that the
    // arguments of a later call are dropped.
    EXPECT_EQ(GuiSystem::GetInstance(&creator, nullptr), m_gui);
    EXPECT_TRUE(Root()->m_interactTransparent);
    EXPECT_EQ(m_gui->GetCreatorValue(), nullptr);
    EXPECT_EQ(m_gui->GetPointerManager()->GetRoot(), Root());
    EXPECT_EQ(m_gui->GetImageEffect(), nullptr);  // no render thread
}

TEST_F(QelGuiSystem, DestroyingAnObjectClearsItOutOfThePointerAndFiresInOrder)
{
    QelGui::Win32::Controller controller(*m_gui->GetPointerManager(), {});
    Pointer* pointer = controller.GetPointer();
    BaseObj* parent = Make(Root(), "parent");
    BaseObj* object = MakeAt(parent, "object", 0.0f, 0.0f, 100.0f, 100.0f);
    BaseObj* grandchild = Make(object, "grandchild");
    // Both switches matter here: the object has to be interactive to become pointed, and focusable
    // to take the focus from the button press.
    object->SetInteractEnabled(true);
    object->SetFocusable(true);
    controller.OnMove(10, 10);
    Frame();
    ASSERT_EQ(pointer->GetPointed(), object);
    controller.OnButtonDown(0);
    ASSERT_EQ(pointer->GetPressed(), object);
    ASSERT_EQ(pointer->GetFocused(), object);
    Trace(object, BaseObj::POINTER_LEFT_EVENT, "left");
    Trace(object, BaseObj::FOCUS_LOST_EVENT, "focus lost");
    Trace(object, BaseObj::CHILD_DETACHED_EVENT, "object lost its child");
    Trace(parent, BaseObj::CHILD_DETACHED_EVENT, "parent lost object");
    Trace(grandchild, BaseObj::DELETE_EVENT, "grandchild deleted");
    // By the time the delete event fires the object is already detached and its path is gone, yet
    // the object itself can still be read, so handlers may use it but can't reach its old parent
    // through it.
    On(object, BaseObj::DELETE_EVENT, [&](EventArgs& args) {
        EXPECT_EQ(dynamic_cast<ObjEventArgs&>(args).m_object, object);
        EXPECT_EQ(object->GetParent(), nullptr);
        EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/parent/object"), nullptr);
        m_trace.push_back("object deleted");
        return false;
    });
    EXPECT_EQ(m_gui->DestroyObject(object), 0);
    // The pointer lets go first, then the subtree goes from below, and only after that does the
    // object leave its parent and report its own deletion.
    EXPECT_EQ(m_trace, (std::vector<std::string>{"left", "focus lost", "object lost its child", "grandchild deleted",
                           "parent lost object", "object deleted"}));
    EXPECT_EQ(pointer->GetPointed(), nullptr);
    EXPECT_EQ(pointer->GetPressed(), nullptr);
    EXPECT_EQ(pointer->GetFocused(), nullptr);
    EXPECT_EQ(parent->GetChildren().Count(), 0u);
    EXPECT_FALSE(controller.OnButtonUp(0));  // nothing pressed any more
}

// An object that moved away from a still pointer is still its pointed object; its destruction clears that too.
TEST_F(QelGuiSystem, APointedObjectThatMovedAwayIsClearedWhenDestroyed)
{
    QelGui::Win32::Controller controller(*m_gui->GetPointerManager(), {});
    BaseObj* object = MakeAt(Root(), "object", 0.0f, 0.0f, 50.0f, 50.0f);
    object->SetInteractEnabled(true);
    controller.OnMove(10, 10);
    Frame();
    ASSERT_EQ(controller.GetPointer()->GetPointed(), object);
    // The pointer stays at (10, 10) while the object moves to (500, 500). Without a new move the
    // pointed object is kept, so destruction can't depend on a hit test at the current position to
    // find what to clear.
    object->SetPosition({0.0f, 500.0f, 0.0f, 500.0f}, 0);
    Frame();
    ASSERT_EQ(controller.GetPointer()->GetPointed(), object);
    m_gui->DestroyObject(object);
    EXPECT_EQ(controller.GetPointer()->GetPointed(), nullptr);
}

TEST_F(QelGuiSystem, TwoObjectsOfOnePathDestroyEachWithoutTouchingTheOthersEntry)
{
    BaseObj* parent = Make(Root(), "parent");
    // Names that differ only past the 511 characters a full path holds.
    const std::string stem(520, 'n');
    BaseObj* first = Make(parent, (stem + "1").c_str());
    BaseObj* second = Make(parent, (stem + "2").c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // "DrawnObjRoot/parent/" takes 20 characters, leaving room for 491 of the 520 n's. The final
    // digit is cut off, so both paths and their hashes are equal.
    ASSERT_EQ(first->GetPathHash(), second->GetPathHash());
    EXPECT_EQ(m_gui->FindObject(first->GetFullPath()), second);  // the later one holds the entry
    Trace(first, BaseObj::DELETE_EVENT, "first deleted");
    // The first object no longer owns the shared path entry. Removing the entry by hash alone
    // would make the second one impossible to find.
    m_gui->DestroyObject(first);
    EXPECT_EQ(m_trace, (std::vector<std::string>{"first deleted"}));
    EXPECT_EQ(m_gui->FindObject(second->GetFullPath()), second);
    EXPECT_EQ(parent->GetChildren().Count(), 1u);

    // The third object takes over the shared entry, so the second is again without one when the
    // parent goes. Children therefore have to be destroyed as tree members and not by looking up
    // their paths.
    Make(parent, (stem + "3").c_str());
    Trace(second, BaseObj::DELETE_EVENT, "second deleted");
    m_gui->DestroyObject(parent);  // ends, and every child goes
    EXPECT_EQ(m_trace, (std::vector<std::string>{"first deleted", "second deleted"}));
    EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/parent"), nullptr);
    EXPECT_EQ(Root()->GetChildren().Count(), 0u);
}

TEST_F(QelGuiSystem, ADestructionAskedForDuringAnotherRunsOnceAfterIt)
{
    BaseObj* a = Make(Root(), "a");
    BaseObj* b = Make(Root(), "b");
    BaseObj* bChild = Make(b, "child");
    // These requests arrive while a's destruction is running. They are queued: b vanishes from
    // path lookup at once but stays a child of the root until a is finished. Asking twice for b,
    // and for a child that b's destruction would also take, still gives one delete event for each.
    On(a, BaseObj::DELETE_EVENT, [&](EventArgs&) {
        m_gui->DestroyObject(bChild);
        m_gui->DestroyObject(b);
        m_gui->DestroyObject(b);
        m_trace.push_back(m_gui->FindObject("DrawnObjRoot/b") == nullptr ? "b absent" : "b found");
        m_trace.push_back(Root()->FindChild("b") == b ? "b still there" : "b gone");
        return false;
    });
    Trace(b, BaseObj::DELETE_EVENT, "b deleted");
    Trace(bChild, BaseObj::DELETE_EVENT, "b's child deleted");
    m_gui->DestroyObject(a);
    EXPECT_EQ(m_trace, (std::vector<std::string>{"b absent", "b still there", "b's child deleted", "b deleted"}));
    EXPECT_EQ(Root()->GetChildren().Count(), 0u);
    // The queue must be drained before the outermost DestroyObject returns.
    EXPECT_EQ(m_gui->GetPendingDestructionCount(), 0u);
}

TEST_F(QelGuiSystem, UpdateFrameRunsTheEarlyPassParentsFirstAndSkipsHiddenSubtrees)
{
    BaseObj* shown = MakeAt(Root(), "shown", 0.0f, 0.0f, 10.0f, 10.0f);
    BaseObj* hidden = MakeAt(Root(), "hidden", 0.0f, 0.0f, 10.0f, 10.0f);
    BaseObj* hiddenChild = Make(hidden, "child");
    hidden->m_visible = false;
    Frame();
    // A set flag means that the updater has not run yet. The hidden object keeps its own flag too,
    // so the skip starts at the hidden object and not merely at its children.
    EXPECT_FALSE(shown->GetPositionUpdater().IsFlagSet());
    EXPECT_FALSE(shown->GetClippingUpdater().IsFlagSet());
    EXPECT_TRUE(hidden->GetPositionUpdater().IsFlagSet());
    EXPECT_TRUE(hiddenChild->GetPositionUpdater().IsFlagSet());
}
}

namespace
{
TEST(QelGuiSystemEffects, TheThreeEffectsComeFromTheRenderThreadsDefaultBucket)
{
    auto renderThread = std::make_unique<QelRenderer::RenderThread>();
    int creator = 0;
    QelGui::GuiSystem* gui = QelGui::GuiSystem::GetInstance(&creator, renderThread.get());
    QelRenderer::Bucket* bucket = renderThread->GetDefaultBucket();
    EXPECT_EQ(gui->GetCreatorValue(), &creator);
    EXPECT_EQ(gui->GetRenderThread(), renderThread.get());
    ASSERT_NE(gui->GetImageEffect(), nullptr);
    // Asking the bucket for the same name again returns the same pointer, which is how the test
    // ties each effect to this bucket.
    EXPECT_EQ(gui->GetImageEffect(), bucket->GetEffect("Gui", "", false));
    EXPECT_EQ(gui->GetFontEffect(), bucket->GetEffect("GuiFont", "", false));
    EXPECT_EQ(gui->GetOutlineFontEffect(), bucket->GetEffect("GuiFontOutline", "", false));
    EXPECT_NE(gui->GetFontEffect(), gui->GetImageEffect());
    // Release drops the render thread, the effects and the object tree but leaves the instance
    // readable, so the checks come before DestroyInstance. The renderer is released last, once the
    // GUI no longer refers to it.
    gui->Release();
    EXPECT_EQ(gui->GetRenderThread(), nullptr);
    EXPECT_EQ(gui->GetImageEffect(), nullptr);
    EXPECT_EQ(gui->FindObject("DrawnObjRoot"), nullptr);
    QelGui::GuiSystem::DestroyInstance();
    renderThread->ReleaseRenderer();
}
}
