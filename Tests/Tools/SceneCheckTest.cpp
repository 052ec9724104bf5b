// Tests/Tools/SceneCheckTest.cpp
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <tinyxml.h>
#include <cstdlib>
#include <utility>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "DataBuilder/DemoParticles.h"
#include "DataBuilder/DemoTextures.h"
#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "SceneCheck/SceneCheck.h"
#include "Tools/SceneCheckRun.h"
#include "Support/Image.h"
#include "Support/ImageCompare.h"
#include "Support/LevelFixtures.h"
#include "Support/ServerProcess.h"
#include "Support/TempFolder.h"
#include "Support/TestPaths.h"
#include "Support/XvfbServer.h"

namespace
{
using TestSupport::Image;

// Appended straight to BuiltDataRoot(), which therefore has to end with a separator.
const std::string GATEHOLD = "Data/3D/Levels/Camp02_Gatehold.layout.xml";

// The bytes are widened to int before the subtraction, so a pixel below the colour gives a
// negative difference and does not wrap: 60 against 64 is 4 away. The tolerance itself still
// counts as near, and each channel must pass by itself.
bool Near(const std::uint8_t* pixel, int r, int g, int b, int tolerance)
{
    return std::abs(pixel[0] - r) <= tolerance && std::abs(pixel[1] - g) <= tolerance &&
           std::abs(pixel[2] - b) <= tolerance;
}

// Whether a pixel of the rectangle [x0, x1) x [y0, y1) is within the tolerance of the colour.
bool AnyNear(const Image& image, int x0, int y0, int x1, int y1, int r, int g, int b, int tolerance)
{
    // An empty rectangle finds nothing and gives false. The bounds are not checked against the
    // image, so callers pass rectangles inside the frame.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (Near(image.At(x, y), r, g, b, tolerance))
                return true;
    return false;
}

// The clear colour as the 8-bit target holds it.
int ClearChannel(int index)
{
    // The cast cuts the fraction off, so a channel of 0.5 gives 127 and not 128. Comparisons
    // against this value allow at least 1 for a target that rounds the other way.
    return static_cast<int>(SceneCheck::CLEAR_COLOUR[index] * 255.0f);
}

// Pixels more than 8 away from the clear colour in a channel.
std::size_t CountAwayFromClear(const Image& image)
{
    // Shows that something was drawn without saying what: a blank frame counts 0.
    std::size_t count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            count += Near(image.At(x, y), ClearChannel(0), ClearChannel(1), ClearChannel(2), 8) ? 0 : 1;
    return count;
}

// The number of paths depends on what is drawn: data folder, layout and output for a level, but
// only data folder and output for a posed unit. A unit needs its animation, and cannot be combined
// with a layout.
TEST(SceneCheckArguments, ThreePathsAndTheTwoPointsAreReadAndAnythingElseRefused)
{
    struct Case
    {
        std::vector<const char*> args;
        bool ok;
    };
    // A value may begin with a minus sign, as in "-4,5.5,0", without being taken for an option.
    // Points need exactly three numbers, and a time with trailing text such as "0.5s" is refused
    // whole.
    const Case cases[] = {
        {{"Data", "a.layout.xml", "out.bmp"}, true},
        {{"Data", "--eye", "1,2,3", "a.layout.xml", "--target", "-4,5.5,0", "out.bmp"}, true},
        {{"Data", "a.layout.xml"}, false},
        {{"Data", "a.layout.xml", "out.bmp", "more"}, false},
        {{"Data", "a.layout.xml", "out.bmp", "--eye", "1,2"}, false},
        {{"Data", "a.layout.xml", "out.bmp", "--target"}, false},
        {{"Data", "a.layout.xml", "out.bmp", "--eye", "1,2,3,4"}, false},
        {{"Data", "out.bmp", "--unit", "u", "--animation", "Walk"}, true},
        {{"Data", "out.bmp", "--unit", "u", "--animation", "Walk", "--time", "0.5", "--eye", "1,2,3"}, true},
        {{"Data", "out.bmp", "--unit", "u"}, false},
        {{"Data", "a.layout.xml", "out.bmp", "--unit", "u", "--animation", "Walk"}, false},
        {{"Data", "out.bmp", "--unit", "u", "--animation", "Walk", "--time", "-1"}, false},
        {{"Data", "out.bmp", "--unit", "u", "--animation", "Walk", "--time", "0.5s"}, false},
        {{"Data", "a.layout.xml", "out.bmp", "--time", "0.5"}, false},
    };
    for (const Case& c : cases)
    {
        // Fresh options and error for each case, so nothing read in one case can carry over to the
        // next.
        SceneCheck::SceneCheckOptions options;
        std::string error;
        EXPECT_EQ(SceneCheck::ParseSceneCheckArguments(c.args, options, error), c.ok) << c.args.size();
        // Checks both directions: a refusal must give a reason, and a success must leave the error
        // empty.
        EXPECT_EQ(error.empty(), c.ok) << error;
    }
    SceneCheck::SceneCheckOptions posed;
    std::string refused;
    const std::vector<const char*> unit = {"D", "O", "--unit", "u", "--animation", "Walk", "--time", "0.25"};
    ASSERT_TRUE(SceneCheck::ParseSceneCheckArguments(unit, posed, refused)) << refused;
    EXPECT_EQ(posed.unit, "u");
    EXPECT_EQ(posed.animation, "Walk");
    // 0.25 has an exact float value, so plain equality holds.
    EXPECT_EQ(posed.timeS, 0.25f);
    EXPECT_EQ(posed.output, "O");
    // With a unit the second path is the output, not a layout.
    EXPECT_TRUE(posed.layout.empty());
    // No --eye was given, so the unit's own default viewpoint must be in place.
    EXPECT_EQ(posed.eye.y, SceneCheck::UNIT_EYE.y);

    SceneCheck::SceneCheckOptions options;
    std::string error;
    // The paths are told apart by their order alone, wherever options stand between them: D, L and
    // O become data folder, layout and output.
    const std::vector<const char*> args = {"D", "--eye", "1,2,3", "L", "--target", "-4,5.5,0", "O"};
    ASSERT_TRUE(SceneCheck::ParseSceneCheckArguments(args, options, error));
    EXPECT_EQ(options.dataFolder, "D");
    EXPECT_EQ(options.layout, "L");
    EXPECT_EQ(options.output, "O");
    EXPECT_EQ(options.eye.y, 2.0f);
    EXPECT_EQ(options.target.x, -4.0f);
    EXPECT_EQ(options.target.y, 5.5f);
}

// An effect, like a unit, takes the place of the layout path, so a third path is refused.
TEST(SceneCheckArguments, AnEffectTakesTwoPathsAndPositiveSeconds)
{
    struct Case
    {
        std::vector<const char*> args;
        bool ok;
    };
    // A missing effect name is refused whether the list ends after --fx or another option follows.
    // Zero seconds are refused here, although a unit may be posed at 0, and 601 is beyond the
    // longest time allowed.
    const Case cases[] = {
        {{"Data", "out.bmp", "--fx", "Fx/flame_core"}, true},
        {{"Data", "--fx", "Fx/flame_core", "--time", "0.5", "out.bmp"}, true},
        {{"Data", "a.layout.xml", "out.bmp", "--fx", "Fx/flame_core"}, false},
        {{"Data", "out.bmp", "--fx"}, false},
        {{"Data", "out.bmp", "--fx", "--time", "1"}, false},
        {{"Data", "out.bmp", "--fx", "x", "--time", "0"}, false},
        {{"Data", "out.bmp", "--fx", "x", "--time", "-1"}, false},
        {{"Data", "out.bmp", "--fx", "x", "--time", "1s"}, false},
        {{"Data", "out.bmp", "--fx", "x", "--time", "601"}, false},
    };
    for (const Case& c : cases)
    {
        SceneCheck::SceneCheckOptions options;
        std::string error;
        EXPECT_EQ(SceneCheck::ParseSceneCheckArguments(c.args, options, error), c.ok) << c.args.size() << error;
    }
    SceneCheck::SceneCheckOptions options;
    std::string error;
    // The time stands before --fx on purpose: it must still reach the effect's seconds, whichever
    // option comes first.
    const std::vector<const char*> args = {"D", "O", "--time", "0.5", "--fx", "Gameplay/Level-Up"};
    ASSERT_TRUE(SceneCheck::ParseSceneCheckArguments(args, options, error)) << error;
    EXPECT_EQ(options.dataFolder, "D");
    EXPECT_EQ(options.output, "O");
    EXPECT_EQ(options.fx, "Gameplay/Level-Up");
    EXPECT_FLOAT_EQ(options.seconds, 0.5f);
    EXPECT_FLOAT_EQ(options.eye.y, SceneCheck::FX_EYE.y) << "in front of the effect";
}

// Headless, the device is the null one, whose targets hold no picture: nothing is reported drawn.
TEST(SceneCheckHeadless, TheNullDeviceIsRefusedAsDrawingNothing)
{
    // The variable is set only for this scope, so later tests in the same process do not inherit
    // the headless device.
    TestSupport::ScopedEnvironment headless("VARNHOLD_HEADLESS", "1");
    SceneCheck::SceneCheckOptions options;
    options.dataFolder = TestSupport::BuiltDataRoot() + "Data";
    options.fx = "Fx/flame_core";
    std::vector<std::uint32_t> texels;
    std::string cause;
    EXPECT_FALSE(SceneCheck::DrawScene(options, texels, cause));
    EXPECT_NE(cause.find("null device draws nothing"), std::string::npos) << cause;
    // A caller that looked only at the pixels must not mistake a refusal for a picture.
    EXPECT_TRUE(texels.empty());
}

// The scene drawn in this process on SDL's offscreen driver and Mesa.
class SceneCheckOffscreen : public testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so this runs before every offscreen draw,
    // after the two members below are constructed.
    void SetUp() override { TestSupport::LoadGlDriverForGood(); }

    TestSupport::OffscreenVideo m_video;
    // Declared after the video, so it is set up after it and undone before it.
    TestSupport::ScopedEnvironment m_backend{"VARNHOLD_D3D9", nullptr};
};

TEST_F(SceneCheckOffscreen, TheGateholdPropsAreDrawnLitOverTheClearColour)
{
    // Drawing happens inside the test process, so a working folder left changed would break
    // relative paths in the tests that follow. It is compared once the draw is over.
    const std::filesystem::path before = std::filesystem::current_path();
    SceneCheck::SceneCheckOptions options;
    options.dataFolder = TestSupport::BuiltDataRoot() + "Data";
    options.layout = TestSupport::BuiltDataRoot() + GATEHOLD;
    std::vector<std::uint32_t> texels;
    std::string cause;
    ASSERT_TRUE(SceneCheck::DrawScene(options, texels, cause)) << cause;
    EXPECT_EQ(std::filesystem::current_path(), before);
    const Image frame = TestSupport::ImageFromArgb(texels, SceneCheck::WIDTH, SceneCheck::HEIGHT);
    ASSERT_FALSE(frame.Empty());
    // Behind the wall and before it: the clear colour.
    for (const auto& [x, y] : {std::pair{320, 20}, std::pair{10, 300}})
        EXPECT_TRUE(Near(frame.At(x, y), ClearChannel(0), ClearChannel(1), ClearChannel(2), 1)) << x << "," << y;
    // The checker's white: 0.92 of it on the crate's top, which faces the light, the ambient quarter on the
    // wall's and the crate's sides, which face away from it.
    EXPECT_TRUE(AnyNear(frame, 570, 250, 590, 268, 235, 235, 235, 6));
    // White at the ambient quarter is 255 * 0.25 = 63.75, hence 64; the lit top above is 255 *
    // 0.92 = 234.6, hence 235. One matching pixel is enough, so the checker's other squares in the
    // rectangle do no harm.
    EXPECT_TRUE(AnyNear(frame, 540, 262, 560, 290, 64, 64, 64, 6));
    EXPECT_TRUE(AnyNear(frame, 290, 128, 310, 150, 64, 64, 64, 6));
    // The same patch of wall must hold no clear pixel at all, which shows that the wall covers it
    // without holes.
    EXPECT_FALSE(AnyNear(frame, 290, 128, 310, 150, ClearChannel(0), ClearChannel(1), ClearChannel(2), 8));
}

// The flame drawn in this process: its sprites cover part of the frame. (Its golden is the tool's frame under Xvfb,
// whose texture sampling differs from the offscreen driver's at the sprites' soft edges.)
TEST_F(SceneCheckOffscreen, TheFlameIsDrawnInProcess)
{
    SceneCheck::SceneCheckOptions options;
    options.dataFolder = TestSupport::BuiltDataRoot() + "Data";
    options.fx = "Fx/flame_core";
    // DrawScene is called without the argument parser, which would otherwise fill in the effect's
    // viewpoint, so eye and target are set by hand.
    options.eye = SceneCheck::FX_EYE;
    options.target = SceneCheck::FX_TARGET;
    std::vector<std::uint32_t> texels;
    std::string cause;
    ASSERT_TRUE(SceneCheck::DrawScene(options, texels, cause)) << cause;
    // 5000 pixels are about 2 % of a 640 x 360 frame: enough to prove that sprites are there,
    // while their exact look is left to the golden.
    EXPECT_GT(CountAwayFromClear(TestSupport::ImageFromArgb(texels, SceneCheck::WIDTH, SceneCheck::HEIGHT)), 5000u);
}

TEST_F(SceneCheckOffscreen, APosedUnitIsDrawnOverTheClearColourAndAnAnimationItLacksIsNamed)
{
    SceneCheck::SceneCheckOptions options;
    options.dataFolder = TestSupport::BuiltDataRoot() + "Data";
    options.unit = "unit_veskar_warden";
    // This animation exists for the unit, so the first draw succeeds, and the failure further down
    // can only come from the changed name.
    options.animation = "Attack_R_1HSword_01";
    options.timeS = 0.25f;
    options.eye = SceneCheck::UNIT_EYE;
    options.target = SceneCheck::UNIT_TARGET;
    std::vector<std::uint32_t> texels;
    std::string cause;
    ASSERT_TRUE(SceneCheck::DrawScene(options, texels, cause)) << cause;
    const Image frame = TestSupport::ImageFromArgb(texels, SceneCheck::WIDTH, SceneCheck::HEIGHT);
    // The torso at the middle of the frame; the corners are clear.
    EXPECT_FALSE(AnyNear(frame, 315, 140, 325, 150, ClearChannel(0), ClearChannel(1), ClearChannel(2), 8));
    EXPECT_TRUE(Near(frame.At(5, 5), ClearChannel(0), ClearChannel(1), ClearChannel(2), 1));

    // Only the animation changes; unit, data folder and viewpoint stay as in the draw that just
    // worked.
    options.animation = "Somersault";
    // The first draw filled the buffer, so it is emptied before the second.
    texels.clear();
    EXPECT_FALSE(SceneCheck::DrawScene(options, texels, cause));
    EXPECT_NE(cause.find("unit_veskar_warden has no animation Somersault"), std::string::npos) << cause;
}

// Each case breaks one thing and leaves the rest in order, so the cause has to name that thing and
// not just report a failure.
TEST_F(SceneCheckOffscreen, AMissingLevelModelOrEffectIsNamedAsTheCause)
{
    TestSupport::TempFolder folder;
    const std::string data = folder / "Data";
    std::filesystem::create_directories(data + "/3D/Levels");
    // The layout itself can be read: its one object refers to tile 1, whose model is never
    // written. Loading therefore gets as far as the model and fails there, with the object's name
    // at hand.
    TestSupport::TempFolder::WriteFile(data + "/3D/Levels/Lost.layout.xml",
        R"(<Layout><Props><Tileset><Tile><Guid>1</Guid><Path>3D/Props/Lost.fbx</Path></Tile></Tileset>)"
        R"(<Objects><LevelNode Type="4"><ID>1</ID><Name>Lost_Crate</Name><Position X="0" Y="0" Z="0"/>)"
        R"(<Orientation X="0" Y="0" Z="0" W="1"/><GUID>1</GUID></LevelNode></Objects></Props></Layout>)");
    struct Case
    {
        std::string dataFolder;
        std::string layout;
        const char* cause;
        std::string fx;
    };
    // The third case reuses the readable layout, so only the data folder is missing. The last has
    // no layout and asks for an effect, whose name is expanded to a path under 3D/FX in the
    // message.
    const Case cases[] = {
        {data, data + "/3D/Levels/Nowhere.layout.xml", "cannot be read", ""},
        {data, data + "/3D/Levels/Lost.layout.xml", "the model of Lost_Crate cannot be read", ""},
        {data + "/Missing", data + "/3D/Levels/Lost.layout.xml", "does not exist", ""},
        {data, "", "the effect 3D/FX/Fx/nowhere.layout has no cooked file", "Fx/nowhere"},
    };
    for (const Case& c : cases)
    {
        SceneCheck::SceneCheckOptions options;
        options.dataFolder = c.dataFolder;
        options.layout = c.layout;
        options.fx = c.fx;
        std::vector<std::uint32_t> texels;
        std::string cause;
        EXPECT_FALSE(SceneCheck::DrawScene(options, texels, cause));
        EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
        // No half-drawn picture may be left behind when a draw is refused.
        EXPECT_TRUE(texels.empty());
    }
}

// The tool itself under an X server of the test's own, compared with its golden.
class SceneCheckGolden : public testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so a machine without a usable X
        // server reports the reason and not a failure.
        if (const auto why = TestSupport::XvfbServer::Unavailable())
            GTEST_SKIP() << *why;
    }

    // Runs the tool with the paths before its BMP path and the options after it, and reads its frame.
    void RunTool(std::vector<std::string> args, Image& frame, std::vector<std::string> options = {})
    {
        // The fatal checks inside return only from the helper, so each test has to ask
        // HasFatalFailure() before it uses the frame.
        SceneCheckTest::RunSceneCheck(std::move(args), frame, std::move(options));
    }
};

// Particles are drawn from a generator in a fixed start state at fixed steps; Mesa's rounding of the blended
// sprites is all that may move a pixel. Beside the camera-facing sprites: the drain's ribbons, the stain's
// particles lying flat and the twinkles' animated atlas.
TEST_F(SceneCheckGolden, TheEffectsDrawAsTheirGoldens)
{
    const std::string root = TestSupport::BuiltDataRoot();
    // Without the cooked data the tool would fail later, with a message that does not point to the
    // missing build step.
    ASSERT_TRUE(std::filesystem::exists(root + "Data/3D/FX/Fx/flame_core.qef")) << "build the DemoData target first";
    struct Case
    {
        const char* fx;
        const char* seconds;
        const char* golden;
    };
    // Each effect is stopped at its own time, and the golden belongs to that time: changing the
    // seconds means making the golden anew.
    for (const Case& c : {Case{"Fx/flame_core", "1.0", "FlameCore"}, Case{"Gameplay/Level-Up", "0.5", "LevelUp"},
                          Case{"Fx/drain_ribbon", "0.6", "DrainRibbon"}, Case{"Fx/blood_stain", "1.0", "BloodStain"},
                          Case{"Fx/stun_twinkle", "0.5", "StunTwinkle"}})
    {
        SCOPED_TRACE(c.fx);
        Image frame;
        RunTool({root + "Data"}, frame, {"--fx", c.fx, "--time", c.seconds});
        // The frame may be empty or incomplete here, so the remaining effects are given up as
        // well.
        if (HasFatalFailure())
            return;
        // Guards against a blank frame that agrees with a blank golden. 500 pixels are also more
        // than the 460 or so that a share of 0.002 lets differ in a 640 x 360 frame.
        EXPECT_GT(CountAwayFromClear(frame), 500u) << "the effect is on the picture";
        EXPECT_TRUE(TestSupport::MatchesGolden(frame, "SceneCheck", c.golden,
                                               {.channelThreshold = 8, .differingShare = 0.002}));
    }
}

// Cooked with red and blue swapped in its colour keys (what a colour pass packing its components the wrong way
// round shows), the flame no longer matches its golden.
TEST_F(SceneCheckGolden, AFlameWithItsColoursSwappedFailsItsGolden)
{
    const std::string root = TestSupport::BuiltDataRoot();
    TestSupport::TempFolder folder;
    const std::filesystem::path data = folder / "Data";
    std::filesystem::create_directories(data / "3D/FX/Fx");
    // Shaders and textures are linked to the built data, while the effect folder is a real one.
    // Only the flame differs from the normal run, and writing it leaves the built data untouched.
    for (const char* shared : {"3D/Shaders", "3D/Textures"})
        std::filesystem::create_directory_symlink(root + "Data/" + shared, data / shared);
    TiXmlDocument document;
    // The colours are changed in the XML source and cooked again, because the cooked file is
    // binary.
    const std::filesystem::path layouts =
        std::filesystem::path(TestSupport::FromTestBinary(VARNHOLD_SOURCE_DIR)) / "DemoData/3D/FX/Layouts.xml";
    ASSERT_TRUE(document.LoadFile(layouts.c_str()));
    TiXmlElement* flame = document.RootElement()->FirstChildElement("Layout");
    while (flame != nullptr && std::string(flame->Attribute("Name")) != "Fx/flame_core")
        flame = flame->NextSiblingElement("Layout");
    // The search ends with null when no layout has the name, which is caught here before the
    // colour keys are read.
    ASSERT_NE(flame, nullptr);
    for (TiXmlElement* key = flame->FirstChildElement("Colour"); key != nullptr; key = key->NextSiblingElement("Colour"))
    {
        int r = 0, g = 0, b = 0, a = 0;
        ASSERT_EQ(std::sscanf(key->Attribute("Rgba"), "%d %d %d %d", &r, &g, &b, &a), 4);
        // Red and blue change places while green and alpha stay: "250 120 30 255" becomes "30 120
        // 250 255".
        key->SetAttribute("Rgba", (std::to_string(b) + " " + std::to_string(g) + " " + std::to_string(r) + " " +
                                   std::to_string(a)).c_str());
    }
    QelRenderer::ParticleLayoutParameters swapped;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(DataBuilder::ReadParticleLayout(*flame, swapped));
    ASSERT_TRUE(DataBuilder::CookParticleLayoutBytes("Fx/flame_core", swapped, "PPOS|PSIZE|PCOLOR|PUV", bytes));
    // Written under the flame's usual name, so the tool finds it with the same --fx argument as in
    // the golden test.
    TestSupport::TempFolder::WriteFile((data / "3D/FX/Fx/flame_core.qef").string(),
                                       std::string(bytes.begin(), bytes.end()));
    Image frame;
    // Effect and time are those of the FlameCore golden, which leaves the colours as the only
    // difference.
    RunTool({data.string()}, frame, {"--fx", "Fx/flame_core", "--time", "1.0"});
    if (HasFatalFailure())
        return;
    // The golden is loaded by hand and compared with ImagesMatch, since here a mismatch is the
    // result wanted.
    const std::filesystem::path golden = std::filesystem::path(TestSupport::FromTestBinary(VARNHOLD_SOURCE_DIR)) /
                                         "Tests/Goldens/SceneCheck/FlameCore.png";
    Image expected;
    std::string error;
    ASSERT_TRUE(TestSupport::LoadImage(golden, expected, error)) << error;
    // Uses the same tolerance as the golden test. If the images matched, that tolerance would be
    // too wide to notice swapped colours.
    EXPECT_FALSE(TestSupport::ImagesMatch(frame, expected, {.channelThreshold = 8, .differingShare = 0.002},
                                          TestSupport::FailureStem("SceneCheck", "FlameSwapped")));
}

// An atlas of 4 x 2 cells of solid colours played at 30 cells a second: particles born in the first frame show,
// 0.2 s later, cell 6 (column 2, row 1) and no other at the middle of their sprite.
TEST_F(SceneCheckGolden, AnAtlasParticleShowsTheCellItsFrameHasReached)
{
    const std::string root = TestSupport::BuiltDataRoot();
    TestSupport::TempFolder folder;
    const std::filesystem::path data = folder / "Data";
    std::filesystem::create_directories(data / "3D/FX/Fx");
    // Only the shaders are linked. The textures folder must be this test's own, because the atlas
    // is built into it.
    std::filesystem::create_directory_symlink(root + "Data/3D/Shaders", data / "3D/Shaders");
    std::filesystem::create_directories(folder / "Sources/3D/Textures");
    // 64 x 32 pixels in 4 columns and 2 rows give cells of 16 x 16.
    TestSupport::TempFolder::WriteFile(folder / "Sources/3D/Textures/Textures.xml",
                                       "<Textures><Texture Name=\"3D/Textures/Cells.tga\" Format=\"A8R8G8B8\" "
                                       "Width=\"64\" Height=\"32\" Levels=\"1\" Pattern=\"Cells\" Columns=\"4\" "
                                       "Rows=\"2\"/></Textures>");
    ASSERT_TRUE(DataBuilder::BuildDemoTextures(folder / "Sources", data));
    TiXmlDocument document;
    // At 600 a second for 0.01 s in a single cycle, about six particles are born, all at the
    // start. With no speed they stay stacked on one point, and a lifetime of 5 s keeps them alive
    // at 0.2 s. Both colour keys are opaque white, so the cell's own colour is not tinted.
    document.Parse("<Layout Name=\"Fx/cells\"><Emitter Shape=\"Point\" Rate=\"600\" Duration=\"0.01\" "
                   "Cycles=\"1\"/><Particles Lifetime=\"5\" Speed=\"0\" Size=\"1.5\"/>"
                   "<Colour Time=\"0\" Rgba=\"255 255 255 255\"/><Colour Time=\"1\" Rgba=\"255 255 255 255\"/>"
                   "<Atlas Cells=\"4 2\" FrameRate=\"30\" Texture=\"3D/Textures/Cells.tga\"/></Layout>");
    ASSERT_NE(document.RootElement(), nullptr);
    QelRenderer::ParticleLayoutParameters parameters;
    std::string texture;
    std::vector<std::uint8_t> bytes;
    // The reader hands back the atlas texture's path separately, and the cooking step below needs
    // it, so the order of the two matters.
    ASSERT_TRUE(DataBuilder::ReadParticleLayout(*document.RootElement(), parameters, &texture));
    ASSERT_TRUE(DataBuilder::CookParticleLayoutBytes("Fx/cells", parameters, "PPOS|PSIZE|PCOLOR|PUV", bytes, texture));
    TestSupport::TempFolder::WriteFile((data / "3D/FX/Fx/cells.qef").string(), std::string(bytes.begin(), bytes.end()));
    Image frame;
    RunTool({data.string()}, frame, {"--fx", "Fx/cells", "--time", "0.2"});
    if (HasFatalFailure())
        return;
    // The box starts inside out, so the first sprite pixel sets all four sides. If there is none,
    // right - left is -1 - 640 = -641 and the size check below fails.
    int left = frame.width, right = -1, top = frame.height, bottom = -1;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            if (!Near(frame.At(x, y), ClearChannel(0), ClearChannel(1), ClearChannel(2), 8))
            {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // A box this large puts its middle well away from the sprite's edges, where neighbouring cells
    // or the clear colour could blend in.
    ASSERT_GT(right - left, 20) << "the sprite is on the picture";
    ASSERT_GT(bottom - top, 20);
    std::uint8_t expected[3] = {};
    // The expected colour comes from the same function set that painted the atlas, so no colour is
    // written down twice.
    DataBuilder::AtlasCellColour(6, expected);
    const std::uint8_t* middle = frame.At((left + right) / 2, (top + bottom) / 2);
    // The neighbouring cells have other colours, so an animation one frame early or late misses
    // this one. The tolerance leaves room for filtering and rounding.
    EXPECT_TRUE(Near(middle, expected[0], expected[1], expected[2], 12))
        << int(middle[0]) << " " << int(middle[1]) << " " << int(middle[2]);
}

TEST_F(SceneCheckGolden, TheWardenPosedAtTheStartAndHalfWayThroughItsSwingDrawsAsItsGoldens)
{
    const std::string root = TestSupport::BuiltDataRoot();
    ASSERT_TRUE(std::filesystem::exists(root + "Data/3D/Skins/unit_veskar_warden.qef"))
        << "build the DemoData target first";
    std::vector<Image> frames;
    for (const char* time : {"0", "0.5"})
    {
        SCOPED_TRACE(time);
        // The frame is added first and filled in place; the vector does not grow during the run,
        // so the reference stays valid.
        frames.emplace_back();
        RunTool({root + "Data"}, frames.back(),
                {"--unit", "unit_veskar_warden", "--animation", "Attack_R_1HSword_01", "--time", time});
        // Leaving here also keeps the comparisons below from reading a second frame that was never
        // made.
        if (HasFatalFailure())
            return;
    }
    const TestSupport::ImageTolerance tolerance{.channelThreshold = 8, .differingShare = 0.002};
    EXPECT_TRUE(TestSupport::MatchesGolden(frames[0], "SceneCheck", "Warden_0", tolerance));
    EXPECT_TRUE(TestSupport::MatchesGolden(frames[1], "SceneCheck", "Warden_0_5", tolerance));
    // The swing has raised the arm: the frames differ well beyond the tolerance.
    const TestSupport::ImageDifference moved = TestSupport::CompareImages(frames[1], frames[0], 8);
    // 640 * 360 / 200 is 1152 pixels, while the tolerance allows about 460. An animation stuck at
    // its start would therefore fail here, even against goldens made from the same stuck pose.
    EXPECT_GT(moved.differing, std::size_t(640 * 360 / 200)) << moved.differing;
}

TEST_F(SceneCheckGolden, TheGateholdWallDoorsAndCrateDrawAsTheGolden)
{
    const std::string root = TestSupport::BuiltDataRoot();
    ASSERT_TRUE(std::filesystem::exists(root + "Data/3D/Props/Wall_01.qef")) << "build the DemoData target first";
    Image frame;
    // The tool's BMP path is added after these two, giving the order data folder, layout, output.
    // With no options the level is seen from the default viewpoint.
    RunTool({root + "Data", root + GATEHOLD}, frame);
    if (HasFatalFailure())
        return;
    // Compares the whole frame, where the in-process test of the same level looks at a few patches
    // only.
    EXPECT_TRUE(TestSupport::MatchesGolden(frame, "SceneCheck", "Gatehold",
                                           {.channelThreshold = 8, .differingShare = 0.002}));
}
}
