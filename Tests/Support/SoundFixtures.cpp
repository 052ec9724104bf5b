/*
 * Makes sound data for tests and reads back what was played. Samples from Sine or SineFloat become
 * file bytes through Pcm16 and MakeWav, or through MakeVorbis; LibraryCopy or CHeldBackStream then
 * offers such bytes in a form the sound library takes. At the other end, ReadDiskOutput loads the
 * floats SDL's disk driver wrote and DiskOutputRms reduces them to one level.
 */
#include "Support/SoundFixtures.h"

#include "DataBuilder/DemoSounds.h"
#include "QelSound/Tool/MemSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace TestSupport
{
namespace
{
// Appends the low bytes of value, lowest first, and drops the rest: 0x1234 in 2 bytes gives 0x34,
// 0x12.
void Put(Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
}

Bytes MakeWav(const WavFields& fields, const Bytes& samples)
{
    // Only a negative field is derived (2 channels of 16 bits give 4), so a test can still write
    // an explicit 0.
    const std::uint32_t blockAlign = fields.blockAlign >= 0 ? static_cast<std::uint32_t>(fields.blockAlign)
                                                             : fields.channels * fields.bits / 8u;
    // A claimed size changes the header alone; the samples are appended whole, so the two may
    // disagree.
    const std::uint64_t data = fields.claimedData >= 0 ? static_cast<std::uint64_t>(fields.claimedData) : samples.size();
    Bytes out(fields.riff, fields.riff + 4);
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 is 36, plus the
    // data.
    Put(out, 36 + data, 4);
    for (char c : std::string("WAVEfmt "))
        out.push_back(static_cast<std::uint8_t>(c));
    Put(out, 16, 4);
    Put(out, fields.tag, 2);
    Put(out, fields.channels, 2);
    Put(out, fields.rate, 4);
    Put(out, static_cast<std::uint64_t>(fields.rate) * blockAlign, 4);
    Put(out, blockAlign, 2);
    Put(out, fields.bits, 2);
    for (char c : std::string("data"))
        out.push_back(static_cast<std::uint8_t>(c));
    Put(out, data, 4);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

Bytes Pcm16(const std::vector<std::int16_t>& samples)
{
    Bytes out;
    for (std::int16_t sample : samples)
        Put(out, static_cast<std::uint16_t>(sample), 2);
    return out;
}

std::vector<std::int16_t> Sine(double hz, double amplitude, std::uint32_t frames, std::uint32_t rate)
{
    std::vector<std::int16_t> out(frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        out[i] = static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * i / rate)));
    return out;
}

// Channel c carries hz * (c + 1), so channels can be told apart: 440 gives 440 Hz on the first and
// 880 Hz on the second. The rate is fixed at 44100.
std::vector<float> SineFloat(double hz, double amplitude, std::uint32_t frames, int channels)
{
    std::vector<float> out(static_cast<std::size_t>(frames) * channels);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * (c + 1) * i / 44100.0));
    return out;
}

Bytes MakeVorbis(int channels, long rate, const std::vector<float>& samples, float quality)
{
    return DataBuilder::EncodeVorbis(channels, rate, samples, quality, 1234);
}

std::uint8_t* LibraryCopy(const Bytes& bytes)
{
    auto* block = static_cast<std::uint8_t*>(QelSound::Mem::Allocate(bytes.size(), {__FILE__, "test", __LINE__}));
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

void UseAudioDriver(const char* driver, const std::string& diskFile)
{
    ::setenv("SDL_AUDIODRIVER", driver, 1);
    // With no file name, an SDL_DISKAUDIOFILE set earlier stays in the environment.
    if (!diskFile.empty())
        ::setenv("SDL_DISKAUDIOFILE", diskFile.c_str(), 1);
}

std::vector<float> ReadDiskOutput(const std::string& diskFile)
{
    std::error_code error;
    const auto bytes = std::filesystem::file_size(diskFile, error);
    // A failed file_size returns a huge value, so error is checked before sizing. The division
    // drops a sample still half written: 10 bytes give 2 samples.
    std::vector<float> samples(error ? 0 : static_cast<std::size_t>(bytes / 4));
    std::ifstream file(diskFile, std::ios::binary);
    file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    return samples;
}

double DiskOutputRms(const std::string& diskFile)
{
    const std::vector<float> samples = ReadDiskOutput(diskFile);
    double sum = 0.0;
    for (float sample : samples)
        sum += static_cast<double>(sample) * sample;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

std::uint32_t CHeldBackStream::Read(void* buffer, std::uint32_t size)
{
    const std::size_t limit = std::min(m_available, m_bytes.size());
    // The inner min stops the unsigned subtraction from wrapping when a test lowers m_available
    // behind the position. With limit 100, position 60 and piece 16, a read of 64 gets 16; with
    // the limit cut to 50 it gets 0.
    const std::size_t count = std::min({static_cast<std::size_t>(size), m_piece, limit - std::min(limit, m_position)});
    // Reads that get nothing are recorded too, with the offset from before the move.
    m_reads.emplace_back(m_position, count);
    if (count > 0)
        std::memcpy(buffer, m_bytes.data() + m_position, count);
    m_position += count;
    return static_cast<std::uint32_t>(count);
}

// Ignores m_available and m_piece, leaves the position alone and records nothing; a size beyond
// the file yields the whole file.
std::uint32_t CHeldBackStream::ReadFromEnd(void* buffer, std::uint32_t size)
{
    const std::size_t count = std::min(static_cast<std::size_t>(size), m_bytes.size());
    std::memcpy(buffer, m_bytes.data() + (m_bytes.size() - count), count);
    return static_cast<std::uint32_t>(count);
}
}
