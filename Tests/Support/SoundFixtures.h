#pragma once  // Tests/Support/SoundFixtures.h
#include "QelSound/StreamFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QelSound
{
class CSoundSystemXAudio;
}
namespace Sdk
{
class CSoundSystemXAudio;
}

namespace TestSupport
{
using Bytes = std::vector<std::uint8_t>;

// The fields of a WAV header written byte by byte, so a test can put any value in any of them.
struct WavFields
{
    char riff[5] = "RIFF";
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 44100;
    std::uint16_t bits = 16;
    std::int32_t blockAlign = -1;    // -1: channels x bits / 8
    std::int64_t claimedData = -1;   // -1: the samples' size
};
Bytes MakeWav(const WavFields& fields, const Bytes& samples);
// 16-bit little-endian bytes of samples.
Bytes Pcm16(const std::vector<std::int16_t>& samples);
// A mono sine of amplitude (0..1) as 16-bit samples.
std::vector<std::int16_t> Sine(double hz, double amplitude, std::uint32_t frames, std::uint32_t rate = 44100);
// Interleaved float samples of a sine on every channel.
std::vector<float> SineFloat(double hz, double amplitude, std::uint32_t frames, int channels);
// Ogg Vorbis of those samples (the data builder's encoder).
Bytes MakeVorbis(int channels, long rate, const std::vector<float>& samples, float quality = 0.4f);

// A copy in the sound library's allocator, as CreateSound over memory takes its block.
std::uint8_t* LibraryCopy(const Bytes& bytes);

// Sets SDL's audio driver for the engines a test makes ("dummy" or "disk" with its output file).
void UseAudioDriver(const char* driver, const std::string& diskFile = {});

// The samples SDL's disk driver has written to its file so far (32-bit floats; none when there is no file), and
// their root mean square.
std::vector<float> ReadDiskOutput(const std::string& diskFile);
double DiskOutputRms(const std::string& diskFile);

// A stream file a test feeds by hand: it hands out at most `piece` bytes per read and nothing beyond `available`
// (both may change while it plays). Records every read as (offset, count).
class CHeldBackStream : public QelSound::CStreamFile
{
public:
    explicit CHeldBackStream(Bytes bytes) : m_available(bytes.size()), m_bytes(std::move(bytes)) {}
    void Delete() override { delete this; }
    bool Open(const char*) override { return true; }
    bool Close() override { return true; }
    std::uint32_t Read(void* buffer, std::uint32_t size) override;
    std::uint32_t ReadFromEnd(void* buffer, std::uint32_t size) override;
    void Restart() override { m_position = 0; }
    std::uint32_t GetSize() override { return static_cast<std::uint32_t>(m_bytes.size()); }
    bool Rewind() override
    {
        m_position = 0;
        return true;
    }

    // Shared with the sound thread: set them only while it cannot read (tests hold the system lock).
    std::size_t m_available;
    std::size_t m_piece = SIZE_MAX;
    std::vector<std::pair<std::size_t, std::size_t>> m_reads;

private:
    Bytes m_bytes;
    std::size_t m_position = 0;
};
}
