// The scene check's --frame: a level drawn whole through the battle's renderer owner, compared with its goldens
// under an X server of the test's own; its arguments; and its causes, drawn in this process.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "SceneCheck/SceneCheck.h"
#include "Support/Image.h"
#include "Support/ImageCompare.h"
#include "Support/LevelFixtures.h"
#include "Support/TempFolder.h"
#include "Support/XvfbServer.h"
#include "Tools/SceneCheckRun.h"

namespace
{
using TestSupport::Image;

const std::string ASHFORD = "Data/3D/Levels/Camp01_Ashford.layout.xml";
const std::string SUNKENKEEP = "Data/3D/Levels/Camp03_Sunkenkeep.layout.xml";
// Mesa rounds filtered and blended pixels differently between builds: a few levels on a small share of the frame.
constexpr TestSupport::ImageTolerance FRAME_TOLERANCE{.channelThreshold = 8, .differingShare = 0.004};

TEST(SceneFrameArguments, AFrameTakesALevelAPresetAndBothPointsOrNeither)
{
    struct Case
    {
        std::vector<const char*> args;
        bool ok;
    };
    const Case cases[] = {
        {{"Data", "a.layout.xml", "out.bmp", "--frame"}, true},
        {{"Data", "a.layout.xml", "out.bmp", "--frame", "--preset", "4", "--eye", "0,-1,9", "--target", "0,0,0"}, true},
        {{"Data", "--preset", "0", "a.layout.xml", "--frame", "out.bmp"}, true},
        {{"Data", "a.layout.xml", "out.bmp", "--preset", "2"}, false},
        {{"Data", "a.layout.xml", "out.bmp", "--frame", "--preset", "5"}, false},
        {{"Data", "a.layout.xml", "out.bmp", "--frame", "--preset", "-1"}, false},
        {{"Data", "a.layout.xml", "out.bmp", "--frame", "--preset", "2x"}, false},
        {{"Data", "a.layout.xml", "out.bmp", "--frame", "--preset"}, false},
        {{"Data", "a.layout.xml", "out.bmp", "--frame", "--eye", "0,-1,9"}, false},
        {{"Data", "out.bmp", "--frame"}, false},
        {{"Data", "a.layout.xml", "out.bmp", "--frame", "--fx", "Fx/flame_core"}, false},
        {{"Data", "a.layout.xml", "out.bmp", "--frame", "--time", "1"}, false},
    };
    for (const Case& c : cases)
    {
        SceneCheck::SceneCheckOptions options;
        std::string error;
        EXPECT_EQ(SceneCheck::ParseSceneCheckArguments(c.args, options, error), c.ok) << c.args.size() << error;
        EXPECT_EQ(error.empty(), c.ok) << error;
    }
    SceneCheck::SceneCheckOptions startCamera;
    SceneCheck::SceneCheckOptions above;
    std::string error;
    const std::vector<const char*> start = {"D", "L", "O", "--frame"};
    const std::vector<const char*> placed = {"D", "L", "O", "--frame", "--preset", "3", "--eye", "1,2,3", "--target",
                                             "4,5,6"};
    ASSERT_TRUE(SceneCheck::ParseSceneCheckArguments(start, startCamera, error)) << error;
    ASSERT_TRUE(SceneCheck::ParseSceneCheckArguments(placed, above, error)) << error;
    EXPECT_TRUE(startCamera.frame);
    EXPECT_EQ(startCamera.preset, -1);
    EXPECT_FALSE(startCamera.viewGiven);
    EXPECT_EQ(startCamera.layout, "L");
    EXPECT_EQ(above.preset, 3);
    EXPECT_TRUE(above.viewGiven);
    EXPECT_EQ(above.eye.z, 3.0f);
    EXPECT_EQ(above.target.x, 4.0f);
}

// Drawn in this process on SDL's offscreen driver: the leaks of the frame's drawing are checked here, and the
// causes that stop it.
class SceneFrameOffscreen : public testing::Test
{
protected:
    void SetUp() override { TestSupport::LoadGlDriverForGood(); }

    TestSupport::OffscreenVideo m_video;
    TestSupport::ScopedEnvironment m_backend{"VARNHOLD_D3D9", nullptr};
};

TEST_F(SceneFrameOffscreen, TheLakeIsDrawnAndALevelWithoutAStartPointOrFileIsNamed)
{
    const std::filesystem::path before = std::filesystem::current_path();
    SceneCheck::SceneCheckOptions options;
    options.dataFolder = TestSupport::BuiltDataRoot() + "Data";
    options.layout = TestSupport::BuiltDataRoot() + SUNKENKEEP;
    options.frame = true;
    options.preset = 4;
    options.viewGiven = true;
    options.eye = {0.0f, -56.5f, 40.0f};
    options.target = {0.0f, -56.0f, 0.0f};
    std::vector<std::uint32_t> texels;
    std::string cause;
    ASSERT_TRUE(SceneCheck::DrawScene(options, texels, cause)) << cause;
    EXPECT_EQ(std::filesystem::current_path(), before);
    EXPECT_EQ(texels.size(), std::size_t(SceneCheck::WIDTH) * SceneCheck::HEIGHT);

    // A level of one crate and no start point: the frame has nowhere to look from.
    TestSupport::TempFolder folder;
    const std::string level = folder / "Lone.layout.xml";
    TestSupport::TempFolder::WriteFile(level,
        R"(<Layout><Ground><Width>64</Width><Height>64</Height></Ground><Props><Tileset/><Objects/></Props></Layout>)");
    struct Case
    {
        std::string layout;
        const char* cause;
    };
    for (const Case& c : {Case{level, "has no start point to look from"},
                          Case{folder / "Nowhere.layout.xml", "Nowhere.layout.xml cannot be read"}})
    {
        SCOPED_TRACE(c.layout);
        SceneCheck::SceneCheckOptions lone = options;
        lone.layout = c.layout;
        lone.viewGiven = false;
        texels.clear();
        EXPECT_FALSE(SceneCheck::DrawScene(lone, texels, cause));
        EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
        EXPECT_TRUE(texels.empty());
        EXPECT_EQ(std::filesystem::current_path(), before);
    }
}

// Road-coloured pixels: the road texture's brown, well away from the checker's greys.
std::size_t CountBrown(const Image& image)
{
    std::size_t count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            const std::uint8_t* p = image.At(x, y);
            count += p[0] > p[2] + 30 && p[1] > p[2] + 10 ? 1 : 0;
        }
    return count;
}

// Pixels where blue stands well above red: the lake's tint over the ground.
std::size_t CountWaterBlue(const Image& image)
{
    std::size_t count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            const std::uint8_t* p = image.At(x, y);
            count += p[2] > p[0] + 20 ? 1 : 0;
        }
    return count;
}

// Light points the layout lists under the two light-quality groups.
int CountGroupedLights(const std::string& layout)
{
    TiXmlDocument document;
    if (!document.LoadFile(layout.c_str()) || document.RootElement() == nullptr)
        return -1;
    // A group is a level node named after its light set; its lights are the nodes under its "Children".
    const auto isGroup = [](const TiXmlElement& node) {
        const TiXmlElement* name = node.FirstChildElement("Name");
        const char* text = name != nullptr ? name->GetText() : nullptr;
        return text != nullptr &&
               (std::string(text) == "LIGHTS_LOWCONFIG" || std::string(text) == "LIGHTS_HIGHCONFIG");
    };
    int count = 0;
    std::vector<std::pair<const TiXmlElement*, bool>> open{{document.RootElement(), false}};
    while (!open.empty())
    {
        const auto [element, inGroup] = open.back();
        open.pop_back();
        const bool group = inGroup || (element->ValueStr() == "LevelNode" && isGroup(*element));
        for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr;
             child = child->NextSiblingElement())
        {
            if (group && child->ValueStr() == "LevelNode")
                ++count;
            open.push_back({child, group});
        }
    }
    return count;
}

// A data folder that is the built one but for the high preset's light quality, set to 0.
bool MakeLowLightData(const std::filesystem::path& folder, std::string& error)
{
    const std::filesystem::path built = TestSupport::BuiltDataRoot() + "Data";
    const std::filesystem::path data = folder / "Data";
    std::error_code failed;
    std::filesystem::create_directories(data / "DefaultConfigs", failed);
    for (const auto& entry : std::filesystem::directory_iterator(built, failed))
        if (entry.path().filename() != "DefaultConfigs")
            std::filesystem::create_directory_symlink(entry.path(), data / entry.path().filename(), failed);
    for (const auto& entry : std::filesystem::directory_iterator(built / "DefaultConfigs", failed))
        if (entry.path().filename() != "Config_04.xml")
            std::filesystem::create_symlink(entry.path(), data / "DefaultConfigs" / entry.path().filename(), failed);
    TiXmlDocument preset;
    TiXmlElement* quality = nullptr;
    if (preset.LoadFile((built / "DefaultConfigs/Config_04.xml").c_str()) && preset.RootElement() != nullptr)
        if (TiXmlElement* video = preset.RootElement()->FirstChildElement("Resolution"))
            quality = video->FirstChildElement("LightQuality");
    if (failed || quality == nullptr || quality->FirstChild() == nullptr)
    {
        error = "the low-light data folder cannot be made: " + failed.message();
        return false;
    }
    quality->FirstChild()->SetValue("0");
    if (!preset.SaveFile((data / "DefaultConfigs/Config_04.xml").c_str()))
    {
        error = "the low-light preset cannot be written";
        return false;
    }
    return true;
}

class SceneFrameGolden : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto why = TestSupport::XvfbServer::Unavailable())
            GTEST_SKIP() << *why;
        ASSERT_TRUE(std::filesystem::exists(TestSupport::BuiltDataRoot() + ASHFORD)) << "build the DemoData target first";
    }

    // The level's frame at the preset, from its start camera or from eye and target when given.
    static void Frame(const std::string& layout, int preset, Image& frame, std::vector<std::string> view = {},
                      const std::string& data = TestSupport::BuiltDataRoot() + "Data")
    {
        std::vector<std::string> options = {"--frame", "--preset", std::to_string(preset)};
        options.insert(options.end(), view.begin(), view.end());
        SceneCheckTest::RunSceneCheck({data, TestSupport::BuiltDataRoot() + layout}, frame, options);
    }
};

// One suite for each part of the world drawn, so that each runs in a process and a time limit of its own.
class GroundFrameGolden : public SceneFrameGolden
{
};
class LevelNodesFrameGolden : public SceneFrameGolden
{
};
class WaterRoadsFrameGolden : public SceneFrameGolden
{
};

// The ground's layers, blend maps and tiles as the battle sees them: from the home start camera, and from high
// above the middle of the map (a little from the south, so the camera keeps its up axis), the whole map in view.
TEST_F(GroundFrameGolden, TheFirstMapsGroundFromItsStartCameraAndFromAboveDrawsAsItsGoldens)
{
    Image start;
    Image above;
    Frame(ASHFORD, 4, start);
    if (HasFatalFailure())
        return;
    Frame(ASHFORD, 4, above, {"--eye", "0,-1,120", "--target", "0,0,0"});
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(TestSupport::MatchesGolden(start, "Ground", "AshfordStartCamera", FRAME_TOLERANCE));
    EXPECT_TRUE(TestSupport::MatchesGolden(above, "Ground", "AshfordAbove", FRAME_TOLERANCE));
}

// The level's nodes from the start camera at the low preset (light quality 0) and the high one (1). The light
// quality alone, at the high preset, changes the picture exactly when the map has grouped lights.
TEST_F(LevelNodesFrameGolden, TheFirstMapFromItsStartCameraAtEitherLightQualityDrawsAsItsGoldens)
{
    Image low;
    Image high;
    Image highAtLowLights;
    Frame(ASHFORD, 0, low);
    if (HasFatalFailure())
        return;
    Frame(ASHFORD, 4, high);
    if (HasFatalFailure())
        return;
    TestSupport::TempFolder folder;
    std::string error;
    ASSERT_TRUE(MakeLowLightData(folder.Path(), error)) << error;
    Frame(ASHFORD, 4, highAtLowLights, {}, (folder / "Data"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(TestSupport::MatchesGolden(low, "LevelNodes", "FrameAshfordLightQuality0", FRAME_TOLERANCE));
    EXPECT_TRUE(TestSupport::MatchesGolden(high, "LevelNodes", "FrameAshfordLightQuality1", FRAME_TOLERANCE));

    const int grouped = CountGroupedLights(TestSupport::BuiltDataRoot() + ASHFORD);
    ASSERT_GE(grouped, 0);
    const TestSupport::ImageDifference lights =
        TestSupport::CompareImages(highAtLowLights, high, FRAME_TOLERANCE.channelThreshold);
    const std::size_t pixels = std::size_t(SceneCheck::WIDTH) * SceneCheck::HEIGHT;
    if (grouped == 0)
        EXPECT_LE(lights.differing, std::size_t(FRAME_TOLERANCE.differingShare * pixels)) << "no grouped lights";
    else
    {
        // Lit where the lights stand, not over the whole frame.
        EXPECT_GT(lights.differing, std::size_t(FRAME_TOLERANCE.differingShare * pixels)) << grouped << " lights";
        EXPECT_LT(lights.differing, pixels / 2);
    }
}

// The third map's lake in its southern band, and the first map's road along its north edge with the fence beyond
// it, from above.
TEST_F(WaterRoadsFrameGolden, TheThirdMapsLakeAndTheFirstMapsRoadFromAboveDrawAsTheirGoldens)
{
    Image lake;
    Image road;
    Frame(SUNKENKEEP, 4, lake, {"--eye", "0,-56.5,40", "--target", "0,-56,0"});
    if (HasFatalFailure())
        return;
    Frame(ASHFORD, 4, road, {"--eye", "0,46.5,40", "--target", "0,47,0"});
    if (HasFatalFailure())
        return;
    EXPECT_GT(CountWaterBlue(lake), std::size_t(SceneCheck::WIDTH) * SceneCheck::HEIGHT / 5);
    EXPECT_GT(CountBrown(road), 5000u);
    EXPECT_TRUE(TestSupport::MatchesGolden(lake, "LevelNodes", "FrameSunkenkeepLake", FRAME_TOLERANCE));
    EXPECT_TRUE(TestSupport::MatchesGolden(road, "LevelNodes", "FrameAshfordRoad", FRAME_TOLERANCE));
}
}
