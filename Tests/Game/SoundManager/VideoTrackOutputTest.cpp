// Plays a video with its track in real time on SDL's disk driver through the game's sound adapters.
#include "DataBuilder/VideoWriter.h"
#include "SoundManager/Video/VideoCursor.h"
#include "SoundManager/Video/VideoImageTexture.h"
#include "SoundManager/Video/VideoPlayer.h"
#include "Support/SoundSystemFixture.h"
#include "Support/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace
{
// Satisfies the cursor interface without effect; this test looks at sound and pictures alone.
struct NoCursor : IVideoCursor
{
    void Hide() override {}
    void Show() override {}
};

class VideoTrackOutput : public TestSupport::SoundSystemFixture
{
protected:
    // The driver and its output file have to be chosen before SDL's audio starts, so this comes
    // ahead of the base class's set-up.
    void SetUp() override
    {
        TestSupport::UseAudioDriver("disk", m_folder / "mix.raw");
        SoundSystemFixture::SetUp();
    }

    std::vector<float> ReadOutput() const { return TestSupport::ReadDiskOutput(m_folder / "mix.raw"); }

    TestSupport::TempFolder m_folder;
};

TEST_F(VideoTrackOutput, ASecondOfVideoPlaysItsToneAndItsPicturesFollowTheSoundClock)
{
    ASSERT_TRUE(StartSystem());
    DataBuilder::VideoSource source;
    source.width = 32;
    source.height = 32;
    source.frames = 25;
    source.draw = [](std::uint32_t index, DataBuilder::VideoFrame& frame) {
        // The last picture, index 24, has luma 208, so the brightness rises through the whole clip
        // without wrapping.
        std::fill(frame.y.begin(), frame.y.end(), static_cast<std::uint8_t>(16 + 8 * index));
    };
    for (int i = 0; i < 44100; ++i)
    {
        const float value = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 44100.0f);
        source.samples.push_back(value);
        source.samples.push_back(value);
    }
    const std::vector<std::uint8_t> bytes = DataBuilder::EncodeVideo(source);
    const std::string path = m_folder / "tone.ogv";
    // The temporary stream closes at the end of this statement, so Play finds a complete file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    CVideoImageTexture texture;
    NoCursor cursor;
    CVideoPlayer player(texture, &cursor, &m_system);
    player.Play(path);
    // The cast gives null both for a missing track and for another channel type, so one check
    // covers the two.
    auto* channel = dynamic_cast<Sdk::CSoundChannelXAudio*>(player.GetTrackChannel());
    ASSERT_NE(channel, nullptr);

    // The reader sets the clock from the sound it decoded, which runs ahead of Update's own 10 ms steps.
    bool soundAhead = false;
    float updateClock = 0.0f;
    std::uint32_t lastLuma = 0;
    bool inOrder = true;
    EXPECT_TRUE(PumpUntil(
        [&] {
            player.Update(Common::Dt(10));
            updateClock += 0.01f;
            // Once seen, the lead is remembered. A full reader step holds up to 65,536 values,
            // about 0.74 s of stereo, so the clock can jump well past the 0.2 s margin.
            soundAhead = soundAhead || player.GetClock() > updateClock + 0.2f;
            if (!texture.GetImage().empty())
            {
                const std::uint32_t luma = texture.GetImage()[0] >> 16;
                // Successive pictures are 8 apart in luma; the allowance of 2 is for coding loss.
                inOrder = inOrder && luma + 2 >= lastLuma;
                lastLuma = std::max(lastLuma, luma);
            }
            return !player.IsPlaying();
        },
        5000));
    EXPECT_TRUE(soundAhead);
    EXPECT_TRUE(inOrder);
    // Clock jumps can skip pictures, so only a lower bound is checked.
    EXPECT_GE(texture.GetPostCount(), 2u);
    // The track may outlast the pictures, so its channel has to finish before the output is read.
    EXPECT_TRUE(PumpUntil([channel] { return channel->GetLibraryChannel() == nullptr; }, 3000));

    const std::vector<float> mix = ReadOutput();
    double sum = 0.0;
    for (const float value : mix)
        sum += static_cast<double>(value) * value;
    ASSERT_FALSE(mix.empty());
    // Silence in the recording lowers the average, so the bound is far below the tone's own 0.354.
    EXPECT_GT(std::sqrt(sum / static_cast<double>(mix.size())), 0.01);
}
}
