// The scene check's --frame: a level drawn whole through the battle's renderer owner, compared with its goldens
// under an X server of the test's own; its arguments; and its causes, drawn in this process.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Common/Math/FixedVector3.h"
#include "Common/Math/Ray.h"
#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "Rendering/CGameCamera.h"
#include "SceneCheck/SceneCheck.h"
#include "Support/Image.h"
#include "Support/ImageCompare.h"
#include "Support/LevelFixtures.h"
#include "Support/TempFolder.h"
#include "Support/XvfbServer.h"
#include "Tools/SceneCheckRun.h"
#include "World/CWorld.h"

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

// A light point the layout lists under one of the two light-quality groups: where it stands and how far it lights.
struct GroupedLight
{
    std::string name;
    Math::LocalVector3 position;
    float radius = 0.0f;
    float groundHeight = 0.0f;  // of the ground under it
};

// The layout's grouped light points; false when the layout or a grouped light's position or radius cannot be read.
bool ReadGroupedLights(const std::string& layout, std::vector<GroupedLight>& outLights)
{
    outLights.clear();
    TiXmlDocument document;
    if (!document.LoadFile(layout.c_str()) || document.RootElement() == nullptr)
        return false;
    const auto text = [](const TiXmlElement& node, const char* child) -> std::string {
        const TiXmlElement* element = node.FirstChildElement(child);
        return element != nullptr && element->GetText() != nullptr ? element->GetText() : "";
    };
    // A group is a level node named after its light set; its lights are the nodes under its "Children".
    const auto isGroup = [&](const TiXmlElement& node) {
        const std::string name = text(node, "Name");
        return name == "LIGHTS_LOWCONFIG" || name == "LIGHTS_HIGHCONFIG";
    };
    std::vector<std::pair<const TiXmlElement*, bool>> open{{document.RootElement(), false}};
    while (!open.empty())
    {
        const auto [element, inGroup] = open.back();
        open.pop_back();
        const bool group = inGroup || (element->ValueStr() == "LevelNode" && isGroup(*element));
        for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr;
             child = child->NextSiblingElement())
        {
            if (group && child->ValueStr() == "LevelNode" && child->Attribute("Type") != nullptr &&
                std::string(child->Attribute("Type")) == "3")
            {
                GroupedLight light;
                light.name = text(*child, "Name");
                const TiXmlElement* at = child->FirstChildElement("Position");
                if (at == nullptr || at->QueryFloatAttribute("X", &light.position.x) != TIXML_SUCCESS ||
                    at->QueryFloatAttribute("Y", &light.position.y) != TIXML_SUCCESS ||
                    at->QueryFloatAttribute("Z", &light.position.z) != TIXML_SUCCESS)
                    return false;
                const std::string radius = text(*child, "RADIUS");
                char* end = nullptr;
                light.radius = std::strtof(radius.c_str(), &end);
                if (radius.empty() || *end != '\0' || !(light.radius > 0.0f))
                    return false;
                outLights.push_back(light);
            }
            open.push_back({child, group});
        }
    }
    return true;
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
class LevelLightsFrameGolden : public SceneFrameGolden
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

// The level's nodes from the start camera at the low preset (light quality 0, no deferred shading, so no light
// point draws) and the high one (deferred, light quality 1).
TEST_F(LevelNodesFrameGolden, TheFirstMapFromItsStartCameraAtEitherLightQualityDrawsAsItsGoldens)
{
    Image low;
    Image high;
    Frame(ASHFORD, 0, low);
    if (HasFatalFailure())
        return;
    Frame(ASHFORD, 4, high);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(TestSupport::MatchesGolden(low, "LevelNodes", "FrameAshfordLightQuality0", FRAME_TOLERANCE));
    EXPECT_TRUE(TestSupport::MatchesGolden(high, "LevelNodes", "FrameAshfordLightQuality1", FRAME_TOLERANCE));
}

// Over the home start point toward its lights: the grouped ones stand beyond the start camera's view, as do the
// mists and the shaft, which this view shows too.
constexpr Math::LocalVector3 LIGHTS_EYE{-40.0f, -18.0f, 20.0f};
constexpr Math::LocalVector3 LIGHTS_TARGET{-40.0f, 8.0f, 1.5f};
// The scene check's options placing its camera at eye and target.
std::vector<std::string> ViewOptions(const Math::LocalVector3& eye, const Math::LocalVector3& target)
{
    const auto point = [](const Math::LocalVector3& p) {
        char text[96];
        std::snprintf(text, sizeof(text), "%g,%g,%g", p.x, p.y, p.z);
        return std::string(text);
    };
    return {"--eye", point(eye), "--target", point(target)};
}

// The glow, the bloom and the edge smoothing carry a light's change a few pixels past its volume's outline.
constexpr int POST_EFFECT_SPREAD = 12;

// Per pixel of the frame, the lights whose volume its view ray passes through (bit i for lights[i]), since a light
// point's sphere draws only there, and those within half of whose radius lies the ground the pixel sees (taken
// as level with the ground under the light). Seen through the camera at the frame's size.
struct LightPixels
{
    std::vector<std::uint32_t> volumes;
    std::vector<std::uint32_t> ground;
};
LightPixels FindLightPixels(const CGameCamera& camera, const std::vector<GroupedLight>& lights)
{
    const int w = int(SceneCheck::WIDTH);
    const int h = int(SceneCheck::HEIGHT);
    const std::vector<std::uint32_t> none(std::size_t(w) * h, 0);
    LightPixels pixels{none, none};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const Math::Ray ray = camera.ScreenToWorldRay(float(x) + 0.5f, float(y) + 0.5f);
            const std::size_t pixel = std::size_t(y) * w + x;
            for (std::size_t i = 0; i < lights.size() && i < 32; ++i)
            {
                const GroupedLight& light = lights[i];
                float distance = 0.0f;
                if (Math::RayIntersectsSphere(ray, light.position, light.radius, distance))
                    pixels.volumes[pixel] |= 1u << i;
                if (!(ray.direction.z < 0.0f))
                    continue;
                const float t = (light.groundHeight - ray.origin.z) / ray.direction.z;
                const Math::LocalVector3 seen{ray.origin.x + t * ray.direction.x, ray.origin.y + t * ray.direction.y,
                                              light.groundHeight};
                if (seen.Subtract(light.position).Length() < 0.5f * light.radius)
                    pixels.ground[pixel] |= 1u << i;
            }
        }
    return pixels;
}

// The pixels within POST_EFFECT_SPREAD (a square) of a covered one.
std::vector<bool> Widened(const std::vector<std::uint32_t>& covered)
{
    const int w = int(SceneCheck::WIDTH);
    const int h = int(SceneCheck::HEIGHT);
    std::vector<bool> near(covered.size(), false);
    for (std::size_t i = 0; i < covered.size(); ++i)
        near[i] = covered[i] != 0;
    // One axis after the other.
    for (const bool rows : {true, false})
    {
        std::vector<bool> widened = near;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                if (!near[std::size_t(y) * w + x])
                    continue;
                for (int d = -POST_EFFECT_SPREAD; d <= POST_EFFECT_SPREAD; ++d)
                {
                    const int u = rows ? x + d : x;
                    const int v = rows ? y : y + d;
                    if (u >= 0 && u < w && v >= 0 && v < h)
                        widened[std::size_t(v) * w + u] = true;
                }
            }
        near = std::move(widened);
    }
    return near;
}

// Each light quality with deferred shading: the high preset (light quality 1) beside the same preset at light
// quality 0, both from LIGHTS_EYE toward LIGHTS_TARGET. The first matches its golden (the lights, the mists, the
// shaft and the scorch marks); the two differ where each grouped light stands on the screen (projected from its
// node) and match within the frames' tolerance outside the grouped lights' volumes.
TEST_F(LevelLightsFrameGolden, TowardItsLightsTheFirstMapDrawsAsItsGoldenAndTheQualitiesDifferOnlyAtTheGroupedLights)
{
    std::vector<GroupedLight> lights;
    ASSERT_TRUE(ReadGroupedLights(TestSupport::BuiltDataRoot() + ASHFORD, lights));
    ASSERT_EQ(lights.size(), 3u) << "the first map's hearth and two torches";
    Image high;
    Image low;
    const std::vector<std::string> view = ViewOptions(LIGHTS_EYE, LIGHTS_TARGET);
    Frame(ASHFORD, 4, high, view);
    if (HasFatalFailure())
        return;
    TestSupport::TempFolder folder;
    std::string error;
    ASSERT_TRUE(MakeLowLightData(folder.Path(), error)) << error;
    Frame(ASHFORD, 4, low, view, (folder / "Data"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(TestSupport::MatchesGolden(high, "LevelNodes", "FrameAshfordLightsView", FRAME_TOLERANCE));

    CGameCamera camera([] { return CGameCamera::BackBuffer{SceneCheck::WIDTH, SceneCheck::HEIGHT}; });
    camera.SetView(Math::FixedVector3::FromLocal(LIGHTS_EYE), Math::FixedVector3::FromLocal(LIGHTS_TARGET));
    camera.GetVisitor()->VisitCamera(camera.GetCamera());
    const int threshold = FRAME_TOLERANCE.channelThreshold;
    const auto differs = [&](std::size_t pixel) {
        const std::uint8_t* a = &high.rgba[pixel * 4];
        const std::uint8_t* b = &low.rgba[pixel * 4];
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a[c]) - int(b[c])) > threshold)
                return true;
        return false;
    };
    // The ground under each light, from the level itself.
    CWorld world;
    world.SetAssetRoot(TestSupport::BuiltDataRoot());
    world.LoadLevel(TestSupport::BuiltDataRoot() + ASHFORD);
    ASSERT_NE(world.GetGround(), nullptr);
    for (GroupedLight& light : lights)
        light.groundHeight = world.GetTerrainHeight(light.position.x, light.position.y);
    const LightPixels pixels = FindLightPixels(camera, lights);
    // Where each light stands: the ground within half its radius, where it is bright, changes wherever no other
    // grouped light reaches and no grass stands (the blades are not lit by the light points); grass covers much of
    // the hearth's ground, so an eighth of those pixels is asked, where a light that did not draw changes none.
    for (std::size_t i = 0; i < lights.size(); ++i)
    {
        float px = 0.0f;
        float py = 0.0f;
        camera.WorldToScreen(Math::FixedVector3::FromLocal(lights[i].position), px, py);
        EXPECT_TRUE(px > 0.0f && px < float(SceneCheck::WIDTH) && py > 0.0f && py < float(SceneCheck::HEIGHT))
            << lights[i].name << " at " << px << ", " << py;
        std::size_t own = 0;
        std::size_t changed = 0;
        for (std::size_t pixel = 0; pixel < pixels.ground.size(); ++pixel)
            if (pixels.ground[pixel] == 1u << i)
            {
                ++own;
                changed += differs(pixel) ? 1 : 0;
            }
        EXPECT_GT(own, 400u) << lights[i].name;
        EXPECT_GT(changed, own / 8) << lights[i].name << " at " << px << ", " << py << ": " << own << " pixels";
    }
    // Elsewhere the same picture.
    const std::vector<bool> near = Widened(pixels.volumes);
    std::size_t outside = 0;
    std::size_t differing = 0;
    for (std::size_t pixel = 0; pixel < near.size(); ++pixel)
        if (!near[pixel])
        {
            ++outside;
            differing += differs(pixel) ? 1 : 0;
        }
    // The volumes leave enough of the frame for the comparison to mean something.
    EXPECT_GT(outside, near.size() / 3);
    EXPECT_LE(differing, std::size_t(FRAME_TOLERANCE.differingShare * double(outside))) << outside << " compared";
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
