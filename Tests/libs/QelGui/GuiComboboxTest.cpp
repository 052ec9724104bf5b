// Combo boxes: opening and closing the drop list, moving through it, accepting an entry and losing the focus.
#include "libs/QelGui/GuiWidgetFixture.h"

#include "QelGui/Core/Node.h"
#include "QelGui/Widgets/ButtonObj.h"
#include "QelGui/Widgets/ComboboxObj.h"
#include "QelGui/Widgets/ItemListboxObj.h"
#include "QelGui/Widgets/LabelObj.h"
#include "QelGui/Widgets/ListboxObj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace QelGui;

// Drives a combo box with simulated pointer and key input and checks whether the drop list shows,
// which entry is selected, what the field reads and which events fire in which order. SetUp loads
// no look, so it sizes the parts by hand and gives the list its container and reference item
// before it adds entries. Click and Key end with a Frame, so the checks see the state after an
// update. Events gather in m_trace, which the tests clear where only the later steps should count.
class GuiCombobox : public TestSupport::GuiWidgetFixture
{
protected:
    // A 200 x 20 combo box at (100, 100) with a 20-pixel drop button at its right and a 60-pixel list under it
    // of eight entries "e0" ... "e7".
    void SetUp() override
    {
        GuiWidgetFixture::SetUp();
        m_combo = Place(ComboboxObj::Create(Root(), "combo", m_gui->GetRegistry()), 100, 100, 200, 20);
        ButtonObj* button = m_combo->GetDropButton();
        // Scale and offset pairs, x before y: the left edge is 100 + 1.0 * 200 - 20 = 280, so the
        // button covers x 280 ... 300 and a click at 290 hits it.
        button->SetPosition({1.0f, -20.0f, 0.0f, 0.0f}, 0);
        button->SetSize({0.0f, 20.0f, 1.0f, 0.0f}, 0);
        m_combo->GetField()->SetSize({1.0f, -20.0f, 1.0f, 0.0f}, 0);
        m_combo->GetField()->SetInteractEnabled(true);  // as the look makes it
        m_list = m_combo->GetDropList();
        // A y scale of 1 puts the list's top at the combo box's lower edge, y = 120.
        m_list->SetPosition({0.0f, 0.0f, 1.0f, 0.0f}, 0);
        m_list->SetSize({1.0f, 0.0f, 0.0f, 60.0f}, 0);
        m_list->SetClippedByParent(false);  // it hangs below the combo box
        m_gui->NewNode(m_list, m_gui->GetRegistry(), ListboxObj::CONTAINER);
        m_list->GetItemReference()->SetSize({1.0f, -20.0f, 0.0f, 20.0f}, 0);
        m_list->GetItemReference()->SetSelectable(true);
        // Index i holds "e" + i, which the tests rely on. Eight entries of 20 pixels make 160,
        // more than the 60-pixel list shows at once.
        for (int i = 0; i < 8; ++i)
            m_list->AddItem(-1)->GetLabel()->SetText(("e" + std::to_string(i)).c_str());
        m_elsewhere = Place(ButtonObj::Create(Root(), "elsewhere", m_gui->GetRegistry()), 600, 600, 50, 50);
        for (const char* event : {ComboboxObj::SELECTION_CHANGED_EVENT, ComboboxObj::DROP_LIST_DISPLAYED_EVENT,
                 ComboboxObj::DROP_LIST_HIDDEN_EVENT})
            Trace(m_combo, event, event);
        Frame();
    }
    void Click(std::uint32_t x, std::uint32_t y)
    {
        // The pointer gets a frame at its new place before the button goes down.
        MoveTo(x, y);
        Frame();
        Press();
        Release();
        Frame();
    }
    void Key(std::int32_t key, std::int32_t character = 0)
    {
        Press(key, character);
        Release(key);
        Frame();
    }
    std::string Field() const { return m_combo->GetField()->GetText(); }

    ComboboxObj* m_combo = nullptr;
    ListboxObj* m_list = nullptr;
    ButtonObj* m_elsewhere = nullptr;
};

TEST_F(GuiCombobox, TheFieldAndTheButtonOpenAndCloseTheListAndAClickedEntryIsAccepted)
{
    EXPECT_FALSE(m_combo->IsDropListVisible());
    Click(150, 110);  // the field
    EXPECT_TRUE(m_combo->IsDropListVisible());
    Click(290, 110);  // the drop button
    EXPECT_FALSE(m_combo->IsDropListVisible());
    EXPECT_EQ(m_trace, (std::vector<std::string>{"DropListDisplayedEvent", "DropListHiddenEvent"}));
    m_trace.clear();
    Click(290, 110);
    // (150 - 120) / 20 = 1.5, so the point lies in the entry of index 1.
    Click(150, 150);  // the second entry (140 ... 160)
    EXPECT_EQ(m_list->GetSelectedIndex(), 1);
    EXPECT_EQ(Field(), "e1");
    EXPECT_FALSE(m_combo->IsDropListVisible());
    // The order matters: the list is hidden before the new selection is announced.
    EXPECT_EQ(m_trace, (std::vector<std::string>{"DropListDisplayedEvent", "DropListHiddenEvent",
                                                 "SelectionChangedEvent"}));
    // The focus is on the combo box itself, not on the entry or button last clicked.
    EXPECT_EQ(m_pointer->GetFocused(), m_combo);
}

TEST_F(GuiCombobox, KeysMoveThroughTheOpenListAndAcceptOnlyASelection)
{
    Click(150, 110);
    m_trace.clear();
    Key(KeyAccept, 13);  // nothing selected: stays open, fires nothing
    EXPECT_TRUE(m_combo->IsDropListVisible());
    EXPECT_TRUE(m_trace.empty());
    // With nothing selected the first press selects index 0, the second index 1.
    Key(KeyArrowDown);
    Key(KeyArrowDown);
    EXPECT_EQ(m_list->GetSelectedIndex(), 1);
    EXPECT_EQ(Field(), "e1");
    EXPECT_TRUE(m_combo->IsDropListVisible());
    // Moving already changes the field, but the selection event waits for the accept key.
    EXPECT_TRUE(m_trace.empty());
    Key(KeyAccept, 13);
    EXPECT_FALSE(m_combo->IsDropListVisible());
    EXPECT_EQ(m_trace, (std::vector<std::string>{"DropListHiddenEvent", "SelectionChangedEvent"}));
}

TEST_F(GuiCombobox, LosingTheFocusClosesTheListAndOpeningShowsTheSelectedEntry)
{
    m_list->SetSelectedItemIndex(6);  // 120 ... 140 in a 60-pixel list, while closed
    Frame();
    Click(150, 110);
    // The entry must lie wholly inside the list, its top at 0 ... 40; unscrolled it would be at
    // 120.
    const float top = m_list->GetItem(6)->m_position.yOffset;
    EXPECT_GE(top, 0.0f);
    EXPECT_LE(top + 20.0f, 60.0f);
    m_trace.clear();
    Click(620, 620);
    EXPECT_FALSE(m_combo->IsDropListVisible());
    // Losing the focus hides the list without announcing a selection, although entry 6 is
    // selected.
    EXPECT_EQ(m_trace, std::vector<std::string>{"DropListHiddenEvent"});
}
}
