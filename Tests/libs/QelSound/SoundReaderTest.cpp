/*
 * Tests the path from a sound file's bytes to the PCM buffers that get played. The first four
 * bytes choose a wave or a Vorbis reader, OpenStream parses the headers and fills in the format,
 * and repeated GetNextBuffer calls hand out data until a buffer carries the end-of-stream mark.
 * One helper opens a file in memory and answers null for a refusal; another drains a reader into
 * one block and notes the buffer sizes. Streams that hold bytes back check split and starved
 * reads, libvorbisfile serves as the yardstick for decoded samples, and damaged files go down the
 * same path last.
 */
#include "QelSound/SoundReader/SoundReader.h"
#include "QelSound/SoundReader/VorbisReader.h"
#include "QelSound/SoundReader/WaveReader.h"
#include "Support/SoundFixtures.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace
{
using TestSupport::Bytes;

// Readers are given up through Release, not delete, so the smart pointer needs this deleter.
// unique_ptr does not call it for null, so an empty ReaderPtr is fine.
struct ReleaseReader
{
    void operator()(QelSound::CSoundReader* reader) const { reader->Release(); }
};
using ReaderPtr = std::unique_ptr<QelSound::CSoundReader, ReleaseReader>;

// A reader over bytes as a channel makes one; opened when it takes the file (else null).
ReaderPtr OpenMemory(const Bytes& bytes, FAudioWaveFormatEx* outFormat = nullptr)
{
    // The reader gets a pointer into `bytes`, so the tests keep each file in a variable that
    // outlives its reader.
    ReaderPtr reader(QelSound::MakeMemoryReader(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    if (reader == nullptr)
        return nullptr;
    FAudioWaveFormatEx format{};
    if (!reader->OpenStream(format))
        return nullptr;
    // The caller's format is written only after a successful open; on a refusal it keeps what it
    // held.
    if (outFormat != nullptr)
        *outFormat = format;
    return reader;
}

struct Drained
{
    Bytes bytes;
    std::vector<std::uint32_t> sizes;
    bool ended = false;
};

// Every buffer the reader hands out, at most `limit` of them.
Drained Drain(QelSound::CSoundReader& reader, int limit = 1000)
{
    // Draining stops when GetNextBuffer answers false, which means either the end or a source with
    // nothing to give just now. `ended` holds the last buffer's mark and tells the two apart.
    // Reaching the limit also stops it with `ended` false, unless the last buffer allowed was the
    // final one.
    Drained out;
    QelSound::ReaderBuffer buffer;
    for (int i = 0; i < limit && reader.GetNextBuffer(buffer); ++i)
    {
        // ReaderBuffer only points at the data, so the bytes are copied before the next buffer is
        // asked for.
        out.bytes.insert(out.bytes.end(), buffer.data, buffer.data + buffer.bytes);
        out.sizes.push_back(buffer.bytes);
        out.ended = buffer.endOfStream;
    }
    return out;
}

Bytes MonoWav(std::uint32_t frames)
{
    return TestSupport::MakeWav({}, TestSupport::Pcm16(TestSupport::Sine(440.0, 0.5, frames)));
}

TEST(QelSoundReaderChoice, FirstFourBytesChooseTheReader)
{
    struct Case
    {
        std::string bytes;
        const char* kind;
    };
    // The match needs all four bytes in this exact form: RIFX, the big-endian sister of RIFF, gets
    // no reader, and neither does a file of three bytes.
    const Case cases[] = {{"RIFF....", "wave"}, {"OggS....", "vorbis"}, {"RIFX....", "none"}, {"fLaC....", "none"},
        {"RIF", "none"}};
    for (const Case& c : cases)
    {
        ReaderPtr reader(QelSound::TakeReaderFor(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()));
        const char* kind = "none";
        // Any reader that is not a wave reader is counted as Vorbis, so a third kind of reader
        // would need a check of its own here.
        if (reader != nullptr)
            kind = dynamic_cast<QelSound::CWaveReader*>(reader.get()) != nullptr ? "wave" : "vorbis";
        EXPECT_STREQ(kind, c.kind) << c.bytes;
    }
}

TEST(QelSoundWaveReader, RefusesWhatItCannotPlayWithALogLine)
{
    struct Case
    {
        const char* name;
        TestSupport::WavFields fields;
    };
    TestSupport::WavFields floatTag;
    floatTag.tag = 3;
    TestSupport::WavFields extensible;
    extensible.tag = 0xFFFE;
    TestSupport::WavFields highTag;
    highTag.tag = 0x0101;  // its low byte alone would read as PCM
    TestSupport::WavFields noChannels;
    noChannels.channels = 0;
    TestSupport::WavFields noBits;
    noBits.bits = 0;
    TestSupport::WavFields noRate;
    noRate.rate = 0;
    const Case cases[] = {{"float", floatTag}, {"extensible", extensible}, {"tag 0x0101", highTag},
        {"0 channels", noChannels}, {"0 bits", noBits}, {"0 Hz", noRate}};
    for (const Case& c : cases)
    {
        // The 64 data bytes are the same in each case, so the one changed header field is what
        // causes the refusal.
        const Bytes file = TestSupport::MakeWav(c.fields, Bytes(64, 0));
        testing::internal::CaptureStderr();
        EXPECT_EQ(OpenMemory(file), nullptr) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("CWaveReader"), std::string::npos) << c.name;
    }
}

TEST(QelSoundWaveReader, ChunksAreWholeFramesOf128KiBOrLess)
{
    struct Case
    {
        std::uint16_t channels;
        std::uint16_t bits;
        std::uint32_t chunk;
    };
    // Three 16-bit channels make a 6-byte frame. The largest multiple of 6 within 131072 is
    // 131070, but the chunk is 131040, which is 2730 times 48, or channels times bits. The other
    // two cases divide 131072 evenly by that product and keep the full size.
    for (const Case& c : {Case{2, 16, 131072}, Case{1, 8, 131072}, Case{3, 16, 131040}})
    {
        TestSupport::WavFields fields;
        fields.channels = c.channels;
        fields.bits = c.bits;
        const Bytes file = TestSupport::MakeWav(fields, Bytes(300000, 1));
        ReaderPtr reader = OpenMemory(file);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(static_cast<QelSound::CWaveReader&>(*reader).GetChunkSize(), c.chunk);
        const Drained drained = Drain(*reader);
        EXPECT_EQ(drained.sizes.front(), c.chunk);
        // 300000 divides evenly by frames of 4, 1 and 6 bytes, so nothing is cut off here. The
        // first case, for example, comes as two chunks of 131072 and a last one of 37856.
        EXPECT_EQ(drained.bytes.size(), 300000u - 300000u % (c.channels * c.bits / 8u));
        EXPECT_TRUE(drained.ended);
    }
}

TEST(QelSoundWaveReader, LengthCountsOneFrameMoreThanTheSamples)
{
    FAudioWaveFormatEx format{};
    const Bytes file = MonoWav(1000);
    ReaderPtr reader = OpenMemory(file, &format);
    ASSERT_NE(reader, nullptr);
    // 1000 frames of data give a length of 1001. The extra frame is expected behaviour, so code
    // that needs the exact sample count can't take it from GetLength for a wave file.
    EXPECT_EQ(reader->GetLength(), 1001u);
    EXPECT_EQ(format.wFormatTag, 1);
    EXPECT_EQ(format.nChannels, 1);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.nBlockAlign, 2);
    EXPECT_EQ(format.wBitsPerSample, 16);
}

TEST(QelSoundWaveReader, ClaimingMoreDataThanTheFileHoldsPlaysWhatItHolds)
{
    const Bytes samples = TestSupport::Pcm16(TestSupport::Sine(300.0, 0.5, 700));
    TestSupport::WavFields fields;
    // The header promises 10,000,000 bytes while 1400 follow. The reader must stop at the end of
    // the file and still mark the last buffer as the end.
    fields.claimedData = 10'000'000;
    const Bytes file = TestSupport::MakeWav(fields, samples);
    ReaderPtr reader = OpenMemory(file);
    ASSERT_NE(reader, nullptr);
    const Drained drained = Drain(*reader);
    EXPECT_EQ(drained.bytes, samples);
    EXPECT_TRUE(drained.ended);
}

TEST(QelSoundWaveReader, AStreamHandingOutOddPiecesReachesTheRingWholeAndInOrder)
{
    const Bytes samples = TestSupport::Pcm16(TestSupport::Sine(300.0, 0.5, 5000));
    auto* stream = new TestSupport::CHeldBackStream(TestSupport::MakeWav({}, samples));
    // Pieces of 7 bytes still hold the four that choose the reader. With 2-byte frames each piece
    // brings three frames and one odd byte, which has to be kept and joined to the next piece.
    stream->m_piece = 7;
    ReaderPtr reader(QelSound::MakeStreamReader(*stream));
    ASSERT_NE(reader, nullptr);
    FAudioWaveFormatEx format{};
    stream->m_piece = SIZE_MAX;  // the header comes whole; the samples in odd pieces
    ASSERT_TRUE(reader->OpenStream(format));
    stream->m_piece = 7;
    // 10000 bytes in pieces of 7 take 1429 reads. If each read became a buffer, the default limit
    // of 1000 would cut the drain short.
    const Drained drained = Drain(*reader, 100000);
    EXPECT_EQ(drained.bytes, samples);
    for (std::uint32_t size : drained.sizes)
        EXPECT_EQ(size % 2, 0u);  // whole frames only
    EXPECT_TRUE(drained.ended);
    // The reader goes first because it reads from the stream; the test, not the reader, deletes
    // the stream.
    reader.reset();
    stream->Delete();
}

TEST(QelSoundWaveReader, ADrySourcePlaysWhatItDeliveredThenGoesOnWhenBytesCome)
{
    const Bytes samples = TestSupport::Pcm16(TestSupport::Sine(300.0, 0.5, 2000));
    auto* stream = new TestSupport::CHeldBackStream(TestSupport::MakeWav({}, samples));
    ReaderPtr reader(QelSound::MakeStreamReader(*stream));
    ASSERT_NE(reader, nullptr);
    FAudioWaveFormatEx format{};
    ASSERT_TRUE(reader->OpenStream(format));
    // The limit counts from the start of the file: 44 header bytes and then 1000 bytes, or 500 of
    // the 2000 frames.
    stream->m_available = 44 + 1000;
    Drained first = Drain(*reader);
    EXPECT_EQ(first.bytes, Bytes(samples.begin(), samples.begin() + 1000));
    // Running dry is not the end: the buffers so far carry no end mark and IsEnd stays false, so
    // the same reader can go on at byte 1000 once the limit is lifted.
    EXPECT_FALSE(first.ended);
    EXPECT_FALSE(reader->IsEnd());
    stream->m_available = SIZE_MAX;
    Drained rest = Drain(*reader);
    EXPECT_EQ(rest.bytes, Bytes(samples.begin() + 1000, samples.end()));
    EXPECT_TRUE(rest.ended);
    reader.reset();
    stream->Delete();
}

TEST(QelSoundWaveReader, AnEmptyWavEndsAtOnceWithAnEmptyEndOfStreamBuffer)
{
    const Bytes file = TestSupport::MakeWav({}, {});
    ReaderPtr reader = OpenMemory(file);
    ASSERT_NE(reader, nullptr);
    QelSound::ReaderBuffer buffer;
    // Even without samples the reader hands out one buffer, since the end mark travels on a
    // buffer. Anyone waiting for that mark would otherwise wait forever. The call after it answers
    // false.
    ASSERT_TRUE(reader->GetNextBuffer(buffer));
    EXPECT_EQ(buffer.bytes, 0u);
    EXPECT_TRUE(buffer.endOfStream);
    EXPECT_FALSE(reader->GetNextBuffer(buffer));
}

TEST(QelSoundWaveReader, DecodeAllWritesOnlyWithinTheGivenSize)
{
    const Bytes samples = TestSupport::Pcm16(TestSupport::Sine(300.0, 0.5, 100));
    const Bytes file = TestSupport::MakeWav({}, samples);
    QelSound::CWaveReader reader;
    reader.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
    FAudioWaveFormatEx format{};
    ASSERT_TRUE(reader.Open(format));
    // 0xEE marks bytes that must stay untouched. The size passed is smaller than the block each
    // time, so a write past it would show at index 40 or 250.
    Bytes small(50, 0xEE);
    reader.DecodeAll(small.data(), 40);
    EXPECT_EQ(Bytes(small.begin(), small.begin() + 40), Bytes(samples.begin(), samples.begin() + 40));
    EXPECT_EQ(small[40], 0xEE);
    Bytes large(300, 0xEE);
    reader.DecodeAll(large.data(), 250);
    EXPECT_EQ(Bytes(large.begin(), large.begin() + 200), samples);
    // The 100 samples fill 200 bytes; the remaining 50 of the 250 asked for are set to zero, not
    // left as they were.
    EXPECT_EQ(Bytes(large.begin() + 200, large.begin() + 250), Bytes(50, 0));
    EXPECT_EQ(large[250], 0xEE);
}

TEST(QelSoundVorbisReader, SamplesAreClampedSixteenBitValues)
{
    // Values are scaled by 32767, rounded and clamped: 0.5 gives 16383.5 and so 16384, while 1.2
    // and -1.5 go beyond the range and stop at its ends.
    EXPECT_EQ(QelSound::CVorbisReader::ToSample16(1.2f), 32767);
    EXPECT_EQ(QelSound::CVorbisReader::ToSample16(-1.5f), -32768);
    EXPECT_EQ(QelSound::CVorbisReader::ToSample16(0.5f), 16384);
    EXPECT_EQ(QelSound::CVorbisReader::ToSample16(0.0f), 0);
}

TEST(QelSoundVorbisReader, LengthIsTheLastGranulePosition)
{
    const Bytes file = TestSupport::MakeVorbis(1, 44100, TestSupport::SineFloat(220.0, 0.3, 441000, 1), 0.0f);
    FAudioWaveFormatEx format{};
    ReaderPtr reader = OpenMemory(file, &format);
    ASSERT_NE(reader, nullptr);
    // Ten seconds at 44100 Hz give exactly 441000, without the extra frame of the wave reader. The
    // format describes the decoded 16-bit output, so the byte rate is 44100 times 2, not that of
    // the compressed file.
    EXPECT_EQ(reader->GetLength(), 441000u);
    EXPECT_EQ(format.nChannels, 1);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(format.nBlockAlign, 2);
    EXPECT_EQ(format.nAvgBytesPerSec, 88200u);
}

// libvorbisfile over a memory block, as the reference decoder.
struct MemoryFile
{
    const Bytes* bytes;
    std::size_t position = 0;
};

std::size_t ReadMemory(void* out, std::size_t size, std::size_t count, void* source)
{
    auto* file = static_cast<MemoryFile*>(source);
    // Follows the fread contract that vorbisfile expects: the request is cut to what is left, so
    // at the end of the block it copies nothing and returns 0.
    const std::size_t wanted = std::min(size * count, file->bytes->size() - file->position);
    std::memcpy(out, file->bytes->data() + file->position, wanted);
    file->position += wanted;
    return size == 0 ? 0 : wanted / size;
}

TEST(QelSoundVorbisReader, DecodesTheSamplesOfTheReferenceDecoder)
{
    // The 1234 frames beyond three whole seconds help the stream end partway through a buffer,
    // which the check on the last size below relies on.
    const std::uint32_t frames = 3 * 44100 + 1234;
    const Bytes file = TestSupport::MakeVorbis(2, 44100, TestSupport::SineFloat(330.0, 0.6, frames, 2));
    ReaderPtr reader = OpenMemory(file);
    ASSERT_NE(reader, nullptr);
    const Drained drained = Drain(*reader);
    ASSERT_TRUE(drained.ended);
    // Each buffer but the last must be filled to the ready mark. Writing the bound as i + 1 keeps
    // it from wrapping when there are no buffers.
    for (std::size_t i = 0; i + 1 < drained.sizes.size(); ++i)
        EXPECT_GE(drained.sizes[i], QelSound::CVorbisReader::READY_BYTES);
    EXPECT_LT(drained.sizes.back(), QelSound::CVorbisReader::READY_BYTES);  // the end came inside a buffer

    MemoryFile memory{&file};
    OggVorbis_File reference;
    // Without a seek callback vorbisfile reads the block as a plain forward stream, and without a
    // close callback ov_clear leaves the memory alone.
    ov_callbacks callbacks{ReadMemory, nullptr, nullptr, nullptr};
    ASSERT_EQ(ov_open_callbacks(&memory, &reference, nullptr, 0, callbacks), 0);
    std::vector<std::int16_t> expected;
    std::vector<std::int16_t> rounded;  // ov_read scales by 32768; our conversion by 32767
    for (;;)
    {
        float** pcm = nullptr;
        int section = 0;
        const long got = ov_read_float(&reference, &pcm, 4096, &section);
        // Both the end (0) and an error (negative) leave the loop. A reference that stopped early
        // would still be caught, because `expected` would then be shorter than the decoded
        // samples.
        if (got <= 0)
            break;
        for (long f = 0; f < got; ++f)
            for (int c = 0; c < 2; ++c)
            {
                expected.push_back(QelSound::CVorbisReader::ToSample16(pcm[c][f]));
                rounded.push_back(static_cast<std::int16_t>(std::clamp(std::lround(pcm[c][f] * 32768.0f), -32768L, 32767L)));
            }
    }
    ov_clear(&reference);
    std::vector<std::int16_t> decoded(drained.bytes.size() / 2);
    std::memcpy(decoded.data(), drained.bytes.data(), drained.bytes.size());
    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(frames) * 2);
    // With the reader's own conversion the match must be exact. Against a scale of 32768 the two
    // results differ by the sample's own size before rounding, about 0.6 at the peak, so they may
    // end up one step apart but no more.
    EXPECT_EQ(decoded, expected);
    int largest = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i)
        largest = std::max(largest, std::abs(decoded[i] - rounded[i]));
    EXPECT_LE(largest, 1);
}

// Ogg pages of packets, each flushed on a page of its own.
Bytes OggOf(const std::vector<Bytes>& packets)
{
    ogg_stream_state stream;
    ogg_stream_init(&stream, 77);
    Bytes out;
    ogg_page page;
    for (std::size_t i = 0; i < packets.size(); ++i)
    {
        ogg_packet packet{};
        // packetin copies the packet into the stream and does not write to it, so casting away
        // const does no harm.
        packet.packet = const_cast<unsigned char*>(packets[i].data());
        packet.bytes = static_cast<long>(packets[i].size());
        packet.b_o_s = i == 0;
        packet.e_o_s = i + 1 == packets.size();
        packet.packetno = static_cast<ogg_int64_t>(i);
        ogg_stream_packetin(&stream, &packet);
        // Flushing after each packet forces a page out even when it is far from full; otherwise
        // libogg would gather small packets on a shared page.
        while (ogg_stream_flush(&stream, &page) != 0)
        {
            out.insert(out.end(), page.header, page.header + page.header_len);
            out.insert(out.end(), page.body, page.body + page.body_len);
        }
    }
    while (ogg_stream_flush(&stream, &page) != 0)
    {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
    ogg_stream_clear(&stream);
    return out;
}

// A first page whose one packet goes on past the page (every lacing value 255), as a writer of any size may
// leave it.
Bytes IncompletePacketPage()
{
    Bytes page = {'O', 'g', 'g', 'S', 0, 0x02};
    page.insert(page.end(), 8, 0xFF);  // granule -1: no packet ends here
    // Serial number 77, page number 0, a checksum left at zero for now, and 10 lacing values. That
    // completes the 27-byte page header.
    page.insert(page.end(), {77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10});
    // A packet ends at the first lacing value below 255. Ten values of 255 cover 10 times 255, or
    // 2550, body bytes and leave the packet open.
    page.insert(page.end(), 10, 255);
    page.insert(page.end(), 2550, 0x01);
    // The view points into the vector, so it is made after the last insert, which could have moved
    // the storage. The checksum covers the whole page and is therefore written last.
    ogg_page view{page.data(), 27 + 10, page.data() + 37, 2550};
    ogg_page_checksum_set(&view);
    return page;
}

std::vector<Bytes> VorbisHeaders()
{
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, 1, 44100, 0.3f);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    ogg_packet packets[3];
    vorbis_analysis_headerout(&dsp, &comment, &packets[0], &packets[1], &packets[2]);
    std::vector<Bytes> out;
    // The packets point into memory owned by the encoder state, so they are copied before
    // vorbis_dsp_clear frees it.
    for (const ogg_packet& packet : packets)
        out.emplace_back(packet.packet, packet.packet + packet.bytes);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

TEST(QelSoundVorbisReader, EachHeaderFailurePrintsItsMessageAndRefuses)
{
    const std::vector<Bytes> headers = VorbisHeaders();
    Bytes firstPageVersion = OggOf({headers[0]});
    {
        // A stream-structure version other than 0, with a checksum that still matches.
        firstPageVersion[4] = 1;
        // Byte 26 holds the number of lacing values, so the body starts at 27 plus that count. The
        // 30-byte first Vorbis header needs one value: a page of 58 bytes with 28 of header.
        ogg_page page{firstPageVersion.data(), 27 + firstPageVersion[26], firstPageVersion.data() + 27 + firstPageVersion[26],
            static_cast<long>(firstPageVersion.size()) - 27 - firstPageVersion[26]};
        ogg_page_checksum_set(&page);
    }
    struct Case
    {
        const char* name;
        Bytes file;
        const char* message;
    };
    // The cases follow the order in which opening a file proceeds: page, first packet, its Vorbis
    // signature, the later headers, and the end of the data before all three were found.
    const Case cases[] = {
        {"version", firstPageVersion, "Error reading first page of Ogg bitstream data.\n"},
        {"split packet", IncompletePacketPage(), "Error reading initial header packet.\n"},
        {"not vorbis", OggOf({Bytes{'h', 'e', 'l', 'l', 'o'}}), "This Ogg bitstream does not contain Vorbis audio data.\n"},
        {"bad comment", OggOf({headers[0], Bytes(40, 0x55), headers[2]}), "Corrupt secondary header.  Exiting.\n"},
        {"cut after the first", OggOf({headers[0]}), "End of file before finding all Vorbis headers!\n"},
    };
    for (const Case& c : cases)
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(OpenMemory(c.file), nullptr) << c.name;
        // The whole log is compared, so a second message or a changed space, such as the two
        // before "Exiting", fails the test.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name;
    }
}

// Cut, short and byte-flipped files either open or are refused; drained or not, nothing reads out of bounds
// (the sanitizers watch).
TEST(QelSoundReaderFuzz, DamagedFilesOpenOrAreRefusedWithoutFault)
{
    const Bytes wav = MonoWav(3000);
    const Bytes ogg = TestSupport::MakeVorbis(1, 44100, TestSupport::SineFloat(500.0, 0.5, 20000, 1));
    std::vector<Bytes> damaged;
    for (const Bytes* file : {&wav, &ogg})
    {
        // Cuts at each sixteenth of the length, starting with an empty file. The sizes from 0 to
        // 43 that follow all end inside the 44-byte wave header.
        for (int cut = 0; cut < 16; ++cut)
            damaged.emplace_back(file->begin(), file->begin() + static_cast<std::ptrdiff_t>(file->size() * cut / 16));
        for (std::size_t size = 0; size < 44; ++size)
            damaged.emplace_back(file->begin(), file->begin() + static_cast<std::ptrdiff_t>(size));
        // A fixed seed makes the same 40 damaged copies on every run, so a failure can be
        // repeated. The unsigned arithmetic is meant to wrap.
        std::uint32_t seed = 12345;
        for (int flip = 0; flip < 40; ++flip)
        {
            Bytes copy = *file;
            for (int k = 0; k < 8; ++k)
            {
                seed = seed * 1103515245u + 12345u;
                copy[(seed >> 8) % copy.size()] ^= static_cast<std::uint8_t>(1u << ((seed >> 4) % 8));
            }
            damaged.push_back(std::move(copy));
        }
    }
    int opened = 0;
    int refused = 0;
    for (const Bytes& file : damaged)
    {
        testing::internal::CaptureStderr();
        ReaderPtr reader = OpenMemory(file);
        const std::string log = testing::internal::GetCapturedStderr();
        if (reader == nullptr)
        {
            ++refused;
            // The log line is required only while the RIFF mark is whole. With fewer than four
            // bytes or a flipped mark no wave reader is chosen, so there is none to write it.
            if (file.size() >= 4 && std::memcmp(file.data(), "RIFF", 4) == 0)
            {
                EXPECT_NE(log.find("CWaveReader"), std::string::npos) << file.size();
            }
            continue;
        }
        ++opened;
        reader->GetLength();
        // The limit bounds the work on each damaged file. Neither the length nor the samples are
        // checked, as a file that opens may still decode to anything.
        Drain(*reader, 200);
    }
    // Both outcomes must occur, or the loop would have tried just one of the two paths.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}
}
