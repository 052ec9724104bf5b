// Sliders: current and value, the step, clicks on the track, the arrows, keys, wheel, the thumb's drag and files.
#include "libs/QelGui/GuiWidgetFixture.h"

#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/Look.h"
#include "QelGui/Widgets/ButtonObj.h"
#include "QelGui/Widgets/EditboxObj.h"
#include "QelGui/Widgets/SliderObj.h"

#include <tinyxml.h>

#include <cmath>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace QelGui;

// Checks a slider, which keeps its current place as a fraction from 0 to 1 and maps it onto the
// range m_mini ... m_maxi as its value. The tests change it by setters, track clicks, arrow
// buttons, keys, wheel, thumb drags and loaded XML, then read back the fraction, the value or the
// edit box's text. Pointer input needs a frame first, so that the parts lie where the pointer
// looks for them. Changes of the current place are recorded in m_trace.
class GuiSlider : public TestSupport::GuiWidgetFixture
{
protected:
    // A slider 200 x 20 at (100, 100), track (0, 0) to (1, 0), a 20-pixel thumb, range 0 ... 200.
    void SetUp() override
    {
        GuiWidgetFixture::SetUp();
        m_slider = Place(SliderObj::Create(Root(), "slider", m_gui->GetRegistry()), 100, 100, 200, 20);
        m_slider->GetThumb()->SetSize({0.0f, 20.0f, 1.0f, 0.0f}, 0);
        // The other interactive parts sit beside the track, as the look puts them.
        for (BaseObj* part : {static_cast<BaseObj*>(m_slider->GetEditBox()),
                 static_cast<BaseObj*>(m_slider->GetIncreaseButton()),
                 static_cast<BaseObj*>(m_slider->GetDecreaseButton())})
            part->SetPosition({0.0f, 0.0f, 0.0f, 40.0f}, 0);
        // With a range of 200 on a track of 200 pixels, one pixel stands for one unit of value.
        m_slider->m_maxi = 200.0f;
        Trace(m_slider, SliderObj::PROGRESS_CHANGED_EVENT, "changed");
        Frame();
    }
    std::string EditText() const { return m_slider->GetEditBox()->GetEditText(); }

    SliderObj* m_slider = nullptr;
};

TEST_F(GuiSlider, CurrentIsClampedAndTheValueShowsInTheEditBox)
{
    m_slider->SetCurrent(1.5f, nullptr);
    EXPECT_EQ(m_slider->GetCurrent(), 1.0f);
    // Setting the same place again fires nothing, so the trace keeps the single entry from the
    // clamped 1.5.
    m_slider->SetCurrent(1.0f, nullptr);
    EXPECT_EQ(m_trace, std::vector<std::string>{"changed"});
    // The value is turned into a fraction of the range: 50 / 200 = 0.25.
    m_slider->SetValue(50.0f);
    EXPECT_FLOAT_EQ(m_slider->GetCurrent(), 0.25f);
    EXPECT_EQ(EditText(), "50.000000");
    // The step is given in units of value but kept as a fraction: 500 / 200 is clamped to 1, and
    // 20 / 200 gives 0.1.
    m_slider->SetStep(500.0f);
    EXPECT_EQ(m_slider->GetStep(), 1.0f);
    m_slider->SetStep(20.0f);
    EXPECT_FLOAT_EQ(m_slider->GetStep(), 0.1f);
}

TEST_F(GuiSlider, AClickOnTheTrackTheKeysAndTheWheelMoveIt)
{
    MoveTo(220, 110);  // on the track, right of the thumb
    Press();
    Release();
    // A click sets the place 20 pixels short of the pointer: 120 pixels into the track give 100 /
    // 200 = 0.5, not 0.6.
    EXPECT_FLOAT_EQ(m_slider->GetCurrent(), (220.0f - 100.0f - 20.0f) / 200.0f);
    // It keeps no focus after a press is released: each key comes to it focused again.
    auto key = [this](std::int32_t code)
    {
        m_pointer->SetFocus(m_slider);
        Press(code);
        Release(code);
    };
    key(KeyArrowRight);
    EXPECT_FLOAT_EQ(m_slider->GetCurrent(), 0.55f);
    // Two steps of the default 0.05 take 0.55 down to 0.45.
    key(KeyArrowLeft);
    key(KeyArrowLeft);
    EXPECT_FLOAT_EQ(m_slider->GetCurrent(), 0.45f);
    m_pointer->SetFocus(m_slider);
    // Turning the wheel up lowers the place by one step, from 0.45 to 0.4.
    m_controller->OnWheel(120);  // one notch up
    EXPECT_FLOAT_EQ(m_slider->GetCurrent(), 0.4f);
    m_controller->OnWheel(-120);
    EXPECT_FLOAT_EQ(m_slider->GetCurrent(), 0.45f);
}

TEST_F(GuiSlider, TheArrowsStepItAndTheThumbFollowsADrag)
{
    PointerEventArgs args;
    args.m_pointer = m_pointer;
    args.m_key = KeyClick;
    args.m_object = m_slider->GetIncreaseButton();
    // Calls the button's handler directly, so neither pointer position nor focus has to be
    // prepared.
    m_slider->GetIncreaseButton()->OnButtonPressed(args);
    EXPECT_FLOAT_EQ(m_slider->GetCurrent(), 0.05f);
    args.m_object = m_slider->GetDecreaseButton();
    m_slider->GetDecreaseButton()->OnButtonPressed(args);
    EXPECT_EQ(m_slider->GetCurrent(), 0.0f);

    Frame();
    MoveTo(105, 110);  // on the thumb at the track's start, 5 pixels in
    Press();
    EXPECT_TRUE(m_slider->IsDragging());
    MoveTo(155, 110);
    // Unlike the scroll bar's, this drag has no term for half the thumb: 155 - 5 - 100 = 50, and
    // 50 / 200 = 0.25.
    EXPECT_FLOAT_EQ(m_slider->GetCurrent(), (155.0f - 5.0f - 100.0f) / 200.0f);
    Release();
    EXPECT_FALSE(m_slider->IsDragging());
    Frame();
    EXPECT_FLOAT_EQ(m_slider->GetThumb()->m_position.xScale, 0.25f);
}

TEST_F(GuiSlider, ADragAddsHalfTheTrackStartsOffset)
{
    m_slider->SetTrackStart({0.0f, 10.0f});
    m_slider->SetTrackEnd({1.0f, -10.0f});  // start 110, end 290
    Frame();
    // The thumb's place is read after the frame instead of being assumed, so the pointer lands
    // exactly 5 pixels into it.
    const float thumbX = m_slider->GetThumb()->GetPixelPosition().x;
    MoveTo(static_cast<std::uint32_t>(thumbX) + 5, 110);
    Press();
    MoveTo(static_cast<std::uint32_t>(thumbX) + 95, 110);
    // The last + 5.0f is half of the start's offset of 10, and 180 is the track's length. For a
    // thumb at 110 this comes to 95 / 180, about 0.53.
    EXPECT_FLOAT_EQ(m_slider->GetCurrent(), (thumbX + 95.0f - 5.0f - 110.0f + 5.0f) / 180.0f);
    Release();
}

TEST_F(GuiSlider, NoRangeGivesCurrentAndStepZeroAndATrackWithoutLengthKeepsCurrent)
{
    m_slider->SetCurrent(0.5f, nullptr);
    // Both ends of the range are 0 now, so a value can't be divided by the range; the place and
    // the step become 0 instead.
    m_slider->m_maxi = 0.0f;
    m_slider->SetValue(50.0f);
    EXPECT_EQ(m_slider->GetCurrent(), 0.0f);
    m_slider->SetStep(10.0f);
    EXPECT_EQ(m_slider->GetStep(), 0.0f);
    TiXmlDocument document;
    // The same case read from XML: (3 - 3) / (3 - 3) would be NaN. With a place of 0 the value is
    // m_mini, 3, and the edit box shows it.
    document.Parse(R"(<Child><Param Mini="3" Maxi="3" Current="3" Step="1"/></Child>)");
    m_slider->SerializeProperties(document.RootElement(), false);
    EXPECT_FALSE(std::isnan(m_slider->GetCurrent()));
    EXPECT_EQ(m_slider->GetValue(), 3.0f);
    EXPECT_EQ(EditText(), "3.000000");

    m_slider->m_maxi = 10.0f;
    m_slider->SetCurrent(0.5f, nullptr);
    // The range is valid again, but the end equals the start, so a click has no length to be
    // measured against.
    m_slider->SetTrackEnd({0.0f, 0.0f});
    MoveTo(250, 110);
    Press();
    Release();
    EXPECT_FLOAT_EQ(m_slider->GetCurrent(), 0.5f);
}

TEST_F(GuiSlider, SavingAndLoadingKeepRangeValueAndStepAndAMissingParamKeepsItsValue)
{
    m_slider->m_mini = 10.0f;
    m_slider->m_maxi = 30.0f;
    m_slider->SetValue(15.0f);
    // In a range of 20 the value 15 is kept as 5 / 20 = 0.25 and the step 2 as 0.1.
    m_slider->SetStep(2.0f);
    m_slider->SetTrackStart({0.1f, 0.0f});
    TiXmlElement saved("Child");
    m_slider->SerializeProperties(&saved, true);
    SliderObj* loaded = SliderObj::Create(Root(), "loaded", m_gui->GetRegistry());
    loaded->SerializeProperties(&saved, false);
    EXPECT_FLOAT_EQ(loaded->m_mini, 10.0f);
    EXPECT_FLOAT_EQ(loaded->m_maxi, 30.0f);
    EXPECT_FLOAT_EQ(loaded->GetValue(), 15.0f);
    EXPECT_FLOAT_EQ(loaded->GetStep(), 0.1f);
    EXPECT_EQ(loaded->GetTrackStart(), (UDim{0.1f, 0.0f}));

    TiXmlDocument partial;
    // Only the upper end changes. Value and step keep their meaning in units of value and are
    // worked out again for the range of 40: the place becomes 5 / 40 = 0.125 and the step 2 / 40 =
    // 0.05.
    partial.Parse(R"(<Child><Param Maxi="50"/></Child>)");
    loaded->SerializeProperties(partial.RootElement(), false);
    EXPECT_FLOAT_EQ(loaded->m_mini, 10.0f);
    EXPECT_FLOAT_EQ(loaded->GetValue(), 15.0f);
    EXPECT_FLOAT_EQ(loaded->GetStep(), 2.0f / 40.0f);

    // The clone is made from m_slider, whose range is still 10 ... 30, so its step is 0.1 and not
    // the 0.05 just loaded.
    auto* clone = dynamic_cast<SliderObj*>(m_gui->CloneObject("clone", m_gui->GetRegistry(), Root(), m_slider));
    ASSERT_NE(clone, nullptr);
    EXPECT_FLOAT_EQ(clone->GetValue(), 15.0f);
    EXPECT_FLOAT_EQ(clone->GetStep(), 0.1f);
}

TEST_F(GuiSlider, ASliderPrototypeWithoutChildrenHasNoParts)
{
    TiXmlDocument document;
    // The prototype element has no child elements. A slider made by Create brings its parts along,
    // as SetUp relies on, but one read as a prototype has just what the XML lists.
    document.Parse(R"(<Look name="Kit"><Prototype type="SliderObj" name="Bare"/></Look>)");
    Look* look = m_gui->CreateLook("Kit");
    look->ReadPrototypes(document.RootElement());
    auto* bare = dynamic_cast<SliderObj*>(look->m_node->FindChild("Bare"));
    ASSERT_NE(bare, nullptr);
    // Code that works with a slider's parts must therefore expect null from these getters.
    EXPECT_EQ(bare->GetThumb(), nullptr);
    EXPECT_EQ(bare->GetIncreaseButton(), nullptr);
    EXPECT_EQ(bare->GetDecreaseButton(), nullptr);
    EXPECT_EQ(bare->GetEditBox(), nullptr);
    EXPECT_EQ(bare->GetLabel(), nullptr);
    EXPECT_EQ(bare->GetChildren().Count(), 0u);
}
}
