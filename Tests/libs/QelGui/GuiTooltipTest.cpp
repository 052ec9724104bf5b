// The cursor widget and its tooltip: following the pointer, pointer states, the tooltip's delay, fades and
// placement, and the widget's going.
#include "libs/QelGui/GuiWidgetFixture.h"

#include "QelGui/Core/Look.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Updaters/TooltipUpdater.h"
#include "QelGui/Widgets/ButtonObj.h"
#include "QelGui/Widgets/PointerObj.h"
#include "QelGui/Widgets/TooltipObj.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{
using namespace QelGui;

class GuiTooltip : public TestSupport::GuiWidgetFixture
{
protected:
    // Builds a cursor under the pointer root, gives its tooltip a text state and a font, and links
    // the cursor to the pointer. The font is loaded first because the tooltip asks for it by name.
    // The buttons cover x 100 to 300 and 300 to 500 at y 100 to 150, so the final move to (10, 10)
    // starts every test with nothing hovered.
    void SetUp() override
    {
        GuiWidgetFixture::SetUp();
        LoadTestFont("Test");
        BaseObj* pointerRoot = m_gui->GetRegistry()->GetRoot(ObjectRegistry::POINTER_ROOT);
        m_cursor = Place(PointerObj::Create(pointerRoot, "Cursor", m_gui->GetRegistry()), 0, 0, 32, 32);
        m_cursor->SetDefaultPointerState("ArrowState");
        m_tip = m_cursor->GetTooltip();
        ASSERT_NE(m_tip, nullptr);
        TextSubObj* text = m_tip->GetTextPart();
        text->CreateState("EnabledState", nullptr);
        text->SetState("EnabledState");
        m_tip->SetFont("Test");
        m_pointer->LinkPointerObj(m_cursor);
        // Two buttons side by side, each with a tooltip.
        m_first = MakeTarget("first", 100, "abc");
        m_second = MakeTarget("second", 300, "xyz");
        MoveTo(10, 10);
    }
    ButtonObj* MakeTarget(const char* name, float x, const char* tip)
    {
        ButtonObj* button = Place(ButtonObj::Create(Root(), name, m_gui->GetRegistry()), x, 100, 200, 50);
        button->SetTooltipText(tip);
        return button;
    }
    std::int32_t TipState() { return m_cursor->GetTooltipUpdater().GetState(); }

    PointerObj* m_cursor = nullptr;
    TooltipObj* m_tip = nullptr;
    ButtonObj* m_first = nullptr;
    ButtonObj* m_second = nullptr;
};

TEST_F(GuiTooltip, WithTheDefaultsItShowsAfter750MsAndIsOpaque200MsLaterEvenUnderAHiddenCursor)
{
    m_cursor->m_visible = false;
    // The hidden cursor must not stop the tooltip's clock, although hidden subtrees are left out
    // of the early update pass.
    MoveTo(150, 120);  // entered in this frame's late pass; the cursor's tree then counts its 16 ms
    EXPECT_EQ(TipState(), TooltipUpdater::WAITING);
    for (int i = 0; i < 7; ++i)
        Frame(100);
    EXPECT_FALSE(m_tip->m_visible);  // 716 ms
    // 16 + 7 * 100 + 34 is exactly 750, so the delay counts as over when it is reached, not only
    // once it is passed. The fade then starts from alpha 0 and gains 100 / 200 with each of the
    // next frames.
    Frame(34);
    EXPECT_TRUE(m_tip->m_visible);
    EXPECT_STREQ(m_tip->GetText(), "abc");
    EXPECT_EQ(m_tip->m_alpha, 0.0f);
    // Three glyphs of 10 pixels on one line of 16.
    EXPECT_EQ(m_tip->GetPixelSize(), (Vector2{30.0f, 16.0f}));  // the laid-out text
    Frame(100);
    EXPECT_FLOAT_EQ(m_tip->m_alpha, 0.5f);
    Frame(100);
    EXPECT_FLOAT_EQ(m_tip->m_alpha, 1.0f);
    Frame(16);
    EXPECT_EQ(TipState(), TooltipUpdater::SHOWN);
    EXPECT_EQ(m_tip->m_alpha, 1.0f);
}

TEST_F(GuiTooltip, ASecondTooltipComesWithoutTheDelayOnlyWhileTheFirstFadesOut)
{
    MoveTo(150, 120);
    // One long frame passes the whole delay, and the next passes the whole fade-in.
    Frame(800);
    Frame(300);
    ASSERT_EQ(TipState(), TooltipUpdater::SHOWN);
    // Leaving the first button starts the fade-out and entering the second happens during it, so
    // the text changes and fades in without a wait.
    MoveTo(350, 120);  // straight from the first to the second
    EXPECT_TRUE(m_tip->m_visible);
    EXPECT_STREQ(m_tip->GetText(), "xyz");
    EXPECT_EQ(TipState(), TooltipUpdater::FADING_IN);

    MoveTo(700, 400);  // away: the fade-out ends
    EXPECT_EQ(TipState(), TooltipUpdater::FADING_OUT);
    // 300 ms is longer than the fade-out. Once the state is HIDDEN, a new target has to wait for
    // the full delay again.
    Frame(300);
    EXPECT_EQ(TipState(), TooltipUpdater::HIDDEN);
    EXPECT_EQ(m_tip->m_alpha, 0.0f);
    MoveTo(150, 120);
    EXPECT_FALSE(m_tip->m_visible);  // the full delay again
    EXPECT_EQ(TipState(), TooltipUpdater::WAITING);
}

TEST_F(GuiTooltip, ZeroFadeTimesShowAndHideAtOnce)
{
    // With no duration the fades are skipped, so alpha jumps to its end value and the state never
    // rests in a fading one.
    m_tip->m_timeFadeIn = 0;
    m_tip->m_timeFadeOut = 0;
    MoveTo(150, 120);
    Frame(750);
    EXPECT_TRUE(m_tip->m_visible);
    EXPECT_EQ(m_tip->m_alpha, 1.0f);
    EXPECT_EQ(TipState(), TooltipUpdater::SHOWN);
    MoveTo(700, 400);
    EXPECT_FALSE(m_tip->m_visible);
    EXPECT_EQ(m_tip->m_alpha, 0.0f);
    EXPECT_EQ(TipState(), TooltipUpdater::HIDDEN);
}

TEST_F(GuiTooltip, ItSitsBesideThePointerInsideTheParentsRightAndBottomClipEdges)
{
    // A screen-sized target, a 30 x 16 tooltip shown at once.
    ButtonObj* screen = Place(ButtonObj::Create(Root(), "screen", m_gui->GetRegistry()), 0, 0, 1280, 720);
    screen->SetTooltipText("abc");
    m_tip->m_delayToDisplay = 0;
    m_tip->m_timeFadeIn = 0;
    // The rectangle is an offset around the pointer: normally the tooltip starts 12 to the right
    // and 20 below.
    m_tip->m_trackRect = {-2.0f, 20.0f, 0.0f, 12.0f};  // top, bottom, left, right
    struct Case
    {
        const char* where;
        std::uint32_t x, y;
        Vector2 tip;  // absolute pixels
    };
    // At x 1250 the tooltip would end at 1250 + 12 + 30 = 1292, so it is pushed back to 1280 - 30.
    // At y 700 it would end at 736 and moves up to 720 - 16. When both edges are hit it goes above
    // the pointer instead, to 700 - 2 - 16 = 682.
    const Case cases[] = {
        {"in the middle", 500, 300, {512.0f, 320.0f}},
        {"near the right edge", 1250, 300, {1250.0f, 320.0f}},  // ends at 1280
        {"near the bottom", 500, 700, {512.0f, 704.0f}},  // ends at 720
        {"near the bottom-right corner", 1250, 700, {1250.0f, 682.0f}},  // above the pointer: -2 - 16
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.where);
        MoveTo(c.x, c.y);
        Frame();
        ASSERT_EQ(TipState(), TooltipUpdater::SHOWN);
        EXPECT_EQ(m_tip->GetPixelPosition(), c.tip);
    }
}

TEST_F(GuiTooltip, ACursorWithoutATooltipChildIgnoresShowAndHide)
{
    struct Case
    {
        const char* what;
        bool label;  // a label in the tooltip's place, else no child at all
    };
    for (const Case c : {Case{"no child", false}, Case{"a label of that name", true}})
    {
        SCOPED_TRACE(c.what);
        // On the second pass the child is already gone, so FindChild gives null and DestroyObject
        // does nothing.
        m_gui->DestroyObject(m_cursor->FindChild(PointerObj::TOOLTIP));
        if (c.label)
        {
            ASSERT_NE(LabelObj::Create(m_cursor, PointerObj::TOOLTIP, m_gui->GetRegistry()), nullptr);
        }
        // The child's type is checked along with its name, so a plain label in that place counts
        // as no tooltip.
        EXPECT_EQ(m_cursor->GetTooltip(), nullptr);
        MoveTo(150, 120);
        Frame(1000);
        MoveTo(700, 400);
        Frame(1000);
        EXPECT_EQ(TipState(), TooltipUpdater::HIDDEN);
    }
}

TEST_F(GuiTooltip, TheCursorFollowsThePointerAndTakesTheStatesEnteredObjectsAskFor)
{
    m_first->m_changePointerEnabled = true;
    // The requested state is a name held in a fixed buffer inside the button, hence the bounded
    // copy.
    std::snprintf(m_first->m_changePointerState, sizeof(m_first->m_changePointerState), "HandState");
    MoveTo(300, 200);
    // The position goes into the pixel offsets, with both scales left at zero.
    EXPECT_EQ(m_cursor->m_position, (UDim2{0.0f, 300.0f, 0.0f, 200.0f}));
    EXPECT_EQ(m_cursor->GetPixelPosition(), (Vector2{300.0f, 200.0f}));
    MoveTo(150, 120);
    EXPECT_STREQ(m_cursor->GetState(), "HandState");
    MoveTo(350, 120);  // the second asks for nothing
    // Entering an object that asks for no state restores the cursor's default, so the previous
    // object's request doesn't linger.
    EXPECT_STREQ(m_cursor->GetState(), "ArrowState");
    MoveTo(150, 120);
    EXPECT_STREQ(m_cursor->GetState(), "HandState");
    MoveTo(700, 400);
    EXPECT_STREQ(m_cursor->GetState(), "ArrowState");
}

TEST_F(GuiTooltip, ADestroyedCursorLeavesItsPointerUnlinked)
{
    MoveTo(150, 120);
    m_gui->DestroyObject(m_cursor);
    EXPECT_EQ(m_pointer->GetPointerObj(), nullptr);
    MoveTo(700, 400);  // would place the freed widget (ASan)
    MoveTo(150, 120);
    // Hit testing belongs to the pointer and goes on without a cursor widget.
    EXPECT_EQ(m_pointer->GetPointed(), m_first);
}

TEST_F(GuiTooltip, LookFilesGiveTheTimingsPlacementAndDefaultStateAndClonesCopyThem)
{
    const std::string path = testing::TempDir() + "cursor.look";
    // The child is named "Tooltip__auto__" because the cursor finds its tooltip by that name.
    std::ofstream(path, std::ios::binary) << R"(<Look name="Pointer">
  <Prototype type="TooltipObj" name="Tip">
    <SubObj type="TextSubObj" name="PrintableText__auto__"><State name="EnabledState"/></SubObj>
    <DelayToDisplay value="300"/><TimeFadeIn value="0"/><TimeFadeOut value="50"/>
    <MaxWidth scale="0.5" offset="10"/><TrackRect left="1" top="2" right="3" bottom="4"/>
  </Prototype>
  <Prototype type="PointerObj" name="CursorLook">
    <SubObj type="ImgSubObj" name="ImgSubObj__auto__"/>
    <Child name="Tooltip__auto__" look="Pointer" proto="Tip"/>
    <DefaultPointerState name="Arrow"/>
  </Prototype>
</Look>)";
    ASSERT_NE(m_gui->LoadLook(path.c_str()), nullptr);
    // The clone below reuses the name "Cursor" under the same root, so the fixture's cursor goes
    // first. From here on m_cursor and m_tip must not be used.
    m_gui->DestroyObject(m_cursor);
    BaseObj* pointerRoot = m_gui->GetRegistry()->GetRoot(ObjectRegistry::POINTER_ROOT);
    auto* clone = dynamic_cast<PointerObj*>(
        m_gui->CreateFromLook("Pointer", m_gui->GetRegistry(), "Cursor", pointerRoot, "CursorLook"));
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->GetDefaultPointerState(), "Arrow");
    TooltipObj* tip = clone->GetTooltip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->m_delayToDisplay, 300u);
    EXPECT_EQ(tip->m_timeFadeIn, 0u);
    EXPECT_EQ(tip->m_timeFadeOut, 50u);
    EXPECT_EQ(tip->m_maxWidth, (UDim{0.5f, 10.0f}));
    // The file names its edges, but the rectangle stores top, bottom, left, right, so 1, 2, 3, 4
    // arrive as 2, 4, 1, 3.
    EXPECT_EQ(tip->m_trackRect, (Math::ScreenRect{2.0f, 4.0f, 1.0f, 3.0f}));
    EXPECT_FALSE(tip->m_clippedByParent);
    EXPECT_FALSE(tip->m_visible);
    // The clone's updater must drive the clone's own tooltip and not the one belonging to the
    // prototype.
    EXPECT_EQ(clone->GetTooltipUpdater().GetTooltip(), tip);
}
}
