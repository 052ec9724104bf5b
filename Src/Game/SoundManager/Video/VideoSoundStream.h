#pragma once  // Src/Game/SoundManager/Video/VideoSoundStream.h
#include "QelSound/SoundReader/SoundReader.h"
#include "QelSound/StreamFile.h"

#include <cstdint>
#include <vector>

class CVideoPlayer;

namespace QelSound
{
// The video's sound track as a stream file: it holds no bytes of its own and only makes the reader, which takes
// its sound from the player. Owned by the library sound that streams it.
class CVideoSoundStream : public CStreamFile
{
public:
    explicit CVideoSoundStream(CVideoPlayer& player) : m_player(player) {}

    void Delete() override { delete this; }
    bool Open(const char*) override { return false; }
    bool Close() override { return false; }
    std::uint32_t Read(void*, std::uint32_t) override { return 0; }
    std::uint32_t ReadFromEnd(void*, std::uint32_t) override { return 0; }
    void Restart() override {}
    std::uint32_t GetSize() override { return 0; }
    bool Rewind() override { return true; }
    void PrepareBuffer(std::uint32_t) override {}
    // A new reader of the player's track (null when it cannot be made).
    CSoundReader* CreateReader() override;

private:
    CVideoPlayer& m_player;
};

// Decodes the player's Vorbis track on the sound thread, one step per ring buffer: a step writes at least 61,440
// 16-bit values unless the track ends, never more than fit in its buffer, and sets the video clock from the sound
// decoded before it. Once the player has no video the next step reports the end.
class CVideoReader : public CSoundReader
{
public:
    static constexpr std::uint32_t STEP_VALUES = 61440;

    explicit CVideoReader(CVideoPlayer& player);

    void Release() override { delete this; }
    // PCM of the track's channels and rate, 16 bits. False when the video has no track.
    bool Open(FAudioWaveFormatEx& format) override;
    std::uint32_t GetLength() override { return RING_BUFFER_BYTES; }
    // Always false: each ring buffer holds one step.
    bool DecodeNext() override;
    void DecodeAll(std::uint8_t*, std::uint32_t) override {}

    std::uint32_t GetBytesProduced() const { return m_bytesProduced; }

private:
    CVideoPlayer& m_player;
    std::uint32_t m_bytesProduced = 0;
    std::vector<std::int16_t> m_values;  // one step, copied into the ring buffer
};
}
