// Plays sounds in real time on SDL's disk driver and measures the mixed output it writes: 32-bit float stereo
// at 44,100 Hz. All measurements share one engine run of under 3 s.
#include "Platform/Win32/Threads.h"
#include "Support/SoundSystemFixture.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace
{
using TestSupport::Bytes;

struct Span
{
    std::size_t begin;  // in stereo frames of the output
    std::size_t end;
};

class QelSoundDiskOutput : public TestSupport::SoundSystemFixture
{
protected:
    void SetUp() override
    {
        TestSupport::UseAudioDriver("disk", m_folder / "mix.raw");
        SoundSystemFixture::SetUp();
    }

    std::size_t FramesWritten() const
    {
        std::error_code error;
        const auto bytes = std::filesystem::file_size(m_folder / "mix.raw", error);
        return error ? 0 : static_cast<std::size_t>(bytes / 8);
    }

    // Plays until the channel is pooled (or runFor ms when set), then 200 ms more; the output span it covered.
    Span PlayAndWait(Sdk::CSoundChannelXAudio* channel, int runFor = 0)
    {
        const std::size_t begin = FramesWritten();
        if (runFor > 0)
        {
            PumpUntil([] { return false; }, runFor);
            channel->Stop();
        }
        EXPECT_TRUE(PumpUntil([channel] { return channel->GetLibraryChannel() == nullptr; }, 2000));
        PumpUntil([] { return false; }, 200);
        return {begin, FramesWritten()};
    }

    std::vector<float> ReadOutput() const
    {
        std::ifstream file(m_folder / "mix.raw", std::ios::binary);
        std::vector<float> samples(FramesWritten() * 2);
        file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
        return samples;
    }

    TestSupport::TempFolder m_folder;
};

// RMS of one output channel over the frames of a span whose level is above the noise floor.
double SpanRms(const std::vector<float>& mix, Span span, int channel, bool trimSilence = true)
{
    std::size_t first = span.begin;
    std::size_t last = std::min(span.end, mix.size() / 2);
    if (trimSilence)
    {
        while (first < last && std::fabs(mix[first * 2 + channel]) < 1e-3f)
            ++first;
        while (last > first && std::fabs(mix[(last - 1) * 2 + channel]) < 1e-3f)
            --last;
    }
    double sum = 0.0;
    for (std::size_t f = first; f < last; ++f)
        sum += static_cast<double>(mix[f * 2 + channel]) * mix[f * 2 + channel];
    return last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0.0;
}

double Correlation(const std::vector<float>& mix, std::size_t a, std::size_t b, std::size_t frames)
{
    double ab = 0.0;
    double aa = 0.0;
    double bb = 0.0;
    for (std::size_t f = 0; f < frames; ++f)
    {
        const double x = mix[(a + f) * 2];
        const double y = mix[(b + f) * 2];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

TEST_F(QelSoundDiskOutput, MixedOutputHasTheLevelsOfItsSounds)
{
    ASSERT_TRUE(StartSystem());
    Sdk::CSound* sine = MemorySound(TestSupport::MakeWav({}, TestSupport::Pcm16(TestSupport::Sine(440.0, 0.5, 22050))));
    Sdk::CSound* shortSine =
        MemorySound(TestSupport::MakeWav({}, TestSupport::Pcm16(TestSupport::Sine(440.0, 0.5, 11025))));
    // A 0.3 s loop whose opening (a rising chirp) is easy to find again.
    std::vector<float> loop(13230);
    for (std::size_t i = 0; i < loop.size(); ++i)
    {
        const double t = static_cast<double>(i) / 44100.0;
        loop[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * (200.0 * t + 2000.0 * t * t)));
    }
    const std::string loopFile = m_folder / "loop.ogg";
    {
        const Bytes encoded = TestSupport::MakeVorbis(1, 44100, loop, 0.6f);
        std::ofstream(loopFile, std::ios::binary).write(reinterpret_cast<const char*>(encoded.data()),
            static_cast<std::streamsize>(encoded.size()));
    }
    std::unique_ptr<Sdk::CSound> looping(
        m_system.CreateSound(loopFile.c_str(), Sdk::MODE_STREAM | Sdk::MODE_LOOP, nullptr));
    ASSERT_NE(looping, nullptr);
    PumpUntil([] { return false; }, 100);  // the device is writing before the first sound

    Sdk::CSoundChannelXAudio* full = Play(sine);
    ASSERT_NE(full, nullptr);
    const Span fullSpan = PlayAndWait(full);

    Sdk::CSoundChannelXAudio* half = Play(shortSine);
    ASSERT_NE(half, nullptr);
    half->SetVolume(0.5f);
    const Span halfSpan = PlayAndWait(half);

    std::unique_ptr<Sdk::CSoundChannelGroup> silent(m_system.CreateChannelGroup("silent"));
    silent->SetVolume(0.0f);
    Sdk::CSoundChannelXAudio* muted = Play(shortSine);
    ASSERT_NE(muted, nullptr);
    muted->SetChannelGroup(silent.get());
    const Span mutedSpan = PlayAndWait(muted, 200);

    Sdk::CSoundChannelXAudio* looped = Play(looping.get());
    ASSERT_NE(looped, nullptr);
    const Span loopSpan = PlayAndWait(looped, 900);

    m_channels.clear();
    looping.reset();
    ASSERT_TRUE(m_system.Release());
    const std::vector<float> mix = ReadOutput();

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_NEAR(SpanRms(mix, fullSpan, channel), 0.5 / std::sqrt(2.0), 0.354 * 0.02) << channel;
        EXPECT_NEAR(SpanRms(mix, halfSpan, channel) / SpanRms(mix, fullSpan, channel), 0.5, 0.01) << channel;
        EXPECT_LT(SpanRms(mix, mutedSpan, channel, false), 1e-4) << channel;
    }

    // Every opening of the loop after the first follows a whole play of it, once per end.
    std::size_t first = loopSpan.begin;
    while (first < loopSpan.end && std::fabs(mix[first * 2]) < 1e-3f)
        ++first;
    const std::size_t opening = 2205;  // 50 ms
    ASSERT_LT(first + opening, loopSpan.end);
    std::vector<std::size_t> openings = {first};
    for (std::size_t at = first + loop.size(); at + opening < loopSpan.end;)
    {
        double best = 0.0;
        std::size_t bestAt = at;
        for (std::size_t candidate = at; candidate < at + 4410 && candidate + opening < loopSpan.end; ++candidate)
        {
            const double c = Correlation(mix, first, candidate, opening);
            if (c > best)
            {
                best = c;
                bestAt = candidate;
            }
        }
        if (best < 0.5)
            break;  // the loop was stopped
        EXPECT_GT(best, 0.99) << "opening " << openings.size();
        openings.push_back(bestAt);
        at = bestAt + loop.size();
    }
    EXPECT_GE(openings.size(), 3u);
    for (std::size_t i = 1; i < openings.size(); ++i)
    {
        EXPECT_GE(openings[i] - openings[i - 1], loop.size());
        EXPECT_LT(openings[i] - openings[i - 1], loop.size() + 4410);  // within 100 ms of its end
    }
}
}
