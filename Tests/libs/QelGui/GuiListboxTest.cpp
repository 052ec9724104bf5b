// List boxes and their items: pooling and numbering, selection by keys and index, the bars by content size and
// bringing the selection into view.
#include "libs/QelGui/GuiWidgetFixture.h"

#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Widgets/ItemListboxObj.h"
#include "QelGui/Widgets/LabelObj.h"
#include "QelGui/Widgets/ListboxObj.h"
#include "QelGui/Widgets/ScrollbarObj.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace QelGui;

// Drives a list box through its own methods and through simulated pointer input, and checks item
// order, selection, bars and scrolling. SetUp gives the list a container and a reference item,
// which the items made by AddItem take after. Add appends items and then runs a frame, so tests
// may read positions and bar state straight after it. Selection changes and traced item events go
// into the shared m_trace, which a test clears before the part whose events it compares exactly.
class GuiListbox : public TestSupport::GuiWidgetFixture
{
protected:
    // A 200 x 100 list at (100, 100) whose items are 20 high and selectable; its vertical bar is 20 wide at the
    // right, where the area with bar ends.
    void SetUp() override
    {
        // The base comes first: Root() and m_gui are used right below.
        GuiWidgetFixture::SetUp();
        m_list = Place(ListboxObj::Create(Root(), "list", m_gui->GetRegistry()), 100, 100, 200, 100);
        // AddItem needs this child and returns null on a list that has none.
        m_gui->NewNode(m_list, m_gui->GetRegistry(), ListboxObj::CONTAINER);
        // A width of 150 fits the area both with the bar (180) and without it (200), so the
        // horizontal bar stays hidden.
        m_list->GetItemReference()->SetSize({0.0f, 150.0f, 0.0f, 20.0f}, 0);
        m_list->GetItemReference()->SetSelectable(true);
        m_list->GetVerticalBar()->SetPosition({1.0f, -20.0f, 0.0f, 0.0f}, 0);
        m_list->GetVerticalBar()->SetSize({0.0f, 20.0f, 1.0f, 0.0f}, 0);
        // The area used while the vertical bar shows is 200 - 20 = 180 wide and full height, so
        // items and bar don't overlap.
        m_list->SetItemsAreaScrollbar({{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, -20.0f, 1.0f, 0.0f}});
        Trace(m_list, ListboxObj::SELECTION_CHANGED_EVENT, "changed");
    }
    void Add(int count)
    {
        // A failed ASSERT leaves only Add, not the calling test, which then goes on with fewer
        // items.
        for (int i = 0; i < count; ++i)
            ASSERT_NE(m_list->AddItem(-1), nullptr);
        Frame();
    }
    // Lists the names in list order and checks on the way that each item's stored index matches
    // its place, so a comparison of names also covers the renumbering after an insert or a
    // removal.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (std::uint32_t i = 0; i < m_list->GetItemCount(); ++i)
        {
            EXPECT_EQ(m_list->GetItem(static_cast<std::int32_t>(i))->m_index, static_cast<std::int32_t>(i));
            names.emplace_back(m_list->GetItem(static_cast<std::int32_t>(i))->GetName());
        }
        return names;
    }
    // Hands the key straight to the list's handler instead of going through the controller; the
    // result tells whether the list took the key.
    bool KeyOnList(std::int32_t key)
    {
        PointerEventArgs args;
        args.m_object = m_list;
        args.m_pointer = m_pointer;
        args.m_key = key;
        return m_list->OnButtonPressed(args);
    }
    // The offset includes the scroll: item 3 lies at 3 * 20 = 60, or at 35 once the list has
    // scrolled by -25. The index must be a listed one, as the item is used unchecked.
    float ItemTop(std::int32_t index) const { return m_list->GetItem(index)->m_position.yOffset; }

    ListboxObj* m_list = nullptr;
};

TEST_F(GuiListbox, ItemsArePooledNamedByPoolSizeAndReused)
{
    Add(3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Item__auto__0", "Item__auto__1", "Item__auto__2"}));
    // Index 0 inserts at the front while -1 appends. The new name takes its number from the pool
    // size, 3, not from the place in the list.
    m_list->AddItem(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Item__auto__3", "Item__auto__0", "Item__auto__1",
                                                 "Item__auto__2"}));
    // Index 2 holds Item__auto__1 after the insert in front. Removing hides the item but leaves it
    // under the container, ready to be used again.
    m_list->RemoveItem(2);
    EXPECT_FALSE(m_list->GetContainer()->FindChild("Item__auto__1")->m_visible);
    EXPECT_EQ(m_list->AddItem(-1)->GetName(), std::string("Item__auto__1"));  // the free one first
    EXPECT_EQ(m_list->GetPooledCount(), 4u);
    // Clearing empties the list only; the four items stay in the pool.
    m_list->Clear();
    EXPECT_EQ(m_list->GetItemCount(), 0u);
    EXPECT_EQ(m_list->GetPooledCount(), 4u);
    EXPECT_EQ(m_list->GetItem(0), nullptr);
}

TEST_F(GuiListbox, KeysAndIndexSelectOneItemAndRemovingClearsTheSelection)
{
    Add(3);
    // With nothing selected, the first arrow down selects item 0. Arrow up on item 0 is still
    // taken but moves nothing.
    EXPECT_TRUE(KeyOnList(KeyArrowDown));
    EXPECT_EQ(m_list->GetSelectedIndex(), 0);
    EXPECT_TRUE(KeyOnList(KeyArrowUp));
    EXPECT_EQ(m_list->GetSelectedIndex(), 0);
    KeyOnList(KeyArrowDown);
    EXPECT_EQ(m_list->GetSelectedIndex(), 1);
    EXPECT_FALSE(m_list->GetItem(0)->IsSelected());
    // An index past the end selects the last item, here 2.
    m_list->SetSelectedItemIndex(99);
    EXPECT_EQ(m_list->GetSelectedIndex(), 2);
    EXPECT_TRUE(m_list->GetItem(2)->IsSelected());
    EXPECT_FALSE(m_list->GetItem(1)->IsSelected());
    m_list->RemoveItem(0);  // not the selected one: no selection either way
    EXPECT_EQ(m_list->GetSelectedIndex(), -1);
    // The item selected before has moved from index 2 to 1, so its own flag must have been cleared
    // along with the list's index.
    EXPECT_FALSE(m_list->GetItem(1)->IsSelected());
    m_list->SetSelectedItemIndex(1);
    m_list->SetSelectedItemIndex(-1);
    EXPECT_EQ(m_list->GetSelectedIndex(), -1);
    EXPECT_FALSE(m_list->GetItem(1)->IsSelected());
    EXPECT_FALSE(m_trace.empty());
}

TEST_F(GuiListbox, TheVerticalBarShowsWhenTheItemsOutgrowTheAreaWithoutBar)
{
    ScrollbarObj* bar = m_list->GetVerticalBar();
    Add(5);  // 100: fits
    EXPECT_FALSE(bar->m_visible);
    EXPECT_EQ(m_list->GetContainer()->GetPixelSize().x, 200.0f);
    // 6 * 20 = 120 exceeds the height of 100. The container then switches to the area with bar and
    // narrows from 200 to 180.
    Add(1);
    EXPECT_TRUE(bar->m_visible);
    EXPECT_TRUE(bar->IsEnabled());
    EXPECT_EQ(m_list->GetContainer()->GetPixelSize().x, 180.0f);
    EXPECT_FALSE(m_list->GetHorizontalBar()->m_visible);

    m_list->Clear();
    // A forced bar shows even for a single item of 20, but stays disabled because there is nothing
    // to scroll.
    m_list->SetVerticalScrollbarForced(true);
    Add(1);
    EXPECT_TRUE(bar->m_visible);
    EXPECT_FALSE(bar->IsEnabled());
}

TEST_F(GuiListbox, TheWheelAndTheBarScrollTheItems)
{
    Add(10);  // 200 in 100
    m_list->GetVerticalBar()->m_step = 0.25f;
    PointerEventArgs wheel;
    // One notch down moves the bar by its step of 0.25. The items can scroll by 200 - 100 = 100
    // pixels, which gives -25.
    wheel.m_wheel = -1.0f;
    EXPECT_TRUE(m_list->OnPointerScrolled(wheel));
    EXPECT_FLOAT_EQ(m_list->GetScrollY(), -25.0f);
    EXPECT_FLOAT_EQ(ItemTop(0), -25.0f);
    EXPECT_FLOAT_EQ(ItemTop(3), 35.0f);
}

TEST_F(GuiListbox, SelectingAnItemOutOfViewBringsItIn)
{
    // At a height of 90 the list shows four whole items and half of the fifth, which gives the
    // test an item that is only partly in view.
    m_list->SetSize({0.0f, 200.0f, 0.0f, 90.0f}, 0);
    Add(20);  // 400 in 90
    m_list->SetSelectedItemIndex(4);  // 80 ... 100: cut at the bottom
    Frame();
    EXPECT_FLOAT_EQ(ItemTop(4) + 20.0f, 90.0f);  // its bottom on the container's
    m_list->SetSelectedItemIndex(19);  // wholly below: centred as far as the bar goes
    Frame();
    // Item 19 spans 380 ... 400. Centring it would need -345, but the scroll ends at 90 - 400 =
    // -310.
    EXPECT_FLOAT_EQ(m_list->GetScrollY(), -310.0f);
    m_list->SetSelectedItemIndex(5);  // far above: centred
    Frame();
    // Centred means (90 - 20) / 2 = 35 from the top. Item 6 then spans 55 ... 75, inside the 90,
    // so selecting it scrolls nothing.
    EXPECT_FLOAT_EQ(ItemTop(5), 35.0f);
    m_list->SetSelectedItemIndex(6);  // in view: nothing moves
    Frame();
    EXPECT_FLOAT_EQ(ItemTop(5), 35.0f);
}

TEST_F(GuiListbox, AFreeItemThatGoesTakesNoOtherItemWithIt)
{
    Add(3);
    // The pointer is taken before the removal, since GetItem reaches listed items only.
    ItemListboxObj* freed = m_list->GetItem(0);
    m_list->RemoveItem(0);
    m_gui->DestroyObject(freed);  // its stale index 0 is Item__auto__1's now
    EXPECT_EQ(Names(), (std::vector<std::string>{"Item__auto__1", "Item__auto__2"}));
    EXPECT_EQ(m_list->GetPooledCount(), 2u);
    m_gui->DestroyObject(m_list->GetItem(1));  // a listed item leaves the list
    EXPECT_EQ(Names(), std::vector<std::string>{"Item__auto__1"});
}

TEST_F(GuiListbox, AddItemWithoutContainerOrPastAFullPoolMakesNothing)
{
    ListboxObj* bare = ListboxObj::Create(Root(), "bare", m_gui->GetRegistry());
    // Capturing stderr lets the test count the message: one line for a refused item.
    testing::internal::CaptureStderr();
    EXPECT_EQ(bare->AddItem(-1), nullptr);
    EXPECT_EQ(Lines(testing::internal::GetCapturedStderr()), 1u);
    EXPECT_EQ(bare->GetPooledCount(), 0u);

    for (std::uint32_t i = 0; i < ListboxObj::ITEM_CAPACITY; ++i)
        ASSERT_NE(m_list->AddItem(-1), nullptr) << i;
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_list->AddItem(-1), nullptr);
    EXPECT_EQ(Lines(testing::internal::GetCapturedStderr()), 1u);
    EXPECT_EQ(m_list->GetItemCount(), ListboxObj::ITEM_CAPACITY);
    // A full pool only stops new items from being made. The removed item is free again, so the
    // next AddItem takes it and the pool does not grow.
    m_list->RemoveItem(0);
    EXPECT_NE(m_list->AddItem(-1), nullptr);  // a free one is still taken
}

TEST_F(GuiListbox, ACopiedListFindsItsItemsUnderItsOwnContainer)
{
    Add(3);
    // Leaves one free item among three, so that the copy has to take over both the pool and the
    // list.
    m_list->RemoveItem(1);
    m_list->GetItem(0)->GetLabel()->SetText("first");
    auto* copy = dynamic_cast<ListboxObj*>(m_gui->CloneObject("copy", m_gui->GetRegistry(), Root(), m_list));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->GetContainer(), nullptr);
    EXPECT_NE(copy->GetContainer(), m_list->GetContainer());
    EXPECT_EQ(copy->GetPooledCount(), 3u);
    ASSERT_EQ(copy->GetItemCount(), 2u);
    EXPECT_EQ(copy->GetItem(0)->GetParent(), copy->GetContainer());
    EXPECT_STREQ(copy->GetItem(0)->GetLabel()->GetText(), "first");
    copy->SetSelectedItemIndex(1);  // the copy hears its own items
    EXPECT_EQ(copy->GetSelectedIndex(), 1);
    EXPECT_EQ(m_list->GetSelectedIndex(), -1);
    // The copy also knows which of its items is free, and hands that one out before making
    // another.
    EXPECT_EQ(copy->AddItem(-1)->GetName(), std::string("Item__auto__1"));
}

TEST_F(GuiListbox, ItemsSelectOnlyWhenSelectable)
{
    Add(1);
    ItemListboxObj* item = m_list->GetItem(0);
    item->SetSelectable(false);
    ASSERT_NE(item->GetLabel(), nullptr);
    ASSERT_NE(item->GetContent(), nullptr);
    ASSERT_NE(item->GetImagePart(), nullptr);
    // The trace label is the event's own name, so the order of different events can be compared
    // below.
    for (const char* event : {BaseObj::BUTTON_PRESSED_EVENT, BaseObj::BUTTON_RELEASED_EVENT,
             ItemListboxObj::SELECTED_EVENT, ItemListboxObj::UNSELECTED_EVENT})
        Trace(item, event, event);
    // This is 50 pixels right of and 10 below the list's corner, on item 0, which covers y 100 ...
    // 120.
    MoveTo(150, 110);
    Frame();
    Press();
    Release();
    EXPECT_FALSE(item->IsSelected());
    EXPECT_EQ(m_trace, (std::vector<std::string>{"ButtonPressedEvent", "ButtonReleasedEvent"}));
    m_trace.clear();
    item->SetSelectable(true);
    Press();
    Release();
    Press();
    Release();  // a click on the selected item selects it again
    EXPECT_EQ(std::count(m_trace.begin(), m_trace.end(), "SelectedEvent"), 2);
    EXPECT_STREQ(item->GetState(), ItemListboxObj::SELECTED_STATE);
    EXPECT_EQ(m_list->GetSelectedIndex(), 0);
    m_trace.clear();
    item->SetSelectable(false);
    // The first call unselects the item; the second finds it unselectable already and adds no
    // event to the trace.
    item->SetSelectable(false);
    EXPECT_EQ(m_trace, (std::vector<std::string>{"changed", "UnselectedEvent"}));  // the list hears it first
    EXPECT_EQ(m_list->GetSelectedIndex(), -1);
}
}
