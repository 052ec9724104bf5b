// The level layout's water section, blend images and layers over a renderer owner on the null device, and the
// water-material records.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <stb_image_write.h>
#include <tinyxml.h>

#include "Game/World/WorldOverRendererFixture.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/Texture.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CFogOfWarContext.h"
#include "Rendering/CForwardAlphaContext.h"
#include "Rendering/CWater.h"
#include "Support/LevelFixtures.h"
#include "Support/TempFolder.h"
#include "World/CGround.h"
#include "World/CWaterMaterial.h"
#include "World/CWorld.h"

namespace GroundSectionRenderTest
{
constexpr float PI = 3.14159265358979f;

// A binary greyscale image of 16-bit samples. The top value 65535 makes each sample two bytes,
// high byte first. Sample i is i * 97, so i = 3 gives 291 = 0x0123, written as 01 23. For 9 x 9
// the last sample is 80 * 97 = 7760, well inside 16 bits; from i = 676 on the value would wrap.
std::string Pgm(std::uint32_t width, std::uint32_t height)
{
    std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
    for (std::uint32_t i = 0; i < width * height; ++i)
        bytes += std::string{static_cast<char>((i * 97) >> 8 & 0xFF), static_cast<char>(i * 97 & 0xFF)};
    return bytes;
}

// The pixels must hold width * height * 4 bytes, as stb is given no size to check. The ASSERT
// leaves this helper alone when the write fails; the calling test goes on.
void WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba)
{
    ASSERT_NE(stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4), 0);
}

// Each test writes its input files to the temporary folder, loads a layout from there into the
// base fixture's world, and then reads the ground, the sea and water material 0.
class GroundSection : public WorldTest::WorldOverRenderer
{
protected:
    void SetUp() override
    {
        WorldOverRenderer::SetUp();
        // Every layout made by Load names this heightmap by its bare file name, so it has to lie
        // beside the layout file.
        TestSupport::TempFolder::WriteFile(m_folder / "ground.pgm", Pgm(9, 9));
    }

    // A layout of a side x side ground with the extra elements after "Ground".
    void Load(const std::string& extra, const std::string& side = "128")
    {
        // The side is passed as text and goes into both Width and Height unchanged, so that a test
        // can also try sides that are no valid number.
        const std::string text = "<Layout><Ground><Heightmap><PathWithName>ground.pgm</PathWithName><MaxHeight>20"
                                 "</MaxHeight></Heightmap><Width>" +
                                 side + "</Width><Height>" + side + "</Height></Ground>" + extra + "</Layout>";
        TestSupport::TempFolder::WriteFile(m_folder / "test.layout.xml", text);
        // Cleared before the load, so that what the log holds afterwards comes from this load.
        m_log.clear();
        m_world->LoadLevel(m_folder / "test.layout.xml");
    }

    // Reads one float back from water material 0, the one the sea uses. The start value -99 is
    // expected by no test, so a name that fills nothing in shows up as a wrong value.
    float Parameter(const char* name)
    {
        float value = -99.0f;
        m_world->GetWaterMaterial(0)->GetMaterial()->GetParameter(name, &value, 1, 0, sizeof(value));
        return value;
    }

    // Asked from the world on each call, not kept, because a test may load a second layout. The
    // world must have a ground object; that object exists even when its build was refused, which
    // IsBuilt tells.
    CGround& Ground() { return *m_world->GetGround(); }

    TestSupport::TempFolder m_folder;
};

TEST_F(GroundSection, AnEmptyWaterSectionGivesMaterialZeroItsDefaultsAndTheSeaItsTextures)
{
    // Only the active flag is given, so each value checked below is a default and not something
    // read from the layout.
    Load("<Water><IsActive>true</IsActive></Water>");
    ASSERT_TRUE(Ground().IsBuilt());
    ASSERT_TRUE(m_world->GetWater()->IsBuilt());
    EXPECT_EQ(Parameter("WATER_MAXALPHA"), 0.5f);
    EXPECT_EQ(Parameter("WATER_ALPHADIST"), 2.0f);
    EXPECT_EQ(Parameter("WATER_FRESNELPOW"), 16.0f);
    // The wave layer's default angle is held as 90 degrees, while the material parameter is in
    // radians: 90 * PI / 180 = PI / 2.
    EXPECT_FLOAT_EQ(Parameter("WATER_LAYER1_ANGLE"), PI / 2.0f);
    EXPECT_EQ(m_world->GetWater()->GetHeight(), 0.0f);
    CWaterMaterial& material = *m_world->GetWaterMaterial(0);
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        ASSERT_NE(material.GetWaveTexture(i), nullptr);
        EXPECT_EQ(std::string(material.GetWaveTexture(i)->m_desc.GetName()), "NOISE" + std::to_string(i));
    }
    // The texture's path still carries the option after the extension, unlike the paths that the
    // water records store, which are cut.
    EXPECT_STREQ(material.GetWaveTexture(0)->m_desc.GetPath(),
                 "3D/Textures/Water/NormalNoise/Lnd_WaterX_WaveXX_00_N.tga -dxt5nm");
    // The shipped wave maps load, so the sea's textures become ready.
    bool ready = false;
    // Loading goes on in the background, so readiness is polled: at most 300 rounds, ending as
    // soon as both wave textures are ready.
    for (int i = 0; i < 300 && !ready; ++i)
    {
        Settle();
        ready = material.GetWaveTexture(0)->IsReady() && material.GetWaveTexture(1)->IsReady();
    }
    EXPECT_TRUE(ready);
}

TEST_F(GroundSection, TheWaterSamplesThePassTexturesInTheirOrderAndBecomesReady)
{
    Load("<Water><IsActive>true</IsActive></Water>");
    CWaterMaterial& material = *m_world->GetWaterMaterial(0);
    const CDeferredContext& deferred = *m_renderer->GetDeferred();
    // Depth is expected twice, in first place and again after the scene colour and the fog, so the
    // same pointer fills two holders.
    QelRenderer::Texture* depth = deferred.GetTarget(CDeferredContext::TARGET_DEPTH);
    std::vector<QelRenderer::Texture*> expected{depth, deferred.GetTarget(CDeferredContext::TARGET_SCENE)};
    // Fog is optional: without a fog context, or with one that has no texture, nothing is pushed.
    // The list then has five textures instead of six and the later ones move up by one place.
    if (QelRenderer::Texture* fog = m_renderer->GetFogOfWar() != nullptr ? m_renderer->GetFogOfWar()->GetFogTexture()
                                                                         : nullptr)
        expected.push_back(fog);
    expected.push_back(depth);
    expected.push_back(m_renderer->GetForwardAlpha()->GetReflectedTarget());
    expected.push_back(m_renderer->GetForwardAlpha()->GetWaterSkyTarget());
    // Checked before the comparison, as two null pointers would compare equal there and hide an
    // absent target.
    for (QelRenderer::Texture* texture : expected)
        ASSERT_NE(texture, nullptr);
    bool ready = false;
    for (int i = 0; i < 300 && !ready; ++i)
    {
        Settle();
        // A new copy is taken in each round, so that the answer is about the holders as they stand
        // after this Settle.
        QelRenderer::Property copy = material.GetProperty();
        ready = copy.AreTexturesReady();
    }
    EXPECT_TRUE(ready);
    // The last holders, after the declarations, the material and the two wave holders. Read once the posted work
    // has run: the wave holder takes its texture through the render thread.
    QelRenderer::Property property = material.GetProperty();
    // Counted from the end, so the number of declarations in front does not matter. With nine
    // modifiers and six expected textures the pass textures start at 9 - 6 = 3.
    const auto first = property.GetModifierCount() - static_cast<std::int32_t>(expected.size());
    // Stops the test before first - 1 can become a bad index; three modifiers are the least that
    // the material and the two wave holders need.
    ASSERT_GE(first, 3);
    // The entry just before the pass textures must be the second wave's holder. This pins the
    // border between the two groups, so a surplus or lost holder is noticed.
    EXPECT_EQ(property.GetEntry(first - 1).modifier->GetTexture(0), material.GetWaveTexture(1));
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(property.GetEntry(first + static_cast<std::int32_t>(i)).modifier->GetTexture(0), expected[i]) << i;
}

TEST_F(GroundSection, TheWaterKeysReachTheMaterialTheSeaAndTheGroundsFlow)
{
    Load("<Water><IsActive>true</IsActive><WaterHeight>3.5</WaterHeight><WaterAngle0>180</WaterAngle0>"
         "<MinAlpha>0.25</MinAlpha><FlowActive>true</FlowActive><FlowSize>2</FlowSize>"
         "<FlowPath>3D/Textures/Water/WaterFlow_01_DFF.tga -dxt1c</FlowPath></Water>");
    // Angles are written in degrees in the layout and reach the material in radians, so 180
    // becomes PI.
    EXPECT_FLOAT_EQ(Parameter("WATER_LAYER0_ANGLE"), PI);
    // The key MinAlpha is what arrives in the parameter WATER_MAXALPHA, in spite of the two names.
    // The default there is 0.5, so 0.25 can only come from the key.
    EXPECT_EQ(Parameter("WATER_MAXALPHA"), 0.25f);
    EXPECT_EQ(m_world->GetWater()->GetHeight(), 3.5f);
    const CWaterMaterial& material = *m_world->GetWaterMaterial(0);
    // The option " -dxt1c" is cut off when the flow path is read.
    EXPECT_EQ(material.GetFlow().flowPath, "3D/Textures/Water/WaterFlow_01_DFF.tga");
    // Step bit 2 of the ground's property is set while the flow is on. The flow is drawn by the
    // ground, so its size is read from the ground's material below and not from the water
    // material.
    EXPECT_TRUE(Ground().GetProperty().TestStepBit(2));
    float size = 0.0f;
    Ground().GetMaterial()->GetParameter("FLOWSIZE", &size, 1, 0, sizeof(size));
    EXPECT_EQ(size, 2.0f);

    // Any other text than "true" leaves the flow off.
    Load("<Water><IsActive>true</IsActive><FlowActive>True</FlowActive></Water>");
    EXPECT_FALSE(Ground().GetProperty().TestStepBit(2));
    // The tile's draw geometry answers with a property of its own, so it is asked as well as the
    // ground. The first load had the flow on, so a bit left over from it would show here.
    EXPECT_FALSE(Ground().GetTiles()[0].drawGeometry->GetProperty().TestStepBit(2));
}

TEST_F(GroundSection, BlendImagesAndLayersReachTheGround)
{
    // The images are 128 x 128, the same as the ground's side. All but the first pixel stay zero.
    std::vector<std::uint8_t> rgba(128 * 128 * 4, 0);
    // Four different values, so that two swapped channels cannot pass. In hex they are 0A, 14, 1E
    // and 28; packed with alpha on top and blue at the bottom they give 0x280A141E.
    rgba[0] = 10;  // red
    rgba[1] = 20;  // green
    rgba[2] = 30;  // blue
    rgba[3] = 40;  // alpha
    WritePng(m_folder / "blend0.png", 128, 128, rgba);
    WritePng(m_folder / "blend1.png", 128, 128, std::vector<std::uint8_t>(128 * 128 * 4, 255));
    Load("<Stencilmap><PathWithName>blend0.png</PathWithName><PathWithName1>blend1.png</PathWithName1><Layers>"
         "<Layer><ID>1</ID><Filename>3D/Textures/Blob.tga</Filename></Layer>"
         "<Layer><ID>3</ID><Filename>3D/Textures/Placeholder.tga</Filename></Layer></Layers></Stencilmap>");
    ASSERT_TRUE(Ground().IsBuilt());
    // Byte 0 blue, 1 green, 2 red, 3 alpha.
    EXPECT_EQ(Ground().GetBlendPixels(0)[0], 0x280A141Eu);
    // The next pixel was zero in all four channels, alpha included, and has to stay so.
    EXPECT_EQ(Ground().GetBlendPixels(0)[1], 0u);
    EXPECT_EQ(Ground().GetBlendPixels(1)[5], 0xFFFFFFFFu);
    // Layer IDs in the layout count from 1 and the ground's indices from 0: ID 1 is layer 0 and ID
    // 3 is layer 2.
    EXPECT_STREQ(Ground().GetLayerTexture(0)->m_desc.GetPath(), "3D/Textures/Blob.tga");
    EXPECT_STREQ(Ground().GetLayerTexture(2)->m_desc.GetPath(), "3D/Textures/Placeholder.tga");
    // No element names ID 2, so layer 1 shows the placeholder as its default. Layer 2 has the same
    // path because the layout asked for it, so the path alone does not tell the two cases apart.
    EXPECT_STREQ(Ground().GetLayerTexture(1)->m_desc.GetPath(), "3D/Textures/Placeholder.tga");
    // A colour is pending for a layer whose texture was named and found; a layer left at its
    // default has none to wait for.
    EXPECT_TRUE(Ground().IsLayerColourPending(0));
    EXPECT_FALSE(Ground().IsLayerColourPending(1));
}

// The first campaign map's ground: its four layers are the demo's ground textures, each read back as the colour
// it was drawn in; its blend images put sand along the sea, the track round the village and rock on the eastern
// rise over the grass; and the ground colour is made from them.
TEST_F(GroundSection, TheFirstCampaignMapLaysItsFourLayersByItsBlendImages)
{
    // The root is set before the load, because the layout names its textures relative to it and
    // the temporary folder does not hold them.
    m_world->SetAssetRoot(TestSupport::BuiltDataRoot());
    m_world->LoadLevel(TestSupport::BuiltDataRoot() + "Data/3D/Levels/Camp01_Ashford.layout.xml");
    ASSERT_TRUE(Ground().IsBuilt()) << "build the DemoData target";
    // A layer's expected texture and its colour as 0xRRGGBB. The position in the array is the
    // layer's index in the ground.
    struct Layer
    {
        const char* path;
        std::uint32_t rgb;
    };
    const Layer layers[] = {{"3D/Textures/Ground/Grass_01.tga", 0x6E8746},
                            {"3D/Textures/Ground/Dirt_01.tga", 0x7A5A3A},
                            {"3D/Textures/Ground/Rock_01.tga", 0x85847E},
                            {"3D/Textures/Ground/Sand_01.tga", 0xC8B482}};
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(Ground().GetLayerTexture(i)->m_desc.GetPath(), layers[i].path) << i;
    // The ground colour texture comes only after some frames, so the world is updated and the
    // posted work run in turn, for at most 500 rounds.
    for (int i = 0; i < 500 && Ground().GetGroundColourTexture() == nullptr; ++i)
    {
        m_world->Update(Common::Dt(16));
        Settle();
    }
    ASSERT_NE(Ground().GetGroundColourTexture(), nullptr);
    // Read after the ground colour exists, since it is made from these layers' colours.
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        // The mean of a 4 x 4 level of the speckled texture, through DXT1's 5:6:5 colours.
        const std::array<float, 3>& colour = Ground().GetLayerColour(i);
        // The shift 16 - 8 * c picks red, green and blue in turn. For grass, 0x6E8746, red is 0x6E
        // = 110, or 0.431. The tolerance of 0.04 is about ten steps of 255, a little more than one
        // step of a 5-bit channel.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(colour[c], static_cast<float>((layers[i].rgb >> (16 - 8 * c)) & 0xFF) / 255.0f, 0.04f)
                << "layer " << i << " channel " << c;
    }
    // Texels (column, row), row 0 on the low-y edge; in memory blue, green, red, alpha.
    const auto blend = [&](std::uint32_t column, std::uint32_t row) { return Ground().GetBlendPixels(0)[row * 128 + column]; };
    // The lambda's index is row * 128 + column, so this texel is 64 * 128 + 0 = 8192.
    EXPECT_EQ(blend(0, 64), 0xFF000000u);    // the shore: sand by alpha
    EXPECT_EQ(blend(64, 64), 0x0000FF00u);   // the village: the track by green
    EXPECT_EQ(blend(64, 111), 0x0000FF00u);  // under the road
    EXPECT_EQ(blend(110, 28), 0x000000FFu);  // the eastern rise: rock by blue
    EXPECT_EQ(blend(40, 40), 0u);            // grass alone
    // Grass shows where nothing is blended and the other three layers use channels of the first
    // map, so the second map has to be zero throughout.
    EXPECT_EQ(Ground().GetBlendPixels(1), std::vector<std::uint32_t>(128 * 128, 0u));
    // Every texture the ground and the sea sample comes ready: both draw.
    bool ready = false;
    for (int i = 0; i < 300 && !ready; ++i)
    {
        Settle();
        QelRenderer::Property ground = Ground().GetProperty();
        QelRenderer::Property sea = m_world->GetWaterMaterial(0)->GetProperty();
        // Ground and sea must be ready in the same round, not one after the other.
        ready = ground.AreTexturesReady() && sea.AreTexturesReady();
    }
    EXPECT_TRUE(ready);
}

TEST_F(GroundSection, BadInputIsRefusedOrDefaultedWithItsLineAndTheRestIsBuilt)
{
    // A valid image, but of 64 x 64 where the ground needs 128 x 128, so it is refused for its
    // size alone.
    WritePng(m_folder / "small.png", 64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 255));
    WritePng(m_folder / "whole.png", 128, 128, std::vector<std::uint8_t>(128 * 128 * 4, 255));
    const std::string whole = TestSupport::TempFolder::ReadFile(m_folder / "whole.png");
    // The first half of a good file: the size is right and the data ends too early. The whole file
    // is only the source for this and is named by no layout.
    TestSupport::TempFolder::WriteFile(m_folder / "truncated.png", whole.substr(0, whole.size() / 2));
    // Each element but the last is bad in one way of its own. The XML comment between them checks
    // that the walk over the layers passes nodes that are not elements. The good ID 6 stands last,
    // so taking it shows that none of the bad ones ended the walk.
    const std::string layers = "<Layers><Layer><ID>0</ID><Filename>3D/Textures/Placeholder.tga</Filename></Layer>"
                               "<!-- a comment --><Layer><ID>9</ID><Filename>3D/Textures/Blob.tga</Filename></Layer>"
                               "<Layer><ID>x</ID><Filename>3D/Textures/Blob.tga</Filename></Layer>"
                               "<Layer><ID>2</ID></Layer>"
                               "<Layer><ID>4</ID><Filename>3D/Textures/Missing.tga</Filename></Layer>"
                               "<Layer><ID>5</ID><Filename>../Data/3D/Textures/Blob.tga</Filename></Layer>"
                               "<Layer><ID>6</ID><Filename>3D/Textures/Blob.tga</Filename></Layer></Layers>";
    Load("<Water><IsActive>true</IsActive><FlowActive>true</FlowActive><FlowPath></FlowPath>"
         "<PathLayer1>3D/Textures/Water/NoWave.tga -dxt5nm</PathLayer1><FresnelPow>nan</FresnelPow></Water>"
         "<Stencilmap><PathWithName>small.png</PathWithName><PathWithName1>truncated.png</PathWithName1>" +
         layers + "</Stencilmap>");
    ASSERT_TRUE(Ground().IsBuilt());
    ASSERT_TRUE(m_world->GetWater()->IsBuilt());
    // The blend maps keep their fresh content.
    EXPECT_EQ(Ground().GetBlendPixels(0), std::vector<std::uint32_t>(128 * 128, 0x00FF0000u));
    // The two maps start out differently: the first with full red, 0x00FF0000, in each texel, the
    // second with zero.
    EXPECT_EQ(Ground().GetBlendPixels(1), std::vector<std::uint32_t>(128 * 128, 0u));
    // Layers 1 and 6 (IDs 0, 9, "x" skipped; 2 without a file; 4 and 5 missing) keep their defaults.
    for (std::uint32_t i : {0u, 1u, 3u, 4u, 6u, 7u})
        EXPECT_FALSE(Ground().IsLayerColourPending(i)) << i;
    // ID 6 is index 5, the one layer here with a usable ID and an existing file.
    EXPECT_TRUE(Ground().IsLayerColourPending(5));
    EXPECT_STREQ(Ground().GetLayerTexture(5)->m_desc.GetPath(), "3D/Textures/Blob.tga");
    EXPECT_STREQ(Ground().GetLayerTexture(3)->m_desc.GetPath(), "3D/Textures/Placeholder.tga");
    // The missing wave map keeps the default, the empty flow path the default flow map; the bad number its value.
    const CWaterMaterial& material = *m_world->GetWaterMaterial(0);
    EXPECT_STREQ(material.GetWaveTexture(1)->m_desc.GetPath(),
                 "3D/Textures/Water/NormalNoise/Lnd_WaterX_WaveXX_01_N.tga -dxt5nm");
    // An empty path does not switch the flow off; only the FlowActive key decides that.
    EXPECT_TRUE(Ground().GetProperty().TestStepBit(2));
    EXPECT_STREQ(Ground().GetFlowHolder()->GetHeldTexture()->m_desc.GetPath(), "3D/Textures/Water/WaterFlow_01_DFF.tga");
    // "nan" is refused as a number, so the default of 16 stays. Had it been taken, this comparison
    // would fail, as NaN equals nothing.
    EXPECT_EQ(Parameter("WATER_FRESNELPOW"), 16.0f);

    // Sizes out of bounds or not numbers build no ground.
    for (const char* side : {"-64", "100000", "nan"})
    {
        // The world still holds what the load before it made, so each of these loads also has to
        // replace a ground that may have been built.
        Load("", side);
        EXPECT_FALSE(Ground().IsBuilt()) << side;
    }
}

// Moves on by one character after each hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A ground layer whose texture is missing is said once, by its name, however many frames draw the ground after
// it (no loader's "File not found" box either); a layout naming no ground texture at all is said once as well.
TEST_F(GroundSection, AMissingGroundTextureIsOneLineNamingIt)
{
    // Five frames, each followed by Settle, so that a message repeated per frame would be counted
    // more than once.
    const auto frames = [this]
    {
        for (int i = 0; i < 5; ++i)
        {
            m_world->Update(Common::Dt(16));
            Settle();
        }
    };
    // Capturing starts before the load, because the message may come from loading or from drawing.
    // GetCapturedStderr ends the capture, so the second half of the test needs one of its own.
    testing::internal::CaptureStderr();
    Load("<Stencilmap><Layers><Layer><ID>2</ID><Filename>3D/Textures/Ground/Nowhere_01.tga</Filename></Layer>"
         "</Layers></Stencilmap>");
    ASSERT_TRUE(Ground().IsBuilt());
    frames();
    const std::string missing = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Occurrences(missing, "3D/Textures/Ground/Nowhere_01.tga"), 1u) << missing;
    // Naming a texture that cannot be found is a different case from naming none, and must not
    // bring both messages.
    EXPECT_EQ(Occurrences(missing, "names no ground texture"), 0u) << missing;
    EXPECT_EQ(missing.find("File not found"), std::string::npos) << missing;
    EXPECT_STREQ(Ground().GetLayerTexture(1)->m_desc.GetPath(), "3D/Textures/Placeholder.tga");

    testing::internal::CaptureStderr();
    Load("");
    ASSERT_TRUE(Ground().IsBuilt());
    frames();
    const std::string none = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Occurrences(none, "names no ground texture"), 1u) << none;
    EXPECT_EQ(none.find("File not found"), std::string::npos) << none;
}

TEST(WaterMaterialRecords, PathsAreCutAfterTheExtensionAndRecordsRoundTrip)
{
    struct Case
    {
        const char* text;
        const char* cut;
    };
    // An option after the extension, no option, a dot in a folder's name that must not be taken
    // for the extension, and a text without any extension, which stays whole.
    const Case cases[] = {
        {"3D/Textures/Water/NormalNoise/Lnd_WaterX_WaveXX_00_N.tga -dxt5nm",
         "3D/Textures/Water/NormalNoise/Lnd_WaterX_WaveXX_00_N.tga"},
        {"3D/Textures/Water/a.tga", "3D/Textures/Water/a.tga"},
        {"3D/my.folder/a.tga -x", "3D/my.folder/a.tga"},
        {"no extension here", "no extension here"},
    };
    for (const Case& c : cases)
    {
        std::string path = c.text;
        CutWaterPath(path);
        EXPECT_EQ(path, c.cut);
    }
    std::string late(300, 'a');
    // Five characters replace five, so the length stays 300 and the extension starts at index 260,
    // beyond the part that is searched.
    late.replace(260, 5, ".tga ");
    std::string kept = late;
    CutWaterPath(kept);
    EXPECT_EQ(kept, late);  // past the first 251 characters

    // The values set here are meant to survive a write and a read. The paths carry no option,
    // since reading would cut it and the records would then differ.
    WaterParameters parameters;
    parameters.waterHeight = 2.5f;
    parameters.ambiantColor = {0.1f, 0.2f, 0.3f};
    WaterFlowSettings flow;
    flow.flowActive = true;
    flow.flowColor = {0.5f, 0.25f, 1.0f};
    flow.flowPath = "3D/Textures/Water/Flow.tga";
    WaterWaveLayer layer = DefaultWaterWaveLayer(1);
    layer.scale = 0.75f;
    layer.path = "3D/Textures/Water/Wave.tga";
    // All three records go into one element. The wave layer's index is given to both the writer
    // and the reader, so that they use the same numbered keys.
    TiXmlElement element("Water");
    WriteWaterParameters(element, parameters);
    WriteWaterFlow(element, flow);
    WriteWaterWaveLayer(element, 1, layer);
    // The targets start with default values, so a changed value that was not written or not read
    // leaves a default behind and breaks the comparison.
    WaterParameters readParameters;
    WaterFlowSettings readFlow;
    WaterWaveLayer readLayer = DefaultWaterWaveLayer(1);
    ReadWaterParameters(readParameters, element);
    ReadWaterFlow(readFlow, element);
    ReadWaterWaveLayer(readLayer, element, 1);
    EXPECT_EQ(readParameters, parameters);
    EXPECT_EQ(readFlow, flow);
    EXPECT_EQ(readLayer, layer);

    // A missing key keeps its value, but a missing "FlowPath" empties the path.
    const TiXmlElement empty("Water");
    WaterFlowSettings defaults;
    ReadWaterFlow(defaults, empty);
    EXPECT_EQ(defaults.flowPath, "");
    EXPECT_FALSE(defaults.flowActive);
    // In degrees here: the two default waves run at right angles to each other.
    EXPECT_EQ(DefaultWaterWaveLayer(0).angle, 0.0f);
    EXPECT_EQ(DefaultWaterWaveLayer(1).angle, 90.0f);
}

TEST(WaterMaterialRecords, MaterialThreeAskedTwiceIsOneObjectWithTheDefaults)
{
    WaterMaterialMap map;
    CWaterMaterial* first = GetWaterMaterial(3, map);
    // The first call makes the entry and the second finds it, so the map has one element and both
    // callers share the object.
    EXPECT_EQ(GetWaterMaterial(3, map), first);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(first->GetParameters(), DefaultWaterParameters());
    EXPECT_EQ(first->GetWaveLayer(1), DefaultWaterWaveLayer(1));
    EXPECT_EQ(first->GetName(), "Default");
    float angle = 0.0f;
    // The parameters are already in the material after creation, with no layout read: 90 degrees
    // arrive as PI / 2.
    first->GetMaterial()->GetParameter("WATER_LAYER1_ANGLE", &angle, 1, 0, sizeof(angle));
    EXPECT_FLOAT_EQ(angle, PI / 2.0f);
}
}
