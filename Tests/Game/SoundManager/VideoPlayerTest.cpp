/*
 * Drives the video player and its decoder with small clips encoded on the spot, and reads the
 * outcome from the texture, a fake cursor and the log. Play opens a clip and hides the cursor,
 * Update moves the clock and shows the picture that is due, and the end of the clip or Stop shows
 * the cursor again. For clips with a track, a reader pulls PCM from the same player and sets its
 * clock from the sound produced. Further tests give the decoder edited, cut or crowded Ogg files,
 * and check who owns the track's stream.
 */
#include "DataBuilder/DemoSounds.h"
#include "DataBuilder/VideoWriter.h"
#include "SoundManagerFakes.h"
#include "SoundManager/Video/VideoCursor.h"
#include "SoundManager/Video/VideoDecoder.h"
#include "SoundManager/Video/VideoImageTexture.h"
#include "SoundManager/Video/VideoPlayer.h"
#include "SoundManager/Video/VideoSoundStream.h"
#include "Support/TempFolder.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Picture k is flat with luma 16 + 8k, so the shown picture tells which one it was.
std::uint8_t LumaOf(std::uint32_t index)
{
    // The value fits a byte up to index 29 (16 + 232 = 248); index 30 wraps to 0. Tests that
    // compare luma therefore stay below that index, while longer clips serve for sound.
    return static_cast<std::uint8_t>(16 + 8 * index);
}

Bytes MakeVideo(std::uint32_t width, std::uint32_t height, std::uint32_t frames, bool withTrack = false)
{
    DataBuilder::VideoSource source;
    source.width = width;
    source.height = height;
    source.fps = 25;
    source.frames = frames;
    source.draw = [](std::uint32_t index, DataBuilder::VideoFrame& frame) {
        std::fill(frame.y.begin(), frame.y.end(), LumaOf(index));
        std::fill(frame.cb.begin(), frame.cb.end(), 128);
        std::fill(frame.cr.begin(), frame.cr.end(), 128);
    };
    if (withTrack)
    {
        source.channels = 2;
        source.rate = 44100;
        // One picture lasts 1,764 sample frames at 25 pictures a second, so sound and pictures end
        // together: 5 pictures get 8,820 frames.
        const std::size_t count = static_cast<std::size_t>(44100) * frames / 25;
        for (std::size_t i = 0; i < count; ++i)
        {
            const float value = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 44100.0f);
            // Samples are interleaved, so pushing the value twice fills left and right of one
            // sample frame.
            source.samples.push_back(value);
            source.samples.push_back(value);
        }
    }
    return DataBuilder::EncodeVideo(source);
}

void Write(const std::string& path, const Bytes& bytes)
{
    // The stream closes when the function returns, so the whole file is on disk before a decoder
    // opens it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct FakeCursor : IVideoCursor
{
    void Hide() override { shown = false; }
    void Show() override { shown = true; }
    bool shown = true;
};

// Averages the luma byte (bits 16 to 23) over the image, since lossy coding may move single pixels
// a little. An empty image gives 0 instead of a division by zero.
double MeanLuma(const CVideoImageTexture& texture)
{
    double sum = 0.0;
    for (const std::uint32_t pixel : texture.GetImage())
        sum += static_cast<double>((pixel >> 16) & 0xFF);
    return texture.GetImage().empty() ? 0.0 : sum / static_cast<double>(texture.GetImage().size());
}

struct VideoPlayerTest : testing::Test
{
    TestSupport::TempFolder folder;
    CVideoImageTexture texture;
    FakeCursor cursor;
    // Declared after the texture and the cursor it is given, so it is destroyed before them.
    CVideoPlayer player{texture, &cursor};

    std::string Save(const Bytes& bytes, const std::string& name = "clip.ogv")
    {
        const std::string path = folder / name;
        Write(path, bytes);
        return path;
    }

    // Updates by 40 ms until the video ends; false when it is still playing after limit updates.
    bool PlayOut(int limit)
    {
        // Each 40 ms step is the length of one picture at 25 pictures a second. The limit keeps a
        // clip that never ends from hanging the test.
        for (int i = 0; i < limit && player.IsPlaying(); ++i)
            player.Update(Common::Dt(40));
        return !player.IsPlaying();
    }
};

TEST_F(VideoPlayerTest, ShowsTheFirstPictureAtTheFirstUpdateAndHidesTheCursor)
{
    player.Play(Save(MakeVideo(64, 48, 10)));
    EXPECT_FALSE(cursor.shown);
    // No time has to pass for picture 0; an update of 0 ms already posts it.
    player.Update(Common::Dt(0));
    ASSERT_EQ(texture.GetPostCount(), 1u);
    EXPECT_EQ(texture.GetName(), "OGGVIDEO");
    EXPECT_EQ(texture.GetWidth(), 64u);
    EXPECT_EQ(texture.GetHeight(), 48u);
    // Neighbouring pictures differ by 8 in luma, so a tolerance of 3 absorbs coding loss without
    // confusing one with the next.
    EXPECT_LT(std::abs(MeanLuma(texture) - LumaOf(0)), 3.0);
}

TEST_F(VideoPlayerTest, ShowsOnlyThePictureDueHalfASecondBehindTheClock)
{
    const std::string path = Save(MakeVideo(64, 48, 25));
    player.Play(path);
    player.Update(Common::Dt(1000));
    // Pictures 0 to 12 are decoded; 12 ends at 0.52 s, the first beyond 0.5 s, and is the only one shown.
    ASSERT_EQ(texture.GetPostCount(), 1u);
    EXPECT_LT(std::abs(MeanLuma(texture) - LumaOf(12)), 3.0);
    // The clock is now 1.04 s, so the due time is 0.54 s; picture 13 ends at 0.56 s and is the
    // next one shown.
    player.Update(Common::Dt(40));
    EXPECT_EQ(texture.GetPostCount(), 2u);
    EXPECT_LT(std::abs(MeanLuma(texture) - LumaOf(13)), 3.0);
}

TEST_F(VideoPlayerTest, ShowsAtMostOnePicturePerUpdateInOrderAndStopsAfterTheLast)
{
    player.Play(Save(MakeVideo(32, 32, 12)));
    std::uint32_t updates = 0;
    double lastLuma = -1.0;
    while (player.IsPlaying() && updates < 200)
    {
        const std::uint32_t before = texture.GetPostCount();
        player.Update(Common::Dt(40));
        ++updates;
        EXPECT_LE(texture.GetPostCount(), before + 1);
        if (texture.GetPostCount() > before)
        {
            // Luma grows with the picture index, so a strictly rising mean proves that no picture
            // is repeated or shown out of order.
            EXPECT_GT(MeanLuma(texture), lastLuma);
            lastLuma = MeanLuma(texture);
        }
    }
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_TRUE(cursor.shown);
    EXPECT_EQ(texture.GetPostCount(), 12u);
    EXPECT_LT(std::abs(lastLuma - LumaOf(11)), 3.0);
    // 12 pictures end at 0.48 s, shown 0.5 s late: the end is found at the update after about 1 s.
    EXPECT_GE(updates, 24u);
    EXPECT_LE(updates, 26u);
}

TEST_F(VideoPlayerTest, StopFreesTheContextAndShowsTheCursor)
{
    player.Play(Save(MakeVideo(32, 32, 20)));
    player.Update(Common::Dt(100));
    ASSERT_TRUE(player.IsPlaying());
    player.Stop();
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_TRUE(cursor.shown);
    player.Update(Common::Dt(100));  // nothing without a context
    // The one post comes from the update before Stop; the one after it adds nothing.
    EXPECT_EQ(texture.GetPostCount(), 1u);
}

TEST_F(VideoPlayerTest, ASecondVideoOfAnotherSizeKeepsTheFirstTexture)
{
    player.Play(Save(MakeVideo(128, 96, 2), "big.ogv"));
    player.Update(Common::Dt(0));
    // Play is called while the first clip is still open, so it must replace that clip without a
    // Stop in between.
    player.Play(Save(MakeVideo(64, 48, 2), "small.ogv"));
    player.Update(Common::Dt(0));
    // The second clip posts into the 128 by 96 texture already held, so no second create is
    // requested.
    EXPECT_EQ(texture.GetCreateCount(), 1u);
    EXPECT_EQ(texture.GetWidth(), 128u);
    EXPECT_EQ(texture.GetPostCount(), 2u);
}

TEST_F(VideoPlayerTest, AMissingFileOrOneWithoutPicturesStopsAtTheFirstUpdateWithALogLine)
{
    // A tenth of a second of mono sound: a valid Ogg file whose only stream is Vorbis.
    std::vector<float> tone(4410, 0.25f);
    const std::string soundOnly = Save(DataBuilder::EncodeVorbis(1, 44100, tone, 0.3f, 7), "sound.ogg");
    struct Case
    {
        std::string path;
        std::string line;
    };
    const Case cases[] = {
        {folder / "missing.ogv", "Video: cannot open"},
        {soundOnly, "holds no Theora stream to play"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStderr();
        player.Play(c.path);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        // A failed open is logged by Play but does not end playback there. The player counts as
        // playing until the next Update finds no picture, ends it and gives the cursor back.
        EXPECT_TRUE(player.IsPlaying());
        player.Update(Common::Dt(40));
        EXPECT_FALSE(player.IsPlaying());
        EXPECT_TRUE(cursor.shown);
    }
    EXPECT_EQ(texture.GetCreateCount(), 0u);
}

TEST(VideoDecoder, FindsBothStreamsOfAVideoWithATrackInSerialOrder)
{
    TestSupport::TempFolder folder;
    const std::string path = folder / "track.ogv";
    Write(path, MakeVideo(32, 32, 5, true));
    CVideoDecoder decoder;
    ASSERT_TRUE(decoder.Open(path));
    EXPECT_TRUE(decoder.HasVideo());
    EXPECT_TRUE(decoder.HasSound());
    EXPECT_EQ(decoder.GetStreamKinds(),
              (std::vector<CVideoDecoder::Kind>{CVideoDecoder::Kind::Theora, CVideoDecoder::Kind::Vorbis}));
    EXPECT_EQ(decoder.GetSoundChannels(), 2);
    EXPECT_EQ(decoder.GetSoundRate(), 44100);
    std::uint32_t pictures = 0;
    while (decoder.DecodeNextPicture())
        ++pictures;
    EXPECT_EQ(pictures, 5u);
    // The time is the end of the last decoded picture, 5 / 25 = 0.2 s, not its start at 0.16 s.
    EXPECT_NEAR(decoder.GetPictureTime(), 0.2, 1e-9);
}

// Sets the first page's Theora frame width (in 16-pixel blocks) and mends the page's checksum.
Bytes WithFrameBlocksWide(Bytes bytes, std::uint16_t blocks)
{
    // libogg lends its own buffer for the input, and ogg_sync_wrote then tells it how much was
    // filled. The page found points into that memory, so it has to be copied out before
    // ogg_sync_clear.
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    ogg_page page;
    EXPECT_EQ(ogg_sync_pageout(&sync, &page), 1);
    // In a Theora identification header the frame width in blocks is a big-endian 16-bit number
    // after the 7-byte signature and 3 version bytes. 512 is stored as 2, 0 and means 512 * 16 =
    // 8,192 pixels.
    page.body[10] = static_cast<unsigned char>(blocks >> 8);
    page.body[11] = static_cast<unsigned char>(blocks & 0xFF);
    // Without a fresh checksum libogg would drop the edited page as damaged, and the width would
    // never reach the decoder.
    ogg_page_checksum_set(&page);
    // The edit changes no lengths, so header and body go back over the same bytes and the later
    // pages stay where they were.
    std::copy(page.header, page.header + page.header_len, bytes.begin());
    std::copy(page.body, page.body + page.body_len, bytes.begin() + page.header_len);
    ogg_sync_clear(&sync);
    return bytes;
}

std::size_t FirstPageSize(const Bytes& bytes)
{
    // An Ogg page starts with 27 fixed bytes, the last of which counts the segments; one length
    // byte per segment follows, then the body. A page with a single 42-byte segment takes 27 + 1 +
    // 42 = 70 bytes.
    const std::size_t segments = bytes[26];
    std::size_t size = 27 + segments;
    for (std::size_t i = 0; i < segments; ++i)
        size += bytes[27 + i];
    return size;
}

TEST(VideoDecoder, DoesNotChooseAHugeFrameOrAStreamCutAfterItsFirstHeader)
{
    TestSupport::TempFolder folder;
    const Bytes good = MakeVideo(32, 32, 3);
    const Bytes huge = WithFrameBlocksWide(good, 512);  // 8,192 pixels
    // Ending after the first page keeps the identification header but loses the comment and setup
    // headers, which Theora needs before it can decode.
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(FirstPageSize(good)));
    struct Case
    {
        const char* name;
        const Bytes* bytes;
        const char* line;
    };
    const Case cases[] = {{"huge.ogv", &huge, "too large"}, {"cut.ogv", &cut, "incomplete headers"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Write(folder / c.name, *c.bytes);
        CVideoDecoder decoder;
        testing::internal::CaptureStderr();
        // Open succeeds because the file itself is readable. The rejected stream is still listed
        // by kind; HasVideo is what tells that it was not chosen.
        ASSERT_TRUE(decoder.Open(folder / c.name));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_FALSE(decoder.HasVideo());
        EXPECT_EQ(decoder.GetStreamKinds(), std::vector<CVideoDecoder::Kind>{CVideoDecoder::Kind::Theora});
    }
}

// One stream's first page: the packet alone, flagged as the beginning of the stream.
Bytes BeginningPage(int serial, const Bytes& packetBytes)
{
    ogg_stream_state state;
    ogg_stream_init(&state, serial);
    // ogg_packet takes a non-const pointer, so the packet points at a local copy.
    Bytes copy = packetBytes;
    ogg_packet packet{};
    packet.packet = copy.data();
    packet.bytes = static_cast<long>(copy.size());
    packet.b_o_s = 1;
    ogg_stream_packetin(&state, &packet);
    Bytes out;
    ogg_page page;
    // Flushing writes out the held packet without waiting for a full page, and returns 0 once
    // nothing is left.
    while (ogg_stream_flush(&state, &page) != 0)
    {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
    ogg_stream_clear(&state);
    return out;
}

TEST(VideoDecoder, KeepsOnlyTheoraAndVorbisStreamsAndGivesUpAfterTooManyHeaderPages)
{
    TestSupport::TempFolder folder;
    const Bytes good = MakeVideo(32, 32, 3, true);
    const std::size_t theoraPage = FirstPageSize(good);
    // Skips the 27 fixed bytes and the segment table, leaving the bare identification packet that
    // BeginningPage can wrap again under another serial number.
    const Bytes theoraHeader(good.begin() + 27 + good[26], good.begin() + static_cast<std::ptrdiff_t>(theoraPage));
    const Bytes unknownHeader = {'f', 'i', 's', 'h', 'e', 'a', 'd', 0};
    struct Case
    {
        const char* name;
        const Bytes* header;  // of the extra beginning pages put before the video's own
        std::uint32_t extraStreams;
        bool plays;
    };
    const std::uint32_t tooMany = CVideoDecoder::MAX_HEADER_PAGES;
    const Case cases[] = {
        {"a few streams of another kind", &unknownHeader, 20, true},
        {"many streams of another kind", &unknownHeader, tooMany, false},
        {"many Theora streams", &theoraHeader, tooMany, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes file;
        for (std::uint32_t i = 0; i < c.extraStreams; ++i)
        {
            // A serial number of its own makes each page the beginning of a separate stream.
            const Bytes page = BeginningPage(static_cast<int>(1000 + i), *c.header);
            file.insert(file.end(), page.begin(), page.end());
        }
        // The real video comes last, so the extra pages use up the header page limit before its
        // headers are reached. With 20 extra pages it still fits.
        file.insert(file.end(), good.begin(), good.end());
        Write(folder / "streams.ogv", file);
        CVideoDecoder decoder;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(decoder.Open(folder / "streams.ogv"));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(decoder.HasVideo(), c.plays);
        EXPECT_EQ(decoder.HasSound(), c.plays);
        if (c.plays)
        {
            EXPECT_EQ(decoder.GetStreamKinds(),
                      (std::vector<CVideoDecoder::Kind>{CVideoDecoder::Kind::Theora, CVideoDecoder::Kind::Vorbis}));
            EXPECT_TRUE(decoder.DecodeNextPicture());
        }
        else
        {
            // Giving up discards the streams gathered so far, even the ones whose Theora header
            // was recognised.
            EXPECT_TRUE(decoder.GetStreamKinds().empty());
            EXPECT_NE(log.find("no picture or sound data within the first 256 pages, not played"), std::string::npos)
                << log;
        }
    }
}

TEST_F(VideoPlayerTest, CutAndCorruptedVideosEndWithoutReadingOutOfBounds)
{
    const Bytes good = MakeVideo(32, 32, 8, true);
    std::vector<Bytes> damaged;
    // Cuts the file at 1/17 to 16/17 of its length, so the break falls in the headers as well as
    // in the picture and sound data.
    for (int i = 1; i <= 16; ++i)
        damaged.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * i / 17));
    // A fixed seed repeats the same damage on each run with the same C library, so a failing index
    // can be looked at again.
    std::srand(1234);
    for (int i = 0; i < 16; ++i)
    {
        Bytes flipped = good;
        // The XOR value lies between 1 and 255, never 0, so each flip really changes the byte it
        // hits.
        for (int k = 0; k < 8; ++k)
            flipped[static_cast<std::size_t>(std::rand()) % flipped.size()] ^= static_cast<std::uint8_t>(1 + (std::rand() % 255));
        damaged.push_back(std::move(flipped));
    }
    testing::internal::CaptureStderr();
    for (std::size_t i = 0; i < damaged.size(); ++i)
    {
        SCOPED_TRACE(i);
        player.Play(Save(damaged[i]));
        // 200 updates are 8 s, far beyond the 0.32 s of pictures and the 0.5 s delay, so reaching
        // the limit means the player is stuck.
        EXPECT_TRUE(PlayOut(200));
    }
    testing::internal::GetCapturedStderr();
}
}

namespace
{
// Readers are given up through Release and not with a plain delete, so unique_ptr needs this
// deleter.
struct ReleaseReader
{
    void operator()(QelSound::CSoundReader* reader) const { reader->Release(); }
};
using VideoReaderPtr = std::unique_ptr<QelSound::CVideoReader, ReleaseReader>;

TEST_F(VideoPlayerTest, TheTracksReaderGivesPcmOfTheTrackAndFailsWithoutOne)
{
    player.Play(Save(MakeVideo(32, 32, 5, true)));
    VideoReaderPtr reader(new QelSound::CVideoReader(player));
    FAudioWaveFormatEx format{};
    ASSERT_TRUE(reader->Open(format));
    EXPECT_EQ(format.wFormatTag, FAUDIO_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    // Two channels of 2 bytes make a block of 4 bytes, and 44,100 blocks a second make 176,400
    // bytes.
    EXPECT_EQ(format.nBlockAlign, 4);
    EXPECT_EQ(format.nAvgBytesPerSec, 44100u * 4);
    EXPECT_EQ(format.cbSize, 0);
    // Room for 65,536 values of 2 bytes, the most one step may write, and not the length of the
    // track: 0.2 s of this sound is 35,280 bytes.
    EXPECT_EQ(reader->GetLength(), 131072u);

    player.Play(Save(MakeVideo(32, 32, 5), "silent.ogv"));
    VideoReaderPtr silent(new QelSound::CVideoReader(player));
    EXPECT_FALSE(silent->Open(format));
}

TEST_F(VideoPlayerTest, EachReaderStepWritesOneBoundedStepAndSetsTheClock)
{
    player.Play(Save(MakeVideo(32, 32, 50, true)));  // 2 s of stereo sound
    VideoReaderPtr reader(new QelSound::CVideoReader(player));
    FAudioWaveFormatEx format{};
    ASSERT_TRUE(reader->Open(format));
    std::uint64_t total = 0;
    bool ended = false;
    int steps = 0;
    double rms = 0.0;
    // The track holds 176,400 values and a full step at least 61,440, so three steps are expected;
    // 20 only guards against a reader that never ends.
    while (!ended && steps < 20)
    {
        const std::uint32_t before = reader->GetBytesProduced();
        QelSound::ReaderBuffer buffer;
        ASSERT_TRUE(reader->GetNextBuffer(buffer));
        ++steps;
        ended = buffer.endOfStream;
        const std::uint32_t values = buffer.bytes / 2;
        EXPECT_LE(values, 65536u);
        if (!ended)
        {
            // A step that is not the last one stops within 4,096 values of the 65,536 limit.
            EXPECT_GE(values, 61440u);
        }
        // Whole stereo frames only; a split frame would swap left and right in the next buffer.
        EXPECT_EQ(buffer.bytes % 4, 0u);
        // The clock is the position where this step began: bytes to values, to seconds, halved for
        // two channels. After a full first step of 131,072 bytes it is 65,536 / 44,100 / 2, about
        // 0.743 s.
        EXPECT_FLOAT_EQ(player.GetClock(), static_cast<float>(before / 2.0 / 44100.0 * 0.5));
        for (std::uint32_t i = 0; i < values; ++i)
        {
            std::int16_t value = 0;
            std::memcpy(&value, buffer.data + 2 * i, 2);
            rms += static_cast<double>(value) * value;
        }
        total += values;
    }
    EXPECT_TRUE(ended);
    // The whole track comes out: 2 s of stereo at 44,100 Hz.
    EXPECT_NEAR(static_cast<double>(total), 2.0 * 2 * 44100, 2 * 4096.0);
    // A sine of amplitude 0.5 has an RMS of about 0.35 of full scale.
    EXPECT_NEAR(std::sqrt(rms / static_cast<double>(total)) / 32767.0, 0.354, 0.05);
}

TEST_F(VideoPlayerTest, AfterStopTheReadersNextStepEndsTheTrack)
{
    player.Play(Save(MakeVideo(32, 32, 50, true)));
    VideoReaderPtr reader(new QelSound::CVideoReader(player));
    FAudioWaveFormatEx format{};
    ASSERT_TRUE(reader->Open(format));
    QelSound::ReaderBuffer buffer;
    ASSERT_TRUE(reader->GetNextBuffer(buffer));
    EXPECT_FALSE(buffer.endOfStream);
    player.Stop();
    EXPECT_TRUE(cursor.shown);
    // The reader outlives the stopped video. Its step still succeeds, but with an empty final
    // buffer, so the track ends in the normal way instead of as an error.
    ASSERT_TRUE(reader->GetNextBuffer(buffer));
    EXPECT_TRUE(buffer.endOfStream);
    EXPECT_EQ(buffer.bytes, 0u);
}
}

namespace
{
TEST(VideoDemo, TheBuildersIntroVideosHoldFourSecondsOfPicturesAndAStereoTrack)
{
    for (const char* name : {"Intro_en.ogv", "Intro_fr.ogv"})
    {
        SCOPED_TRACE(name);
        CVideoDecoder decoder;
        ASSERT_TRUE(decoder.Open(TestSupport::FromTestBinary((std::string("../Data/Videos/") + name).c_str())));
        ASSERT_TRUE(decoder.HasVideo());
        EXPECT_EQ(decoder.GetFrameWidth(), 320u);
        EXPECT_EQ(decoder.GetFrameHeight(), 240u);
        EXPECT_EQ(decoder.GetSoundChannels(), 2);
        EXPECT_EQ(decoder.GetSoundRate(), 44100);
        std::uint32_t pictures = 0;
        while (decoder.DecodeNextPicture())
            ++pictures;
        // 100 pictures ending at 4.0 s mean 25 pictures a second.
        EXPECT_EQ(pictures, 100u);
        EXPECT_NEAR(decoder.GetPictureTime(), 4.0, 1e-9);
    }
}
}

// The track's sound owns its stream once it took it; a stream the sound system refused stays the player's, which
// frees it (the sanitizer build reports it otherwise).
TEST(VideoPlayerTrack, TheStreamGoesToTheSoundOnlyWhenTheSystemTookIt)
{
    for (const bool refuse : {false, true})
    {
        SCOPED_TRACE(refuse ? "refused" : "taken");
        TestSupport::TempFolder folder;
        const std::string path = folder / "clip.ogv";
        Write(path, MakeVideo(64, 48, 10, true));
        TestSupport::FakeSoundSystem sounds;
        ASSERT_TRUE(sounds.Init({}, 0));
        sounds.m_refuseRecreate = refuse;
        CVideoImageTexture texture;
        FakeCursor cursor;
        {
            // The inner block destroys the player while the sound system, cursor and texture still
            // exist.
            CVideoPlayer player(texture, &cursor, &sounds);
            player.Play(path);
            ASSERT_FALSE(sounds.m_sounds.empty());
            // Holds in both rounds: the sound has no stream exactly when the system refused it.
            EXPECT_EQ(sounds.m_sounds.back()->GetStreamFile() == nullptr, refuse);
            player.Stop();
        }
    }
}

// The renderer owner makes its player before the game has a sound system or a cursor: a video played then is
// silent, one played after SetSoundSystem has its track, and no cursor is ever touched.
TEST(VideoPlayerTrack, ASoundSystemGivenLaterPlaysTheTrackOfTheNextVideoAndNoCursorIsNeeded)
{
    TestSupport::TempFolder folder;
    const std::string path = folder / "clip.ogv";
    Write(path, MakeVideo(64, 48, 10, true));
    TestSupport::FakeSoundSystem sounds;
    ASSERT_TRUE(sounds.Init({}, 0));
    CVideoImageTexture texture;
    CVideoPlayer player(texture);
    player.Play(path);
    player.Update(Common::Dt(0));
    EXPECT_EQ(texture.GetPostCount(), 1u);
    EXPECT_EQ(player.GetTrackChannel(), nullptr);
    EXPECT_TRUE(sounds.m_sounds.empty());
    player.Stop();
    EXPECT_FALSE(player.IsPlaying());

    // The first Play had no system and created no sound. The new one is used from the next Play
    // on, which adds the single sound counted below.
    player.SetSoundSystem(&sounds);
    player.Play(path);
    EXPECT_EQ(sounds.m_sounds.size(), 1u);
    EXPECT_NE(player.GetTrackChannel(), nullptr);
    // Taking the system away lets the track go while that system still exists.
    player.SetSoundSystem(nullptr);
    EXPECT_EQ(player.GetTrackChannel(), nullptr);
    player.Stop();
}
