// Layout, look and imageset files: what they make, what objects write back, and what hostile files get.
#include "libs/QelGui/GuiFontFixture.h"
#include "libs/QelGui/GuiImageFixture.h"
#include "Support/TempFolder.h"
#include "Support/TestPaths.h"

#include "QelGui/Core/Look.h"
#include "QelGui/Core/Node.h"
#include "QelGui/SubObjects/ImgSubObj.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Widgets/ImageObj.h"
#include "QelGui/Widgets/LabelObj.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
// Writes small layout, look and imageset files into a folder of its own, loads them through the
// GUI system and checks the objects made, the lines logged to stderr and the XML the objects write
// back. Standard error is captured around the load alone, so that the line counts belong to that
// file. A layout can use a look or an imageset only once it is loaded, so tests that need both
// load them first.
class GuiFiles : public TestSupport::GuiImageFixture
{
protected:
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of its
    // statement, so the file is complete before a loader opens the returned path. Writing to a
    // name again replaces the file.
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = m_files / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A folder of this test's own: suites run side by side as processes of their own.
    TestSupport::TempFolder m_files;
    // The object's content as the writer gives it, printed.
    static std::string Saved(QelGui::BaseObj& object)
    {
        // Named like a layout's root, so that the printed text can be loaded as a layout again.
        TiXmlElement element("Layout");
        // With true, ReadXml fills the element from the object.
        object.ReadXml(&element, true);
        TiXmlPrinter printer;
        element.Accept(&printer);
        // The text belongs to the printer, and the returned string copies it before the printer
        // goes.
        return printer.CStr();
    }
    static const char* const LOOK;
};

// One prototype for each case the tests need: a label with a background and centred text, a plain
// object at half alpha, a slider whose thumb is cloned from that object, and an image. The tests
// reach the label's "__auto__" parts through GetBackgroundPart and GetTextPart.
const char* const GuiFiles::LOOK = R"(<Look name="Kit">
  <Prototype type="LabelObj" name="Title">
    <SubObj type="ImgSubObj" name="ImgBG__auto__"><State name="N"><ImgInfo loc="MIDDLE"/></State></SubObj>
    <SubObj type="TextSubObj" name="PrintableText__auto__"><State name="EnabledState"/>
      <HorizontalAlignment value="CENTER"/><Text value="title"/></SubObj>
  </Prototype>
  <Prototype type="BaseObj" name="Knob"><Alpha value="0.5"/></Prototype>
  <Prototype type="BaseObj" name="Slider"><Child name="Thumb__auto__" look="Kit" proto="Knob"/></Prototype>
  <Prototype type="ImageObj" name="Picture"><SubObj type="ImgSubObj" name="ImgSubObj__auto__"/></Prototype>
</Look>)";

TEST_F(GuiFiles, AnImagesetFileAddsItsImagesAndAMissingCoordinateKeepsThePreviousOne)
{
    const std::string path = Write("kit.imageset", R"(<Imageset name="Kit" texture="Kit.dds">
        <Image name="A" left="1" top="2" right="3" bottom="4"/><Image name="B" left="5" right="7" bottom="8"/>
        <Image left="0"/></Imageset>)");
    testing::internal::CaptureStderr();
    QelGui::Imageset* set = m_gui->LoadImageset(path.c_str());
    EXPECT_EQ(Lines(testing::internal::GetCapturedStderr()), 1u);  // the image without a name
    ASSERT_NE(set, nullptr);
    // The texture's name comes from the set's name and not from the file "Kit.dds".
    EXPECT_STREQ(set->GetTexture()->GetName(), "Kit_texture");
    ASSERT_EQ(set->GetImageCount(), 2u);
    // The rectangle is top, bottom, left, right. "B" gives no top, so it keeps the 2 of "A" before
    // it.
    EXPECT_EQ(set->FindImage("B")->GetRect(), (Math::ScreenRect{2.0f, 8.0f, 5.0f, 7.0f}));
    // The refused second load must also leave the first set in place, with its two images.
    EXPECT_EQ(m_gui->LoadImageset(path.c_str()), nullptr);  // its name is taken
    EXPECT_EQ(m_gui->FindImageset("Kit"), set);
    EXPECT_EQ(set->GetImageCount(), 2u);
}

// "nan" passed the alpha's clamp and the text layout cast it to an integer; "inf" and values past the float range
// went into positions and rectangles. Each is refused with a line naming the file, and the value stays.
TEST_F(GuiFiles, ValuesThatAreNotFiniteFloatsAreRefusedAndTheValueStays)
{
    // Three bad values, one line each: the "nan", the "inf" and -1e39, which a double can hold but
    // a float cannot. The last child has a good value, to show that refusal does not stop the
    // reading.
    const std::string layout = Write("values.layout", R"(<Layout><Child name="box"><Alpha value="nan"/>
        <Position scale_x="0" offset_x="inf" scale_y="0" offset_y="5"/></Child>
        <Child name="far"><Alpha value="-1e39"/></Child><Child name="half"><Alpha value="0.5"/></Child></Layout>)");
    testing::internal::CaptureStderr();
    QelGui::Node* node = m_gui->LoadLayout(layout.c_str(), m_gui->GetRegistry(), "values", Root());
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Lines(log), 3u) << log;
    EXPECT_NE(log.find(layout + ": \"value\" of \"Alpha\" is \"nan\", not a finite number; refused"), std::string::npos)
        << log;
    EXPECT_NE(log.find(layout + ": \"offset_x\" of \"Position\" is \"inf\""), std::string::npos) << log;
    EXPECT_NE(log.find(layout + ": \"value\" of \"Alpha\" is \"-1e39\""), std::string::npos) << log;
    auto* box = static_cast<QelGui::BaseObj*>(node->FindChild("box"));
    ASSERT_NE(box, nullptr);
    // The refused alpha leaves the 1 that a new object starts with.
    EXPECT_EQ(box->GetEffectiveAlpha(), 1.0f);
    // Only the bad attribute is refused: offset_y of the same element still applies, while x stays
    // 0.
    EXPECT_EQ(box->GetPixelPosition().y, 5.0f);
    EXPECT_EQ(box->GetPixelPosition().x, 0.0f);
    EXPECT_EQ(static_cast<QelGui::BaseObj*>(node->FindChild("far"))->GetEffectiveAlpha(), 1.0f);
    auto* half = static_cast<QelGui::BaseObj*>(node->FindChild("half"));
    EXPECT_EQ(half->GetEffectiveAlpha(), 0.5f);
    half->SetAlpha(std::nanf(""));  // a script's NaN keeps the alpha too
    EXPECT_EQ(half->GetEffectiveAlpha(), 0.5f);

    const std::string imageset = Write("values.imageset", R"(<Imageset name="Values" texture="Values.dds">
        <Image name="A" left="1" top="2" right="3" bottom="4"/><Image name="B" left="nan" right="1e40"/></Imageset>)");
    testing::internal::CaptureStderr();
    QelGui::Imageset* set = m_gui->LoadImageset(imageset.c_str());
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Lines(log), 2u) << log;
    EXPECT_NE(log.find(imageset + ": \"left\" of \"Image\" is \"nan\""), std::string::npos) << log;
    ASSERT_NE(set, nullptr);
    // All four values are those of "A". The missing top and bottom are kept without a line, and
    // the refused left and right with one line each, which makes the two lines above.
    EXPECT_EQ(set->FindImage("B")->GetRect(), (Math::ScreenRect{2.0f, 4.0f, 1.0f, 3.0f}));
}

// The fuzzing's findings in the layout reader: every value refused, with its line, and the objects made.
TEST_F(GuiFiles, TheFuzzingsLayoutFindingsKeepTheirValues)
{
    // The files are read from the source tree, found from the place of the test binary.
    const std::filesystem::path folder =
        TestSupport::FromTestBinary(VARNHOLD_SOURCE_DIR) + "/Tests/Fuzz/regressions/gui_layout";
    std::size_t read = 0;
    // Each file in the folder is a case. A new one must load as a layout, hold a value that is not
    // finite, and have a child "a" whose alpha ends at 1, because the loop looks that child up
    // without a null check.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        SCOPED_TRACE(entry.path().string());
        const std::string path = entry.path().string();
        testing::internal::CaptureStderr();
        QelGui::Node* node = m_gui->LoadLayout(path.c_str(), m_gui->GetRegistry(), "finding", Root());
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_NE(node, nullptr);
        EXPECT_NE(log.find(path + ": "), std::string::npos) << log;
        EXPECT_NE(log.find("not a finite number; refused"), std::string::npos) << log;
        EXPECT_EQ(static_cast<QelGui::BaseObj*>(node->FindChild("a"))->GetEffectiveAlpha(), 1.0f);
        // Removed so that the next file, loaded under the same name, meets no earlier tree.
        m_gui->DestroyObject(node);
        ++read;
    }
    // An empty folder would run no check at all and still pass, so a least number of files is
    // required.
    EXPECT_GE(read, 2u);
}

TEST_F(GuiFiles, ChildrenOfLooksAndPlainNodesAreMadeAsTheFileSays)
{
    // The layout below names this look, so the look has to be loaded first.
    ASSERT_NE(m_gui->LoadLook(Write("kit.look", LOOK).c_str()), nullptr);
    // The children cover a look without a prototype, a prototype with a changed property, a
    // prototype with a child of its own, and a child without a name, which is skipped with one
    // line.
    const std::string layout = Write("screen.layout", R"(<Layout>
        <Child name="plain" look="Kit"/>
        <Child name="title" look="Kit" proto="Title"><Text value="changed"/></Child>
        <Child name="slider" look="Kit" proto="Slider"/>
        <Child look="Kit" proto="Title"/>
      </Layout>)");
    testing::internal::CaptureStderr();
    QelGui::Node* screen = m_gui->LoadLayout(layout.c_str(), m_gui->GetRegistry(), "screen", Root());
    EXPECT_EQ(Lines(testing::internal::GetCapturedStderr()), 1u);  // the child without a name
    ASSERT_NE(screen, nullptr);
    // A look without a prototype gives nothing to clone, so a plain node is made.
    EXPECT_STREQ(screen->FindChild("plain")->GetType(), "Node");
    // The file names no type; the label's type comes from the prototype.
    auto* title = dynamic_cast<QelGui::LabelObj*>(screen->FindChild("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->GetLookName(), "Kit");
    EXPECT_STREQ(title->GetPrototypeName(), "Title");
    // The layout's own text replaces the prototype's "title", while the alignment it does not
    // mention stays as the prototype set it.
    EXPECT_STREQ(title->GetText(), "changed");
    EXPECT_EQ(title->GetTextPart()->GetHorizontalAlignment(), QelGui::TextSubObj::CENTER);
    ASSERT_NE(title->GetBackgroundPart(), nullptr);
    // The layout never mentions the thumb. It comes with the slider's prototype and carries the
    // look and prototype names from its own entry there.
    const QelGui::BaseObj* thumb = screen->FindChild("slider")->FindChild("Thumb__auto__");
    ASSERT_NE(thumb, nullptr);
    EXPECT_STREQ(thumb->GetLookName(), "Kit");
    EXPECT_STREQ(thumb->GetPrototypeName(), "Knob");
    EXPECT_EQ(thumb->m_alpha, 0.5f);
    // A full path starts at the root's own name and runs through each parent.
    EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/screen/slider/Thumb__auto__"), thumb);
}

// What SerializeProperties writes depends on the parent: "top" hangs directly under the root and
// writes two elements, while "child" hangs under "top" and writes its full set.
TEST_F(GuiFiles, AnObjectUnderTheRootWritesItsPlaceOnlyAndItsChildrenEverything)
{
    QelGui::BaseObj* top = Make(Root(), "top");
    Make(top, "child");
    TiXmlElement element("Layout");
    top->SerializeProperties(&element, true);
    int count = 0;
    for (const TiXmlElement* e = element.FirstChildElement(); e != nullptr; e = e->NextSiblingElement())
        ++count;
    EXPECT_EQ(count, 2);
    TiXmlElement childElement("Child");
    top->FindChild("child")->SerializeProperties(&childElement, true);
    count = 0;
    for (const TiXmlElement* e = childElement.FirstChildElement(); e != nullptr; e = e->NextSiblingElement())
        ++count;
    // Counts the direct elements only, so a property added to the writer changes this number.
    EXPECT_EQ(count, 23);
}

TEST_F(GuiFiles, ATreeWrittenAndReadBackIsTheSameTree)
{
    // The layout refers to this set and its image by name, so both are made before it is loaded.
    QelGui::Imageset* kit = ReadyImageset("Frame", 32, 32);
    kit->AddImage("Corner", {0, 8, 0, 8});
    ASSERT_NE(m_gui->LoadLook(Write("kit.look", LOOK).c_str()), nullptr);
    // Covers sub-objects with states, links and colours, clones of a look's prototypes, and a long
    // row of properties on "box" itself. The box hangs under the loaded node and not directly
    // under the root, so it writes more than its place.
    const std::string layout = Write("tree.layout", R"(<Layout><Child name="box">
        <SubObj type="ImgSubObj" name="frame"><State name="EnabledState">
            <ImgInfo loc="CORNER_TOP_LEFT"><Image set="Frame" image="Corner"/><Color r="10" g="20" b="30" a="40"/>
              <SurfPos scale_x="0.25" offset_x="2" scale_y="0" offset_y="-3"/><Stretched on_x="0" on_y="1"/>
            </ImgInfo></State><ClippedByObj value="0"/><Link obj_state="PointedState" subobj_state="EnabledState"/>
          <DefaultState name="EnabledState"/></SubObj>
        <SubObj type="TextSubObj" name="caption"><State name="EnabledState"><Color r="1" g="2" b="3" a="4"/></State>
          </SubObj>
        <Child name="label" look="Kit" proto="Title"><Text value="words"/><HorizontalAlignment value="JUSTIFIED"/>
          </Child>
        <Child name="picture" look="Kit" proto="Picture"><Image set="Frame" image="Corner" loc="BORDER_TOP"/></Child>
        <Rotation value="30"/><Position scale_x="0.1" offset_x="5" scale_y="0.2" offset_y="6"/>
        <Size scale_x="0.5" offset_x="-1" scale_y="0.25" offset_y="2"/><InheritOrientation value="0"/>
        <InheritPosition value="0"/><InheritSize value="0"/><Visible value="0"/><Enabled value="0"/>
        <Alpha value="0.25"/><InheritAlpha value="0"/><ClippedByParent value="0"/><InteractEnabled value="1"/>
        <FocusKept value="1"/><Focusable value="1"/><InheritFocus value="1"/>
        <AutoRepeatPressEnabled value="1"/><AutoRepeatPressRate value="70"/><AutoRepeatPressDelay value="400"/>
        <ChangePointerEnabled value="1"/><ChangePointerState name="Hand"/><TooltipText value="tip"/>
        <AlwaysOnTop value="1"/></Child></Layout>)");
    QelGui::Node* first = m_gui->LoadLayout(layout.c_str(), m_gui->GetRegistry(), "first", Root());
    ASSERT_NE(first, nullptr);
    const std::string saved = Saved(*first);
    // Comparing the two saved texts cannot show a property the writer leaves out, since it would
    // be absent from both. These two are therefore looked for by name.
    EXPECT_NE(saved.find("<ChangePointerState name=\"Hand\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("<Image set=\"Frame\" image=\"Corner\" loc=\"BORDER_TOP\""), std::string::npos) << saved;
    // The saved text goes through a real file, so the second tree passes through the same loader
    // as the first.
    const std::string again = Write("again.layout", saved);
    QelGui::Node* second = m_gui->LoadLayout(again.c_str(), m_gui->GetRegistry(), "second", Root());
    ASSERT_NE(second, nullptr);
    // Equal texts show that what the writer puts out is read back to the same values.
    EXPECT_EQ(Saved(*second), saved);
}

TEST_F(GuiFiles, HostileFilesAreRefusedOrSkippedWithOneLineNamingTheFile)
{
    // 300 children opened and not closed, which passes the depth limit of 256 named in the case.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<Child name=\"c\">";
    struct Case
    {
        const char* what;
        std::string text;
        int kind;  // 0 layout, 1 look, 2 imageset
    };
    // The cases run in order on one GUI system, so what a case makes is still there for the next.
    // The looks therefore have names of their own, while the imagesets can share "N" because none
    // of them is made. The oversized file is one byte above 16 MiB.
    const Case cases[] = {
        {"not XML", "this is <not xml", 0},
        {"oversized", std::string(16u * 1024u * 1024u + 1u, ' '), 0},
        {"nested past 256", "<Layout>" + deep, 0},
        {"no root", "<Other/>", 0},
        {"a layout's unknown sub-object", "<Layout><SubObj type=\"Bogus\" name=\"b\"/></Layout>", 0},
        {"a pointer state too long",
         "<Layout><Child name=\"x\"><ChangePointerState name=\"" + std::string(64, 'p') + "\"/></Child></Layout>", 0},
        {"a look without name", "<Look/>", 1},
        {"an unknown prototype", "<Look name=\"L1\"><Prototype type=\"Bogus\" name=\"b\"/></Look>", 1},
        {"a prototype name twice",
         "<Look name=\"L2\"><Prototype type=\"TooltipObj\" name=\"s\"/><Prototype type=\"PointerObj\" name=\"s\"/>"
         "</Look>", 1},
        {"a self-cloning prototype",
         "<Look name=\"L3\"><Prototype type=\"BaseObj\" name=\"P\"><Child name=\"again\" look=\"L3\" proto=\"P\"/>"
         "</Prototype></Look>", 1},
        {"no name", "<Imageset texture=\"a.dds\"/>", 2},
        {"no texture", "<Imageset name=\"N\"/>", 2},
        {"a \"..\" texture", "<Imageset name=\"N\" texture=\"../escape.dds\"/>", 2},
        {"an absolute texture", "<Imageset name=\"N\" texture=\"/etc/escape.dds\"/>", 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = Write("hostile.xml", c.text);
        // Taken before the load and compared after it, so that neither a refused file nor a
        // skipped part leaves a child, an imageset or a texture behind.
        const std::uint32_t children = Root()->GetChildren().Count();
        const std::uint32_t imagesets = m_gui->GetImagesetCount();
        const std::uint32_t textures = m_gui->GetTextureCount();
        testing::internal::CaptureStderr();
        if (c.kind == 0)
        {
            QelGui::Node* node = m_gui->LoadLayout(path.c_str(), m_gui->GetRegistry(), "hostile", Root());
            // A layout with one bad part may still give a node. It is destroyed here, or the count
            // of the root's children below would be one too high.
            if (node != nullptr)
                m_gui->DestroyObject(node);
        }
        else if (c.kind == 1)
            m_gui->LoadLook(path.c_str());
        else
            EXPECT_EQ(m_gui->LoadImageset(path.c_str()), nullptr);
        const std::string log = testing::internal::GetCapturedStderr();
        // Exactly one line for each case: none would hide the refusal, and more would mean that
        // one fault is reported again and again.
        EXPECT_EQ(Lines(log), 1u) << log;
        EXPECT_NE(log.find(path), std::string::npos) << log;
        EXPECT_EQ(Root()->GetChildren().Count(), children);
        EXPECT_EQ(m_gui->GetImagesetCount(), imagesets);
        EXPECT_EQ(m_gui->GetTextureCount(), textures);
    }
    // The look that clones itself is still kept. Only the child that refers back to its own
    // prototype is skipped, so "P" ends without children and the cloning stops.
    const QelGui::Look* loop = m_gui->FindLook("L3");
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->m_node->FindChild("P")->GetChildren().Count(), 0u);
}
}
