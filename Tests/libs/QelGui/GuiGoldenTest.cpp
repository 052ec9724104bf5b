// Layouts drawn by a real render thread on the gl device under an X server of the test's own, against the goldens
// of Tests/Goldens/Gui, with pixels whose colours follow from the layout and the demo kit checked by value.
#include "QelGui/Text/BmFontFile.h"
#include "Support/ImageCompare.h"
#include "Support/TempFolder.h"
#include "Support/Waits.h"
#include "Support/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using TestSupport::Image;
using TestSupport::XvfbServer;

// The child waits for its textures up to the hang limit and says so; the test waits for it longer.
constexpr std::chrono::seconds CHILD_LIMIT = TestSupport::HANG_LIMIT + std::chrono::seconds(60);

// Resolves the link to the running test binary and drops its last two parts, so /b/bin/test gives
// /b. The binary must therefore sit exactly one folder below the folder that holds Data; moving it
// breaks the paths the tests build from this result.
std::filesystem::path BuildFolder()
{
    // With the error_code overload a failed read gives an empty path instead of throwing. The Data
    // paths then become relative to the working folder, and the existence checks in the tests
    // report what they miss.
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path();
}

// A state "EnabledState" showing the kit's framed panel in its nine parts around the owner.
std::string NinePart(const char* name)
{
    // Position and size are written as "scale_x offset_x scale_y offset_y": a share of the owner
    // plus pixels, for each axis.
    struct Part
    {
        const char* loc;
        const char* image;
        const char* pos;
        const char* size;
    };
    // The pieces join without gap or overlap because corners are 8 pixels square and the pieces
    // between them give up 16. In the 200 x 120 panel, "1 -16 0 8" makes the top border 200 - 16 =
    // 184 wide and 8 high, starting at x 8, and the middle is 184 x 104.
    const Part parts[] = {
        {"CORNER_TOP_LEFT", "PanelTopLeft", "0 0 0 0", "0 8 0 8"},
        {"BORDER_TOP", "PanelTop", "0 8 0 0", "1 -16 0 8"},
        {"CORNER_TOP_RIGHT", "PanelTopRight", "1 -8 0 0", "0 8 0 8"},
        {"BORDER_RIGHT", "PanelRight", "1 -8 0 8", "0 8 1 -16"},
        {"CORNER_BOTTOM_RIGHT", "PanelBottomRight", "1 -8 1 -8", "0 8 0 8"},
        {"BORDER_BOTTOM", "PanelBottom", "0 8 1 -8", "1 -16 0 8"},
        {"CORNER_BOTTOM_LEFT", "PanelBottomLeft", "0 0 1 -8", "0 8 0 8"},
        {"BORDER_LEFT", "PanelLeft", "0 0 0 8", "0 8 1 -16"},
        {"MIDDLE", "PanelMiddle", "0 8 0 8", "1 -16 1 -16"},
    };
    // Turns one of the table's strings into an XML element. The format string and the printed
    // attributes keep the same order, scale before offset and x before y, so a change to one needs
    // the same change in the other.
    auto udim = [](const char* name, const char* values) {
        // Zeroed first, so a number that sscanf can't read stays 0 rather than undefined.
        float v[4] = {};
        std::sscanf(values, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]);
        char text[160];
        std::snprintf(text, sizeof(text), R"(<%s scale_x="%g" offset_x="%g" scale_y="%g" offset_y="%g"/>)", name,
                      static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]),
                      static_cast<double>(v[3]));
        return std::string(text);
    };
    // The state's name appears again in DefaultState, which is what makes the part show it; the
    // two spellings have to agree.
    std::string xml = std::string("<SubObj type=\"ImgSubObj\" name=\"") + name + "\"><State name=\"EnabledState\">";
    for (const Part& part : parts)
        xml += std::string("<ImgInfo loc=\"") + part.loc + "\"><Image set=\"Components_1\" image=\"" + part.image +
               "\"/>" + udim("SurfPos", part.pos) + udim("SurfSize", part.size) + "</ImgInfo>";
    return xml + "</State><DefaultState name=\"EnabledState\"/></SubObj>";
}

// Both scales are 0, so the numbers are plain pixels from the parent's corner, not the screen's.
// The clipped child at x 60 in a parent at x 300 starts at 360; its width of 100 would take it to
// 460, past the parent's edge.
std::string Place(float x, float y, float width, float height)
{
    char text[200];
    std::snprintf(text, sizeof(text),
                  R"(<Position scale_x="0" offset_x="%g" scale_y="0" offset_y="%g"/>)"
                  R"(<Size scale_x="0" offset_x="%g" scale_y="0" offset_y="%g"/>)",
                  static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                  static_cast<double>(height));
    return text;
}

// Without horizontal stretching the image repeats across the box at its own width; vertically it
// is stretched in both cases.
std::string Image1(const char* image, bool stretchedX)
{
    return std::string(R"(<SubObj type="ImgSubObj" name="img"><State name="EnabledState"><ImgInfo loc="MIDDLE">)") +
           "<Image set=\"Components_1\" image=\"" + image + "\"/><Stretched on_x=\"" + (stretchedX ? "1" : "0") +
           "\" on_y=\"1\"/></ImgInfo></State><DefaultState name=\"EnabledState\"/></SubObj>";
}

// The text goes into an attribute as it stands, so callers must escape markup themselves. The
// tagged sample passes &lt; and &gt;, which the XML parser turns back into the angle brackets of a
// Color tag.
std::string Text(const char* font, const char* alignment, const char* text)
{
    return std::string(R"(<SubObj type="TextSubObj" name="text"><State name="EnabledState"><Font name=")") + font +
           "\"/></State><DefaultState name=\"EnabledState\"/><HorizontalAlignment value=\"" + alignment +
           "\"/><Text value=\"" + text + "\"/></SubObj>";
}

// Laid out for a 640 x 360 screen. The pixel checks of the first test are worked out from these
// positions, so moving a child means changing its check and the golden image together.
std::string GoldenLayout()
{
    return "<Layout>"
           "<Child name=\"panel\">" + NinePart("frame") + Place(40, 30, 200, 120) + "</Child>"
           "<Child name=\"strip\">" + Image1("Tile", false) + Place(40, 160, 200, 16) + "</Child>"
           "<Child name=\"turned\">" + NinePart("frame") + Place(300, 40, 120, 80) + "<Rotation value=\"30\"/></Child>"
           "<Child name=\"clipper\">" + Place(300, 170, 100, 60) +
           "<Child name=\"clipped\">" + Image1("WhiteBG", true) + Place(60, 10, 100, 40) + "</Child></Child>"
           "<Child name=\"ghost\">" + Image1("WhiteBG", true) + Place(460, 40, 140, 80) + "<Alpha value=\"0.5\"/>"
           "</Child>"
           "<Child name=\"wrapped\">" + Text("Text_01", "LEFT", "Wrapped words run on to the next line when they "
                                              "reach the right edge of their box.") + Place(40, 190, 200, 60) +
           "</Child>"
           "<Child name=\"centred\">" + Text("Text_01", "CENTER", "Centred") + Place(260, 250, 160, 24) + "</Child>"
           "<Child name=\"justified\">" + Text("Text_01", "JUSTIFIED", "Justified lines spread their spaces so "
                                                "that both edges stay straight.") + Place(440, 190, 180, 80) +
           "</Child>"
           "<Child name=\"tag\">" + Text("Title_01", "LEFT", "&lt;Color value=0xFF2020FF&gt;Varnhold&lt;/Color&gt; rises") +
           Place(40, 290, 400, 40) + "</Child>"
           "</Layout>";
}

// Compares red, green and blue, and ignores any further channel. The limit is inclusive: 0xC8
// (200) with tolerance 8 accepts 192 to 208. The bytes are promoted to int before subtracting, so
// a darker pixel gives a negative difference and not a wrapped one.
bool Near(const std::uint8_t* pixel, int r, int g, int b, int tolerance)
{
    return std::abs(pixel[0] - r) <= tolerance && std::abs(pixel[1] - g) <= tolerance &&
           std::abs(pixel[2] - b) <= tolerance;
}

// A clone of a demo prototype, placed.
std::string Clone(const char* name, const char* prototype, const std::string& properties)
{
    // The properties follow the prototype's name as child elements, so they can be any run of
    // complete elements, or just a placement.
    return std::string("<Child name=\"") + name + "\" look=\"GuiEditorProject\" proto=\"" + prototype + "\">" +
           properties + "</Child>";
}

class GuiGolden : public testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so a machine without the X server
        // reports the reason and not a failure.
        if (const auto why = XvfbServer::Unavailable())
            GTEST_SKIP() << *why;
    }
    // The layout drawn by the child process (scene "demo": 1280 x 720 over the demo looks) into frame.
    void Draw(const std::string& layoutText, const char* scene, int width, int height, Image& frame)
    {
        // An ASSERT in this helper leaves the helper alone, not the test that called it; callers
        // have to look at HasFatalFailure before they touch the frame.
        ASSERT_TRUE(std::filesystem::exists(BuildFolder() / "Data/Gui/Looknfeel/GuiEditorProject.look"))
            << "build the DemoData target first";
        XvfbServer server;
        std::string error;
        ASSERT_TRUE(server.Start({.width = width, .height = height, .depth = 24}, error)) << error;
        // Holds both the layout and the picture. The picture is loaded into frame before this
        // object goes out of scope, so callers need nothing from the folder.
        TestSupport::TempFolder folder;
        const std::string layout = folder / "golden.layout";
        TestSupport::TempFolder::WriteFile(layout, layoutText);
        const std::string png = folder / "frame.png";
        std::vector<std::string> arguments = {BuildFolder().string(), layout, png};
        // A null scene adds no argument at all; building a string from a null pointer would be
        // undefined.
        if (scene != nullptr)
            arguments.emplace_back(scene);
        // Declared after the server, hence destroyed before it: on an early return the client
        // object goes first, while the server object still exists.
        TestSupport::ServerProcess client;
        ASSERT_TRUE(server.StartClient(client, "VarnholdGuiLayoutChild", arguments));
        std::string line;
        ASSERT_TRUE(client.ReadFirstLine(line, CHILD_LIMIT)) << client.Output();
        ASSERT_EQ(line, "drawn") << client.Output();
        int status = -1;
        // The picture is read after the child has exited, so it can't be caught half written.
        ASSERT_TRUE(client.WaitForExit(status)) << client.Output();
        ASSERT_TRUE(TestSupport::LoadImage(png, frame, error)) << error;
        ASSERT_EQ(frame.width, width);
        ASSERT_EQ(frame.height, height);
        EXPECT_TRUE(server.Stop());
    }
};

// Goes through the same steps as Draw, but on a smaller screen and without a scene argument, and
// requires the demo font instead of the demo look.
TEST_F(GuiGolden, ALayoutOfPanelsAndTextsDrawsAsTheGolden)
{
    ASSERT_TRUE(std::filesystem::exists(BuildFolder() / "Data/Gui/Fonts/Varnhold_Title_01.fnt"))
        << "build the DemoData target first";
    XvfbServer server;
    std::string error;
    ASSERT_TRUE(server.Start({.width = 640, .height = 360, .depth = 24}, error)) << error;
    TestSupport::TempFolder folder;
    const std::string layout = folder / "golden.layout";
    TestSupport::TempFolder::WriteFile(layout, GoldenLayout());
    const std::string png = folder / "frame.png";
    TestSupport::ServerProcess client;
    ASSERT_TRUE(server.StartClient(client, "VarnholdGuiLayoutChild", {BuildFolder().string(), layout, png}));
    std::string line;
    ASSERT_TRUE(client.ReadFirstLine(line, CHILD_LIMIT)) << client.Output();
    ASSERT_EQ(line, "drawn") << client.Output();
    int status = -1;
    ASSERT_TRUE(client.WaitForExit(status)) << client.Output();
    Image frame;
    ASSERT_TRUE(TestSupport::LoadImage(png, frame, error)) << error;
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 360);

    // The frame's corner at the panel's position is the kit's corner texel (gold), drawn texel for pixel.
    EXPECT_TRUE(Near(frame.At(40, 30), 0xC8, 0xA0, 0x40, 8));
    EXPECT_TRUE(Near(frame.At(39, 30), 26, 26, 38, 8));  // the clear colour beside it
    // The child ends at its parent's right edge, x 400: white up to it, the clear colour from it on.
    EXPECT_TRUE(Near(frame.At(399, 200), 255, 255, 255, 8));
    EXPECT_TRUE(Near(frame.At(400, 200), 26, 26, 38, 8));
    // Half-transparent white over the clear colour.
    EXPECT_TRUE(Near(frame.At(530, 80), (255 + 26) / 2, (255 + 26) / 2, (255 + 38) / 2, 10));
    // A glyph pixel of the tagged word in the tag's red.
    bool red = false;
    // Searches the start of the tagged line, which sits at (40, 290). Glyph edges blend with the
    // background, so one strongly red pixel is enough and both loops stop there. For 0xFF2020FF to
    // come out red, its lowest byte must be the red one: 255, with 32 for green and blue.
    for (int y = 290; y < 330 && !red; ++y)
        for (int x = 40; x < 160 && !red; ++x)
            red = frame.At(x, y)[0] > 200 && frame.At(x, y)[1] < 80 && frame.At(x, y)[2] < 80;
    EXPECT_TRUE(red);
    // A share of 0.002 of 640 x 360 is about 460 pixels. The checks above don't depend on the
    // stored image, so they still fail if a wrong frame was saved as the golden.
    EXPECT_TRUE(TestSupport::MatchesGolden(frame, "Gui", "Layout", {.channelThreshold = 8, .differingShare = 0.002}));
    EXPECT_TRUE(server.Stop());
}

TEST_F(GuiGolden, TheLoadingScreensPiecesDrawFromTheDemoLook)
{
    // Order matters: the bar is expected to cover the background it overlaps, so the background
    // has to come first in the layout.
    const std::string layout =
        "<Layout>" +
        Clone("background", "BaseImage",
              R"(<Image set="ImageAddWithLua" image="Loading_Background" loc="MIDDLE"/>)" + Place(0, 0, 1280, 720)) +
        Clone("progress", "BaseImage",
              R"(<Image set="ImageAddWithLua" image="Loading_Progress" loc="MIDDLE"/>)" + Place(240, 560, 800, 40)) +
        Clone("foreground", "BaseImage",
              R"(<Image set="ImageAddWithLua" image="Loading_Foreground" loc="MIDDLE"/><Rotation value="15"/>)" +
                  Place(440, 160, 400, 300)) +
        Clone("title", "BaseText", R"(<Font name="MainTitle"/><Text value="Varnhold"/>)" + Place(80, 60, 600, 60)) +
        Clone("hint", "BaseText", R"(<Text value="The battle is being prepared."/>)" + Place(80, 140, 600, 30)) +
        Clone("button", "Button", R"(<Text value="Continue"/>)" + Place(560, 640, 160, 32)) + "</Layout>";
    Image frame;
    Draw(layout, "demo", 1280, 720, frame);
    // Without this return a failed Draw would go on to read pixels of a frame that was never
    // filled.
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(Near(frame.At(20, 20), 0x18, 0x24, 0x30, 8));  // the stretched background
    EXPECT_TRUE(Near(frame.At(640, 580), 0xE0, 0xA0, 0x20, 8));  // the bar
    // The turned frame spans 400 x 300 from (440, 160), so (640, 310) is its exact centre; the
    // expected colour is the background's, the same as at (20, 20).
    EXPECT_TRUE(Near(frame.At(640, 310), 0x18, 0x24, 0x30, 8));  // through the turned frame's open middle
    EXPECT_TRUE(Near(frame.At(566, 646), 0x5A, 0x3A, 0x18, 8));  // inside the button's frame
    bool glyph = false;  // the title's white glyphs
    // Covers the left part of the title's box at (80, 60). The exact glyph shapes are left to the
    // golden; here one nearly white pixel proves that the text was drawn.
    for (int y = 60; y < 120 && !glyph; ++y)
        for (int x = 80; x < 300 && !glyph; ++x)
            glyph = Near(frame.At(x, y), 255, 255, 255, 16);
    EXPECT_TRUE(glyph);
    EXPECT_TRUE(TestSupport::MatchesGolden(frame, "Gui", "LoadingKit", {.channelThreshold = 8, .differingShare = 0.002}));
}

// Apart from the ticked box, the layout sets no states: the two buttons share a prototype and
// differ in name, text and place. The pointed and pushed looks, the open list, the cursor and the
// tooltip come from the child process run with the scene "demo".
TEST_F(GuiGolden, EveryWidgetOfTheDemoLookDrawsInItsStates)
{
    const std::string layout =
        "<Layout>" + Clone("pointed", "Button", R"(<Text value="Pointed"/>)" + Place(40, 40, 160, 32)) +
        Clone("pushed", "Button", R"(<Text value="Pushed"/>)" + Place(220, 40, 160, 32)) +
        Clone("checkOff", "Checkbox", Place(40, 100, 16, 16)) +
        Clone("checkOn", "Checkbox", R"(<Selected value="1"/>)" + Place(80, 100, 16, 16)) +
        Clone("edit", "Editbox", R"(<Text value="Typed text"/>)" + Place(40, 140, 300, 24)) +
        Clone("list", "Listbox", Place(40, 200, 240, 80)) + Clone("combo", "Combobox", Place(400, 40, 200, 20)) +
        Clone("slider", "Slider", Place(400, 240, 240, 20)) + "</Layout>";
    Image frame;
    Draw(layout, "demo", 1280, 720, frame);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(Near(frame.At(45, 45), 0x7A, 0x52, 0x28, 8));  // the pointed look
    EXPECT_TRUE(Near(frame.At(225, 45), 0x2E, 0x1E, 0x0C, 8));  // the pushed look
    EXPECT_TRUE(Near(frame.At(44, 104), 0x20, 0x20, 0x20, 8));  // an empty box
    EXPECT_TRUE(Near(frame.At(88, 108), 0x40, 0xC0, 0x40, 8));  // a ticked one
    EXPECT_TRUE(Near(frame.At(200, 230), 0x20, 0x40, 0x60, 8));  // the second entry, selected
    // The combo box ends at y 40 + 20 = 60, so a point at y 150 is covered by its list only while
    // that is open.
    EXPECT_TRUE(Near(frame.At(400, 150), 0xC8, 0xA0, 0x40, 8));  // the open combo box's list, below it
    // The list box reaches from x 40 to 280, which puts x 272 in the strip along its right edge.
    EXPECT_TRUE(Near(frame.At(272, 224), 0xC8, 0xA0, 0x40, 8));  // the list's bar: its thumb at the top
    EXPECT_TRUE(Near(frame.At(1016, 576), 0xFF, 0xE0, 0xC0, 8));  // the cursor's hand
    EXPECT_TRUE(Near(frame.At(1019, 586), 0xFF, 0xF0, 0xC0, 8));  // the tooltip beside it
    // On this larger screen the same share allows about 1843 pixels.
    EXPECT_TRUE(TestSupport::MatchesGolden(frame, "Gui", "Widgets", {.channelThreshold = 8, .differingShare = 0.002}));
}
}
