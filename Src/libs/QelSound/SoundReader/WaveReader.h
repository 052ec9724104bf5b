#pragma once  // Src/libs/QelSound/SoundReader/WaveReader.h
#include "QelSound/SoundReader/SoundReader.h"

namespace QelSound
{
// Plays RIFF WAVE PCM files with the canonical 44-byte header: the samples are taken as every byte from offset
// 44 to the end of the file, whatever chunks the header claims (a file that claims more data than it holds
// plays what it holds). Refused at Open with a log line: fewer than 44 bytes, no "RIFF"/"WAVE"/"fmt ", a format
// tag other than 1 (PCM), 0 channels, 0 bits per sample or a sample rate of 0.
class CWaveReader : public CSoundReader
{
public:
    static constexpr std::uint32_t HEADER_BYTES = 44;

    ~CWaveReader() override;
    void Release() override;
    bool Reset() override;
    // Copies the samples, then zeros up to size.
    void DecodeAll(std::uint8_t* buffer, std::uint32_t size) override;
    // Reads the next chunk: true when bytes came or none remain, false when the source had none for now.
    bool DecodeNext() override;
    // (data size x 8 - 352) / (bits per sample x channels) + 1, one frame more than the samples hold.
    std::uint32_t GetLength() override;
    bool Open(FAudioWaveFormatEx& format) override;
    bool OpenStream(FAudioWaveFormatEx& format) override;

    // Bytes per chunk: 131,072 less its remainder by channels x bits per sample.
    std::uint32_t GetChunkSize() const { return m_chunkSize; }

private:
    std::uint16_t m_bitsPerSample = 0;
    std::uint16_t m_channels = 0;
    std::uint32_t m_chunkSize = 0;
    std::uint32_t m_remaining = 0;
    // Header bytes still to skip in the source before the samples (after a Reset).
    std::uint32_t m_headerLeft = 0;
};
}
