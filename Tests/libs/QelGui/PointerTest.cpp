/*
 * Feeds moves, buttons, keys and wheel turns to a Win32-style controller and checks which objects
 * of a headless GUI hear of them, and in what order. The controller passes input to its pointer,
 * which fires events on the focused, pressed or pointed objects; Watch writes these into the
 * shared m_trace. A move only stores the position until a frame runs the hit test, so MoveTo does
 * both. Tests clear m_trace just before the step they examine, so that earlier events do not
 * count.
 */
#include "GuiFixture.h"

#include "QelGui/Core/EventArgs.h"
#include "QelGui/Input/Key.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/Input/PointerManager.h"
#include "QelGui/Input/Win32Controller.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace
{
using namespace QelGui;

// Holds one controller for the whole test. Since the controller makes the pointer, a test that
// resets the controller must not use m_pointer afterwards.
class QelGuiPointer : public TestSupport::GuiFixture
{
protected:
    void SetUp() override
    {
        // The GUI has to exist first, because the controller is built on its pointer manager.
        GuiFixture::SetUp();
        m_controller = std::make_unique<Win32::Controller>(*m_gui->GetPointerManager(), Win32::Controller::Settings{});
        m_pointer = m_controller->GetPointer();
    }
    void TearDown() override
    {
        // The controller's end takes its pointer out of the manager's lists, so it must come while
        // the GUI still has that manager.
        m_controller.reset();
        GuiFixture::TearDown();
    }
    BaseObj* Interactive(BaseObj* parent, const char* name, float x, float y, float w, float h)
    {
        BaseObj* object = MakeAt(parent, name, x, y, w, h);
        object->SetInteractEnabled(true);
        return object;
    }
    // Records every pointer handler the object's events report, as "name:event".
    void Watch(BaseObj* object, bool handlesPresses = false)
    {
        const std::string name = object->GetName();
        for (const char* event : {BaseObj::POINTER_ENTERED_EVENT, BaseObj::POINTER_LEFT_EVENT,
                 BaseObj::POINTER_MOVED_EVENT, BaseObj::POINTER_SCROLLED_EVENT, BaseObj::FOCUS_GOT_EVENT,
                 BaseObj::FOCUS_LOST_EVENT})
            Trace(object, event, name + ":" + event);
        // Only the two button events take the handled flag. With false, a press on a child can
        // still reach its focused parent, as the dialog test needs.
        Trace(object, BaseObj::BUTTON_PRESSED_EVENT, name + ":" + BaseObj::BUTTON_PRESSED_EVENT, handlesPresses);
        Trace(object, BaseObj::BUTTON_RELEASED_EVENT, name + ":" + BaseObj::BUTTON_RELEASED_EVENT, handlesPresses);
    }
    void MoveTo(std::uint32_t x, std::uint32_t y)
    {
        m_controller->OnMove(x, y);
        Frame();
    }

    std::unique_ptr<Win32::Controller> m_controller;
    // Borrowed from the controller; never deleted here.
    Pointer* m_pointer = nullptr;
};

// Both tables are plain look-ups, checked entry by entry, followed by the rule that a manager
// holds one Win32 pointer.
TEST_F(QelGuiPointer, TheKeyTableAndTheModifierMasksMapTheGamesCodes)
{
    // The last three codes, 0, 30 and 143, have no key of their own and all become KeyCharacter.
    const struct
    {
        std::int32_t code;
        std::int32_t key;
    } keys[] = {{105, KeyArrowUp}, {106, KeyArrowDown}, {103, KeyArrowLeft}, {104, KeyArrowRight}, {102, KeyDelete},
        {72, KeyAccept}, {99, KeyHome}, {100, KeyEnd}, {67, KeyBackspace}, {0, KeyCharacter}, {30, KeyCharacter},
        {143, KeyCharacter}};
    for (const auto& c : keys)
        EXPECT_EQ(m_controller->MapKey(c.code), c.key) << c.code;
    // Bits 1 and 4 change places, 2 stays and 8 is dropped: 1 gives 4, while 5 (1 + 4) gives 4 +
    // 1, again 5.
    const struct
    {
        std::uint8_t game;
        std::uint8_t gui;
    } modifiers[] = {{0, 0}, {1, 4}, {2, 2}, {4, 1}, {7, 7}, {5, 5}, {8, 0}};
    for (const auto& c : modifiers)
        EXPECT_EQ(m_controller->MapModifiers(c.game), c.gui) << int(c.game);
    // One wheel notch is 120 in Win32 and counts as 1.0 in the GUI.
    EXPECT_NEAR(m_controller->GetSettings().wheelScale * 120.0f, 1.0f, 1e-6f);
    EXPECT_STREQ(m_pointer->GetName(), "Pointer Win32");
    EXPECT_EQ(m_gui->GetPointerManager()->CreateWin32Pointer(), nullptr);  // only one of that name
    // The name is taken, so this controller gets no pointer. It must still accept calls, and
    // answers them with false.
    Win32::Controller second(*m_gui->GetPointerManager(), {});
    EXPECT_EQ(second.GetPointer(), nullptr);
    EXPECT_FALSE(second.OnKeyDown(105, 0, 0));
}

// Key repeat sends many downs for one up. Only the first down fires an event, though the repeats
// also return true, and a second up finds nothing held.
TEST_F(QelGuiPointer, AHeldKeyPressesAndReleasesOnce)
{
    BaseObj* box = Interactive(Root(), "box", 0, 0, 100, 100);
    box->SetFocusable(true);
    // Keys go to the focused object, so no move is needed. The focus is set before Watch so that
    // gaining it is not traced.
    m_pointer->SetFocus(box);
    m_trace.clear();
    Watch(box);
    for (int repeat = 0; repeat < 3; ++repeat)
        EXPECT_TRUE(m_controller->OnKeyDown(30, 'a', 0));
    EXPECT_TRUE(m_controller->OnKeyUp(30));
    EXPECT_FALSE(m_controller->OnKeyUp(30));
    // The box does not keep its focus, so the release takes the focus away first and then still
    // delivers the release event to it.
    EXPECT_EQ(m_trace, (std::vector<std::string>{"box:ButtonPressedEvent", "box:FocusLostEvent",
                           "box:ButtonReleasedEvent"}));
}

// A press goes to the pointed object, while the focus goes to the nearest one that can take it,
// here the object itself or its parent. When these are two objects both hear the press; when they
// are one, it hears it once.
TEST_F(QelGuiPointer, AClickInAFocusableDialogFocusesWhatItCanAndOffersThePressUpOnce)
{
    BaseObj* dialog = Interactive(Root(), "dialog", 0, 0, 400, 400);
    dialog->SetFocusable(true);
    BaseObj* edit = Interactive(dialog, "edit", 10, 10, 100, 20);
    edit->SetFocusable(true);
    // Without this the release would take the focus from the edit, as it does from the dialog
    // below.
    edit->m_focusKept = true;
    BaseObj* label = Interactive(dialog, "label", 10, 100, 100, 20);
    Watch(dialog);
    Watch(edit);
    Watch(label);

    MoveTo(20, 15);
    m_trace.clear();
    EXPECT_TRUE(m_controller->OnButtonDown(0));
    EXPECT_EQ(m_pointer->GetFocused(), edit);
    // The focus arrives before the press, so a press handler can rely on having it. The edit is
    // both pointed and focused, yet gets one press.
    EXPECT_EQ(m_trace, (std::vector<std::string>{"edit:FocusGotEvent", "edit:ButtonPressedEvent"}));
    m_trace.clear();
    EXPECT_TRUE(m_controller->OnButtonUp(0));
    EXPECT_EQ(m_pointer->GetFocused(), edit);  // FocusKept
    EXPECT_EQ(m_trace, (std::vector<std::string>{"edit:ButtonReleasedEvent"}));

    MoveTo(20, 105);
    m_trace.clear();
    EXPECT_TRUE(m_controller->OnButtonDown(0));
    // The label cannot take the focus, so it climbs to the dialog. FocusKept holds the edit's
    // focus through a release, not against a press elsewhere.
    EXPECT_EQ(m_pointer->GetFocused(), dialog);
    EXPECT_EQ(m_trace, (std::vector<std::string>{"edit:FocusLostEvent", "dialog:FocusGotEvent",
                           "label:ButtonPressedEvent", "dialog:ButtonPressedEvent"}));
    m_trace.clear();
    // The dialog does not keep the focus: the release drops it before the release is offered.
    EXPECT_TRUE(m_controller->OnButtonUp(0));
    EXPECT_EQ(m_pointer->GetFocused(), nullptr);
    EXPECT_EQ(m_trace, (std::vector<std::string>{"dialog:FocusLostEvent", "label:ButtonReleasedEvent",
                           "dialog:ButtonReleasedEvent"}));
    EXPECT_FALSE(m_controller->OnButtonDown(1));  // not the click button
    EXPECT_FALSE(m_controller->OnButtonUp(1));
}

// Two rules run side by side: while a button is held, move events belong to the pressed object,
// but entering and leaving still follow what lies under the pointer.
TEST_F(QelGuiPointer, MovesWhileHeldGoToThePressedObjectAndEnterAndLeaveFollowTheHitTest)
{
    BaseObj* left = Interactive(Root(), "left", 0, 0, 100, 100);
    left->SetFocusable(true);
    BaseObj* right = Interactive(Root(), "right", 200, 0, 100, 100);
    Watch(left);
    Watch(right);
    MoveTo(10, 10);
    m_controller->OnButtonDown(0);
    m_trace.clear();
    MoveTo(250, 10);
    // (250, 10) is over "right", yet the move is reported to "left", ahead of the leave and enter
    // events.
    EXPECT_EQ(m_trace, (std::vector<std::string>{"left:PointerMovedEvent", "left:PointerLeftEvent",
                           "right:PointerEnteredEvent"}));
    EXPECT_EQ(m_pointer->GetPressed(), left);
    m_trace.clear();
    MoveTo(260, 20);
    // The pointer was already over "right", so nothing is entered or left, and the held object
    // again gets the move.
    EXPECT_EQ(m_trace, (std::vector<std::string>{"left:PointerMovedEvent"}));
    m_controller->OnButtonUp(0);
    m_trace.clear();
    MoveTo(270, 20);
    // With the button up, moves return to the object under the pointer.
    EXPECT_EQ(m_trace, (std::vector<std::string>{"right:PointerMovedEvent"}));
    EXPECT_FALSE(m_controller->OnMove(270, 20));  // the same place
}

TEST_F(QelGuiPointer, AWheelGoesToTheFocusedObjectOnly)
{
    BaseObj* list = Interactive(Root(), "list", 0, 0, 100, 100);
    Watch(list);
    MoveTo(10, 10);
    m_trace.clear();
    // Being under the pointer is not enough: with no focus the wheel is refused and fires nothing.
    EXPECT_FALSE(m_controller->OnWheel(120));
    EXPECT_TRUE(m_trace.empty());
    list->SetFocusable(true);
    m_pointer->SetFocus(list);
    float wheel = 0.0f;
    On(list, BaseObj::POINTER_SCROLLED_EVENT, [&](EventArgs& args) {
        // The cast is to a reference, so arguments of another type would throw and fail the test.
        wheel = dynamic_cast<PointerEventArgs&>(args).m_wheel;
        return true;
    });
    EXPECT_TRUE(m_controller->OnWheel(-240));
    // -240 is two notches the other way, hence -2.
    EXPECT_NEAR(wheel, -2.0f, 1e-6f);
    EXPECT_FALSE(m_controller->OnWheel(0));
}

// Where objects overlap, the later sibling wins. A point over nothing but the root counts as no
// object at all.
TEST_F(QelGuiPointer, OnlyTheTopMostObjectIsPointedAndTheRootAloneIsNothing)
{
    MoveTo(600, 300);
    EXPECT_EQ(m_pointer->GetPointed(), nullptr);
    // The frame has used up the move, so the list of moved pointers is empty again.
    EXPECT_EQ(m_gui->GetPointerManager()->GetMovedPointers().Count(), 0u);
    BaseObj* below = Interactive(Root(), "below", 0, 0, 100, 100);
    BaseObj* above = Interactive(Root(), "above", 50, 50, 100, 100);
    // (60, 60) lies in both squares, since "above" starts at 50. (20, 20) is in "below" alone.
    MoveTo(60, 60);
    EXPECT_EQ(m_pointer->GetPointed(), above);
    EXPECT_TRUE(above->m_pointed);
    MoveTo(20, 20);
    EXPECT_EQ(m_pointer->GetPointed(), below);
    EXPECT_FALSE(above->m_pointed);
    MoveTo(900, 20);
    EXPECT_EQ(m_pointer->GetPointed(), nullptr);
}

// The pointer's position is turned back into the object's own frame and compared with the unturned
// rectangle.
TEST_F(QelGuiPointer, ATurnedObjectIsHitInItsUnturnedRectangleWithoutItsRightAndBottomEdges)
{
    // 100 x 20 at (100, 100), turned 45 degrees about its centre (150, 110).
    BaseObj* bar = Interactive(Root(), "bar", 100, 100, 100, 20);
    bar->SetRotation(45);
    ASSERT_FALSE(bar->IsAxisAligned());
    const struct
    {
        std::uint32_t x;
        std::uint32_t y;
        bool hit;
    } cases[] = {{150, 110, true}, {105, 105, false}, {180, 80, true}, {190, 110, false}, {120, 140, true}};
    for (const auto& c : cases)
    {
        // HitTest reads the stored position directly, so no frame is needed.
        m_controller->OnMove(c.x, c.y);
        EXPECT_EQ(m_pointer->HitTest(bar), c.hit) << c.x << ", " << c.y;
    }
    // Edges of an unturned object: left and top inside, right and bottom outside.
    BaseObj* box = Interactive(Root(), "box", 300, 300, 10, 10);
    // The box covers 300 to 310: pixel 309 is in, 310 is out. Boxes that share an edge therefore
    // never both claim a pixel.
    const struct
    {
        std::uint32_t x;
        std::uint32_t y;
        bool hit;
    } edges[] = {{300, 300, true}, {309, 309, true}, {310, 305, false}, {305, 310, false}};
    for (const auto& c : edges)
    {
        m_controller->OnMove(c.x, c.y);
        EXPECT_EQ(m_pointer->HitTest(box), c.hit) << c.x << ", " << c.y;
    }
    std::int32_t x = 0;
    std::int32_t y = 0;
    m_pointer->GetIntPosition(x, y);
    // Still the last position of the loop above.
    EXPECT_EQ(x, 305);
    EXPECT_EQ(y, 310);
}

// The close button's case: a release handler destroys its object's parent while the release is under way.
TEST_F(QelGuiPointer, AReleaseHandlerMayDestroyItsObjectsParent)
{
    // The panel is not watched, so its own focus events do not appear in the trace below.
    BaseObj* panel = Interactive(Root(), "panel", 0, 0, 300, 300);
    panel->SetFocusable(true);
    BaseObj* close = Interactive(panel, "close", 10, 10, 20, 20);
    Watch(close, true);
    // DestroyObject hides the panel and its child from FindObject at once, while both objects stay
    // alive until the release has been dealt with. The handler may therefore go on using them.
    On(close, BaseObj::BUTTON_RELEASED_EVENT, [&](EventArgs&) {
        m_gui->DestroyObject(panel);
        m_trace.push_back(m_gui->FindObject("DrawnObjRoot/panel") == nullptr ? "panel absent" : "panel found");
        m_trace.push_back(m_gui->FindObject("DrawnObjRoot/panel/close") == nullptr ? "close absent" : "close found");
        return true;
    });
    Trace(panel, BaseObj::DELETE_EVENT, "panel deleted");
    Trace(close, BaseObj::DELETE_EVENT, "close deleted");
    MoveTo(15, 15);
    m_controller->OnButtonDown(0);
    m_trace.clear();
    EXPECT_TRUE(m_controller->OnButtonUp(0));
    // "close" still hears that the pointer left it, so it is alive then. The child is deleted
    // before its parent, and all this ends before OnButtonUp returns, with no frame run.
    EXPECT_EQ(m_trace, (std::vector<std::string>{"close:ButtonReleasedEvent", "panel absent", "close absent",
                           "close:PointerLeftEvent", "close deleted", "panel deleted"}));
    EXPECT_EQ(Root()->GetChildren().Count(), 0u);
    // The pointer has let go of both references, or the next frame would use freed objects.
    EXPECT_EQ(m_pointer->GetPointed(), nullptr);
    EXPECT_EQ(m_pointer->GetPressed(), nullptr);
    Frame();
}

// The manager lists pointers without owning them, so a destroyed controller must clear its pointer
// from both lists.
TEST_F(QelGuiPointer, TheControllersPointerLeavesBothListsWithIt)
{
    // No frame follows, so the pointer is still waiting in the list of moved ones.
    m_controller->OnMove(5, 5);
    ASSERT_EQ(m_gui->GetPointerManager()->GetMovedPointers().Count(), 1u);
    m_controller.reset();
    EXPECT_EQ(m_gui->GetPointerManager()->GetPointers().Count(), 0u);
    EXPECT_EQ(m_gui->GetPointerManager()->GetMovedPointers().Count(), 0u);
    Interactive(Root(), "box", 0, 0, 10, 10);
    Frame();  // no pointer updater meets a freed pointer
}
}
