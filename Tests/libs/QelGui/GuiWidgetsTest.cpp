// Image and label objects: their automatic parts and what they forward to them.
#include "libs/QelGui/GuiFontFixture.h"
#include "libs/QelGui/GuiImageFixture.h"

#include "QelGui/SubObjects/ImgSubObj.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Widgets/ImageObj.h"
#include "QelGui/Widgets/LabelObj.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <string>

using QelGui::ImageObj;
using QelGui::LabelObj;
using QelGui::StateImgSubObj;

namespace
{
// Needs no setup of its own. The base fixture gives the headless GUI and the ready imagesets that
// the two tests fill by hand.
class GuiImageObj : public TestSupport::GuiImageFixture
{
};

// SetImage looks up the set by name, then the image in it, and writes the result to one location
// of the current state. An unknown name or a location out of range leaves the state as it was.
TEST_F(GuiImageObj, SetImageMakesTheEnabledStateItsDefaultAndFillsOnlyItsLocation)
{
    QelGui::Imageset* set = ReadyImageset("Kit", 16, 16);
    set->AddImage("Corner", {0, 4, 0, 4});
    set->AddImage("Other", {4, 8, 4, 8});
    ImageObj* image = ImageObj::Create(Root(), "image", m_gui->GetRegistry());
    ASSERT_NE(image, nullptr);
    // The image part exists as soon as Create returns, before an image is set.
    ASSERT_NE(image->GetImagePart(), nullptr);
    EXPECT_STREQ(image->GetImagePart()->GetName(), "ImgSubObj__auto__");
    image->SetImage("Kit", "Corner", 0);
    QelGui::ImgSubObj* part = image->GetImagePart();
    EXPECT_STREQ(part->GetDefaultState(), "EnabledState");
    ASSERT_NE(part->GetCurrentState(), nullptr);
    // This pointer is read again after the later SetImage calls, so they must change the current
    // state in place and not put a new one in its stead.
    const auto* state = static_cast<const StateImgSubObj*>(part->GetCurrentState());
    EXPECT_STREQ(state->GetImgInfo(0)->GetImage()->GetName(), "Corner");
    for (std::uint32_t i = 1; i < StateImgSubObj::LOCATION_COUNT; ++i)
        EXPECT_EQ(state->GetImgInfo(i), nullptr) << i;
    image->SetImage("Nowhere", "Other", 0);
    image->SetImage("Kit", "Nothing", 0);
    EXPECT_STREQ(state->GetImgInfo(0)->GetImage()->GetName(), "Corner");  // unknown names keep the image
    image->SetImage("Kit", "Other", 9);  // past the locations: nothing
    // The name is already taken under this parent, so a second Create yields null.
    EXPECT_EQ(ImageObj::Create(Root(), "image", m_gui->GetRegistry()), nullptr);
}

// Covers both directions of SerializeProperties: false reads the element into the object, true
// writes the object into it.
TEST_F(GuiImageObj, ImageElementsFillTheirLocationAndAMisspeltOneFillsTheMiddle)
{
    QelGui::Imageset* set = ReadyImageset("Kit", 16, 16);
    set->AddImage("A", {0, 4, 0, 4});
    ImageObj* image = ImageObj::Create(Root(), "image", m_gui->GetRegistry());
    TiXmlDocument document;
    document.Parse(R"(<Child><Image set="Kit" image="A" loc="BORDER_LEFT"/><Image set="Kit" image="A" loc="Middle"/>
                      <Image image="A" loc="CORNER_TOP_LEFT"/></Child>)");
    // Each refused element writes one line to stderr, so the number of lines is the number of
    // refusals.
    testing::internal::CaptureStderr();
    image->SerializeProperties(document.RootElement(), false);
    EXPECT_EQ(Lines(testing::internal::GetCapturedStderr()), 1u);  // the one without "set"
    const auto* state = static_cast<const StateImgSubObj*>(image->GetImagePart()->GetCurrentState());
    // BORDER_LEFT is location 7. The next check is for "Middle", which ends in the middle.
    EXPECT_NE(state->GetImgInfo(7), nullptr);
    EXPECT_NE(state->GetImgInfo(StateImgSubObj::MIDDLE), nullptr);
    // The third element names no set, so it is dropped and leaves no location filled.
    EXPECT_EQ(state->GetImgInfo(0), nullptr);
    // Saving writes one element for each filled location: two were filled, so two come out.
    TiXmlElement saved("Child");
    image->SerializeProperties(&saved, true);
    int images = 0;
    for (const TiXmlElement* e = saved.FirstChildElement("Image"); e != nullptr; e = e->NextSiblingElement("Image"))
        ++images;
    EXPECT_EQ(images, 2);
}

class GuiLabelObj : public TestSupport::GuiFontFixture
{
protected:
    // A new label's text part has no current state, and colour and font are held by the state. The
    // state made here gives them a place to go.
    LabelObj* MakeLabel(const char* name)
    {
        LabelObj* label = LabelObj::Create(Root(), name, m_gui->GetRegistry());
        label->GetTextPart()->CreateState("EnabledState", nullptr);
        label->GetTextPart()->SetState("EnabledState");
        return label;
    }
};

// The formatted text is cut, not refused: 600 characters come back as 511.
TEST_F(GuiLabelObj, SetTextFShowsTheFirst511Bytes)
{
    LabelObj* label = MakeLabel("label");
    label->SetTextF("%s", std::string(600, 'x').c_str());
    EXPECT_EQ(std::string(label->GetText()), std::string(511, 'x'));
    // The shorter text replaces the long one entirely, with none of its tail left.
    label->SetTextF("%d apples", 3);
    EXPECT_STREQ(label->GetText(), "3 apples");
}

TEST_F(GuiLabelObj, AColourWithoutCurrentStateChangesNothingAndAFontIsFoundByName)
{
    LoadTestFont("Test");
    LabelObj* bare = LabelObj::Create(Root(), "bare", m_gui->GetRegistry());
    TiXmlDocument document;
    // Both labels read this same document, so the differences in their results come only from the
    // current state that "bare" lacks.
    document.Parse(R"(<Child><Color r="1" g="2" b="3" a="4"/><Font name="Test"/><HorizontalAlignment value="RIGHT"/>
                      <VerticalAlignment value="nonsense"/><Text value="hello"/></Child>)");
    bare->SerializeProperties(document.RootElement(), false);
    EXPECT_EQ(bare->GetTextPart()->GetCurrentState(), nullptr);
    EXPECT_EQ(bare->GetFont(), nullptr);
    EXPECT_STREQ(bare->GetText(), "hello");
    // Alignment and text belong to the part and not to its state, so they are taken even here.
    EXPECT_EQ(bare->GetTextPart()->GetHorizontalAlignment(), QelGui::TextSubObj::RIGHT);
    // An alignment word that is not known gives TOP.
    EXPECT_EQ(bare->GetTextPart()->GetVerticalAlignment(), QelGui::TextSubObj::TOP);

    LabelObj* label = MakeLabel("label");
    label->SerializeProperties(document.RootElement(), false);
    const auto* state = static_cast<const QelGui::StateTextSubObj*>(label->GetTextPart()->GetCurrentState());
    // Alpha is the top byte, then red, green and blue: a=4, r=1, g=2, b=3 gives 0x04010203.
    EXPECT_EQ(state->m_colour, 0x04010203u);
    ASSERT_NE(label->GetFont(), nullptr);
    EXPECT_STREQ(label->GetFont()->GetName(), "Test");
}

TEST_F(GuiLabelObj, ACopyOfALabelWithoutTextPartGetsLeftAndTopAndKeepsItsText)
{
    LabelObj* source = MakeLabel("source");
    source->RemoveSubObj(source->GetTextPart());
    EXPECT_EQ(source->GetTextPart(), nullptr);
    // Without a part the text is null, not an empty string, so callers must check before they read
    // it.
    EXPECT_EQ(source->GetText(), nullptr);
    // A creator's steps with a text part of the copy's own made first.
    auto* copy = new LabelObj("copy", Root(), "", "");
    copy->AttachSubObj(new QelGui::TextSubObj(LabelObj::TEXT_PART, copy));
    ASSERT_NE(copy->GetTextPart(), nullptr);
    // Both alignments start away from LEFT and TOP, so that the reset by CopyFrom can be seen.
    copy->GetTextPart()->SetHorizontalAlignment(QelGui::TextSubObj::CENTER);
    copy->GetTextPart()->SetVerticalAlignment(QelGui::TextSubObj::BOTTOM);
    copy->SetText("mine");
    copy->CopyFrom(source);
    m_gui->GetRegistry()->Enter(copy);
    EXPECT_EQ(copy->GetTextPart()->GetHorizontalAlignment(), QelGui::TextSubObj::LEFT);
    EXPECT_EQ(copy->GetTextPart()->GetVerticalAlignment(), QelGui::TextSubObj::TOP);
    // The source has no text to give, so the copy's own text survives.
    EXPECT_STREQ(copy->GetText(), "mine");
}
}
