/*
 * Passes the PCM samples of a WAV file through unchanged, either chunk by chunk from a source into
 * the ring or in one copy from memory. Open checks the header and derives the chunk and frame
 * sizes that the other methods depend on. From then on m_remaining counts the sample bytes still
 * to come and decides when the stream ends. After a Reset the source stands at the header again,
 * so DecodeNext skips it before taking samples.
 */
#include "QelSound/SoundReader/WaveReader.h"

#include "Common/DebugOutput.h"
#include "QelSound/StreamFile.h"

#include <algorithm>
#include <cstring>

namespace QelSound
{
namespace
{
// Builds the little-endian value byte by byte, so neither the alignment of the header nor the byte
// order of the machine matters.
std::uint16_t ReadU16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t ReadU32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8)
        | (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}
}

CWaveReader::~CWaveReader()
{
    Close();
}

bool CWaveReader::Open(FAudioWaveFormatEx& format)
{
    format = {};
    m_opened = false;
    if (m_dataSize < HEADER_BYTES)
    {
        Common::DebugPrint("QelSound::CWaveReader::Open: a WAV file of %u bytes is shorter than its %u-byte header\n",
            m_dataSize, HEADER_BYTES);
        return false;
    }
    std::uint8_t header[HEADER_BYTES];
    if (m_streaming)
    {
        const std::uint32_t got = m_source != nullptr ? m_source->Read(header, HEADER_BYTES) : 0;
        if (got < HEADER_BYTES)
        {
            Common::DebugPrint("QelSound::CWaveReader::Open: only %u of the %u header bytes could be read\n", got,
                HEADER_BYTES);
            return false;
        }
    }
    else if (m_data != nullptr)
        std::memcpy(header, m_data, HEADER_BYTES);
    else
        return false;

    const std::uint16_t tag = ReadU16(header + 20);
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0
        || std::memcmp(header + 12, "fmt ", 4) != 0 || tag != FAUDIO_FORMAT_PCM)
    {
        Common::DebugPrint("QelSound::CWaveReader::CheckPCM: not a RIFF WAVE PCM file (format tag %u)\n", tag);
        return false;
    }
    const std::uint16_t channels = ReadU16(header + 22);
    const std::uint32_t rate = ReadU32(header + 24);
    const std::uint16_t bits = ReadU16(header + 34);
    // Zero channels or bits would make frameBits zero, by which the chunk size below and GetLength
    // divide.
    if (channels == 0 || rate == 0 || bits == 0)
    {
        Common::DebugPrint("QelSound::CWaveReader::Open: bad format: %u channels, %u Hz, %u bits per sample\n",
            channels, rate, bits);
        return false;
    }
    format.wFormatTag = FAUDIO_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.nAvgBytesPerSec = ReadU32(header + 28);
    format.nBlockAlign = ReadU16(header + 32);
    format.wBitsPerSample = bits;
    format.cbSize = 0;

    m_channels = channels;
    m_bitsPerSample = bits;
    const std::uint32_t frameBits = static_cast<std::uint32_t>(channels) * bits;
    // Rounds down to a multiple of the frame's bits, which is also whole frames when they fill
    // whole bytes. 16-bit stereo (32) keeps all 131,072 bytes; 24-bit mono (24) leaves a remainder
    // of 8 and gives 131,064. A frame of more than 131,072 bits gives 0, which DecodeNext treats
    // as the end.
    m_chunkSize = RING_BUFFER_BYTES - RING_BUFFER_BYTES % frameBits;
    // Frames of less than 8 bits would give 0 bytes, so 1 is the least.
    m_frameBytes = std::max<std::uint32_t>(1, frameBits / 8);
    m_remaining = m_dataSize - HEADER_BYTES;
    m_headerLeft = 0;
    m_readPosition = m_streaming ? HEADER_BYTES : 0;
    m_opened = true;
    return true;
}

bool CWaveReader::OpenStream(FAudioWaveFormatEx& format)
{
    m_remaining = m_dataSize >= HEADER_BYTES ? m_dataSize - HEADER_BYTES : 0;
    return Open(format);
}

bool CWaveReader::Reset()
{
    const bool rewound = CSoundReader::Reset();
    m_remaining = m_dataSize >= HEADER_BYTES ? m_dataSize - HEADER_BYTES : 0;
    // The base class rewinds the source to byte 0, so without this the 44 header bytes would be
    // played as sound.
    m_headerLeft = HEADER_BYTES;
    return rewound;
}

bool CWaveReader::DecodeNext()
{
    if (!m_opened || m_source == nullptr)
    {
        m_end = true;
        return true;
    }
    // Progress is kept between calls: if 20 bytes arrive and then none, the next call goes on with
    // the 24 that are left.
    while (m_headerLeft > 0)
    {
        std::uint8_t skipped[HEADER_BYTES];
        const std::uint32_t got = m_source->Read(skipped, m_headerLeft);
        if (got == 0)
            return false;
        m_headerLeft -= got;
        m_readPosition += got;
    }
    if (m_remaining > 0 && m_chunkSize > 0)
    {
        // The room counts as well, since the ring buffer may already hold bytes from an earlier
        // step.
        const std::uint32_t wanted = std::min({m_chunkSize, m_remaining, CurrentRoom()});
        const std::uint32_t got = m_source->Read(CurrentBuffer(), wanted);
        if (got == 0)
            return false;
        m_filled += got;
        m_remaining -= got;
        m_readPosition += got;
    }
    // Even a short read makes the buffer ready; the missing bytes stay in m_remaining for later
    // steps.
    m_ready = true;
    if (m_remaining == 0 || m_chunkSize == 0)
        m_end = true;
    return true;
}

// For a 10,044-byte file and a size of 12,000 this copies 10,000 bytes and zeroes 2,000. Without
// an opened reader or a data block the whole buffer becomes zeros.
void CWaveReader::DecodeAll(std::uint8_t* buffer, std::uint32_t size)
{
    if (buffer == nullptr)
        return;
    std::uint32_t copied = 0;
    if (m_opened && m_data != nullptr && m_dataSize > HEADER_BYTES)
    {
        copied = std::min(size, m_dataSize - HEADER_BYTES);
        std::memcpy(buffer, m_data + HEADER_BYTES, copied);
    }
    std::memset(buffer + copied, 0, size - copied);
    m_end = true;
}

std::uint32_t CWaveReader::GetLength()
{
    if (!m_opened || m_dataSize < HEADER_BYTES)
        return 0;
    const std::uint64_t frameBits = static_cast<std::uint64_t>(m_bitsPerSample) * m_channels;
    // 352 is the header in bits (44 x 8), and 64 bits are needed because the size times 8 can pass
    // 32. A 16-bit stereo file of 176,444 bytes gives 1,411,200 / 32 + 1 = 44,101.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(m_dataSize) * 8 - 352) / frameBits + 1);
}
}
