// Scroll bars: the clamped progress, steps, wheel and keys, clicks on the track, the thumb's place and its drag.
#include "libs/QelGui/GuiWidgetFixture.h"

#include "QelGui/Core/EventArgs.h"
#include "QelGui/Widgets/ButtonObj.h"
#include "QelGui/Widgets/ImageObj.h"
#include "QelGui/Widgets/ScrollbarObj.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace QelGui;

// Checks how a scroll bar turns steps, keys, wheel, track clicks and thumb drags into a progress
// from 0 to 1, and how that progress places the thumb. Some input goes straight to the handlers of
// the bar and its buttons, while drags go through the simulated pointer. The thumb is placed
// during a frame, so a test runs Frame between a change and reading the thumb's position or
// grabbing it. Progress and wheel events are recorded in m_trace.
class GuiScrollbar : public TestSupport::GuiWidgetFixture
{
protected:
    // A vertical bar of 20 x 200 at (100, 100) with a 20 x 20 thumb.
    void SetUp() override
    {
        GuiWidgetFixture::SetUp();
        m_bar = Place(ScrollbarObj::Create(Root(), "bar", m_gui->GetRegistry()), 100, 100, 20, 200);
        m_bar->GetThumb()->SetSize({0.0f, 20.0f, 0.0f, 20.0f}, 0);
        Trace(m_bar, ScrollbarObj::PROGRESS_CHANGED_EVENT, "changed");
        Trace(m_bar, BaseObj::POINTER_SCROLLED_EVENT, "scrolled");
        Frame();
    }
    // A press of key delivered to the bar itself with the pointer at (x, y).
    bool PressOnBar(std::int32_t key, std::uint32_t x, std::uint32_t y)
    {
        // The pointer moves first because a click on the track is judged by where the pointer is,
        // not only by the key.
        m_controller->OnMove(x, y);
        PointerEventArgs args;
        args.m_object = m_bar;
        args.m_pointer = m_pointer;
        args.m_key = key;
        return m_bar->OnButtonPressed(args);
    }
    float ThumbScale() const
    {
        const UDim2& position = m_bar->GetThumb()->m_position;
        // Only the axis the bar runs along tells the progress; anything but HORIZONTAL is read as
        // vertical.
        return m_bar->GetDirection() == ScrollbarObj::HORIZONTAL ? position.xScale : position.yScale;
    }

    ScrollbarObj* m_bar = nullptr;
};

TEST_F(GuiScrollbar, TheBarMakesItsPartsAndTheButtonsStepIt)
{
    ASSERT_NE(m_bar->GetIncreaseButton(), nullptr);
    ASSERT_NE(m_bar->GetDecreaseButton(), nullptr);
    ASSERT_NE(m_bar->GetBackground(), nullptr);
    // Focus belongs to the bar as a whole and not to its thumb.
    EXPECT_FALSE(m_bar->GetThumb()->m_focusable);
    EXPECT_TRUE(m_bar->m_focusable);
    PointerEventArgs args;
    args.m_pointer = m_pointer;
    args.m_key = KeyClick;
    args.m_object = m_bar->GetIncreaseButton();
    m_bar->GetIncreaseButton()->OnButtonPressed(args);
    // Two presses at the default step of 0.05 give 0.1.
    m_bar->GetIncreaseButton()->OnButtonPressed(args);
    EXPECT_FLOAT_EQ(m_bar->m_progress, 0.1f);
    args.m_object = m_bar->GetDecreaseButton();
    m_bar->GetDecreaseButton()->OnButtonPressed(args);
    EXPECT_FLOAT_EQ(m_bar->m_progress, 0.05f);
    args.m_key = KeyArrowDown;  // not a click: the step callback ignores it
    m_bar->GetDecreaseButton()->OnButtonPressed(args);
    EXPECT_FLOAT_EQ(m_bar->m_progress, 0.05f);
    m_gui->DestroyObject(m_bar->GetThumb());
    // The bar must drop its pointer when the thumb is destroyed, or the next frame would place an
    // object that is gone.
    EXPECT_EQ(m_bar->GetThumb(), nullptr);
    Frame();  // placing without a thumb does nothing
}

TEST_F(GuiScrollbar, ProgressIsClampedAndOnlyAChangeFires)
{
    m_bar->SetProgress(nullptr, 1.5f);
    EXPECT_EQ(m_bar->m_progress, 1.0f);
    m_bar->SetProgress(nullptr, 1.0f);
    EXPECT_EQ(m_trace, std::vector<std::string>{"changed"});
    m_bar->SetProgress(nullptr, 0.0f);
    // Going back to 0 fired an event of its own, so the trace is emptied before the wheel is
    // tried.
    m_trace.clear();
    PointerEventArgs wheel;
    wheel.m_wheel = 1.0f;
    EXPECT_TRUE(m_bar->OnPointerScrolled(wheel));
    EXPECT_EQ(m_bar->m_progress, 0.0f);
    // A notch up at 0 is clamped back to 0: the wheel event still fires and the bar takes the
    // input, but no change is reported.
    EXPECT_EQ(m_trace, std::vector<std::string>{"scrolled"});
    // Two notches down add 2 * 0.05; the sign is turned, as a negative wheel raises the progress.
    wheel.m_wheel = -2.0f;
    m_bar->OnPointerScrolled(wheel);
    EXPECT_FLOAT_EQ(m_bar->m_progress, 0.1f);
}

TEST_F(GuiScrollbar, KeysOfItsDirectionAndClicksOnTheTrackMoveIt)
{
    m_bar->SetTrackStart({0.0f, 20.0f});
    m_bar->SetTrackEnd({1.0f, -20.0f});  // S 120, E 280
    // 110 lies before the track's start at 120 and 290 past its end at 280, so these clicks give
    // exactly 0 and 1.
    EXPECT_TRUE(PressOnBar(KeyClick, 110, 110));
    EXPECT_EQ(m_bar->m_progress, 0.0f);
    EXPECT_TRUE(PressOnBar(KeyClick, 110, 290));
    EXPECT_EQ(m_bar->m_progress, 1.0f);
    EXPECT_TRUE(PressOnBar(KeyClick, 110, 160));
    // (160 - 120) / (280 - 120) = 0.25.
    EXPECT_FLOAT_EQ(m_bar->m_progress, 0.25f);
    EXPECT_TRUE(PressOnBar(KeyArrowUp, 110, 160));
    EXPECT_FLOAT_EQ(m_bar->m_progress, 0.2f);
    EXPECT_FALSE(PressOnBar(KeyArrowLeft, 110, 160));  // not of a vertical bar
    EXPECT_FLOAT_EQ(m_bar->m_progress, 0.2f);
    // The direction decides which arrow pair the bar takes; a key of the other pair returns false
    // and leaves the progress alone.
    m_bar->SetDirection(ScrollbarObj::HORIZONTAL);
    EXPECT_TRUE(PressOnBar(KeyArrowRight, 110, 160));
    EXPECT_FLOAT_EQ(m_bar->m_progress, 0.25f);
    m_bar->SetDirection(7);  // ignored
    EXPECT_EQ(m_bar->GetDirection(), ScrollbarObj::HORIZONTAL);
}

TEST_F(GuiScrollbar, TheThumbIsPlacedAgainAfterTrackDirectionOrSizeChange)
{
    m_bar->SetProgress(nullptr, 0.5f);
    Frame();
    EXPECT_FLOAT_EQ(ThumbScale(), 0.5f);
    m_bar->SetTrackStart({0.1f, 0.0f});
    EXPECT_FLOAT_EQ(ThumbScale(), 0.5f);  // not before the update
    Frame();
    // The thumb lies between the track's ends by progress: 0.1 + (1 - 0.1) * 0.5 = 0.55.
    EXPECT_FLOAT_EQ(ThumbScale(), 0.55f);
    // The offset counts as a share of the bar's length: 1 - 20 / 200 = 0.9. When the length
    // shrinks to 100 below, the same offset gives 0.8, so a resize alone moves the thumb.
    m_bar->SetTrackEnd({1.0f, -20.0f});
    Frame();
    EXPECT_FLOAT_EQ(ThumbScale(), 0.1f + (0.9f - 0.1f) * 0.5f);
    m_bar->SetSize({0.0f, 20.0f, 0.0f, 100.0f}, 0);
    Frame();
    EXPECT_FLOAT_EQ(ThumbScale(), 0.1f + (0.8f - 0.1f) * 0.5f);
    m_bar->SetDirection(ScrollbarObj::HORIZONTAL);  // 20 pixels long now: r1 = 1 - 20 / 20
    Frame();
    // The track's end, 0, now lies before its start, 0.1. The formula still holds and gives 0.05.
    EXPECT_FLOAT_EQ(m_bar->GetThumb()->m_position.xScale, 0.1f + (0.0f - 0.1f) * 0.5f);
}

TEST_F(GuiScrollbar, DraggingTheThumbFollowsThePointerAlongTheDirectionOnly)
{
    MoveTo(110, 110);  // on the thumb (100 ... 120), 10 pixels into it
    Press();
    MoveTo(110, 160);
    // The pointer at 160, less the 10 pixels of the grab and the bar's top at 100, plus half the
    // thumb: 60 / 200 = 0.3.
    EXPECT_FLOAT_EQ(m_bar->m_progress, (160.0f - 10.0f - 100.0f + 10.0f) / 200.0f);
    m_trace.clear();
    MoveTo(150, 160);  // across only
    EXPECT_TRUE(m_trace.empty());
    // Ends the first drag, so that the pointer is free to grab the second bar's thumb.
    Release();

    // The horizontal drag takes half the thumb off.
    ScrollbarObj* bar = Place(ScrollbarObj::Create(Root(), "across", m_gui->GetRegistry()), 100, 400, 200, 20);
    bar->SetDirection(ScrollbarObj::HORIZONTAL);
    bar->GetThumb()->SetSize({0.0f, 20.0f, 0.0f, 20.0f}, 0);
    Frame();
    MoveTo(105, 410);
    Press();
    MoveTo(165, 410);
    // Grabbed 5 pixels in: 165 - 5 - 100 - 10 = 50, and 50 / 200 = 0.25.
    EXPECT_FLOAT_EQ(bar->m_progress, (165.0f - 5.0f - 100.0f - 10.0f) / 200.0f);
    Release();
}

TEST_F(GuiScrollbar, ATrackWithoutLengthKeepsTheProgress)
{
    m_bar->SetProgress(nullptr, 0.4f);
    // The end now equals the start, so the length is 0 and a position on the track can't be
    // divided by it. Both a click and a drag must leave the progress as it is.
    m_bar->SetTrackEnd({0.0f, 0.0f});
    PressOnBar(KeyClick, 110, 250);
    EXPECT_FLOAT_EQ(m_bar->m_progress, 0.4f);
    Frame();
    // With no length the thumb sits at the track's start whatever the progress, so it is found at
    // 100 ... 120.
    MoveTo(110, 110);
    Press();
    MoveTo(110, 200);
    EXPECT_FLOAT_EQ(m_bar->m_progress, 0.4f);
    Release();
}

TEST_F(GuiScrollbar, PropertiesAreReadWrittenAndCopied)
{
    TiXmlDocument document;
    document.Parse(R"(<Child><TrackStart scale="0.1" offset="2"/><TrackEnd scale="0.9" offset="-2"/>
        <ScrollDirection value="HORIZONTAL"/><Progress value="0.75"/><ProgressStep value="0.2"/></Child>)");
    // The flag picks the way: false reads the element into the bar, true writes the bar into it.
    m_bar->SerializeProperties(document.RootElement(), false);
    EXPECT_EQ(m_bar->GetDirection(), ScrollbarObj::HORIZONTAL);
    EXPECT_FLOAT_EQ(m_bar->m_progress, 0.75f);
    EXPECT_FLOAT_EQ(m_bar->m_step, 0.2f);
    TiXmlDocument other;
    other.Parse(R"(<Child><ScrollDirection/></Child>)");  // no value: the direction stays
    m_bar->SerializeProperties(other.RootElement(), false);
    EXPECT_EQ(m_bar->GetDirection(), ScrollbarObj::HORIZONTAL);

    TiXmlElement saved("Child");
    m_bar->SerializeProperties(&saved, true);
    // A fresh bar starts from defaults, so values that match can only have come from the saved
    // element.
    ScrollbarObj* reread = ScrollbarObj::Create(Root(), "reread", m_gui->GetRegistry());
    reread->SerializeProperties(&saved, false);
    EXPECT_EQ(reread->GetTrackEnd(), (UDim{0.9f, -2.0f}));
    EXPECT_FLOAT_EQ(reread->m_progress, 0.75f);
    auto* clone = dynamic_cast<ScrollbarObj*>(m_gui->CloneObject("clone", m_gui->GetRegistry(), Root(), m_bar));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetTrackStart(), (UDim{0.1f, 2.0f}));
    EXPECT_FLOAT_EQ(clone->m_step, 0.2f);
    ASSERT_NE(clone->GetThumb(), nullptr);  // its cloned children are its parts
    // The clone's thumb must be its own; sharing it would let one bar move the other's.
    EXPECT_NE(clone->GetThumb(), m_bar->GetThumb());
}
}
