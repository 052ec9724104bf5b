/*
 * Tests how video presets are loaded from a game folder, chosen by adapter or bandwidth score,
 * applied to the video section and recognised again. The fixture writes five preset files before
 * each test, and a test then starts a config on the game and user folders and works on its video
 * section. Both folders last for the whole test, so a second start reads what an earlier choice
 * saved. A threshold file has to be written before the start that should load it.
 */
#include "Config/CGameConfig.h"
#include "Config/VideoPresets.h"
#include "Support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace
{
using TestSupport::TempFolder;

// Preset i has shadow quality min(i, 3), texture quality i / 2, FXAA from 3 on, soft shadows at 4; preset 4
// asks for 2560 x 1440.
std::string PresetFile(int i)
{
    // A size of 0 x 0 means the preset has no size of its own. Integer division gives texture
    // qualities 0, 0, 1, 1, 2, so together with the shadow quality no two presets are alike: 2 is
    // (2, 1), 3 is (3, 1) and 4 is (3, 2). The search for a matching preset depends on that.
    return "<Config><Resolution>"
           "<Width>" + std::to_string(i == 4 ? 2560 : 0) + "</Width>"
           "<Height>" + std::to_string(i == 4 ? 1440 : 0) + "</Height>"
           "<VSync>true</VSync><Gamma>0.3</Gamma>"
           "<ShadowQuality>" + std::to_string(i < 3 ? i : 3) + "</ShadowQuality>"
           "<TextureQuality>" + std::to_string(i / 2) + "</TextureQuality>"
           "<FXAA>" + (i >= 3 ? "true" : "false") + "</FXAA>"
           "<SoftShadow>" + (i == 4 ? "true" : "false") + "</SoftShadow>"
           "</Resolution></Config>";
}

// Gives each test its own pair of folders. No threshold file is written here, so the built-in
// pairs apply unless a test adds one.
class VideoPresetsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_game / "Data/DefaultConfigs");
        for (int i = 0; i < VIDEO_PRESET_COUNT; ++i)
        {
            char name[64];
            // The two-digit padding yields Config_00.xml to Config_04.xml; the number in the name
            // is the preset's index.
            std::snprintf(name, sizeof(name), "Data/DefaultConfigs/Config_%02i.xml", i);
            TempFolder::WriteFile(m_game / name, PresetFile(i));
        }
    }

    void WriteThresholds(const std::string& text)
    {
        TempFolder::WriteFile(m_game / "Data/DefaultConfigs/CfgBandwidth.lst", text);
    }

    // Can be called repeatedly in a test: each call builds a new config from whatever the two
    // folders hold at that moment.
    CGameConfig Start()
    {
        CGameConfig config;
        config.Init(m_game.Path(), m_user.Path());
        return config;
    }

    // Finds adapters by score so that tests need not hard-code ids; the first one with that score
    // wins. A missing score fails the test but does not stop it, so the last entry is returned to
    // keep the reference valid.
    static const KnownAdapter& AdapterWithScore(std::uint32_t score)
    {
        for (const KnownAdapter& adapter : GetKnownAdapters())
        {
            if (adapter.score == score)
                return adapter;
        }
        ADD_FAILURE() << "no adapter with score " << score;
        return GetKnownAdapters().back();
    }

    // Compares pair by pair in order, because position carries meaning: the first pair belongs to
    // preset 4 and the last to preset 0.
    static bool SameThresholds(const VideoPresetTable& table,
        const std::array<VideoThreshold, VIDEO_PRESET_COUNT>& expected)
    {
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            if (table.thresholds[i].bandwidthLimit != expected[i].bandwidthLimit ||
                table.thresholds[i].adapterScoreLimit != expected[i].adapterScoreLimit)
                return false;
        }
        return true;
    }

    TempFolder m_game;
    TempFolder m_user;
};

TEST_F(VideoPresetsTest, LoadsTheFivePresetFilesLikeAResolutionSection)
{
    const CGameConfig config = Start();
    const auto& presets = config.GetVideoPresets().presets;
    for (int i = 0; i < VIDEO_PRESET_COUNT; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(presets[i].shadowQuality, i < 3 ? i : 3);
        EXPECT_EQ(presets[i].textureQuality, i / 2);
        EXPECT_EQ(presets[i].fxaa, i >= 3);
        EXPECT_TRUE(presets[i].vsync);
        EXPECT_EQ(presets[i].groundQuality, 1);  // not in the file: its default
    }
    EXPECT_EQ(presets[4].width, 2560);

    // A missing preset file leaves default values in its slot, and the other presets keep their
    // indices.
    std::filesystem::remove(m_game / "Data/DefaultConfigs/Config_02.xml");
    EXPECT_EQ(Start().GetVideoPresets().presets[2], ConfigVideo{});
}

TEST_F(VideoPresetsTest, AdapterScoresPickThePresetOfTheirStep)
{
    struct Case
    {
        std::uint32_t score;
        int preset;
    };
    // Each limit is tested together with the score just below it. Limits are inclusive: 1500
    // reaches preset 4, while 1499 falls to 3. Scores under 600 all end at preset 0.
    const Case cases[] = {{3908, 4}, {1500, 4}, {1499, 3}, {1000, 3}, {999, 2}, {800, 2}, {799, 1}, {600, 1},
        {599, 0}, {350, 0}, {17, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.score);
        CGameConfig config = Start();
        const KnownAdapter& adapter = AdapterWithScore(c.score);
        EXPECT_EQ(ChooseVideoPresetForAdapter(config, adapter.vendorId, adapter.deviceId, 1920, 1080), c.preset);
    }
}

TEST_F(VideoPresetsTest, ThePublishedAdaptersAreKnown)
{
    struct Case
    {
        std::uint16_t vendor;
        std::uint16_t device;
        int preset;
    };
    const Case cases[] = {{0x1002, 0x3151, 0}, {0x1002, 0x4B4B, 2}, {0x1002, 0x4E4A, 0}, {0x8086, 0xD133, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.device);
        CGameConfig config = Start();
        EXPECT_EQ(ChooseVideoPresetForAdapter(config, c.vendor, c.device, 1920, 1080), c.preset);
    }
    EXPECT_EQ(GetKnownAdapters().back().score, 0u);
}

TEST_F(VideoPresetsTest, AChosenPresetBecomesTheVideoSectionInFullScreenAndIsSaved)
{
    CGameConfig config = Start();
    // Differs from the 0.3 in the preset files, so a gamma that survived the choice would show up
    // below.
    config.m_video.gamma = 0.9f;
    const KnownAdapter& adapter = AdapterWithScore(800);
    ASSERT_EQ(ChooseVideoPresetForAdapter(config, adapter.vendorId, adapter.deviceId, 1920, 1080), 2);
    ConfigVideo expected = config.GetVideoPresets().presets[2];
    // Preset 2 has no size, so it takes the one passed in. Full screen is switched on by the
    // choice itself, as the preset file does not mention it.
    expected.width = 1920;
    expected.height = 1080;
    expected.fullscreen = true;
    EXPECT_EQ(config.m_video, expected);  // the preset's gamma too: the whole section is replaced
    EXPECT_EQ(config.m_video.gamma, 0.3f);

    // A new config on the same user folder sees the choice only if it was written to disk.
    CGameConfig reread = Start();
    EXPECT_EQ(reread.m_video, expected);

    // A preset with its own size keeps it.
    EXPECT_EQ(ChooseVideoPresetForBandwidth(config, 0, 1920, 1080), 4);
    EXPECT_EQ(config.m_video.width, 2560);
    EXPECT_EQ(config.m_video.height, 1440);
}

TEST_F(VideoPresetsTest, AnUnknownAdapterChangesNothing)
{
    CGameConfig config = Start();
    // Read after the start, so anything written during initialisation is already part of the
    // baseline.
    const std::string before = TempFolder::ReadFile(config.GetConfigPath());
    const ConfigVideo video = config.m_video;
    EXPECT_EQ(ChooseVideoPresetForAdapter(config, 0x1234, 0x5678, 1920, 1080), -1);
    EXPECT_EQ(ChooseVideoPresetForAdapter(config, 0, 0, 1920, 1080), -1);  // the end entry matches nothing
    EXPECT_EQ(config.m_video, video);
    EXPECT_EQ(TempFolder::ReadFile(config.GetConfigPath()), before);
}

TEST_F(VideoPresetsTest, BandwidthScoresPickThePresetOfTheirStep)
{
    struct Case
    {
        std::uint32_t bandwidth;
        int preset;
    };
    // Here lower is better, the reverse of adapter scores, and the limits are inclusive upper
    // bounds: 130 still gives preset 4, 131 gives 3. The largest 32-bit value guards against a
    // signed comparison, where it would count as -1 and win preset 4.
    const Case cases[] = {{0, 4}, {130, 4}, {131, 3}, {200, 3}, {201, 2}, {400, 2}, {401, 1}, {600, 1}, {601, 0},
        {800, 0}, {std::numeric_limits<std::uint32_t>::max(), 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bandwidth);
        CGameConfig config = Start();
        EXPECT_EQ(ChooseVideoPresetForBandwidth(config, c.bandwidth, 1920, 1080), c.preset);
        EXPECT_TRUE(config.m_video.fullscreen);
    }
}

TEST_F(VideoPresetsTest, TheThresholdFileReplacesTheBuiltInPairsOnlyWhenAllFiveAreValid)
{
    const auto builtIn = VideoPresetTable::BUILT_IN_THRESHOLDS;
    const std::array<VideoThreshold, VIDEO_PRESET_COUNT> custom = {
        {{10, 4000}, {20, 3000}, {30, 2000}, {40, 1000}, {0, 1}}};
    struct Case
    {
        const char* name;
        const char* text;  // null: no file
        bool replaced;
    };
    // One bad line among the first five rejects the whole file, so built-in and custom pairs never
    // mix. Numbers may be hex or octal: 0xA is 10 and 03720 is 2000. A single zero is allowed, as
    // in the last pair, but not two, and an empty line counts as a bad one.
    const Case cases[] = {
        {"five lines", "10 4000\n20 3000\n30 2000\n40 1000\n0 1\n", true},
        {"no final newline, CRLF, hex and octal", "0xA 4000\r\n20 3000\r\n30 03720\r\n40 1000\r\n0 1", true},
        {"a sixth line is not read", "10 4000\n20 3000\n30 2000\n40 1000\n0 1\nrubbish\n", true},
        {"four lines", "10 4000\n20 3000\n30 2000\n40 1000\n", false},
        {"a negative number", "10 4000\n20 3000\n-30 2000\n40 1000\n0 1\n", false},
        {"a pair of zeros", "10 4000\n20 3000\n0 0\n40 1000\n0 1\n", false},
        {"three numbers", "10 4000\n20 3000 5\n30 2000\n40 1000\n0 1\n", false},
        {"one number", "10 4000\n20\n30 2000\n40 1000\n0 1\n", false},
        {"a word", "10 4000\n20 many\n30 2000\n40 1000\n0 1\n", false},
        {"beyond 32 bits", "10 4000\n20 4294967296\n30 2000\n40 1000\n0 1\n", false},
        {"an empty line", "10 4000\n\n20 3000\n30 2000\n40 1000\n0 1\n", false},
        {"no file", nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the previous case's file, without which the last case would still find one.
        std::filesystem::remove(m_game / "Data/DefaultConfigs/CfgBandwidth.lst");
        if (c.text != nullptr)
            WriteThresholds(c.text);
        const CGameConfig config = Start();
        EXPECT_TRUE(SameThresholds(config.GetVideoPresets(), c.replaced ? custom : builtIn));
    }
}

TEST_F(VideoPresetsTest, LoadedThresholdsDriveTheChoice)
{
    WriteThresholds("10 4000\n20 3000\n30 2000\n40 1000\n0 1\n");
    CGameConfig config = Start();
    // The built-in limits would give preset 4 for all three choices below. With the loaded ones,
    // 20 exceeds 10 but meets the second limit, and 41 is past 40 and drops to the last step.
    // Score 1500 misses 4000, 3000 and 2000 and first reaches 1000, which is preset 1.
    EXPECT_EQ(ChooseVideoPresetForBandwidth(config, 20, 0, 0), 3);
    EXPECT_EQ(ChooseVideoPresetForBandwidth(config, 41, 0, 0), 0);
    const KnownAdapter& adapter = AdapterWithScore(1500);
    EXPECT_EQ(ChooseVideoPresetForAdapter(config, adapter.vendorId, adapter.deviceId, 0, 0), 1);
}

TEST_F(VideoPresetsTest, FindMatchingIgnoresGammaFullscreenVSyncAndZeroSizes)
{
    CGameConfig config = Start();
    config.m_video.width = 1920;
    config.m_video.height = 1080;
    ASSERT_TRUE(ApplyVideoPreset(config, 1));
    EXPECT_EQ(FindMatchingVideoPreset(config), 1);
    config.m_video.gamma = 0.8f;
    config.m_video.fullscreen = !config.m_video.fullscreen;
    config.m_video.vsync = !config.m_video.vsync;
    EXPECT_EQ(FindMatchingVideoPreset(config), 1);
    // Soft shadows do count in the comparison. Preset 4 has them too, but its shadow and texture
    // qualities differ, so nothing matches.
    config.m_video.softShadow = true;
    EXPECT_EQ(FindMatchingVideoPreset(config), -1);

    ASSERT_TRUE(ApplyVideoPreset(config, 4));
    EXPECT_EQ(FindMatchingVideoPreset(config), 4);
    config.m_video.width = 1920;  // preset 4 asks for its own size
    EXPECT_EQ(FindMatchingVideoPreset(config), -1);
}

TEST_F(VideoPresetsTest, ApplyKeepsGammaFullscreenVSyncAndTheSizeWhereThePresetHasNone)
{
    CGameConfig config = Start();
    // Full screen, vsync and gamma are set apart from what preset 3 would bring, so each kept
    // value is visible. The initialiser is positional and depends on the field order of
    // ConfigVideo.
    config.m_video = ConfigVideo{1280, 720, true, false, 0.7f, 0, 0, 0, 0, 0, 4, false, false, false, false};
    ASSERT_TRUE(ApplyVideoPreset(config, 3));
    // Unlike a choice by score, which replaces the whole section, applying a preset keeps these
    // user settings.
    ConfigVideo expected = config.GetVideoPresets().presets[3];
    expected.width = 1280;
    expected.height = 720;
    expected.fullscreen = true;
    expected.vsync = false;
    expected.gamma = 0.7f;
    EXPECT_EQ(config.m_video, expected);

    ASSERT_TRUE(ApplyVideoPreset(config, 4));
    EXPECT_EQ(config.m_video.width, 2560);

    // Valid indices run from 0 to 4; anything else returns false and must leave the section
    // untouched.
    const ConfigVideo before = config.m_video;
    EXPECT_FALSE(ApplyVideoPreset(config, 5));
    EXPECT_FALSE(ApplyVideoPreset(config, -1));
    EXPECT_EQ(config.m_video, before);
}
}
